#include "cms/RSADigest.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>
#include <cryptopp/nbtheory.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <sstream>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/ASN1Object.h"
#include "cms/Random.h"
#include "cms/RsaMontgomery.h"
#include "cms/SecureBytes.h"
#include "core/BoundedMemo.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

using CryptoPP::Integer;

Integer toInteger(const uchar* bytes, size_t length) { return Integer(bytes, length, Integer::UNSIGNED); }
Integer toInteger(const ByteVec& bytes) { return toInteger(bytes.data(), bytes.size()); }
Integer toInteger(const ByteBuffer& bytes) { return toInteger(bytes.data(), static_cast<size_t>(bytes.size())); }

// Unsigned big-endian into exactly length bytes, zeros in front.
void encodeInto(const Integer& value, uchar* out, size_t length) { value.Encode(out, length, Integer::UNSIGNED); }

void wipeBuffer(ByteBuffer& buffer) noexcept { buffer.fill(0); }

// DER prefixes of DigestInfo (RFC 8017, 9.2 note 1), by algorithm number.
const char* const kDigestOids[] = {
    "1 3 14 3 2 26",          "2 16 840 1 101 3 4 2 4", "2 16 840 1 101 3 4 2 1", "2 16 840 1 101 3 4 2 2",
    "2 16 840 1 101 3 4 2 3", "1 2 840 113549 2 5",     "1 2 840 113549 2 2",     "1 3 36 3 2 1",
};

// The encoded length of a parsed tree.
size_t encodedLength(const ASN1Object& node) {
  ByteVec bytes;
  node.getData(bytes);
  return bytes.size();
}

void traceFullData(const ByteVec& block) {
  TRACE_SCOPE("RSADigest::computeSigModExp");
  if (!traceIsOn()) return;
  std::string hex;
  bytesToHexString(block, hex);
  TRACE("FullData[%i]=%s", static_cast<int>(block.size()), hex.c_str());
}

// The digest algorithm without parameters or with NULL (RFC 8017, 9.2):
// anything else could hide bytes a forger chose.
bool plainParameters(ASN1Object& digestInfo) {
  ASN1Object& algorithm = *digestInfo[0];
  int count = algorithm.children.count();
  return count == 1 || (count == 2 && algorithm[1]->getTypeName() == ASN1_NULL && algorithm[1]->content.empty());
}

// The last exponentiations, by their inputs. One verification raises the
// same signature to the same public key several times (choosing the signer,
// checking the signature, printing its digest; a root's own signature for
// the path and again for its status); each of them is computed once, also
// when a file's thousand signers are chosen before any is checked. The
// values are all public and the result depends on nothing else.
class PowerMemo {
 public:
  bool find(const ByteVec& signature, const ByteVec& exponent, const ByteVec& modulus, uchar* out, size_t length) {
    ByteVec held;
    if (!memo_.find(keyOf(signature, exponent, modulus), held) || held.size() != length) return false;
    std::copy(held.begin(), held.end(), out);
    return true;
  }
  void add(const ByteVec& signature, const ByteVec& exponent, const ByteVec& modulus, const uchar* out,
           size_t length) {
    memo_.add(keyOf(signature, exponent, modulus), ByteVec(out, out + length));
  }

 private:
  static std::string keyOf(const ByteVec& signature, const ByteVec& exponent, const ByteVec& modulus) {
    std::string key;
    key.reserve(signature.size() + exponent.size() + modulus.size() + 3 * sizeof(size_t));
    for (const ByteVec* part : {&signature, &exponent, &modulus}) appendMemoKeyPart(key, *part);
    return key;
  }
  BoundedMemo<ByteVec, 4096> memo_;
};

PowerMemo& powerMemo() {
  static PowerMemo memo;
  return memo;
}

// The public operations a process runs on Crypto++ before it maps libcrypto:
// mapping and relocating that library costs about what a hundred of these
// cost on Crypto++ over libcrypto, and most processes check a few
// signatures only.
constexpr int kOperationsBeforeLibcrypto = 64;

// signature^exponent mod modulus into out; Crypto++ for a process's first
// operations and where libcrypto declines.
void publicExponentiation(const ByteVec& signature, const ByteVec& exponent, const ByteVec& modulus, uchar* out,
                          size_t length) {
  PowerMemo& memo = powerMemo();
  if (memo.find(signature, exponent, modulus, out, length)) return;
  static std::atomic<int> operations{0};
  bool many = operations.load(std::memory_order_relaxed) >= kOperationsBeforeLibcrypto ||
              operations.fetch_add(1, std::memory_order_relaxed) >= kOperationsBeforeLibcrypto;
  if (!many || !montgomeryPublicExponentiation(signature, exponent, modulus, out, length))
    encodeInto(a_exp_b_mod_c(toInteger(signature), toInteger(exponent), toInteger(modulus)), out, length);
  memo.add(signature, exponent, modulus, out, length);
}

}  // namespace

