#include "asn1/ObjectIdentifier.h"

#include <mutex>

#include "asn1/ASN1Decoder.h"
#include "core/Trace.h"

namespace {

// Serialises the first reads of names; a record may be read by several
// threads at once (a certificate of the store, say).
std::mutex gNameLookup;

}  // namespace

ObjectIdentifier::ObjectIdentifier(const ObjectIdentifier& other) : oidText(other.oidText) {
  const OidNameIfc* names = other.namesToAsk_.load(std::memory_order_acquire);
  if (names != nullptr)
    namesToAsk_.store(names, std::memory_order_relaxed);
  else
    name_ = other.name_;
}

ObjectIdentifier::ObjectIdentifier(ObjectIdentifier&& other) noexcept
    : oidText(std::move(other.oidText)), name_(std::move(other.name_)) {
  namesToAsk_.store(other.namesToAsk_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_relaxed);
}

ObjectIdentifier& ObjectIdentifier::operator=(ObjectIdentifier&& other) noexcept {
  if (this == &other) return *this;
  oidText = std::move(other.oidText);
  name_ = std::move(other.name_);
  namesToAsk_.store(other.namesToAsk_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
  return *this;
}

ObjectIdentifier& ObjectIdentifier::operator=(const ObjectIdentifier& other) {
  if (this == &other) return *this;
  oidText = other.oidText;
  const OidNameIfc* names = other.namesToAsk_.load(std::memory_order_acquire);
  if (names != nullptr) {
    name_.clear();
  } else {
    name_ = other.name_;
  }
  namesToAsk_.store(names, std::memory_order_release);
  return *this;
}

void ObjectIdentifier::clear() {
  oidText.clear();
  name_.clear();
  namesToAsk_.store(nullptr, std::memory_order_release);
}

void ObjectIdentifier::set(const std::string& oid, const std::u16string& displayName) {
  oidText = oid;
  name_ = displayName;
  namesToAsk_.store(nullptr, std::memory_order_release);
}

void ObjectIdentifier::setText(const std::string& oid, const OidNameIfc& names) {
  oidText = oid;
  name_.clear();
  namesToAsk_.store(&names, std::memory_order_release);
}

const std::u16string& ObjectIdentifier::getName() const {
  if (namesToAsk_.load(std::memory_order_acquire) == nullptr) return name_;
  std::lock_guard<std::mutex> lock(gNameLookup);
  const OidNameIfc* names = namesToAsk_.load(std::memory_order_relaxed);
  if (names != nullptr) {
    name_ = names->getName(oidText);
    namesToAsk_.store(nullptr, std::memory_order_release);
  }
  return name_;
}

bool ObjectIdentifier::parse(const ASN1Object& node, const OidNameIfc& names) {
  TRACE_SCOPE("ObjectIdentifier::parse");
  if (node.identifier.getTypeName() != ASN1_OBJECT_IDENTIFIER) {
    TRACE_ERROR("no OBJECT_IDENTIFIER_DESCR");
    return false;
  }
  std::string text;
  if (!ASN1DecoderInterface::derDecode(node.identifier, node.content, text)) {
    TRACE_ERROR("bad OBJECT_IDENTIFIER content");
    return false;
  }
  setText(text, names);
  return true;
}
