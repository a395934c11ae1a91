#include "matrixcode/M01CodeWord.h"

#include <cmath>

#include "core/Trace.h"
#include "matrixcode/M01Whitening.h"
#include "matrixcode/ReedSolomon.h"

void BitVector::putBits(int count, uint32_t value) {
  size_t need = static_cast<size_t>((int64_t{nBits_} + count + 7) / 8);
  if (bytes_.size() < need) bytes_.resize(need, 0);
  putBitsMsbFirst(bytes_.data(), nBits_, count, value);
  nBits_ += count;
}

uint32_t BitVector::getBits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    int64_t bit = int64_t{nBits_} + i;
    uint32_t b = static_cast<size_t>(bit >> 3) < bytes_.size() ? getBitsMsbFirst(bytes_.data(), bit, 1) : 0u;
    value = (value << 1) | b;
  }
  nBits_ += count;
  return value;
}

namespace {
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
}  // namespace

int calcRSParms(int msgSize, int crcSize, int parSize, int options, int& symbolSize, int& nMsgSyms, int& msgBits,
                int& crcBits, int& nParSyms) {
  TRACE_SCOPE("calcRSParms");
  int64_t bits = (options & kRSMsgInBytes) ? int64_t{8} * msgSize : int64_t{msgSize};
  msgBits = static_cast<int>(bits);
  crcBits = crcSize;
  const int64_t total = bits + crcSize;
  int64_t nParBits = 0;
  if (!(options & kRSParSymbols)) {
    // The ratio in single precision, as the codes were always sized.
    float r = static_cast<float>(static_cast<double>(parSize) / (100.0 - parSize));
    double product = static_cast<double>(total) * static_cast<double>(r);
    nParBits = static_cast<int64_t>(std::floor(product + 0.5));
    TRACE("msg2par=%f, nParBitsF=%f, nParBits=%d", static_cast<double>(r), product, static_cast<int>(nParBits));
  }
  int64_t msgSyms = 0;
  int64_t parSyms = 0;
  int m = 3;
  for (; m <= 32; ++m) {
    msgSyms = ceilDiv(total, m);
    if (options & kRSParSymbols) {
      parSyms = parSize;
    } else {
      parSyms = ceilDiv(nParBits, m);
      if (parSyms % 2 != 0) parSyms += 1;
    }
    if ((int64_t{1} << m) - 1 >= msgSyms + parSyms) break;
  }
  symbolSize = m;
  nMsgSyms = static_cast<int>(msgSyms);
  nParSyms = static_cast<int>(parSyms);
  return static_cast<int>(msgSyms + parSyms);
}

void calcRSParmsForCapacity(int msgBits, int capacityBits, int& nMsgSyms, int& nParSyms, int& symbolSize) {
  int64_t msgSyms = 0;
  int64_t parSyms = 0;
  int m = 3;
  for (; m <= 32; ++m) {
    msgSyms = ceilDiv(msgBits, m);
    parSyms = (int64_t{capacityBits} - msgSyms * m) / m;
    if ((int64_t{1} << m) - 1 >= msgSyms + parSyms) break;
  }
  // A capacity below the message leaves no parity.
  if (parSyms < 0) parSyms = 0;
  nMsgSyms = static_cast<int>(msgSyms);
  nParSyms = static_cast<int>(parSyms);
  symbolSize = m;
}

int calcNeededBits(int nDataBytes, int redundancy, int& nNeededBits) {
  TRACE_SCOPE("calcNeededBits");
  int symbolSize = 0;
  int nMsgSyms = 0;
  int msgBits = 0;
  int crcBits = 0;
  int nParSyms = 0;
  calcRSParms(8 * nDataBytes, 16, redundancy, kRSParInPercent, symbolSize, nMsgSyms, msgBits, crcBits, nParSyms);
  int64_t needed = int64_t{symbolSize} * (int64_t{nMsgSyms} + nParSyms);
  nNeededBits = needed > INT32_MAX ? INT32_MAX : static_cast<int>(needed);
  TRACE("nMsgSyms=%d, nParSyms=%d, symbolSize=%d", nMsgSyms, nParSyms, symbolSize);
  return 0;
}