size_t significantBits(const ByteVec& number) noexcept {
  size_t first = 0;
  while (first < number.size() && number[first] == 0) ++first;
  if (first == number.size()) return 0;
  size_t bits = (number.size() - first - 1) * 8;
  for (unsigned top = number[first]; top != 0; top >>= 1) ++bits;
  return bits;
}

bool rsaExponentTooLarge(const ByteVec& modulus, const ByteVec& exponent) noexcept {
  return significantBits(modulus) > kMaxSmallRsaModulusBits && significantBits(exponent) > kMaxRsaExponentBits;
}

int32_t rsaKeySize(size_t length) noexcept {
  return static_cast<int32_t>(std::min(length, size_t{1} << 24) / 64 * 64);
}

void padToEnd(ByteVec& data, int32_t keySize) {
  TRACE_SCOPE("padToEnd");
  TRACE("DataSize=%i KeySize=%i", static_cast<int>(data.size()), keySize);
  size_t size = keySize < 0 ? 0 : static_cast<size_t>(keySize);
  if (data.size() == size) {
    TRACE("Kein Padding n\xc3\xb6tig");
  } else if (data.size() > size) {
    size_t start = data.size() - size;
    TRACE("Start=%i End=%i", static_cast<int>(start), static_cast<int>(data.size()));
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start));
  } else {
    TRACE("Resize Data(%i)", keySize);
    data.insert(data.begin(), size - data.size(), 0);
  }
}

bool isDigestInfo(ASN1Object& node) {
  try {
    if (!node.isSequence() || node.children.count() != 2) return false;
    ASN1Object* algorithm = node[0];
    if (!algorithm->isSequence() || algorithm->children.count() < 1) return false;
    if (!(*algorithm)[0]->isObjectIdentifier()) return false;
    return node[1]->isOctetString();
  } catch (const IndexException&) {
    return false;
  }
}

void RSADigest::computeSigModExp(RSASignatureInput input) {
  TRACE_SCOPE("RSADigest::computeSigModExp");
  TRACE("SignSize=%i", static_cast<int>(input.signature.size()));
  TRACE("ModSize=%i", static_cast<int>(input.modulus.size()));
  TRACE("ExpSize=%i", static_cast<int>(input.exponent.size()));
  tolerant = input.tolerantPadding;
  digestAlgorithm.clear();
  digest.clear();
  fullData.clear();
  int32_t keySize = rsaKeySize(input.modulus.size());
  TRACE("keySize=%d", keySize);
  // Beyond 16384 bits no key of a certificate; the bound keeps outside
  // data from asking for an endless exponentiation.
  if (keySize == 0 || keySize > kMaxRsaKeyBytes) return;
  // A large modulus with a large exponent would cost seconds a signature.
  if (rsaExponentTooLarge(input.modulus, input.exponent)) return;
  padToEnd(input.modulus, keySize);
  padToEnd(input.exponent, keySize);
  padToEnd(input.signature, keySize);
  fullData.assign(static_cast<size_t>(keySize), 0);
  // Both are keySize bytes: big-endian order compares like the numbers.
  bool zeroModulus = std::all_of(input.modulus.begin(), input.modulus.end(), [](uchar b) { return b == 0; });
  if (zeroModulus || (!tolerant && input.signature >= input.modulus)) return;
  traceFullData(fullData);
  publicExponentiation(input.signature, input.exponent, input.modulus, fullData.data(), fullData.size());
  traceFullData(fullData);

  // The separator: the second zero byte counting the leading one, or (the
  // tolerant form) the first zero byte from byte 1 on.
  size_t start = tolerant ? 1 : 0;
  int zeros = tolerant ? 1 : 0;
  size_t pos = 0;
  for (size_t i = start; i < fullData.size(); ++i) {
    if (fullData[i] == 0 && ++zeros == 2) {
      pos = i + 1;
      break;
    }
  }
  if (pos >= static_cast<size_t>(keySize)) pos = 0;
  TRACE("Pos=%i", static_cast<int>(pos));
  if (!tolerant) {
    if (pos == 0 || fullData[0] != 0x00 || fullData[1] != 0x01) return;
    size_t separator = pos - 1;
    if (separator < 10) return;  // at least eight FF
    for (size_t i = 2; i < separator; ++i)
      if (fullData[i] != 0xFF) return;
  }

  ByteVec tail(fullData.begin() + static_cast<std::ptrdiff_t>(pos), fullData.end());
  ASN1Object tree;
  bool shaped = false;
  {
    // A tail that is no DER is an answer here, not an error of the caller.
    std::string pending = traceGetError();
    shaped = tree.parse(tail) && isDigestInfo(tree) && (tolerant || (encodedLength(tree) == tail.size() && plainParameters(tree)));
    if (!shaped && pending.empty()) traceClearError();
  }
  if (!shaped) {
    // Strict: a bare hash or trailing bytes make no signature.
    if (tolerant) digest = tail;
    return;
  }
  try {
    if (traceIsOn()) {
      std::ostringstream listing;
      tree.printStructure(listing, {});
      TRACE(" Pos=%i HashBag=\r\n%s", static_cast<int>(pos), listing.str().c_str());
    }
    digestAlgorithm = (*tree[0])[0]->getValueText();
    digest = tree[1]->content;
  } catch (const std::exception&) {  // index errors, an OID that does not decode
    digestAlgorithm.clear();
    digest = tolerant ? tail : ByteVec();
  }
}

