/*
 * Protects a bit string with a CRC and Reed-Solomon parity, and checks or repairs it again.
 * Construction derives the sizes and builds logarithm tables of the Galois field, then the
 * generator polynomial; the coding methods depend on these tables and refuse to work while they
 * are empty. The buffer methods translate between packed bits and symbols and leave the algebra to
 * the symbol methods. In the buffer the message bits come first, followed directly by the CRC bits
 * and the parity symbols. Decoding corrects first and then lets the CRC judge the result.
 */
#include "matrixcode/ReedSolomon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/DiagnosticText.h"
#include "core/Trace.h"
#include "matrixcode/M01CodeWord.h"

namespace {
// Coefficient of x^i at bit i, x^m included; index m.
constexpr uint32_t kPrimitive[17] = {0,      0,      0x7,    0xB,    0x13,   0x25,   0x43,   0x89,   0x11D,
                                     0x211,  0x409,  0x805,  0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};

// The symbols as binary text for trace lines.
std::string symbolsText(const int* symbols, int count, int m) {
  std::string text;
  char format[16];
  std::snprintf(format, sizeof format, "%%%db", m);
  char buffer[40];
  for (int i = 0; i < count; ++i) {
    text += intToBinaryText(buffer, sizeof buffer, format, symbols[i]);
    text += ' ';
  }
  return text;
}
}  // namespace

// Bitwise CRC with polynomial 0x1021, starting at 0, highest bit first and without a final
// inversion. The single byte 0x01 gives 0x1021, and no bytes give 0.
uint16_t calcCrc16(const unsigned char* bytes, size_t length) noexcept {
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    for (int b = 7; b >= 0; --b) {
      uint32_t dataBit = (bytes[i] >> b) & 1u;
      uint32_t topBit = (crc >> 15) & 1u;
      crc = (crc << 1) & 0xFFFFu;
      if (topBit != dataBit) crc ^= 0x1021u;
    }
  }
  return static_cast<uint16_t>(crc);
}

// Bit 0 is the top bit of byte 0, and bits outside the range keep their values. Writing 1011 at
// start 6 puts 10 into the low end of byte 0 and 11 into the top of byte 1. The caller must
// provide enough bytes.
void putBitsMsbFirst(unsigned char* buffer, int64_t start, int count, uint32_t value) noexcept {
  for (int i = 0; i < count; ++i) {
    int64_t bit = start + i;
    unsigned char mask = static_cast<unsigned char>(0x80u >> (bit & 7));
    if ((value >> (count - 1 - i)) & 1u)
      buffer[bit >> 3] |= mask;
    else
      buffer[bit >> 3] &= static_cast<unsigned char>(~mask);
  }
}

uint32_t getBitsMsbFirst(const unsigned char* buffer, int64_t start, int count) noexcept {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    int64_t bit = start + i;
    value = (value << 1) | ((buffer[bit >> 3] >> (7 - (bit & 7))) & 1u);
  }
  return value;
}

ReedSolomon::ReedSolomon(int msgSize, int crcSize, int parSize, int options, int& status) {
  TRACE_SCOPE("ReedSolomon::ReedSolomon");
  // The status stays -1 until the tables are complete, so each early return reports failure.
  status = -1;
  TRACE("msgSize=%d, crcSize=%d, parSize=%d, options=%#x", msgSize, crcSize, parSize, options);
  // The CRC routine yields 16 bits, so a longer field could not be filled.
  if (msgSize < 0 || crcSize < 0 || crcSize > 16 || parSize < 0) {
    TRACE_ERROR("msgSize=%d, crcSize=%d, parSize=%d out of range", msgSize, crcSize, parSize);
    return;
  }
  int nMsgSyms = 0;
  int nParSyms = 0;
  calcRSParms(msgSize, crcSize, parSize, options, symbolSize, nMsgSyms, nMessageBits, nCrcBits, nParSyms);
  messageSize = nMsgSyms;
  paritySize = nParSyms;
  codewordSize = messageSize + paritySize;
  // An oversized symbol skips the shift here and is then rejected when the primitive polynomial is
  // chosen.
  if (symbolSize <= kMaxSymbolSize) {
    blockSize = (1 << symbolSize) - 1;
    fullMessageSize = blockSize - paritySize;
  }
  TRACE("messageSize=%d, paritySize=%d, codewordSize=%d, blockSize=%d, symbolSize=%d", messageSize, paritySize,
        codewordSize, blockSize, symbolSize);
  TRACE_LINE();
  if (createReedSolomon() != 0) return;
  status = 0;
  TRACE("ok");
}

