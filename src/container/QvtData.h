#pragma once
// The document item: the signed data (or its compact pages), the signer
// entries, the names under which the item is shown, verified and exported,
// the reader's flags, and the item's exchange blob.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cms/PK7Creator.h"
#include "cms/PK7Item.h"
#include "container/QvtCertItem.h"
#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "core/UniString.h"
#include "image/dic/DicImage.h"
#include "status/StatusTree.h"
#include "x509/X509Certificate.h"

// Data types of an item (dataType).
enum : int32_t {
  IMAGE_TIF = kDataTypeImageTif,
  IMAGE_DIC = kDataTypeImageDic,
  NOSPECIALIZED_DATA = kDataTypeOther,
  INVALID_TIF = 3,  // a TIFF that is not bilevel, kept with its own bytes
};

// Mode bits of the item's status lines.
enum : int32_t {
  kQvtLineCerts = 2,
  kQvtLineSigner = 4,
  kQvtLineBytes = 8,
  kQvtLineOpenFilename = 16,
  kQvtLineVerifyTime = 32,
  kQvtLineVerifyOk = 64,
  kQvtLineVerifyFailed = 128,
  kQvtLineNotSigned = 256,
  kQvtLineCertStatusFailed = 512,
  kQvtLineCertStatusOk = 1024,
};
// The catalog text that names a status line the item wrote with the mode.
UniString qvtDataLabelText(int32_t mode);

class PdfRevisionSignItem;
class X509Crl;

// The names of the item and the result of its last verification. The
// signed item's own name is PK7DocumentItem::signedItemFilename.
struct ItemSubjectInfo {
  UniString openFilename;
  UniString verifyFilename;
  UniString verifyTime;
  int32_t verifyResult = 1;
  bool verified = false;
  bool qualifiedSigned = false;
  bool allSignaturesValid = false;  // every signature verified with a valid path
  bool allSignaturesVerified = false;  // every signature's digest and RSA check held
  bool dataModified = false;  // a signature's digest does not match the data
  bool isPdfItem = false;
};

class QvtData : public RefCounted, public TreePrinter, public PK7DocumentItem {
 public:
  QvtData();
  ~QvtData() override;
  QvtData(const QvtData&) = delete;
  QvtData& operator=(const QvtData&) = delete;

  void reset();

  // ---- item operations (the PDF item overrides them) ----
  virtual bool writeContent(const std::string& path);
  bool isPDF() const override { return false; }
  // Fills openFilename when it is empty; false when it was already set.
  virtual bool completeOpenFilename();
  virtual bool createSignedItemFilename();
  virtual bool createVerifiedItemFilename();

  // ---- export interface (the PDF item overrides it) ----
  // The item as PKCS#7 signed data with its content into directory.
  virtual bool xportSignObject(const std::string& directory, std::string& outPath);
  // The item's signed source data into directory.
  virtual bool copySignObject(const std::string& directory, std::string& outPath);

  // ---- what the PKCS#7 code asks of the item ----
  std::string getItemName() const override;
  bool createVXB(ByteVec& out) override { return createVXB(out, nullptr, false); }
  // The signed container bytes for a DIC item or when forced, else the
  // data bytes. param goes to the container writer.
  bool createVXB(ByteVec& out, const void* param, bool force);
  bool splitQvt() override { return splitQvt(dataBytes); }
  bool readDicImage() override;
  void resetForParse() override;

  // ---- signer entries (only entries of type 1 count) ----
  QvtCertItem& makeQvtCertItem();
  int getCertItemCount() const override;
  QvtCertItem* getCertItem(int index) const override;
  // The highest index whose certificate equals the entry's; -1 when none.
  int getCertItemIndex(const QvtCertItem* entry) const;
  void removeCertItemAt(int index);
  bool isSigned() const;
  bool hasQualifiedSigner() const;

  // ---- names and paths ----
  void setDataFilePath(const UniString& path);
  UniString getDataFilePath() const { return dataFilePath; }
  void setPreSignDataFile(const UniString& path);
  UniString getPreSignDataFile() const { return UniString(preSignDataFile.c_str()); }
  void setPreSignDataHash(const ByteBuffer& hash);
  ByteBuffer getPreSignDataHash() const { return preSignDataHash; }
  void setExportDataFilePath(const std::string& path);
  std::string getExportDataFilePath() const;

  // ---- flags ----
  bool isReadOnly() const;
  void setReadOnly(bool value) { readOnly = value; }
  int32_t getShellNumber() const { return shellNumber; }
  void setShellNumber(int32_t value) { shellNumber = value; }
  bool getWasInMatcode() const;
  void setWasInMatcode(bool value);
  bool setModified(bool value) {
    bIsModified = value;
    return true;
  }
  bool getWasEncrypted() const { return wasEncrypted; }
  void setDataType(int32_t type);
  PK7Creator& getPk7Creator() { return pk7Creator; }

