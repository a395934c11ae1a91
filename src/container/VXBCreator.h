#pragma once
// The writer of the signed container (.qvt) from document items and their
// existing signer entries (it never signs), and the certificate list that
// regroups the signatures of all items by certificate.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ASN1ObjectFactory.h"
#include "container/QvtPagedData.h"
#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "core/SecureString.h"
#include "x509/X509Certificate.h"

// One signature slot of a certificate: the signature for the item at the
// slot's position.
struct VXBSignatureSlot {
  ByteVec signature;
  int32_t typeCode = 0;
  bool empty = true;
  ByteVec authAttributes;
  ByteVec timestampToken;
  ByteVec timestampData;
  std::string signTime;
  bool localTime = true;
};

class VXBCertItem : public RefCounted {
 public:
  explicit VXBCertItem(ByteVec certificate) : certificate(std::move(certificate)) {}
  // The signature for the item at position. The format holds one
  // signature per certificate and item: the same signature again is left
  // out; another one is refused (duplicate set, the error text says why),
  // never dropped. False when not added.
  bool addSignature(const ByteVec& signature, int32_t typeCode, int32_t position, const ByteVec& authAttributes);

  ByteVec certificate;
  std::vector<VXBSignatureSlot> slots;
  bool duplicate = false;
};

class VXBCertItemList {
 public:
  // False also when an item carries two different signatures of one
  // certificate (the container could hold only one of them).
  bool fillList(const QvtDataList& items);
  bool findCert(const ByteVec& certificate, int32_t& index) const;

  std::vector<RefPtr<VXBCertItem>> certs;
};

// The signature type code of an entry on its item, without the pk7 case.
int32_t signatureTypeCode(const QvtCertItem& entry, const QvtData& item);

// Long octet strings (the data and the encrypted content) are not copied
// into the tree: their nodes carry the length and the octets stay where they
// are (the caller's item, the creator's encrypted buffer). Encode through
// the creator's own getData / writeFile, never through ASN1Object's.
class VXBCreator : public ASN1Object {
 public:
  VXBCreator() = default;
  VXBCreator(const VXBCreator&) = delete;
  VXBCreator& operator=(const VXBCreator&) = delete;

  // The DER of the tree with the outside octets in their places.
  bool getData(ByteVec& out) const;
  // The DER written to the file as it is produced (a new file gets mode 0600).
  bool writeFile(const std::string& path) const;
  // The DER written into an open stream as it is produced; hides
  // ASN1Object::writeData, which knows nothing of the outside octets.
  bool writeData(std::FILE* stream) const;
  // The listing as of the complete tree.
  void printStructure(std::ostream& out, const std::vector<int>& path);

  // Writes a member-wise copy of the item; the DER is getData() after.
  bool save(const SecureString& password, const std::vector<X509Certificate>& recipients, const QvtData& item,
            bool withSignatures);
  bool create(const SecureString& password, const std::vector<X509Certificate>& recipients,
              const VXBCertItemList& certs, const QvtDataList& items, bool withSignatures);

 private:
  ASN1Object* createQVTData(const VXBCertItemList& certs, const QvtDataList& items, ASN1Object* parent);
  ASN1Object* createCertBags(const VXBCertItemList& certs, ASN1Object* parent);
  ASN1Object* createDataBags(const QvtDataList& items, ASN1Object* parent);
  ASN1Object* createSignBags(const VXBCertItemList& certs, ASN1Object* parent);
  ASN1Object* createSymetricQVTData(const ByteVec& content, const ByteVec& sessionKey, uint32_t plainLength,
                                    ASN1Object* wrapper);
  ASN1Object* createAsymetricQVTData(const std::vector<X509Certificate>& recipients,
                                     const std::vector<ByteVec>& encryptedKeys, const ByteVec& iv,
                                     const ByteVec& content, ASN1Object* wrapper);

  // An OCTET STRING under parent; long bytes stay outside the tree (they
  // must live as long as the tree).
  ASN1Object* createOutsideOctetString(ASN1Object* parent, const ByteVec& bytes);
  // Appends the DER of a tree that may hold outside octets.
  // False when outside octets changed size since.
  bool encodeWithOutside(const ASN1Object& node, ByteVec& out) const;
  template <class Sink>
  bool emit(const ASN1Object& node, Sink& sink) const;
  // emit into a stream; written turns false on the first short write.
  bool emitInto(std::FILE* stream, bool& written) const;

  struct Outside {
    const ASN1Object* node;
    const ByteVec* bytes;
  };
  std::vector<Outside> outside_;
  // The encrypted content of the encrypted forms.
  ByteVec sealed_;
  ASN1ObjectFactory factory_;
  bool withSignatures_ = true;
  // save(): the copy's data bytes stay with the caller's item.
  const QvtData* dataCopy_ = nullptr;
  const ByteVec* dataBytes_ = nullptr;
};

// Copies an item member by member into a fresh one (the signer entries as
// new entries); withData false leaves the data bytes out.
void copyQvtData(const QvtData& from, QvtData& to, bool withData = true);
