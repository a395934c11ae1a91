#pragma once
// The PKCS#7 writer: SignedData from an item's signer entries (it never
// signs), EnvelopedData for recipients, the product's MIME container and the
// digests and verification lines of a signature.
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/ASN1ObjectFactory.h"
#include "cms/HashDigest.h"
#include "cms/PK7Item.h"
#include "cms/RecipientEncryption.h"
#include "core/UniString.h"
#include "status/StatusTree.h"
#include "x509/AlgorithmIdentifier.h"

// Object identifiers shared by the writer, the reader and the MIME container.
extern const std::string OI_DATA;
extern const std::string OI_SIGNED_DATA;
extern const std::string OI_ENVELOPED_DATA;
extern const std::string OI_SIGNED_AND_ENVELOPED_DATA;
extern const std::string OI_CONTENT_TYPE;
extern const std::string OI_MESSAGE_DIGEST;
extern const std::string OI_SIGNING_TIME;
extern const std::string OI_TIMESTAMP_TOKEN;
extern const std::string OI_MD5_WITH_RSA;
extern const std::string OI_RSA_ENCRYPTION;
extern const std::string OI_SHA1_WITH_RSA;
extern const std::string OI_SHA1;
extern const std::string OI_RC2_CBC;
extern const std::string OI_DES_EDE3_CBC;

void makeSha1AlgorithmIdentifier(AlgorithmIdentifier& ai);
void makeRsaEncryptionAlgorithmIdentifier(AlgorithmIdentifier& ai);
// The digest algorithm an entry's signature was made with (SHA-1 when the
// entry names none the hash code knows), and the matching RSA signature OID.
void signerDigestAlgorithm(const PK7SignerEntry& entry, AlgorithmIdentifier& ai);
// Whether the signer's signature covers signed attributes: those read from
// a file, or those made from the signing time.
inline bool usesSignedAttributes(const PK7SignerEntry& entry, bool withAA) {
  return withAA && entry.timeKind != 3 && (!entry.signTime.empty() || !entry.parsedAuthAttr.empty());
}
std::string rsaSignatureOidFor(const std::string& digestOid);

std::string signTime2ShortForm(const std::string& text);
// The one rule for a signing time: up to 13 characters a UTCTime, else a
// GeneralizedTime.
bool signingTimeIsGeneralized(const std::string& text);

// Boundary text of a boundary kind (1, 10; empty otherwise).
std::string getMimeBoundary(int32_t kind);

// Status line type codes of the verification lines.
enum : int32_t {
  kPk7LineSubject = 1,
  kPk7LineSignTime = 2,
  kPk7LineDigestAlg = 4,
  kPk7LineEncAlg = 8,
  kPk7LineMsgHash = 32,
  kPk7LineErrMsgNotAA = 33,
  kPk7LineErrAANotSign = 34,
  kPk7LineErrMsgNotSign = 35,
  kPk7LineSignature = 64,
  kPk7LineModulus = 128,
  kPk7LineExponent = 256,
  kPk7LineSignHash = 512,
  kPk7LineAAHash = 1024,
  kPk7LineHashFromAA = 2048,
};
UniString pk7CreatorLabelText(int32_t code);

class PK7Creator : public TreePrinter {
 public:
  PK7Creator();
  ~PK7Creator() override;

  void clear();

  // ---- writer ----
  bool createSignedData(PK7DocumentItem& item, ASN1Object& target, bool withContent, bool withAA, bool HashData,
                        int resize);
  // From now on createSignedData moves a pk7 item's bytes into the content
  // of the signed data instead of copying them: item.dataBytes is empty
  // after it.
  void setTakesItemContent(bool value) noexcept { takesItemContent_ = value; }
  // The node of the last signed data that took the item's bytes, or null.
  ASN1Object* itemContentNode() const noexcept { return itemContentNode_; }
  // EnvelopedData (RC2-CBC, 40 bits) of the content for the recipients'
  // certificates. The content is encrypted where it stands and the tree
  // takes it over: move it in to hold it once.
  bool createEnvelopedData(ByteVec content, const std::vector<X509Certificate>& recipients, ASN1Object& target);
  static bool addCertificatePath(std::vector<X509Certificate>& list, const X509Certificate& certificate);

  // ---- MIME container ----
  bool generateMessage(PK7DocumentItem& item, PK7SignerEntry* entry, ByteVec& out);

