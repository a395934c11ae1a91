// Challenge parsing and the answers built from it: whatever the server
// sends, an answer is one header line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Trace.h"
#include "net/Authentication.h"

// Puts the input into both challenge headers of a 401 reply, parses it, and has a digest and a
// basic header built for each challenge. A header may decline to build a line; one that is built
// must end in its only line break.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("DigestChallengeFuzz");
  std::string reply = "HTTP/1.1 401 X\r\nWWW-Authenticate: ";
  reply.append(reinterpret_cast<const char*>(data), size);
  reply += "\r\nProxy-Authenticate: ";
  reply.append(reinterpret_cast<const char*>(data), size);
  reply += "\r\n\r\n";
  Authentication auth;
  auth.parse(ByteVec(reply.begin(), reply.end()));
  // Starts at -1 and runs up to count() itself, so getChallenge is also asked for the index on
  // either side of the list.
  for (int i = -1; i <= auth.count(); ++i) {
    const AuthChallenge& challenge = auth.getChallenge(i);
    DigestAuthorization digest(UniString("/path"), UniString("POST"), UniString("user"),
                               SecureString(std::string("secret")));
    // A fixed nonce keeps a run repeatable for the same input.
    digest.setClientNonceForTest("0123456789abcdef");
    BasicAuthentication basic(UniString("user"), SecureString(std::string("secret")));
    for (AuthorizationHeader* header : {static_cast<AuthorizationHeader*>(&digest),
                                        static_cast<AuthorizationHeader*>(&basic)}) {
      std::string line;
      if (!header->buildLine(line, challenge)) continue;
      size_t end = line.find("\r\n");
      if (end != line.size() - 2 || line.find('\n') != line.size() - 1) std::abort();
    }
  }
  return 0;
}