// The order matters: the field is built from the primitive polynomial, and the generator from the
// field. The tables are sized after both checks, so a failed setup leaves alphaTo empty, which the
// coding methods test.
int ReedSolomon::createReedSolomon() {
  TRACE_SCOPE("createReedSolomon");
  TRACE_LINE();
  if (generatePrimitivePolynomial() != 0) return -1;
  if (codewordSize > blockSize) return TRACE_ERROR("codewordSize(%d)>blockSize(%d)", codewordSize, blockSize);
  alphaTo.assign(static_cast<size_t>(blockSize) + 1, 0);
  indexOf.assign(static_cast<size_t>(blockSize) + 1, 0);
  generatorPolynomial.assign(static_cast<size_t>(paritySize) + 1, 0);
  generateGaloisField();
  generateGeneratorPolynomial();
  return 0;
}

int ReedSolomon::generatePrimitivePolynomial() {
  TRACE_SCOPE("ReedSolomon::generatePrimitivePolynomial");
  TRACE("symbolSize=%d", symbolSize);
  // Both limits are checked before the table is indexed; its entries below 2 hold no polynomial.
  if (symbolSize > kMaxSymbolSize) return TRACE_ERROR("symbolSize(%d)>maxSymbolSize(%d)", symbolSize, kMaxSymbolSize);
  if (symbolSize < 2) return TRACE_ERROR("symbolSize(%d)<2", symbolSize);
  primitivePolynomial.assign(static_cast<size_t>(symbolSize) + 1, 0);
  for (int i = 0; i <= symbolSize; ++i) primitivePolynomial[static_cast<size_t>(i)] = (kPrimitive[symbolSize] >> i) & 1;
  if (traceScope_.enabled()) {
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%%db", symbolSize);
    TRACE("fmt=%s", fmt);
    std::string text;
    for (int c : primitivePolynomial) text += c ? '1' : '0';
    TRACE("primitivePolynomial=%s", text.c_str());
  }
  return 0;
}

// Fills alphaTo with the powers of the field element a, and indexOf with the matching logarithms.
// With m = 3 and x^3 + x + 1 the powers are 1, 2, 4, 3, 6, 7, 5. Multiplication elsewhere becomes
// an addition of logarithms.
void ReedSolomon::generateGaloisField() {
  const int m = symbolSize;
  const int n = blockSize;
  int mask = 1;
  alphaTo[static_cast<size_t>(m)] = 0;
  for (int i = 0; i < m; ++i) {
    alphaTo[static_cast<size_t>(i)] = mask;
    indexOf[static_cast<size_t>(mask)] = i;
    // a^m equals the lower terms of the primitive polynomial, collected here bit by bit.
    if (primitivePolynomial[static_cast<size_t>(i)] != 0) alphaTo[static_cast<size_t>(m)] ^= mask;
    mask <<= 1;
  }
  indexOf[static_cast<size_t>(alphaTo[static_cast<size_t>(m)])] = m;
  // Back to the highest bit of a symbol, which tells below whether doubling would overflow.
  mask >>= 1;
  for (int i = m + 1; i < n; ++i) {
    int previous = alphaTo[static_cast<size_t>(i - 1)];
    // The overflowing top bit is taken out and replaced by a^m: after 6 comes 3 ^ (2 << 1) = 7 for
    // m = 3.
    if (previous >= mask)
      alphaTo[static_cast<size_t>(i)] = alphaTo[static_cast<size_t>(m)] ^ ((previous ^ mask) << 1);
    else
      alphaTo[static_cast<size_t>(i)] = previous << 1;
    indexOf[static_cast<size_t>(alphaTo[static_cast<size_t>(i)])] = i;
  }
  // Zero has no logarithm, so n stands for it in both tables. Real logarithms are 0 to n - 1, and
  // code that multiplies must test for n or for zero first.
  indexOf[0] = n;
  alphaTo[static_cast<size_t>(n)] = 0;
}

