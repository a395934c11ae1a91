/*
 * Builds a signed container as an ASN.1 tree and encodes it into memory, a file or an open stream.
 * Saving one item wraps it in a list, regroups its signatures by certificate and then builds the
 * plain, password or recipient form. Large octet strings stay out of the tree: outside_ pairs a
 * node with the address of its bytes, and emit inserts them while encoding. In the plain form the
 * caller's item data must therefore stay alive and unchanged until the container has been written.
 * The encrypted forms encode the content first, encrypt it and keep the result in sealed_, which
 * outside_ then points to. Each create call discards the container built before.
 */
#include "container/VXBCreator.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sstream>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/Time.h"
#include "cms/AesPassword.h"
#include "cms/Compress.h"
#include "cms/Random.h"
#include "cms/RecipientEncryption.h"
#include "core/Trace.h"
#include "platform/PrivateFile.h"

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }

// encodeZlib replaces its argument, so the work is done on a copy and the caller's bytes stay as
// they are.
ByteVec deflated(const ByteVec& bytes) {
  ByteVec out = bytes;
  Compress::encodeZlib(out);
  return out;
}

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

void wipe(ByteVec& bytes) { std::fill(bytes.begin(), bytes.end(), 0); }

// Octet strings from this size on stay outside the tree.
constexpr size_t kOutsideOctets = 4096;

// Identifier, length and content octets as the stored length says.
int64_t encodedLength(const ASN1Object& node) {
  // Uses the stored content length and not content.size(), so the result also holds for nodes
  // whose octets are outside the tree. A 300-byte octet string with length octets 82 01 2C gives 1
  // + 3 + 300 = 304. An indefinite length adds the two end-of-contents octets.
  int64_t total = int64_t{node.identifier.size()} + node.length.size() + node.length.contentLength;
  return node.length.isIndefinite() ? total + 2 : total;
}

// Rewrites the length octets and contentLength together, since emit writes the former and
// encodedLength adds up the latter. The node's own choice of long form is kept, so a changed
// length does not change the style of encoding. Meant for nodes that pass definite().
void setLength(ASN1Object& node, int64_t value) {
  uint32_t length = static_cast<uint32_t>(value);
  uchar alwaysLong = node.alwaysLongLength ? 1 : 0;
  node.length.clear();
  encodeLengthLongForm(&length, &alwaysLong, node.length);
  node.length.contentLength = static_cast<int32_t>(value);
}

// True when the node has a known length that setLength may replace. An indefinite length has no
// number to correct.
bool definite(const ASN1Object& node) {
  return !node.indefiniteLength && !node.length.empty() && !node.length.isIndefinite() &&
         node.length.contentLength >= 0;
}

}  // namespace

// Every node as ASN1Object::encodeInto writes it; outside octets where their
// node stands. False when outside octets no longer have their node's length.
template <class Sink>
bool VXBCreator::emit(const ASN1Object& node, Sink& sink) const {
  // Identifier and length are written as stored and not recomputed, so each ancestor's length must
  // already count the outside octets. createOutsideOctetString sees to that.
  sink(node.identifier.begin(), node.identifier.size());
  sink(node.length.begin(), node.length.size());
  if (node.isConstructed()) {
    // Children follow in list order, and the first one that fails ends the walk. By then the sink
    // has received the octets before it, so a caller has to undo or reject partial output.
    for (int32_t i = 0; i < node.children.count(); ++i)
      if (!emit(*node.children[i], sink)) return false;
  } else if (!node.content.empty() || node.length.contentLength <= 0) {
    sink(node.content.data(), node.content.size());
  } else {
    // A primitive node with no content but a positive length is the mark of outside octets. They
    // are looked up by the node's address, so a node must not be moved or copied once it is
    // recorded. A node without an entry, or with bytes resized since, fails here before a wrong
    // length can be written.
    auto found = std::find_if(outside_.begin(), outside_.end(), [&](const Outside& o) { return o.node == &node; });
    if (found == outside_.end() || found->bytes->size() != static_cast<size_t>(node.length.contentLength))
      return false;
    sink(found->bytes->data(), found->bytes->size());
  }
  if (node.length.isIndefinite()) {
    static const uchar kEndOfContents[2] = {0, 0};
    sink(kEndOfContents, 2);
  }
  return true;
}

// Appends to out and keeps what was there. On failure out is cut back to its old size, so the
// caller never sees half an element. Reserving the whole length up front avoids regrowing a buffer
// that may hold large data.
bool VXBCreator::encodeWithOutside(const ASN1Object& node, ByteVec& out) const {
  size_t start = out.size();
  out.reserve(start + static_cast<size_t>(encodedLength(node)) + 16);
  auto append = [&](const uchar* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); };
  if (emit(node, append)) return true;
  out.resize(start);
  return false;
}