int addRedundancy(ByteVec& bytes, int nCWBits, int* symbolSize) {
  TRACE_SCOPE("addRedundancy");
  if (bytes.size() > static_cast<size_t>(INT32_MAX / 8) || nCWBits < 0) return TRACE_ERROR("size out of range");
  int msgBits = static_cast<int>(8 * bytes.size());
  int nMsgSyms = 0;
  int nParSyms = 0;
  int m = 0;
  calcRSParmsForCapacity(msgBits + 16, nCWBits, nMsgSyms, nParSyms, m);
  TRACE("nCWBits=%d, nMsgBits=%d, nCrcBits=%d, nMsgSyms=%d, nParSyms=%d, symbolSize=%d", nCWBits, msgBits, 16, nMsgSyms,
        nParSyms, m);
  int status = -1;
  TRACE_LINE();
  ReedSolomon rs(msgBits, 16, nParSyms, kRSParSymbols, status);
  if (status != 0) return -1;
  ByteVec word = bytes;
  word.resize(static_cast<size_t>((int64_t{nCWBits} + 7) / 8), 0);
  if (word.size() < rs.codewordBytes()) return TRACE_ERROR("nCWBits=%d below the code word", nCWBits);
  TRACE_LINE();
  if (rs.encodeData(word.data(), word.size()) != 0) return -1;
  bytes.swap(word);
  if (symbolSize != nullptr) *symbolSize = m;
  return 0;
}

int encodeCodeWord(const ByteVec& message, int messageBits, int capacity, ByteVec& out) {
  TRACE_SCOPE("encodeCodeWord");
  if (messageBits < 0 || capacity < 0 || static_cast<int64_t>(message.size()) * 8 < messageBits)
    return TRACE_ERROR("messageBits=%d, capacity=%d out of range", messageBits, capacity);
  int nMsgSyms = 0;
  int nParSyms = 0;
  int m = 0;
  calcRSParmsForCapacity(messageBits + 16, capacity, nMsgSyms, nParSyms, m);
  int status = -1;
  TRACE_LINE();
  ReedSolomon rs(messageBits, 16, nParSyms, kRSParSymbols, status);
  if (status != 0) return -1;
  ByteVec word(static_cast<size_t>((int64_t{capacity} + 7) / 8), 0);
  if (word.size() < rs.codewordBytes()) return TRACE_ERROR("capacity=%d below the code word", capacity);
  for (int i = 0; i < messageBits; ++i) putBitsMsbFirst(word.data(), i, 1, getBitsMsbFirst(message.data(), i, 1));
  TRACE_LINE();
  if (rs.encodeData(word.data(), word.size()) != 0) return -1;
  whitenCodeBytes(static_cast<int>(word.size()), word.data());
  out.swap(word);
  return 0;
}

int decodeCodeWord(const ByteVec& spots, int messageBits, int capacity, bool correct, ByteVec& message,
                   bool& tooManyErrors, int* correctedSymbols) {
  TRACE_SCOPE("decodeCodeWord");
  tooManyErrors = false;
  if (messageBits < 0 || capacity < 0 || static_cast<int64_t>(spots.size()) * 8 < capacity)
    return TRACE_ERROR("messageBits=%d, capacity=%d out of range", messageBits, capacity);
  ByteVec word(spots.begin(), spots.begin() + static_cast<ptrdiff_t>((int64_t{capacity} + 7) / 8));
  whitenCodeBytes(static_cast<int>(word.size()), word.data());
  if (correct) {
    int nMsgSyms = 0;
    int nParSyms = 0;
    int m = 0;
    calcRSParmsForCapacity(messageBits + 16, capacity, nMsgSyms, nParSyms, m);
    int status = -1;
    TRACE_LINE();
    ReedSolomon rs(messageBits, 16, nParSyms, kRSParSymbols, status);
    if (status != 0) return -1;
    bool error = true;
    TRACE_LINE();
    if (rs.decodeData(word.data(), word.size(), true, error) != 0) return -1;
    TRACE("decodErr=%s", error ? "true" : "false");
    if (error) {
      tooManyErrors = true;
      return TRACE_ERROR("error-correction failed");
    }
    if (correctedSymbols != nullptr) *correctedSymbols = rs.numberErrors;
  } else if (static_cast<int64_t>(word.size()) * 8 < messageBits) {
    return TRACE_ERROR("capacity=%d below the message", capacity);
  }
  ByteVec out(static_cast<size_t>((int64_t{messageBits} + 7) / 8), 0);
  for (int i = 0; i < messageBits; ++i) putBitsMsbFirst(out.data(), i, 1, getBitsMsbFirst(word.data(), i, 1));
  message.swap(out);
  return 0;
}