// Reduces a non-negative x without division: 2^m leaves remainder 1 modulo 2^m - 1, so the high
// part can be added to the low part. For n = 7, 20 becomes 13, then 1 + 5 = 6. The result is below
// n and cannot be mistaken for the zero marker.
int ReedSolomon::reduceModN(int x) const noexcept {
  while (x >= blockSize) {
    x -= blockSize;
    x = (x >> symbolSize) + (x & blockSize);
  }
  return x;
}

void ReedSolomon::generateGeneratorPolynomial() {
  // Polynomial form first: g = (x + a^1)(x + a^2)...(x + a^p).
  const int p = paritySize;
  std::vector<int>& g = generatorPolynomial;
  std::fill(g.begin(), g.end(), 0);
  g[0] = 1;
  for (int i = 1; i <= p; ++i) {
    // g = g * (x + a^i)
    g[static_cast<size_t>(i)] = g[static_cast<size_t>(i - 1)];
    // Runs downwards because g[j] needs the old g[j - 1].
    for (int j = i - 1; j > 0; --j) {
      int c = g[static_cast<size_t>(j)];
      int shifted = c != 0 ? alphaTo[static_cast<size_t>(reduceModN(indexOf[static_cast<size_t>(c)] + i))] : 0;
      g[static_cast<size_t>(j)] = g[static_cast<size_t>(j - 1)] ^ shifted;
    }
    // The constant term is a product of powers of a and so not zero; it needs no zero test.
    g[0] = alphaTo[static_cast<size_t>(reduceModN(indexOf[static_cast<size_t>(g[0])] + i))];
  }
  // The coefficients are kept as logarithms for the encoder, with n for a zero coefficient. For m
  // = 3 and two parity symbols, x^2 + 6x + 3 is stored as 3, 4, 0.
  for (int& c : g) c = indexOf[static_cast<size_t>(c)];
}

int ReedSolomon::nPadBits() const noexcept {
  // With 5-bit symbols, 62 bits need 3 pad bits; the outer remainder turns a full symbol of
  // padding into 0.
  return (symbolSize - (nMessageBits + nCrcBits) % symbolSize) % symbolSize;
}

int64_t ReedSolomon::codewordBits() const noexcept {
  // The pad bits are not counted, because they are not stored in the buffer.
  return int64_t{nMessageBits} + nCrcBits + int64_t{paritySize} * symbolSize;
}

size_t ReedSolomon::codewordBytes() const noexcept { return static_cast<size_t>((codewordBits() + 7) / 8); }

// Divides the message by the generator in a shift register and appends the remainder as parity.
// The array must have room for k + p symbols. With m = 3 and two parity symbols, the message 1
// becomes 1, 3, 6.
int ReedSolomon::encodeData(int* symbols, int k) {
  const int n = blockSize;
  const int p = paritySize;
  std::vector<int> bb(static_cast<size_t>(p), 0);
  const std::vector<int>& g = generatorPolynomial;
  if (p > 0) {
    // The last message symbol is the highest power, so the division starts there.
    for (int i = k - 1; i >= 0; --i) {
      int feedback = indexOf[static_cast<size_t>(symbols[i] ^ bb[static_cast<size_t>(p - 1)])];
      // A feedback of n means a zero symbol: nothing is subtracted and the register just shifts.
      if (feedback != n) {
        for (int j = p - 1; j > 0; --j) {
          int gj = g[static_cast<size_t>(j)];
          bb[static_cast<size_t>(j)] =
              bb[static_cast<size_t>(j - 1)] ^ (gj != n ? alphaTo[static_cast<size_t>(reduceModN(gj + feedback))] : 0);
        }
        bb[0] = alphaTo[static_cast<size_t>(reduceModN(g[0] + feedback))];
      } else {
        for (int j = p - 1; j > 0; --j) bb[static_cast<size_t>(j)] = bb[static_cast<size_t>(j - 1)];
        bb[0] = 0;
      }
    }
  }
  for (int j = 0; j < p; ++j) symbols[k + j] = bb[static_cast<size_t>(j)];
  return k + p;
}