bool RSADigest::matches(const ByteVec& expected, HashAlgorithm algorithm) const {
  if (digest.empty() || digest != expected) return false;
  if (tolerant) return true;
  return hashAlgorithmOf(digestAlgorithm) == algorithm;
}

ByteVec encodeDigestInfo(HashAlgorithm algorithm, const ByteVec& digest) {
  if (algorithm < 0 || algorithm > 7) return {};
  ASN1DEREncoder* der = ASN1DEREncoder::getInstance();
  ByteVec algorithmContent, info, out;
  der->encodeObjectIdentifier(kDigestOids[algorithm], algorithmContent);
  der->encodeNull(algorithmContent);
  der->encodeSequence(algorithmContent, info);
  der->encodeOctetString(digest, info);
  der->encodeSequence(info, out);
  return out;
}

bool padSignatureBlock(const ByteVec& digestInfo, int32_t size, ByteVec& out) {
  out.clear();
  if (size < 0 || digestInfo.size() + 11 > static_cast<size_t>(size)) return false;
  out.assign(static_cast<size_t>(size), 0xFF);
  out[0] = 0x00;
  out[1] = 0x01;
  size_t separator = out.size() - digestInfo.size() - 1;
  out[separator] = 0x00;
  std::copy(digestInfo.begin(), digestInfo.end(), out.begin() + static_cast<std::ptrdiff_t>(separator) + 1);
  return true;
}

bool padBytes(const ByteVec& key, int32_t size, ByteVec& out) {
  TRACE_SCOPE("padBytes");
  TRACE("Key IST Size: %i\r\nKey SOLL Size: %i", static_cast<int>(key.size()), size);
  wipeBytes(out);
  if (size >= 0 && key.size() == static_cast<size_t>(size)) {
    out = key;
    return true;
  }
  // PKCS #1 asks for at least eight padding bytes.
  if (size < 0 || key.size() + 11 > static_cast<size_t>(size)) return false;
  size_t padding = static_cast<size_t>(size) - key.size() - 3;
  ByteVec random;
  if (!randomBytes(static_cast<int32_t>(padding), random)) return false;
  out.reserve(static_cast<size_t>(size));
  out.push_back(0x00);
  out.push_back(0x02);
  for (uchar r : random) out.push_back(static_cast<uchar>(r % 255 + 1));
  out.push_back(0x00);
  out.insert(out.end(), key.begin(), key.end());
  wipeBytes(random);
  return true;
}

void rsaPublicBlocks(int32_t blockSize, const ByteBuffer& modulus, const ByteBuffer& exponent, const ByteBuffer& in,
                     ByteBuffer& out) {
  TRACE_SCOPE("rsaPublicBlocks");
  if (blockSize <= 0 || blockSize % 64 != 0) return;
  Integer n = toInteger(modulus), e = toInteger(exponent);
  int32_t count = in.size() / blockSize;
  if (n.IsZero()) {
    out.resize(0);
    return;
  }
  out.resize(blockSize * count);
  CryptoPP::ModularArithmetic ring(n);
  for (int32_t b = 0; b < count; ++b) {
    Integer x = toInteger(in.data() + static_cast<size_t>(b) * blockSize, static_cast<size_t>(blockSize));
    encodeInto(ring.Exponentiate(x, e), out.data() + static_cast<size_t>(b) * blockSize, static_cast<size_t>(blockSize));
  }
}