  // ---- pages and the compact form ----
  int32_t getDicPageCount() const { return dic.getNrOfPages(); }
  bool hasPageImages() const;
  bool getPageCount();
  bool expandLargeImageData();
  bool buildDicImage();
  bool getCompressedSize(int32_t& size);

  // ---- verification ----
  // Every signer entry checked by digest and RSA, then its certificate path
  // judged by the store at the signing time. True when every entry holds
  // (also when there is none).
  bool verify();

  // ---- exchange blob ----
  void mergeQvt(ByteVec& out, bool withSigningData);
  bool splitQvt(const ByteVec& input);

  uint32_t magic = 0;
  int32_t reserved = 0;
  DicImage dic;
  int32_t pageCount = -1;
  int32_t compressedSize = -1;
  std::vector<int32_t> lossyPages;
  ItemSubjectInfo subjectInfo;
  std::string verifyTimeText;
  int32_t index = 0;
  UniString dataFilePath;
  std::string exportDataFilePath;
  ByteBuffer preSignDataHash;
  PK7Creator pk7Creator;
  bool bIsModified = false;
  bool readOnly = false;
  bool wasInMatcode = false;
  int32_t shellNumber = -1;
  // The lines of the item's own status node after its last verification:
  // its data section is the one that ends there; -1 before any.
  int32_t dataLinesAfter = -1;
  std::vector<X509Certificate> recipientCerts;
  // The CRL a .crl file held, as it was loaded; null for any other item.
  std::shared_ptr<const X509Crl> crl;
  // The item's bytes are its CRL's (held once, read through heldBytes()):
  // dataBytes stays empty.
  bool bytesInCrl = false;
  // The item's bytes: dataBytes, or its CRL's where it holds them there.
  const uchar* heldBytes() const;
  size_t heldSize() const;

  // The signer's data time stamp is over other bytes than the item's data:
  // its imprint is not their digest (false without such a token).
  bool timeStampOverOtherData(const QvtCertItem& entry);
  // The signer's time as the verification takes it, also before one: a
  // time stamp over other bytes than the item's gives none.
  const std::string& takenSigningTime(QvtCertItem& entry) {
    dropTimeStampOverOtherData(entry);
    return entry.signTime;
  }

 protected:
  RefPtr<PK7SignerEntry> newCertItem() override;

 private:
  // The bytes are read in the CRL.
  bool bytesAreCrls() const;
  QvtCertItem* entryAt(size_t position) const;
  // The entries of type 1 in their order, built again after any change of
  // the list or of an entry's type.
  const std::vector<QvtCertItem*>& signerEntriesLocked() const;  // signerIndexMutex_ held
  bool verifyEntry(int index, QvtCertItem& entry);
  // The signers of a PDF signature item, judged by its PDF verdict.
  bool verifyPdfEntries(PdfRevisionSignItem& sign, bool& allVerified);
  void printCertStatusLine(const QvtCertItem& entry);
  // Why a signer entry did not verify, for the verdict record.
  std::string documentFaultOf(QvtCertItem& entry);
  // A verified time stamp proves the signing time of the data it covers
  // only: one over other bytes is taken as no time stamp.
  void dropTimeStampOverOtherData(QvtCertItem& entry);
  bool tryThreeWays(QvtCertItem& entry);

  mutable std::mutex signerIndexMutex_;
  mutable std::vector<QvtCertItem*> signerIndex_;
  mutable uint64_t indexedListVersion_ = 0;
  mutable uint64_t indexedTypeChanges_ = 0;
  mutable bool signerIndexBuilt_ = false;
};

// checkSignature: one signature under the entry's digest algorithm, the
// certificate's signature algorithm and SHA-1 in turn.
bool checkSignature(QvtData& item, QvtCertItem& entry, PK7Creator& creator, ByteVec& message, ByteVec& digest,
                    SMIME& verifier, bool clearAttributes);
bool checkSignatureWith(QvtData& item, QvtCertItem& entry, PK7Creator& creator, ByteVec& message, ByteVec& digest,
                        SMIME& verifier, bool clearAttributes, const std::string& algorithm);
// The store's judgement of the entry's signer path at its signing time.
// The signer's path at its signed time, then the signature's own rules
// (digest, future signing time, local time).
void judgeSignerPath(QvtCertItem& entry);
// The path alone.
void judgeSignerCertificatePath(QvtCertItem& entry);
// The name of the signature or key algorithm of the entry that the library
// does not implement ("ECDSA", "EdDSA", "DSA", "RSA-PSS"); empty for RSA.
std::string unsupportedSignatureAlgorithm(const PK7SignerEntry& entry);
// "not supported (NAME)" in the language of the run.
std::string notSupportedText(const std::string& algorithm);