int ReedSolomon::encodeData(unsigned char* buffer, size_t size) {
  TRACE_SCOPE("ReedSolomon::encodeData");
  TRACE("nMessageBits=%d, nCrcBits=%d", nMessageBits, nCrcBits);
  if (alphaTo.empty()) return TRACE_ERROR("no coder");
  if (size < codewordBytes()) return TRACE_ERROR("buffer of %zu bytes, need %zu", size, codewordBytes());
  const int m = symbolSize;
  const int nMsgCrcBits = nMessageBits + nCrcBits;
  if (nCrcBits > 0) {
    size_t messageBytes = static_cast<size_t>((nMessageBits + 7) / 8);
    // The CRC covers whole bytes, so bits after the message in its last byte are cleared, in a
    // copy. With 12 message bits the mask is 0xF0. The decoder must mask the same way for the sums
    // to agree.
    ByteVec copy(buffer, buffer + messageBytes);
    if (nMessageBits % 8 != 0) copy.back() &= static_cast<uchar>(0xFF00u >> (nMessageBits % 8));
    uint16_t crc = calcCrc16(copy.data(), copy.size());
    // The CRC is stored before the symbols are gathered, so the parity protects it as well.
    putBitsMsbFirst(buffer, nMessageBits, nCrcBits, crc & ((1u << nCrcBits) - 1u));
  }
  std::vector<int> symbols(static_cast<size_t>(codewordSize), 0);
  for (int s = 0; s < messageSize; ++s) {
    int64_t first = int64_t{s} * m;
    // A short last symbol is aligned to the top and its pad bits are zero: with m = 5 and 12 bits
    // it takes 2 bits and shifts them by 3.
    int take = static_cast<int>(std::min<int64_t>(m, nMsgCrcBits - first));
    if (take <= 0) break;
    symbols[static_cast<size_t>(s)] = static_cast<int>(getBitsMsbFirst(buffer, first, take) << (m - take));
  }
  if (traceScope_.enabled()) TRACE("message=%s", symbolsText(symbols.data(), messageSize, m).c_str());
  encodeData(symbols.data(), messageSize);
  if (traceScope_.enabled()) TRACE("message=%s", symbolsText(symbols.data(), codewordSize, m).c_str());
  // The parity starts right after the CRC bits, without the padding.
  for (int j = 0; j < paritySize; ++j)
    putBitsMsbFirst(buffer, nMsgCrcBits + int64_t{j} * m, m, static_cast<uint32_t>(symbols[static_cast<size_t>(messageSize + j)]));
  return 0;
}

