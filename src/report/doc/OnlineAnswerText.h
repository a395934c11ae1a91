#pragma once
// What one certificate's online answer says, as the verdict lines, the
// documentation's summary and its OCSP section tell it.
#include <string>
#include <vector>

#include "report/ProtocollResult.h"

// The name of an OCSP answer's CRLReason code ("keyCompromise"); empty for
// none (-1) and for codes without a name.
std::string ocspReasonName(int code);

// Both texts are times and the first lies strictly before the second.
bool timeBefore(const std::string& first, const std::string& second);

// Why a revocation after the signing time the signer merely claims proves
// nothing good.
std::string afterClaimedTimeText(bool carriesToken);

// "revoked on DATE (REASON)", then, when the revocation lies after the
// check time the signer merely claims, why that proves nothing good.
std::string onlineRevokedText(const std::string& revocationTime, int reason, bool afterSigning, bool timeClaimed,
                              bool carriesToken);

// What the check gave, or its cause when it gave no counted answer.
std::string onlineAnswerText(const OnlineAnswer& answer);

// A verified answer that makes the certificate good at the check time; a
// revocation after a signing time the signer merely claims is none.
bool goodOnlineAnswer(const OnlineAnswer& answer);

// A verified answer that revokes the certificate after the signing time
// the signer merely claims.
bool revokedAfterClaimedTime(const OnlineAnswer& answer);

// The signer's revocation state as its counted answer tells it, with the
// responder asked; empty when the answer decided nothing.
std::string onlineRevocationText(const OnlineAnswer& answer);