bool VXBCreator::getData(ByteVec& out) const {
  TRACE_SCOPE("ASN1Object::getData");
  if (encodeWithOutside(*this, out)) return true;
  return TRACE_ERROR("data changed after the container was built") == 0;
}

bool VXBCreator::writeFile(const std::string& path) const {
  TRACE_SCOPE("VXBCreator::writeFile");
  FILE* stream = path.empty() ? nullptr : platform::openPrivateStream(path.c_str(), "wb");
  if (stream == nullptr) return TRACE_ERROR("fopen(%s,..) failed", path.c_str()) == 0;
  bool written = true;
  // The stream is closed before either result is looked at, so both failures leave no open handle.
  // An incomplete tree is reported ahead of a write error.
  bool complete = emitInto(stream, written);
  // A full disk may show up on close only.
  written = std::fclose(stream) == 0 && written;
  if (!complete) return TRACE_ERROR("data changed after the container was built") == 0;
  if (!written) return TRACE_ERROR("fwrite(%s,..) failed", path.c_str()) == 0;
  return true;
}

// Keeps two results apart: the return value tells whether the tree was complete, written whether
// the stream took every octet. After the first short fwrite the remaining pieces are skipped, but
// the walk goes on, so a changed item is still noticed.
bool VXBCreator::emitInto(std::FILE* stream, bool& written) const {
  auto put = [&](const uchar* bytes, size_t n) {
    if (written && n != 0 && std::fwrite(bytes, 1, n, stream) != n) written = false;
  };
  return emit(*this, put);
}

// Writes at the stream's current position and leaves closing to the caller. Octets still buffered
// in the stream can fail later, which the result here does not cover.
bool VXBCreator::writeData(std::FILE* stream) const {
  TRACE_SCOPE("VXBCreator::writeData");
  bool written = true;
  if (!emitInto(stream, written)) return TRACE_ERROR("data changed after the container was built") == 0;
  return written;
}

void VXBCreator::printStructure(std::ostream& out, const std::vector<int>& path) {
  // The outside octets are in the tree while it is listed.
  for (const Outside& o : outside_) const_cast<ASN1Object*>(o.node)->content.assign(o.bytes->begin(), o.bytes->end());
  // During this call the outside octets exist twice in memory. Releasing them afterwards returns
  // the nodes to the empty state by which emit recognises them.
  ASN1Object::printStructure(out, path);
  for (const Outside& o : outside_) const_cast<ASN1Object*>(o.node)->content.release();
}

// Creates an octet string whose bytes stay with the caller; only their address is kept, so they
// must outlive the last encoding of the tree. Short strings, very long ones, and strings below an
// ancestor without a definite length are copied into the tree instead. Every ancestor has to be
// definite because each of their lengths is corrected here.
ASN1Object* VXBCreator::createOutsideOctetString(ASN1Object* parent, const ByteVec& bytes) {
  bool outside = bytes.size() >= kOutsideOctets && bytes.size() <= static_cast<size_t>(INT32_MAX / 2);
  for (const ASN1Object* up = parent; outside && up != nullptr; up = up->parent) outside = definite(*up);
  if (!outside) return factory_.createOctetString(nullptr, parent, bytes);
  ASN1Object* node = factory_.createOctetString(nullptr, parent, ByteVec());
  if (node == nullptr || !definite(*node)) return node;
  // The node and each ancestor grow by the change of their child's encoding.
  int64_t before = encodedLength(*node);
  setLength(*node, static_cast<int64_t>(bytes.size()));
  int64_t delta = encodedLength(*node) - before;
  // The change can grow on the way up, as a longer content may need more length octets. With 5000
  // bytes the node goes from 04 00 (2 octets) to 04 82 13 88 plus data (5004), a change of 5002. A
  // parent holding just this node goes from 4 to 5008 octets, so 5004 is passed on to the next
  // level.
  for (ASN1Object* up = node->parent; up != nullptr && delta != 0; up = up->parent) {
    before = encodedLength(*up);
    setLength(*up, int64_t{up->length.contentLength} + delta);
    delta = encodedLength(*up) - before;
  }
  outside_.push_back({node, &bytes});
  return node;
}

// Packs the item's type, the boundary and the fill flag into one number. BoundaryID 1 is written
// like 0, so the two cannot be told apart afterwards. For example, dataType 3 with BoundaryID 2
// and fillBoundary set gives 3 + 2 + 100 = 105.
int32_t signatureTypeCode(const QvtCertItem& entry, const QvtData& item) {
  int32_t boundary = entry.BoundaryID == 1 ? 0 : entry.BoundaryID;
  return item.dataType + boundary + (entry.fillBoundary ? 100 : 0);
}

