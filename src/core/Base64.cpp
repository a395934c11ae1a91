#include "core/Base64.h"

#include <cryptopp/algparam.h>
#include <cryptopp/argnames.h>
#include <cryptopp/base64.h>

#include <new>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"

void Base64::encodeBASE64In(ByteVec& in, ByteVec* out) {
  TRACE_SCOPE("Base64::encodeBASE64In");
  TRACE(" ");
  auto* sink = new ByteVectorSink;
  CryptoPP::Base64Encoder encoder(sink, true, 72);
  encoder.IsolatedInitialize(CryptoPP::MakeParameters(CryptoPP::Name::Separator(),
                                                      CryptoPP::ConstByteArrayParameter("\r\n"))(
      CryptoPP::Name::Terminator(), CryptoPP::ConstByteArrayParameter("\r\n"))(CryptoPP::Name::MaxLineLength(), 76));
  TRACE("insert...");
  encoder.Put(in.data(), in.size());
  encoder.MessageEnd();
  if (out == nullptr) {
    sink->swap(in);
  } else {
    out->insert(out->end(), sink->data().begin(), sink->data().end());
  }
  TRACE("finish");
}

void Base64::decodeBASE64(ByteVec& inout) {
  TRACE_SCOPE("Base64::decodeBASE64");
  ByteVec decoded = decodedBASE64(inout.data(), inout.size());
  inout.swap(decoded);
}

ByteVec Base64::decodedBASE64(const uchar* data, size_t size) {
  TRACE_SCOPE("Base64::decodedBASE64");
  auto* sink = new ByteVectorSink;
  // At most three bytes for every four characters: room taken once, not
  // by doubling (the old and the new room held together).
  sink->reserve(size / 4 * 3 + 3);
  CryptoPP::Base64Decoder decoder(sink);
  TRACE("in.size()=%d", static_cast<int>(size));
  decoder.Put(data, size);
  decoder.MessageEnd();
  ByteVec decoded;
  sink->swap(decoded);
  return decoded;
}

Base64::Base64(bool lineBreaks) : lineBreaks_(lineBreaks) {
  sink_ = new (std::nothrow) ByteVectorSink;
  if (sink_ == nullptr) return;
  encoder_.reset(new (std::nothrow) CryptoPP::Base64Encoder(sink_, lineBreaks_, 72));
  if (!encoder_) {
    delete sink_;
    sink_ = nullptr;
  }
}

Base64::~Base64() {
  TRACE_SCOPE("Base64::~Base64");
  if (encoder_ && !ended_) {
    try {
      encoder_->MessageEnd();
    } catch (const CryptoPP::Exception&) {
    }
  }
  encoder_.reset();
  TRACE("finish");
}

int32_t Base64::update(const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("Base64::update");
  if (!encoder_) return 0;
  auto before = static_cast<int32_t>(encoder_->MaxRetrievable());
  TRACE("Cur Out Size %d Bytes", before);
  TRACE("Put %d Bytes", static_cast<int>(in.size()));
  encoder_->Put(in.data(), in.size());
  auto after = static_cast<int32_t>(encoder_->MaxRetrievable());
  int32_t diff = after - before;
  TRACE("Diff %d ", diff);
  TRACE("Cur Out Size %d Bytes", after);
  const ByteVec& collected = sink_->data();
  auto size = static_cast<int32_t>(collected.size());
  TRACE("Cur BF Size        %d Bytes", size);
  TRACE("LastUpdatedOutSize %d Bytes", handedOut_);
  if (handedOut_ + 3 < size) {
    out.assign(collected.begin() + handedOut_, collected.begin() + (size - 3));
    handedOut_ = size - 3;
    TRACE("Cur Base Out Size %d Bytes", static_cast<int>(out.size()));
  }
  return diff;
}

void Base64::finish(ByteVec& out) {
  TRACE_SCOPE("Base64::finish");
  if (!encoder_) return;
  if (!ended_) encoder_->MessageEnd();
  ended_ = true;
  const ByteVec& collected = sink_->data();
  auto size = static_cast<int32_t>(collected.size());
  if (handedOut_ > 0) {
    if (handedOut_ < size) out.insert(out.end(), collected.begin() + handedOut_, collected.end());
    handedOut_ = size - 3;
    TRACE("Cur Base Out Size %d Bytes", static_cast<int>(out.size()));
  } else {
    out.assign(collected.begin(), collected.end());
  }
}
