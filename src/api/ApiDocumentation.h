#pragma once
// The verification documentation of a file verified inside the library:
// one protocol per data item, written inside the folder the caller named.
#include <cstdint>
#include <string>
#include <vector>

#include "api/QvtAPIData.h"
#include "certstore/CertStatusProof.h"

class CallParams;

// The bound of all online checks of one documented verification, in
// seconds (default 60): the host's --timeout.
constexpr const char* kOnlineTimeoutVariable = "QUORVANT_ONLINE_TIMEOUT";
int onlineChecksBoundMs();

// The signed-object writers the protocols use for their data copies.
void installSignedObjectWriters();

// True when every item's protocol and XML documentation were written.
// verdict receives the worst documented verdict of the items: 0 verified,
// 1 not valid, 2 verified locally only (no online check was good); reason
// what the online checks found when that is not 0.
// The online check of one signer as its verdict block tells it.
struct SignerOnlineLine {
  std::string text;     // the answer for the signer, then its path's failures
  int32_t outcome = 2;  // 0 good along the path, 1 revoked before the signed time or unknown
                        // to its responder, 2 not decided
  // The revocation state the answers decided: the signer's, or the first
  // certificate of its path that is revoked or unknown, named after it.
  std::string revocation;
  bool revokedAfterClaim = false;  // its answer revokes it after the signing time it merely claims
  // Path certificates the answers revoke before the signed time, as the
  // path's findings (a CRL's revocation is told the same way).
  std::vector<CertVerifyReason> pathFindings;
};

// signerOnline, when given, receives per item of the reader, per signer,
// what the online checks of the documentation found.
bool writeVerificationDocumentation(const CallParams& params, QvtAPIData& reader, const std::string& folder,
                                    int32_t& verdict, std::string& reason,
                                    std::vector<std::vector<SignerOnlineLine>>* signerOnline = nullptr);

// Fetches the CRLs of every signer's path from the certificates'
// distribution points (through the settings' proxy) for this verification;
// per item of the reader, per signer, the downloads that gave no CRL, as
// one text ("" when none failed).
std::vector<std::vector<std::string>> downloadPathCrls(const CallParams& params, QvtAPIData& reader);