// Stores a signature in the slot whose index is the item's list position, so one certificate holds
// at most one signature per item. False has several meanings: a negative position, a harmless
// repetition, or a conflict. Only the conflict sets duplicate, and fillList reads that flag to
// decide between skipping and giving up.
bool VXBCertItem::addSignature(const ByteVec& signature, int32_t typeCode, int32_t position,
                               const ByteVec& authAttributes) {
  TRACE_SCOPE("VXBCertItem::addSignature");
  if (position < 0) return false;
  if (static_cast<size_t>(position) < slots.size() && !slots[static_cast<size_t>(position)].empty) {
    const VXBSignatureSlot& held = slots[static_cast<size_t>(position)];
    // The same signature twice loses nothing; another one would be lost.
    if (held.signature == signature && held.authAttributes == authAttributes) {
      TRACE("signature of item %d listed twice", position);
      return false;
    }
    TRACE_ERROR("Item %d carries two signatures of one certificate; a container holds one signature per "
                "certificate and item", position + 1);
    duplicate = true;
    return false;
  }
  // Items this certificate did not sign get empty slots, which keeps index and position equal. A
  // first signature at position 3 creates four slots, of which 0 to 2 stay empty and are passed
  // over by createSignBags.
  while (slots.size() <= static_cast<size_t>(position)) {
    TRACE("Leere Signatur");
    slots.emplace_back();
  }
  VXBSignatureSlot& slot = slots[static_cast<size_t>(position)];
  slot.signature = signature;
  slot.typeCode = typeCode;
  slot.authAttributes = authAttributes;
  slot.empty = false;
  TRACE("Signatur hinzugef\xc3\xbcgt. Anzahl Signaturen=%i", static_cast<int>(slots.size()));
  return true;
}