// Corrects symbols in place and returns the number of message symbols, or 0 on failure. The work
// is done on a copy, so a failed call leaves the symbols unchanged. numberErrors is -1 for an
// uncorrectable word, while rejected arguments leave it at 0. It counts the located positions,
// including erasures whose value proves right.
int ReedSolomon::decodeData(int* symbols, int codewordLength, int numberErasures, const int* erasurePositions) {
  TRACE_SCOPE("ReedSolomon::decodeData");
  const int n = blockSize;
  const int p = paritySize;
  const int m = symbolSize;
  TRACE("paritySize=%d, heap=%d", p, 0);
  TRACE("heap=%d", 0);
  TRACE("blockSize=%d", n);
  numberErrors = 0;
  if (alphaTo.empty()) return 0;
  if (numberErasures > p) {
    TRACE("numberErasures(%d) > paritySize(%d)", numberErasures, p);
    return 0;
  }
  // A word shorter than the block is a shortened code; the gap is filled with symbols known to be
  // zero.
  const int k = codewordLength - p;
  if (k < 0 || codewordLength > n) return 0;
  // Block: message at 0..k-1, zeros, parity at n-p..n-1.
  std::vector<int> block(static_cast<size_t>(n), 0);
  for (int j = 0; j < k; ++j) block[static_cast<size_t>(j)] = symbols[j] & n;
  // The encoder treats parity as the lowest powers. Placing it at the top rotates the word
  // cyclically, which keeps the generator's roots. With n = 7, one message and two parity symbols,
  // the parity lies at 5 and 6. The mask keeps values inside the tables.
  for (int j = 0; j < p; ++j) block[static_cast<size_t>(n - p + j)] = symbols[k + j] & n;
  std::vector<int> erasures;
  for (int e = 0; e < numberErasures; ++e) {
    int pos = erasurePositions[e];
    if (pos < 0 || pos >= codewordLength) return 0;
    // Parity erasures move with their symbols: position 1 becomes 5 in that example.
    erasures.push_back(pos >= k ? pos + (n - p) - k : pos);
  }

  TRACE("Start syndrome calculation ...");
  TRACE("paritySize=%d, blockSize=%d", p, n);
  // S_i = R(a^i), summed over the symbols that are not zero.
  std::vector<int> syndrome(static_cast<size_t>(p) + 1, 0);
  bool anyError = false;
  for (int j = 0; j < n; ++j) {
    int value = block[static_cast<size_t>(j)];
    if (value == 0) continue;
    int exponent = indexOf[static_cast<size_t>(value)];
    for (int i = 1; i <= p; ++i) {
      // Adding j moves from the term of one syndrome to that of the next without a multiplication.
      // Both summands are below n, so one subtraction is enough.
      exponent += j;
      if (exponent >= n) exponent -= n;
      syndrome[static_cast<size_t>(i)] ^= alphaTo[static_cast<size_t>(exponent)];
    }
  }
  TRACE("Start syndrome checking ...");
  for (int i = 1; i <= p; ++i) anyError = anyError || syndrome[static_cast<size_t>(i)] != 0;
  // A zero syndrome means a valid code word, so listed erasures already hold fitting values and
  // need no work.
  if (!anyError) {
    TRACE("no symdrom");
    numberErrors = 0;
    for (int j = 0; j < k; ++j) symbols[j] = block[static_cast<size_t>(j)];
    return k;
  }
  auto mul = [&](int a, int b) -> int {
    // Zero has no logarithm, so it must be caught before the lookup.
    if (a == 0 || b == 0) return 0;
    return alphaTo[static_cast<size_t>(reduceModN(indexOf[static_cast<size_t>(a)] + indexOf[static_cast<size_t>(b)]))];
  };
  auto power = [&](int exponent) -> int { return alphaTo[static_cast<size_t>(exponent % n)]; };

  TRACE("Start calculating lambda ...");
  std::vector<int> lambda(static_cast<size_t>(p) + 1, 0);
  lambda[0] = 1;
  // The locator starts as the product of (1 + a^pos x) over the erasures, so known positions are
  // roots before the search for errors begins.
  for (int pos : erasures) {
    int factor = power(pos);
    for (int j = p; j > 0; --j) lambda[static_cast<size_t>(j)] ^= mul(factor, lambda[static_cast<size_t>(j - 1)]);
  }
  std::vector<int> b = lambda;
  std::vector<int> t(static_cast<size_t>(p) + 1, 0);
  // The erasures use up the first e syndromes, so the iteration starts after them with a register
  // length of e.
  const int e = static_cast<int>(erasures.size());
  int L = e;
  TRACE("Start Berlekamp-Massey ...");
  for (int r = e + 1; r <= p; ++r) {
    int delta = 0;
    // delta measures how far the current locator fails to predict the next syndrome; at zero the
    // locator stands and b is just shifted.
    for (int i = 0; i < r; ++i) delta ^= mul(lambda[static_cast<size_t>(i)], syndrome[static_cast<size_t>(r - i)]);
    if (delta == 0) {
      for (int j = p; j > 0; --j) b[static_cast<size_t>(j)] = b[static_cast<size_t>(j - 1)];
      b[0] = 0;
      continue;
    }
    t[0] = lambda[0];
    for (int j = 1; j <= p; ++j) t[static_cast<size_t>(j)] = lambda[static_cast<size_t>(j)] ^ mul(delta, b[static_cast<size_t>(j - 1)]);
    if (2 * L <= r + e - 1) {
      L = r + e - L;
      int inverse = alphaTo[static_cast<size_t>(reduceModN(n - indexOf[static_cast<size_t>(delta)]))];
      // b takes the locator from before this step, scaled by 1 / delta. It must be saved before
      // lambda is replaced below.
      for (int j = 0; j <= p; ++j) b[static_cast<size_t>(j)] = mul(lambda[static_cast<size_t>(j)], inverse);
    } else {
      for (int j = p; j > 0; --j) b[static_cast<size_t>(j)] = b[static_cast<size_t>(j - 1)];
      b[0] = 0;
    }
    lambda = t;
  }
  TRACE("Start calculating degree lambda ...");
  int degLambda = 0;
  for (int i = 0; i <= p; ++i)
    if (lambda[static_cast<size_t>(i)] != 0) degLambda = i;

  TRACE("Start Chien Search ...");
  // reg[i] = log(lambda_i) + i*k, stepped by i per k.
  std::vector<int> reg(static_cast<size_t>(degLambda) + 1, n);
  // Zero coefficients get the marker n and are skipped in the search.
  for (int i = 1; i <= degLambda; ++i) reg[static_cast<size_t>(i)] = indexOf[static_cast<size_t>(lambda[static_cast<size_t>(i)])];
  std::vector<int> roots;
  std::vector<int> locations;
  // Evaluates lambda at a^kk for each nonzero field element. A root at a^kk points to position n -
  // kk, so with n = 7 a root at 2 means position 5, and kk = n means position 0. The search ends
  // once the degree's number of roots is found.
  for (int kk = 1; kk <= n && static_cast<int>(roots.size()) < degLambda; ++kk) {
    int q = lambda[0];
    for (int i = 1; i <= degLambda; ++i) {
      int& ri = reg[static_cast<size_t>(i)];
      if (ri == n) continue;
      ri += i;
      if (ri >= n) ri -= n;
      q ^= alphaTo[static_cast<size_t>(ri)];
    }
    if (q == 0) {
      roots.push_back(kk);
      locations.push_back(kk == n ? 0 : n - kk);
    }
  }
  int count = static_cast<int>(roots.size());
  TRACE("numberErrors=%d, degreeLambda=%d", count, degLambda);
  // A valid correction needs as many roots as the degree and stays within
  // the parity: 2 * errors + erasures <= paritySize.
  bool uncorrectable = degLambda == 0 || count != degLambda || 2 * (degLambda - e) + e > p;
  if (!uncorrectable) {
    TRACE("Start calculating omega and deg(omega) ...");
    // omega is the syndrome polynomial times lambda, cut off at x^p. Together with the derivative
    // of lambda it yields the error values by Forney's formula.
    std::vector<int> omega(static_cast<size_t>(p), 0);
    for (int i = 0; i < p; ++i) {
      int v = 0;
      for (int j = 0; j <= std::min(i, degLambda); ++j) v ^= mul(syndrome[static_cast<size_t>(i - j + 1)], lambda[static_cast<size_t>(j)]);
      omega[static_cast<size_t>(i)] = v;
    }
    TRACE("Start calculating error values ...");
    for (int r = 0; r < count && !uncorrectable; ++r) {
      int kk = roots[static_cast<size_t>(r)];
      int numerator = 0;
      // omega evaluated at the root.
      for (int i = 0; i < p; ++i)
        numerator ^= mul(omega[static_cast<size_t>(i)], power(static_cast<int>((int64_t{kk} * i) % n)));
      int denominator = 0;
      // In a field of characteristic 2 the derivative keeps just the odd coefficients, lambda1 +
      // lambda3 x^2 and so on. No further factor is needed, because the generator's roots start at
      // a^1.
      for (int i = 0; i <= std::min(degLambda, p - 1); i += 2)
        if (i + 1 <= degLambda)
          denominator ^= mul(lambda[static_cast<size_t>(i + 1)], power(static_cast<int>((int64_t{kk} * i) % n)));
      int pos = locations[static_cast<size_t>(r)];
      // A symbol of the shortened part is known to be zero: an error found
      // there means the word lies beyond the code's reach.
      if (denominator == 0 || (pos >= k && pos < n - p)) {
        uncorrectable = true;
        break;
      }
      // Division is a difference of logarithms; adding n keeps it from going negative.
      int value = numerator == 0 ? 0
                                 : alphaTo[static_cast<size_t>(reduceModN(indexOf[static_cast<size_t>(numerator)] + n -
                                                                          indexOf[static_cast<size_t>(denominator)]))];
      // Addition and subtraction are both XOR here, so this removes the error.
      block[static_cast<size_t>(pos)] ^= value;
    }
    TRACE("correctErrors::numberErrors=%d", uncorrectable ? -1 : count);
  }
  if (uncorrectable) {
    numberErrors = -1;
    TRACE("numberErrors == -1");
    return 0;
  }
  numberErrors = count;
  for (int j = 0; j < k; ++j) symbols[j] = block[static_cast<size_t>(j)];
  if (traceScope_.enabled()) TRACE("message+crc=%s", symbolsText(symbols, k, m).c_str());
  return k;
}

