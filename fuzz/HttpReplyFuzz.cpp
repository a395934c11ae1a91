// The reply framing and the Content-Length reader on arbitrary replies, fed
// in pieces whose sizes come from the first byte; its top bit sets a small
// reply limit, which must hold whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Trace.h"
#include "net/Authentication.h"
#include "net/ReplyFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("HttpReplyFuzz");
  if (size == 0) return 0;
  size_t step = (data[0] % 17) + 1;
  const uint8_t* reply = data + 1;
  size_t length = size - 1;
  int64_t limit = (data[0] & 0x80) ? 4096 : ReplyFraming::kMaxReplySize;
  ReplyFraming framing;
  framing.setLimit(limit);
  size_t fed = 0;
  while (fed < length) {
    fed = fed + step < length ? fed + step : length;
    ReplyFraming::State state = framing.update(reply, fed);
    if (state == ReplyFraming::State::Complete && framing.remaining(fed) != 0) std::abort();
    if (state != ReplyFraming::State::NeedMore) break;
    int64_t missing = framing.remaining(fed);
    if (missing > limit) std::abort();
    if (static_cast<int64_t>(fed) > limit) std::abort();  // passing the limit ends the reply
  }
  // The whole reply at once ends the same way as in pieces.
  ReplyFraming once;
  once.setLimit(limit);
  ReplyFraming::State whole = once.update(reply, length);
  if (framing.state() == ReplyFraming::State::Complete && whole == ReplyFraming::State::NeedMore) std::abort();
  ContentLength contentLength;
  contentLength.parse(ByteVec(reply, reply + length));
  return 0;
}