// Certificates are equal when their encoded bytes are. index is left untouched when none matches.
bool VXBCertItemList::findCert(const ByteVec& certificate, int32_t& index) const {
  for (size_t i = 0; i < certs.size(); ++i)
    if (certs[i]->certificate == certificate) {
      index = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

// Turns the view "signatures per item" into "items per certificate", the grouping the container
// uses. Certificates keep the order of their first appearance, which later fixes the order of both
// the certificate and the signature bags. On failure the list may be partly filled and must not be
// used.
bool VXBCertItemList::fillList(const QvtDataList& items) {
  TRACE_SCOPE("VXBCertItemList::fillList");
  TRACE("L\xc3\xb6sche alte Liste...");
  certs.clear();
  TRACE("Anzahl der QvtData Objecte =%i", items.count());
  for (int32_t p = 0; p < items.count(); ++p) {
    const QvtData* item = items.getData(p);
    if (item == nullptr) continue;
    TRACE("Anzahl der Zertifikate in %i =%i", p, item->getCertItemCount());
    for (int k = 0; k < item->getCertItemCount(); ++k) {
      TRACE("Aktuelles Zertifikat[Data=%i][Cert=%i]", p, k);
      const QvtCertItem* entry = item->getCertItem(k);
      if (entry == nullptr) {
        TRACE("Fehler beim ermitteln des CertItem %i!", k);
        return false;
      }
      if (!entry->certificate.valid) return TRACE_ERROR("Signierer %d ohne Zertifikat", k) == 0;
      ByteVec der = derOf(entry->certificate.certificateTree.node());
      int32_t index = -1;
      if (findCert(der, index)) {
        TRACE("Zertifikat schon in Liste vorhanden. Position=%i", index);
      } else {
        TRACE("Zertifikat noch nicht vorhanden");
        certs.emplace_back(new VXBCertItem(der));
        index = static_cast<int32_t>(certs.size()) - 1;
      }
      // Items in pk7 form get a fixed code instead of the composed one; decodeBoundaryCode takes
      // codes of 1000 and above for pk7.
      int32_t code = item->isPk7 ? 9999 : signatureTypeCode(*entry, *item);
      VXBCertItem& cert = *certs[static_cast<size_t>(index)];
      // A repeated signature is skipped along with its times, so the slot keeps the timestamp and
      // signing time of the first entry. A conflicting one ends the whole run.
      if (!cert.addSignature(entry->signature, code, p, entry->parsedAuthAttr)) {
        if (cert.duplicate) return false;
        continue;
      }
      VXBSignatureSlot& slot = cert.slots[static_cast<size_t>(p)];
      // Clearing localTime makes createSignBags write the timestamp in place of the plain signing
      // time.
      if (!entry->timestampData.empty()) {
        slot.timestampData = entry->timestampData;
        slot.localTime = false;
      }
      slot.signTime = entry->signTime;
      slot.timestampToken = entry->timestampToken;
      TRACE("Signatur Type=%i Position=%i hinzugef\xc3\xbcgt", item->dataType, p);
    }
  }
  TRACE("erfolgreich Beendet");
  return true;
}

// Copies field by field, so a field added to QvtData reaches the copy only when it is added here
// too. Without withData the target's dataBytes are not touched, which lets save leave them empty
// and lend the original's bytes instead.
void copyQvtData(const QvtData& from, QvtData& to, bool withData) {
  if (withData) to.dataBytes = from.dataBytes;
  to.dataName = from.dataName;
  to.dataType = from.dataType;
  to.isPk7 = from.isPk7;
  to.foreignBoundary = from.foreignBoundary;
  to.forceNoContentType = from.forceNoContentType;
  to.insertCrlf = from.insertCrlf;
  to.crlfInsertPos = from.crlfInsertPos;
  to.wasEncrypted = from.wasEncrypted;
  to.signedItemFilename = from.signedItemFilename;
  to.preSignDataFile = from.preSignDataFile;
  to.subjectInfo = from.subjectInfo;
  to.dataFilePath = from.dataFilePath;
  to.exportDataFilePath = from.exportDataFilePath;
  to.preSignDataHash = from.preSignDataHash;
  to.index = from.index;
  to.bIsModified = from.bIsModified;
  to.readOnly = from.readOnly;
  to.shellNumber = from.shellNumber;
  to.recipientCerts = from.recipientCerts;
  // Emptied first, so that copying into a used item does not add to its old signatures.
  to.clearCertItems();
  for (int i = 0; i < from.getCertItemCount(); ++i) {
    const QvtCertItem* entry = from.getCertItem(i);
    if (entry == nullptr) continue;
    QvtCertItem& copy = to.makeQvtCertItem();
    // Assigns the part inherited from PK7SignerEntry in one go; the fields that QvtCertItem itself
    // adds follow one by one.
    static_cast<PK7SignerEntry&>(copy) = static_cast<const PK7SignerEntry&>(*entry);
    copy.type = entry->type;
    copy.timestampData = entry->timestampData;
    copy.timestampImprintOid = entry->timestampImprintOid;
    copy.timestampImprint = entry->timestampImprint;
  }
}

// Builds a container for a single item. The list and the copy in it end with this call, but the
// tree may still refer to the bytes of item. The caller must therefore keep item alive and
// unchanged until the container is written.
bool VXBCreator::save(const SecureString& password, const std::vector<X509Certificate>& recipients,
                      const QvtData& item, bool withSignatures) {
  TRACE_SCOPE("VXBCreator::save");
  QvtDataList items;
  QvtPagedData* copy = items.appendNewItem();
  if (copy == nullptr) return false;
  // The data are written from the item itself, not copied first (a
  // compact image's blob is made from the copy's pages).
  bool borrow = item.dataType != IMAGE_DIC;
  copyQvtData(item, *copy, !borrow);
  VXBCertItemList certs;
  // createDataBags compares each item with dataCopy_ and, on a match, uses dataBytes_ instead of
  // the copy's empty data. The recorded address is thus that of the caller's item, which lives on
  // after this call.
  dataCopy_ = borrow ? copy : nullptr;
  dataBytes_ = borrow ? &item.dataBytes : nullptr;
  bool ok = (!withSignatures || certs.fillList(items)) && create(password, recipients, certs, items, withSignatures);
  // The copy is about to be destroyed, so its address must not remain for a later create to
  // compare with.
  dataCopy_ = nullptr;
  dataBytes_ = nullptr;
  TRACE("return %s", tf(ok));
  return ok;
}

// The root is a sequence of the version, 1, and one tagged element: [0] with the readable content
// or [1] with the encrypted form. No password and no recipients gives the first, exactly one of
// the two gives the second, and both together are refused. A false result can leave a partly built
// tree.
bool VXBCreator::create(const SecureString& password, const std::vector<X509Certificate>& recipients,
                        const VXBCertItemList& certs, const QvtDataList& items, bool withSignatures) {
  TRACE_SCOPE("VXBCreator::create");
  TRACE("start...");
  reset();
  // The tree, outside_ and sealed_ belong together: the entries point to nodes of the tree and
  // some of them into sealed_. All three are therefore emptied before anything new is built.
  outside_.clear();
  ByteVec().swap(sealed_);
  withSignatures_ = withSignatures;
  auto fail = [&](const char* text) { return TRACE_ERROR("%s", text) == 0; };
  if (factory_.createSequence(this, nullptr) == nullptr) return fail("Error create root");
  uint32_t one = 1;
  if (factory_.createInteger(nullptr, this, &one) == nullptr) return fail("Error create version");
  uchar tag0 = 0, tag1 = 1, cls = ASN1_CLASS_CONTEXT;
  bool ok = false;
  if (password.empty() && recipients.empty()) {
    TRACE("passwd.size()==0 && asymetricRecipients.size()==0");
    ASN1Object* wrapper = factory_.createConstuctedExplicipTagged(nullptr, this, &tag0, &cls);
    if (wrapper == nullptr) return fail("Error create wrapper");
    // Nothing is flattened in this form, so the entries in outside_ keep pointing to the data of
    // the items given.
    if (createQVTData(certs, items, wrapper) == nullptr) return fail("Error create data");
    ok = true;
  } else if (!password.empty() && recipients.empty()) {
    TRACE("passwd.size()>0 && asymetricRecipients.size()==0");
    TRACE("--- Symmetrische Verschl\xc3\xbcsselung --------------");
    // The content is built in a tree of its own, so no readable part of it becomes a child of the
    // container.
    ASN1Object raw;
    if (factory_.createConstuctedExplicipTagged(&raw, nullptr, &tag0, &cls) == nullptr ||
        createQVTData(certs, items, &raw) == nullptr)
      return fail("Error raw create data for symetric encryption");
    ByteVec sessionKey;
    if (!randomBytes(16, sessionKey) || sessionKey.size() != 16) return fail("Error create session key");
    ByteVec plain;
    // Must run while raw and the items' data still exist, since the outside octets are fetched
    // here.
    if (!encodeWithOutside(raw, plain)) return fail("Error raw create data for symetric encryption");
    raw.reset();
    // The entries name nodes of raw, which are gone after the reset. If they stayed, a new node at
    // the same address could be mistaken for one of them.
    outside_.clear();
    // Taken before encryption, because aesEncrypt works in place and the length stored in the
    // container is that of the plain content.
    uint32_t plainLength = static_cast<uint32_t>(plain.size());
    TRACE("plain length %u", plainLength);
    // The password's key encrypts only the random session key, and the session key encrypts the
    // content.
    ByteVec passwordKey = makeAesKeyFromPassword(password, 16);
    bool encrypted = aesEncrypt(plain, sessionKey);
    ByteVec wrappedKey = sessionKey;
    encrypted = encrypted && aesEncrypt(wrappedKey, passwordKey);
    // Both keys are overwritten before the result is checked, so the failure path clears them as
    // well.
    wipe(passwordKey);
    wipe(sessionKey);
    if (!encrypted) return fail("Error encrypt content");
    // Moved into a member because the tree only refers to a large ciphertext, which must outlast
    // this call.
    sealed_ = std::move(plain);
    ASN1Object* wrapper = factory_.createConstuctedExplicipTagged(nullptr, this, &tag1, &cls);
    if (wrapper == nullptr) return fail("Error create wrapper for symetricEncryption");
    if (createSymetricQVTData(sealed_, wrappedKey, plainLength, wrapper) == nullptr)
      return fail("Error create data for symetric encryption");
    ok = true;
  } else if (password.empty()) {
    TRACE("passwd.size()==0 && asymetricRecipients.size()>0");
    TRACE("--- Asymmetrische Verschl\xc3\xbcsselung -------------");
    ASN1Object raw;
    if (factory_.createConstuctedExplicipTagged(&raw, nullptr, &tag0, &cls) == nullptr ||
        createQVTData(certs, items, &raw) == nullptr)
      return fail("Error create data for asymetric encryption");
    ByteVec content;
    if (!encodeWithOutside(raw, content)) return fail("Error create data for asymetric encryption");
    raw.reset();
    outside_.clear();
    std::vector<RecipientPublicKey> keys;
    // One key per recipient in the same order, since the encrypted keys are later matched to the
    // certificates by index.
    for (const X509Certificate& cert : recipients)
      keys.push_back({cert.subjectPublicKeyInfo.publicKey.modulus, cert.subjectPublicKeyInfo.publicKey.publicExponent});
    ByteVec key, iv;
    std::vector<ByteVec> encryptedKeys;
    TRACE_SCOPE("rc2Encrypt");
    // Replaces content by its ciphertext and hands back the IV and one encrypted copy of the key
    // for each recipient.
    bool encrypted = SMIMEInterface::genRC2EncryptionInPlace(content, key, iv, keys, encryptedKeys);
    wipe(key);
    // The count is checked because createAsymetricQVTData reads encryptedKeys[i] for every
    // recipient without a check of its own.
    if (!encrypted || encryptedKeys.size() != recipients.size()) return fail("Error encrypt content for recipients");
    sealed_ = std::move(content);
    ASN1Object* wrapper = factory_.createConstuctedExplicipTagged(nullptr, this, &tag1, &cls);
    if (wrapper == nullptr) return fail("Error create wrapper for asymetricEncryption");
    if (createAsymetricQVTData(recipients, encryptedKeys, iv, sealed_, wrapper) == nullptr)
      return fail("Error create data for asymetric encryption");
    ok = true;
  } else {
    TRACE("ASSERTION: Entweder symetrisch oder asymetrisch! Nicht beides gleichzeitig!");
    ok = false;
  }
  TRACE("return %s", tf(ok));
  return ok;
}

// Writes certificates, data and signatures in this fixed order. The n-th signature bag belongs to
// the n-th certificate bag, as both are made from the same list in the same order. Nodes made
// before a failure stay under parent, so the caller has to drop the whole tree.
ASN1Object* VXBCreator::createQVTData(const VXBCertItemList& certs, const QvtDataList& items, ASN1Object* parent) {
  TRACE_SCOPE("VXBCreator::createQVTData");
  ASN1Object* content = factory_.createSequence(nullptr, parent);
  if (content == nullptr) return nullptr;
  if (createCertBags(certs, content) == nullptr) {
    TRACE("Error create certBags");
    return nullptr;
  }
  if (createDataBags(items, content) == nullptr) {
    TRACE("Error create dataBags");
    return nullptr;
  }
  if (createSignBags(certs, content) == nullptr) return nullptr;
  return content;
}

ASN1Object* VXBCreator::createCertBags(const VXBCertItemList& certs, ASN1Object* parent) {
  TRACE_SCOPE("VXBCreator::createCertBags");
  TRACE("start...");
  ASN1Object* bags = factory_.createSequence(nullptr, parent);
  if (bags == nullptr) { TRACE("Error create certBags"); return nullptr; }
  // Without signatures the sequence is still written, but empty, so the content keeps its three
  // parts. createSignBags does the same.
  if (!withSignatures_) return bags;
  uint32_t one = 1;
  for (size_t i = 0; i < certs.certs.size(); ++i) {
    ASN1Object* bag = factory_.createSequence(nullptr, bags);
    if (bag == nullptr) { TRACE("Error create certBag %i", static_cast<int>(i)); return nullptr; }
    // The certificate is stored as compressed DER, not as a nested element.
    if (factory_.createOctetString(nullptr, bag, deflated(certs.certs[i]->certificate)) == nullptr)
      { TRACE("Error create inner cert %i", static_cast<int>(i)); return nullptr; }
    if (factory_.createInteger(nullptr, bag, &one) == nullptr)
      { TRACE("Error create inner cert type %i", static_cast<int>(i)); return nullptr; }
  }
  return bags;
}

// Each bag holds the type, the data and the name. An IMAGE_DIC item has no name element, and its
// data are made by merging the item at this point.
ASN1Object* VXBCreator::createDataBags(const QvtDataList& items, ASN1Object* parent) {
  TRACE_SCOPE("VXBCreator::createDataBags");
  TRACE("start...");
  ASN1Object* bags = factory_.createSequence(nullptr, parent);
  if (bags == nullptr) { TRACE("Error create dataBags"); return nullptr; }
  for (int32_t i = 0; i < items.count(); ++i) {
    QvtData* item = items.getData(i);
    if (item == nullptr) continue;
    ASN1Object* bag = factory_.createSequence(nullptr, bags);
    if (bag == nullptr) { TRACE("Error create dataBag %i", i); return nullptr; }
    uint32_t type = static_cast<uint32_t>(item->dataType);
    if (factory_.createInteger(nullptr, bag, &type) == nullptr) { TRACE("Error create dataType %i", i); return nullptr; }
    // Lives for one pass of the loop only. It therefore goes through createOctetString, as
    // createOutsideOctetString might keep its address beyond that.
    ByteVec blob;
    if (item->dataType == IMAGE_DIC) {
      TRACE("try merge ...");
      item->mergeQvt(blob, false);
      TRACE("merge finish");
    }
    // The item's data stay where they are; the blob is the tree's own.
    ASN1Object* data = item->dataType == IMAGE_DIC
                           ? factory_.createOctetString(nullptr, bag, blob)
                           : createOutsideOctetString(bag, item == dataCopy_ ? *dataBytes_ : item->dataBytes);
    if (data == nullptr) { TRACE("Error create data %i", i); return nullptr; }
    if (item->dataType != IMAGE_DIC && factory_.createIA5String(nullptr, bag, item->dataName) == nullptr)
      { TRACE("Error create data %i", i); return nullptr; }
  }
  return bags;
}

// One bag per certificate, and in it one inner sequence per signed item: the signature and its
// parameters, followed within the parameters by the time, an optional timestamp token and optional
// signed attributes.
ASN1Object* VXBCreator::createSignBags(const VXBCertItemList& certs, ASN1Object* parent) {
  TRACE_SCOPE("VXBCreator::createSignBags");
  TRACE("start...");
  ASN1Object* bags = factory_.createSequence(nullptr, parent);
  if (bags == nullptr) { TRACE("Error create signBags"); return nullptr; }
  if (!withSignatures_) return bags;
  uchar falseValue = 0, tag7 = 7, cls = ASN1_CLASS_CONTEXT;
  for (size_t c = 0; c < certs.certs.size(); ++c) {
    TRACE("Create signBag for Cert %i", static_cast<int>(c));
    ASN1Object* signBag = factory_.createSequence(nullptr, bags);
    if (signBag == nullptr) { TRACE("Error create signBag"); return nullptr; }
    const std::vector<VXBSignatureSlot>& slots = certs.certs[c]->slots;
    for (size_t s = 0; s < slots.size(); ++s) {
      TRACE("Create signBag for Sign %i", static_cast<int>(s));
      const VXBSignatureSlot& slot = slots[s];
      if (slot.empty) {
        TRACE("EmptySign");
        continue;
      }
      ASN1Object* inner = factory_.createSequence(nullptr, signBag);
      if (inner == nullptr) { TRACE("Error create innerBag"); return nullptr; }
      ASN1Object* signData = factory_.createSequence(nullptr, inner);
      if (signData == nullptr) { TRACE("Error create signData"); return nullptr; }
      if (factory_.createOctetString(nullptr, signData, slot.signature) == nullptr)
        { TRACE("Error create sign"); return nullptr; }
      ASN1Object* param = factory_.createSequence(nullptr, signData);
      if (param == nullptr) { TRACE("Error create signParam"); return nullptr; }
      if (factory_.createBoolean(nullptr, param, &falseValue) == nullptr) { TRACE("Error create false"); return nullptr; }
      ASN1Object* numbers = factory_.createSequence(nullptr, param);
      if (numbers == nullptr) { TRACE("Error create dataNumberSequence"); return nullptr; }
      ASN1Object* numbers2 = factory_.createSequence(nullptr, numbers);
      if (numbers2 == nullptr) { TRACE("Error create dataNumberSequence2"); return nullptr; }
      // Item numbers count from 1, while slots count from 0: the signature in slot 2 is written
      // with number 3. Skipped empty slots do not shift the numbers, because s is the position and
      // not a running count.
      uint32_t number = static_cast<uint32_t>(s + 1);
      if (factory_.createInteger(nullptr, numbers2, &number) == nullptr) { TRACE("Error create Int"); return nullptr; }
      if (factory_.createNull(nullptr, param) == nullptr) { TRACE("Error create Null"); return nullptr; }
      uint32_t code = static_cast<uint32_t>(slot.typeCode);
      if (factory_.createInteger(nullptr, param, &code) == nullptr) { TRACE("Error create Int"); return nullptr; }
      // The time is either a plain string or a sequence around the compressed timestamp, so the
      // element's type shows which one was stored.
      if (slot.localTime) {
        if (factory_.createIA5String(nullptr, param, Time::time2ShortGMT(slot.signTime)) == nullptr)
          { TRACE("Error create signtime local"); return nullptr; }
      } else {
        ASN1Object* stampBag = factory_.createSequence(nullptr, param);
        if (stampBag == nullptr) { TRACE("Error create timestampBag"); return nullptr; }
        if (factory_.createOctetString(nullptr, stampBag, deflated(slot.timestampData)) == nullptr)
          { TRACE("Error create timestamp"); return nullptr; }
      }
      // An empty token is left out altogether instead of being written as an empty string.
      if (!slot.timestampToken.empty() &&
          factory_.createOctetString(nullptr, param, deflated(slot.timestampToken)) == nullptr)
        { TRACE("Error create timestamp"); return nullptr; }
      // The token before it is also a compressed octet string and may be absent. The tag [7] keeps
      // the attributes distinguishable from it.
      if (!slot.authAttributes.empty()) {
        ASN1Object* wrapper = factory_.createConstuctedExplicipTagged(nullptr, param, &tag7, &cls);
        if (wrapper == nullptr) {
          TRACE("Error create wrapper");
          break;
        }
        if (factory_.createOctetString(nullptr, wrapper, deflated(slot.authAttributes)) == nullptr)
          { TRACE("Error create AuthAttr"); return nullptr; }
      }
    }
  }
  return bags;
}

// Fills wrapper with the algorithm, the parameters (encrypted session key and plain length) and
// the ciphertext. Once a step fails, ok stops the following ones from adding elements. content may
// be kept by address, so callers pass sealed_ and not a temporary.
ASN1Object* VXBCreator::createSymetricQVTData(const ByteVec& content, const ByteVec& sessionKey, uint32_t plainLength,
                                              ASN1Object* wrapper) {
  TRACE_SCOPE("VXBCreator::createSymetricQVTData");
  TRACE("start...");
  // This OID is the general AES arc; it names neither key size nor mode.
  bool ok = factory_.createObjectIdentifier(nullptr, wrapper, "2 16 840 1 101 3 4 1") != nullptr;
  ASN1Object* params = ok ? factory_.createSequence(nullptr, wrapper) : nullptr;
  ok = ok && params != nullptr && factory_.createOctetString(nullptr, params, sessionKey) != nullptr &&
       factory_.createInteger(nullptr, params, &plainLength) != nullptr &&
       createOutsideOctetString(wrapper, content) != nullptr;
  TRACE("finish (%i)", ok ? 1 : 0);
  return ok ? wrapper : nullptr;
}

// Fills wrapper with the RSA algorithm, the infos and the ciphertext. The infos hold two lists:
// one entry per recipient with certificate, key algorithm and encrypted key, and one entry
// describing how the content was encrypted. encryptedKeys must have at least as many elements as
// recipients, and content must outlive the tree, as it may be kept by address.
ASN1Object* VXBCreator::createAsymetricQVTData(const std::vector<X509Certificate>& recipients,
                                               const std::vector<ByteVec>& encryptedKeys, const ByteVec& iv,
                                               const ByteVec& content, ASN1Object* wrapper) {
  TRACE_SCOPE("VXBCreator::createAsymetricQVTData");
  TRACE("start...");
  if (recipients.empty()) return nullptr;
  if (factory_.createObjectIdentifier(nullptr, wrapper, "1 2 840 113549 1 1 1") == nullptr)
    { TRACE("Error create encryptedData OI"); return nullptr; }
  ASN1Object* infos = factory_.createSequence(nullptr, wrapper);
  if (infos == nullptr) { TRACE("Error create infos"); return nullptr; }
  ASN1Object* list = factory_.createSequence(nullptr, infos);
  if (list == nullptr) { TRACE("Error create recipentInfos"); return nullptr; }
  for (size_t i = 0; i < recipients.size(); ++i) {
    const X509Certificate& cert = recipients[i];
    ASN1Object* info = factory_.createSequence(nullptr, list);
    if (info == nullptr) { TRACE("Error create recipentInfo"); return nullptr; }
    if (factory_.createOctetString(nullptr, info, derOf(cert.certificateTree.node())) == nullptr)
      { TRACE("Error create certData"); return nullptr; }
    // The first child of the certificate's public key info is its algorithm identifier. It is
    // taken over from the certificate as it stands, so its parameters stay exactly as issued.
    const ASN1Object& spki = cert.getTBSChild(cert.subjectPublicKeyInfoIndex);
    if (spki.children.count() < 1 || !info->addObject(*spki.children[0])) { TRACE("!o.parse(ai)"); return nullptr; }
    if (factory_.createOctetString(nullptr, info, encryptedKeys[i]) == nullptr)
      { TRACE("Error create encryptedSymKeys"); return nullptr; }
  }
  ASN1Object* contentInfos = factory_.createSequence(nullptr, infos);
  if (contentInfos == nullptr) { TRACE("Error create contentInfos"); return nullptr; }
  ASN1Object* contentInfo = factory_.createSequence(nullptr, contentInfos);
  if (contentInfo == nullptr) { TRACE("Error create contentInfo"); return nullptr; }
  ASN1Object* algorithm = factory_.createSequence(nullptr, contentInfo);
  // In the RC2-CBC parameters the effective key size is given as a code: 160 stands for 40 bits,
  // which fits the 5-byte key that rc2Decrypt expects.
  uint32_t version = 160;
  if (algorithm == nullptr || factory_.createObjectIdentifier(nullptr, algorithm, kOidRc2Cbc) == nullptr ||
      factory_.createInteger(nullptr, algorithm, &version) == nullptr ||
      factory_.createOctetString(nullptr, algorithm, iv) == nullptr)
    { TRACE("!o.parse(ai)"); return nullptr; }
  if (createOutsideOctetString(wrapper, content) == nullptr)
    { TRACE("Error create encryptedData"); return nullptr; }
  TRACE("finish (%i)", 1);
  return wrapper;
}