int ReedSolomon::decodeData(unsigned char* buffer, size_t size, bool correct, bool& error) {
  return decodeData(buffer, size, correct, error, std::vector<int64_t>());
}

// Returns 0 once the check has run, also for a damaged word; the verdict is in error. It starts as
// true, so an early return cannot look like success.
int ReedSolomon::decodeData(unsigned char* buffer, size_t size, bool correct, bool& error,
                            const std::vector<int64_t>& erasedBits) {
  TRACE_SCOPE("ReedSolomon::decodeData");
  error = true;
  if (alphaTo.empty()) return TRACE_ERROR("no coder");
  if (size < codewordBytes()) return TRACE_ERROR("buffer of %zu bytes, need %zu", size, codewordBytes());
  const int m = symbolSize;
  const int nMsgCrcBits = nMessageBits + nCrcBits;
  const size_t msgCrcBytes = static_cast<size_t>((nMsgCrcBits + 7) / 8);
  // Kept so that a correction refused by the CRC can be undone; message and CRC are the bits a
  // correction changes in the buffer.
  const ByteVec asRead(buffer, buffer + msgCrcBytes);
  if (correct) {
    TRACE("nMessageBytes=%d, erranous message:", (nMessageBits + 7) / 8);
    std::vector<int> symbols(static_cast<size_t>(codewordSize), 0);
    for (int64_t bit = 0; bit < nMsgCrcBits; ++bit) {
      int64_t symNr = bit / m;
      if (symNr >= codewordSize)
        return TRACE_ERROR("assertion failed: symNr(%d)>=codewordSize(%d) nMsgCrcBits=%d, paritySize=%d",
                           static_cast<int>(symNr), codewordSize, nMsgCrcBits, paritySize);
      if (getBitsMsbFirst(buffer, bit, 1)) symbols[static_cast<size_t>(symNr)] |= 1 << (m - 1 - bit % m);
    }
    const int64_t parityBits = int64_t{paritySize} * m;
    for (int64_t bit = 0; bit < parityBits; ++bit) {
      // Parity symbols start at messageSize although their bits follow the CRC directly, since the
      // padding exists in the symbols alone.
      int64_t symNr = messageSize + bit / m;
      if (symNr >= codewordSize)
        return TRACE_ERROR("assertion failed: symNr(%d)>=codewordSize(%d) nMsgCrcBits=%d, paritySize=%d, symbolSize=%d",
                           static_cast<int>(symNr), codewordSize, nMsgCrcBits, paritySize, m);
      if (getBitsMsbFirst(buffer, nMsgCrcBits + bit, 1)) symbols[static_cast<size_t>(symNr)] |= 1 << (m - 1 - bit % m);
    }
    // The symbols of the erased bits, each once, with their number of erased bits.
    std::vector<int> erasedPerSymbol(static_cast<size_t>(codewordSize), 0);
    for (const int64_t bit : erasedBits) {
      // Positions outside the code word keep -1 and are ignored.
      int64_t symNr = -1;
      if (bit >= 0 && bit < nMsgCrcBits) symNr = bit / m;
      else if (bit >= nMsgCrcBits && bit < nMsgCrcBits + parityBits) symNr = messageSize + (bit - nMsgCrcBits) / m;
      if (symNr >= 0 && symNr < codewordSize) ++erasedPerSymbol[static_cast<size_t>(symNr)];
    }
    auto erasedSymbols = [&](int minBits) {
      std::vector<int> out;
      for (int j = 0; j < codewordSize; ++j)
        if (erasedPerSymbol[static_cast<size_t>(j)] >= minBits) out.push_back(j);
      return out;
    };
    std::vector<int> erasures = erasedSymbols(1);
    if (static_cast<int>(erasures.size()) > paritySize) {
      // A symbol with one erased bit is right half the time: more than the
      // parity, those are left to the correction as possible errors.
      TRACE("%d erased symbols, more than %d parity symbols: those of one bit left out", static_cast<int>(erasures.size()),
            paritySize);
      erasures = erasedSymbols(2);
    }
    if (static_cast<int>(erasures.size()) > paritySize) {
      TRACE("%d erased symbols, more than %d parity symbols: none taken", static_cast<int>(erasures.size()), paritySize);
      // The symbol decoder refuses more erasures than parity symbols; without a list it can still
      // try to find the damage as errors.
      erasures.clear();
    }
    TRACE("codeword expanded, call decoder, heap=%d", 0);
    int decoded = decodeData(symbols.data(), codewordSize, static_cast<int>(erasures.size()), erasures.data());
    // The pad bits of the last message symbol are zero in every code word.
    int pad = nPadBits();
    // With 3 pad bits the mask is 7. A set pad bit shows that the decoder settled on a word the
    // encoder cannot produce.
    if (decoded > 0 && messageSize > 0 && pad > 0 && (symbols[static_cast<size_t>(messageSize - 1)] & ((1 << pad) - 1)) != 0)
      decoded = 0;
    // Without message symbols a successful decode returns 0 too, so that case is not treated as
    // failure.
    if (decoded == 0 && messageSize > 0) {
      TRACE("error detected by RS-decoder");
      error = true;
      return 0;
    }
    if (numberErrors > 0) {
      TRACE("Decoder corrected errors, heap=%d", 0);
      // Message and CRC bits are written back; the parity in the buffer stays as it was read.
      for (int64_t bit = 0; bit < nMsgCrcBits; ++bit) {
        int v = (symbols[static_cast<size_t>(bit / m)] >> (m - 1 - bit % m)) & 1;
        putBitsMsbFirst(buffer, bit, 1, static_cast<uint32_t>(v));
      }
      TRACE("corrected %d errors, paritySize=%d, heap=%d, corrected message:", numberErrors, paritySize, 0);
    } else {
      TRACE("no syndrom");
    }
  }
  TRACE("nCrcBits=%d", nCrcBits);
  error = false;
  // Without a CRC the parity check has the last word, and with correct off as well nothing is
  // checked and error is false.
  if (nCrcBits > 0) {
    ByteVec message(buffer, buffer + (nMessageBits + 7) / 8);
    if (nMessageBits % 8 != 0) message.back() &= static_cast<uchar>(0xFF00u >> (nMessageBits % 8));
    uint32_t calculated = calcCrc16(message.data(), message.size()) & ((1u << nCrcBits) - 1u);
    uint32_t stored = getBitsMsbFirst(buffer, nMessageBits, nCrcBits);
    TRACE("calculatedCRC=%#x, storedCRC=%#x", calculated, stored);
    if (calculated != stored) {
      error = true;
      TRACE("error detected by CRC-sum");
      // A correction the CRC rejects is not handed out.
      std::memcpy(buffer, asRead.data(), asRead.size());
    }
  }
  return 0;
}