bool rsaSign(ByteBuffer& out, const ByteBuffer& in, const ByteBuffer& dP, const ByteBuffer& dQ, const ByteBuffer& p,
             const ByteBuffer& q, const ByteBuffer& qInv) {
  TRACE_SCOPE("rsaSign");
  if (in.size() == 0 || in.size() % 64 != 0) {
    TRACE("sInput.size()=%d", static_cast<int>(in.size()));
    return false;
  }
  // The copies of the input and the key values.
  ByteBuffer values[] = {in, dP, dQ, p, q, qInv};
  bool done = false;
  try {
    Integer x = toInteger(values[0]), dp = toInteger(values[1]), dq = toInteger(values[2]), ip = toInteger(values[3]),
            iq = toInteger(values[4]), u = toInteger(values[5]);
    if (!ip.IsZero() && !iq.IsZero()) {
      Integer y = CryptoPP::ModularRoot(x, dq, dp, iq, ip, u);
      if (y.ByteCount() <= static_cast<unsigned>(in.size())) {
        out.resize(in.size());
        encodeInto(y, out.data(), static_cast<size_t>(out.size()));
        done = true;
      }
    }
  } catch (const CryptoPP::Exception&) {  // a zero or non-invertible value
    done = false;
  }
  for (ByteBuffer& value : values) wipeBuffer(value);
  if (!done) return false;
  TRACE("sOutput.size()=%d", static_cast<int>(out.size()));
  return true;
}

bool rsaDecrypt(ASN1Object& privateKey, const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("rsaDecrypt");
  ByteVec der;
  privateKey.getData(der);
  bool emptyKey = der.empty();
  wipeBytes(der);
  if (emptyKey) {
    TRACE("Key leer");
    return false;
  }
  if (in.empty()) {
    TRACE("Input leer");
    return false;
  }
  ByteBuffer dP(privateKey[6]->content), dQ(privateKey[7]->content), p(privateKey[4]->content),
      q(privateKey[5]->content), qInv(privateKey[8]->content);
  int32_t keySize = rsaKeySize(privateKey[1]->content.size());
  ByteBuffer block;
  bool signedOk = rsaSign(block, ByteBuffer(in), dP, dQ, p, q, qInv);
  for (ByteBuffer* value : {&dP, &dQ, &p, &q, &qInv}) wipeBuffer(*value);
  if (!signedOk) return false;
  TRACE("OutSize: %d", static_cast<int>(block.size()));
  // Only an encryption block (type 2) of the key's size carries a key.
  bool ok = block.size() == keySize && block.size() >= 2 && block.at(1) == 0x02 && removePadding(4, keySize, block);
  if (ok) out = block.toVector();
  wipeBuffer(block);
  return ok;
}

bool removePadding(int32_t mode, int32_t blockSize, ByteBuffer& buffer) {
  TRACE_SCOPE("removePadding");
  if (buffer.size() == 0 || mode == 0) return true;
  if (blockSize <= 0 || buffer.size() % blockSize != 0) return false;
  if (mode == 1) {
    if (blockSize > 8) return false;
    int32_t b = buffer.at(buffer.size() - 1);
    if (b < 1 || b > blockSize) return false;
    for (int32_t i = buffer.size() - b; i < buffer.size(); ++i)
      if (buffer.at(i) != b) return false;
    buffer.setSize(buffer.size() - b);
    return true;
  }
  if (mode < 2 || mode > 4 || blockSize % 8 != 0) return false;
  int32_t d = buffer.size() - blockSize;
  int32_t end = buffer.size();
  if (buffer.at(d) != 0x00 || buffer.at(d + 1) != mode - 2) return false;
  int32_t i = d + 2;
  if (mode == 2) {
    while (i < end && buffer.at(i) == 0) ++i;
    if (i >= end) return false;
  } else {
    uchar filler = 0xFF;
    while (i < end && buffer.at(i) != 0) {
      if (mode == 3 && buffer.at(i) != filler) return false;
      ++i;
    }
    if (i >= end || i - (d + 2) < 8) return false;
    ++i;  // the separator
  }
  buffer.erase(d, i);
  return true;
}
