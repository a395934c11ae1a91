#pragma once
// The PKCS#7 reader: data, signed, enveloped and signed-and-enveloped
// ContentInfo into one document item with a signer entry per SignerInfo.
#include <cstdint>
#include <string>
#include <vector>

#include "cms/PK7Item.h"
#include "core/UniString.h"
#include "status/StatusTree.h"
#include "x509/AlgorithmIdentifier.h"

class PK7ParserContext {
 public:
  virtual ~PK7ParserContext() = default;
  virtual bool contextCall(int32_t first, void* second) = 0;
};

struct PasswordRecipient {
  std::string keyDerivationAlgorithm;
  std::string keyWrapAlgorithm;
  std::string keyEncryptionAlgorithm;
  ByteVec salt;
  ByteVec iv;
  int32_t iterationCount = 0;
};

class AsymDecryptionHdl {
 public:
  virtual ~AsymDecryptionHdl() = default;
  virtual bool decrypt(const std::vector<X509Certificate>& recipients, const std::vector<ByteVec>& issuerAndSerials,
                       const std::vector<ByteVec>& encryptedKeys, ByteVec& contentKey, PK7ParserContext& context) = 0;
};

class SrcGetter {
 public:
  virtual ~SrcGetter() = default;
  virtual bool getContentSource(ByteVec& data, UniString& sourceFile) = 0;
};

class SymDecryptionHdl {
 public:
  virtual ~SymDecryptionHdl() = default;
  virtual bool decrypt(const std::vector<PasswordRecipient>& recipients, const std::vector<ByteVec>& encryptedKeys,
                       ByteVec& contentKey, PK7ParserContext& context) = 0;
};

// Plain callback forms of the three interfaces (PK7Parser::parse).
using AsymDecryptFn = bool (*)(const std::vector<X509Certificate>&, const std::vector<ByteVec>&,
                               const std::vector<ByteVec>&, ByteVec&, PK7ParserContext&);
using SrcGetterFn = bool (*)(ByteVec&, UniString&);
using SymDecryptFn = bool (*)(const std::vector<PasswordRecipient>&, const std::vector<ByteVec>&, ByteVec&,
                              PK7ParserContext&);

// Status line modes of the reader.
enum : int32_t {
  kPk7ParserCertNotFound = 4,
  kPk7ParserReadBytes = 8,
  kPk7ParserSignNotFound = 16,
  kPk7ParserAsn1 = 32,
  kPk7ParserCertCount = 1024,
};
UniString pk7ParserLabelText(int32_t mode);

class PK7Parser : public TreePrinter, public PK7ParserContext {
 public:
  PK7Parser();
  ~PK7Parser() override;

  bool contextCall(int32_t, void*) override { return true; }

  bool parseByIfc(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name,
                  AsymDecryptionHdl* asym, SrcGetter* src, SymDecryptionHdl* sym);
  // The same, but the tree is used up: the content moves into the item
  // instead of being copied (in place when the tree was parsed from an
  // adopted input), and the tree is left without it.
  bool parseByIfc(ASN1Object&& contentInfo, PK7DocumentItem* item, const std::string& name, AsymDecryptionHdl* asym,
                  SrcGetter* src, SymDecryptionHdl* sym);
  bool parse(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name, AsymDecryptFn asym,
             SrcGetterFn src, SymDecryptFn sym);
  // True only when the SignedData carried no content and the source getter
  // gave it (detached); empty content inside the file is not external.
  bool hasExternalData() const noexcept { return externalData_; }
  void getErrorText(UniString& out) const { out = UniString(errorText_.c_str()); }
  const std::string& errorText() const noexcept { return errorText_; }
  // The first error the last parse met (the cause of errorText).
  const std::string& causeText() const noexcept { return cause_; }
  // The last parse met a signer whose certificate neither the file nor the
  // store holds.
  bool signerCertificateMissing() const noexcept { return signerCertificateMissing_; }
  // The SignedData holds no SignerInfo and no content (certificates only).
  bool noSignature() const noexcept { return noSignature_; }
  const std::vector<SharedCertificate>& certificates() const noexcept { return certificates_; }
  const std::string& dataName() const noexcept { return dataName_; }
  int32_t dataType() const noexcept { return dataType_; }
  int32_t boundaryKind() const noexcept { return boundaryKind_; }
  bool boundaryFill() const noexcept { return boundaryFill_; }

