#pragma once
// A sink for Crypto++ filter chains that collects the filter's output, in
// order, in one byte vector. Nothing is ever retrievable from it.
#include <cryptopp/cryptlib.h>
#include <cryptopp/simple.h>

#include <cstddef>

#include "core/ByteBuffer.h"
#include "core/Trace.h"

class ByteVectorSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  // More output than the limit fails the chain (a stated bound for
  // decompression of outside data).
  explicit ByteVectorSink(size_t limit = static_cast<size_t>(-1)) : limit_(limit) {}

  void IsolatedInitialize(const CryptoPP::NameValuePairs&) override {}

  size_t Put2(const CryptoPP::byte* inString, size_t length, int /*messageEnd*/, bool /*blocking*/) override {
    TRACE_SCOPE("ByteVectorSink::Put2");
    if (length > 0) {
      if (length > limit_ - data_.size())
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "ByteVectorSink: output limit exceeded");
      data_.insert(data_.end(), inString, inString + length);
    }
    TRACE("bc=%d, data.size()=%d", static_cast<int>(length), static_cast<int>(data_.size()));
    return 0;
  }

  // Room for at least n bytes before the vector grows (up to the limit).
  void reserve(size_t n) { data_.reserve(n < limit_ ? n : limit_); }
  ByteVec& data() noexcept { return data_; }
  const ByteVec& data() const noexcept { return data_; }
  void swap(ByteVec& other) noexcept { data_.swap(other); }

 private:
  ByteVec data_;
  size_t limit_;
};
