#pragma once
// Time-stamp texts: the captions of a listed time-stamp token.
// Catalog block 7, label "tspMsg".
#include <cstdint>
#include <ostream>
#include <string>

#include "messages/EnumStringMap.h"

// The key list; a key's id is its position, from 1.
#define TSP_MSG_KEYS(X) \
  X(TSP_STATUS) \
  X(TSP_STATUS_0) \
  X(TSP_STATUS_1) \
  X(TSP_STATUS_2) \
  X(TSP_STATUS_3) \
  X(TSP_STATUS_4) \
  X(TSP_STATUS_5) \
  X(TSP_VERSION) \
  X(TSP_POLICYID) \
  X(TSP_SERIALNUMBER) \
  X(TSP_SIGNINGTIME) \
  X(TSP_SIGNERINFO) \
  X(TSP_SIGNER_SERIALNUMBER) \
  X(TSP_SIGNER_MESSAGEDIGEST_ALGORITHM) \
  X(TSP_SIGNER_MESSAGEDIGEST) \
  X(TSP_SIGNATUREALGORITHM) \
  X(TSP_SIGNATURE) \
  X(TSP_VERIFYNOTSUPPORTED) \
  X(TSP_MESSAGEDIGEST)

enum TspMsgId : int32_t {
  kTspMsgIdNone = 0,
  TSP_MSG_KEYS(QV_MSG_ENUMERATOR)
  kTspMsgIdEnd
};
constexpr int32_t kTspMsgCount = kTspMsgIdEnd - 1;

class TspMsgMap final : public EnumStringMap {
 public:
  static TspMsgMap& instance();
 private:
  TspMsgMap();
};

// The id's text in the loaded language; empty for an unknown id or before the load.
std::u16string getTspMsgText(int32_t id);