  // ---- digests ----
  bool generateHash(PK7DocumentItem& item, PK7SignerEntry& entry, ByteVec& out, bool withAA,
                    const std::string& algorithm);
  bool generateHash(PK7DocumentItem& item, PK7SignerEntry& entry, ByteVec& out, ByteVec& message,
                    const std::string& algorithm, bool onlinePrint, bool forceNoAuthAttr);
  bool generateAuthenticatedAttributeHash(PK7DocumentItem& item, PK7SignerEntry& entry, const ByteVec& messageDigest,
                                          ByteVec& attributeDigest, ByteVec& digestFromAttributes,
                                          const std::string& algorithm);
  bool isAttributeContentTypeEnabled() const noexcept { return enableAttributeContentType; }
  void setAttributeContentTypeEnabled(bool value) noexcept { enableAttributeContentType = value; }
  bool enableLocalCrlfInsert();
  bool getMessageDigest(ByteVec& out) const;

  // The full check of one signer: the message digest equals the one in the
  // attributes (when there are any) and the signature carries the digest
  // that it must cover, made with the entry's digest algorithm.
  bool verifySigner(PK7DocumentItem& item, PK7SignerEntry& entry, bool onlinePrint);
  // The check of verifySigner with entry.certificate as it stands.
  bool verifyWithCertificate(PK7DocumentItem& item, PK7SignerEntry& entry, bool onlinePrint);

  const ByteVec& messageBuffer() const noexcept { return message_; }

 private:
  ASN1Object* createSignedDataInner(PK7DocumentItem& item, ASN1Object* parent, bool withContent, bool withAA,
                                    bool HashData, int resize);
  ASN1Object* createAlgorithmIdentifier(ASN1Object* parent, const AlgorithmIdentifier& ai, bool wrapInSet);
  ASN1Object* createContentInfoData(ASN1Object* parent, PK7DocumentItem& item, bool withContent, bool HashData,
                                    int resize);
  ASN1Object* createCertificates(ASN1Object* parent, PK7DocumentItem& item,
                                 const std::vector<X509Certificate>& furtherCertificates);
  ASN1Object* createSignerInfo(ASN1Object* parentSet, PK7SignerEntry& entry, PK7DocumentItem& item, bool withAA);
  ASN1Object* createIssuerAndSerialnumber(ASN1Object* parent, const X509Certificate& certificate);
  ASN1Object* createAuthenticatedAttributes(ASN1Object* signerInfo, PK7SignerEntry& entry, PK7DocumentItem& item);
  ASN1Object* createUnauthenticatedAttributes(ASN1Object* signerInfo, PK7SignerEntry& entry);
  ASN1Object* createAttributeContentType(ASN1Object* parent);
  ASN1Object* createAttributeSigntime(ASN1Object* parent, PK7SignerEntry& entry);
  ASN1Object* createAttributeMessageDigest(ASN1Object* parent, PK7SignerEntry& entry, PK7DocumentItem& item);
  ASN1Object* createAttributeTimestamp(ASN1Object* parent, PK7SignerEntry& entry);
  ASN1Object* appendParsed(ASN1Object* parent, const ByteVec& der);
  void printVerificationLines(PK7SignerEntry& entry, const ByteVec& signedDigest);
  // The bytes that are hashed: the message buffer, or the item's data when
  // the buffer was never filled because the data are the content unchanged.
  const ByteVec& hashInput(const PK7DocumentItem& item) const;

  ASN1ObjectFactory factory_;
  ByteVec message_;
  bool localCrlfRequest_ = false;
  bool enableAttributeContentType = true;
  HashDigest messageDigest_;
  ByteVec attributeDigest_;
  ByteVec digestFromAttributes_;
  ByteVec lastMessageDigest_;
  bool messageIsItemData_ = false;
  bool takesItemContent_ = false;
  // The content node that takes the item's bytes once the signers are made.
  ASN1Object* pendingContent_ = nullptr;
  ASN1Object* itemContentNode_ = nullptr;
};

// RSA check of a signer's signature against a digest.
class SMIME {
 public:
  // algorithm: the OID of the hash that made the digest; the DigestInfo in
  // the signature must name it. Empty: SHA-1.
  bool verify(const ByteVec& digest, const ByteVec& signature, const X509Certificate& certificate,
              const std::string& algorithm = std::string());
  // The digest the signature carries (empty when it does not decode).
  static ByteVec signedDigest(const ByteVec& signature, const X509Certificate& certificate);
};

void base64QvtData(PK7DocumentItem& item, ByteVec& out);
// A file name from a document made usable: its last component, without
// control characters, quotes and names that mean a directory.
std::string validBaseName(const std::string& name);