  bool parseContentInfo(const ASN1Object& contentInfo);
  bool parseContentInfo(const std::string& contentType, const ByteVec& contentBytes);

  // Checks the signature of the item's signer entry i (after a parse).
  bool verifySignerInfo(int index, bool onlinePrint = true);

 private:
  void reset();
  void noteCause();
  bool parseTree(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name,
                 AsymDecryptionHdl* asym, SrcGetter* src, SymDecryptionHdl* sym);
  // The tree whose content may be moved out (parseByIfc of an rvalue).
  ASN1Object* movableTree(const ASN1Object& node) const;
  bool parseDataContentInfo(const ASN1Object& contentInfo);
  bool parseSignedData(const ASN1Object& signedData);
  bool parseCertificates(const ASN1Object& certificates);
  bool parseCrls(const ASN1Object& crls);
  bool parseSignerInfos(const ASN1Object& signerInfos);
  bool parseSignerInfo(const ASN1Object& signerInfo, PK7SignerEntry& entry);
  bool getSignerCertificate(const ASN1Object& issuerAndSerial, PK7SignerEntry& entry);
  // The candidate whose key opens the signature becomes the certificate.
  void chooseSignerByKey(PK7SignerEntry& entry);
  bool parseAuthenticatedAttributes(const ASN1Object& attributes, PK7SignerEntry& entry);
  bool parseUnauthenticatedAttributes(const ASN1Object& attributes, PK7SignerEntry& entry);
  void parseMessageDigest(const ASN1Object& attribute, PK7SignerEntry& entry);
  void parseSigningTime(const ASN1Object& attribute, PK7SignerEntry& entry);
  bool parseTimestamp(const ASN1Object& attribute, PK7SignerEntry& entry);
  bool parseEnvelopedData(const ASN1Object& envelopedData);
  bool parseSignedAndEnvelopedData(const ASN1Object& data);
  bool parseRecipientInfos(const ASN1Object& infos);
  bool parseEncryptedContentInfo(const ASN1Object& info);
  bool decrypt(bool withDigests);
  // Reads the decrypted data as a ContentInfo of contentType_ and wipes the
  // plain bytes afterwards.
  bool parseDecryptedContent();
  // external: the SignedData holds no content; the source getter gives it.
  bool finishQvtData(bool external);
  // Every certificate of the IssuerAndSerialNumber, the file's own first.
  std::vector<SharedCertificate> certificatesFor(const ASN1Object& issuerAndSerial) const;
  // The file's certificates at the positions (the index built first when
  // the list grew since).
  std::vector<SharedCertificate> fileCertificates(const std::vector<size_t>& positions) const;
  const CertificateListIndex& fileCertificateIndex() const;

  PK7DocumentItem* item_ = nullptr;
  AsymDecryptionHdl* asym_ = nullptr;
  SrcGetter* src_ = nullptr;
  SymDecryptionHdl* sym_ = nullptr;
  // Shared with the store's entries made from them.
  std::vector<SharedCertificate> certificates_;
  mutable CertificateListIndex certificateIndex_;
  std::string errorText_;
  std::string cause_;
  bool signerCertificateMissing_ = false;
  bool noSignature_ = false;
  std::string dataName_;
  int32_t dataType_ = kDataTypeOther;
  int32_t boundaryKind_ = 0;
  bool boundaryFill_ = false;
  bool externalData_ = false;
  int depth_ = 0;
  ASN1Object* movable_ = nullptr;

  // Recipient lists and algorithm of the current enveloped data.
  std::vector<X509Certificate> recipientCerts_;
  std::vector<ByteVec> recipientIds_;
  std::vector<ByteVec> encryptedKeys_;
  std::vector<PasswordRecipient> passwordRecipients_;
  std::string contentType_;
  // The content type the signer infos sign (eContentType).
  std::string signedContentType_;
  AlgorithmIdentifier contentEncryption_;
  ByteVec structuralIv_;
  bool signaturesEncrypted_ = false;
};
