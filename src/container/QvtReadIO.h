#pragma once
// The input reader: one file, chosen by its extension, becomes document
// items. The per-type readers append to a working list; on success the
// items move to the reader's list.
#include <cstdint>
#include <string>
#include <vector>

#include "cms/PK7Parser.h"
#include "container/QvtCompletion.h"
#include "container/QvtPagedData.h"
#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "core/TempFile.h"
#include "core/UniString.h"

// What a reader's caller is asked. The defaults are those of the API layer:
// no decryption, no veto, and the content of a detached signature from the
// file beside it that carries the signature's name without its ending.
class QvtReadIOObserver {
 public:
  virtual ~QvtReadIOObserver();
  virtual void itemCreated(QvtData& item);
  // True when the other-file fallback must not run.
  virtual bool vetoOpenOther();
  // The content a detached signature in signaturePath covers, and the
  // file it came from; false when there is none.
  virtual bool getContentSource(const std::string& signaturePath, ByteVec& data, std::string& sourcePath);
  // The file beside a detached signature that holds its data: the
  // signature's name without its ending; empty when there is no ending.
  static std::string dataFileBeside(const std::string& signaturePath);
  // The decryption interfaces of the PKCS#7 reader; null: none.
  // The session key of a recipient container for one of the recipients;
  // false when it cannot be had (the default).
  virtual bool decryptSessionKey(const std::vector<X509Certificate>& recipients,
                                 const std::vector<ByteVec>& issuerAndSerials, const std::vector<ByteVec>& encryptedKeys,
                                 ByteVec& sessionKey);
  virtual AsymDecryptionHdl* asymDecryption();
  virtual SymDecryptionHdl* symDecryption();
};

class QvtReadIO;

// The extension of the reader that opens the file: what its first bytes are
// (PDF, PKCS#7, the container, a certificate or CRL, S/MIME, an image) where
// they say it, else its name's ending.
std::string fileKindOf(const std::string& path);
// True for the kinds a printed document comes back as: page images and
// print files.
bool isPrintoutKind(const std::string& kind);
// A per-type reader: appends its items for the file to the list.
using QvtTypeOpenerFn = bool (*)(QvtReadIO& reader, QvtDataList& list, const std::string& path);

// The rows of the extension table whose readers live in their own files.
enum class QvtOpenKind : int32_t { Dic, Tiff, Bff, Pcl, Pdf, Bmp, Count };

class QvtReadIO : public TempFileManager {
 public:
  QvtReadIO(void* context, QvtReadIOObserver* observer, int removeTempFiles = 1);
  ~QvtReadIO();

  void setFileName(const UniString& path) { filePath = path.toString(); }
  void setFileName(const std::string& path) { filePath = path; }
  bool read(bool doNotOpenOther = false);

  void handleOpenDataList(QvtDataList& list);
  static bool addToLists(QvtDataList* source, QvtDataList* destination);
  // A new item at the end of the list, named (or after filePath), typed,
  // numbered, marked pk7 or p7m; the observer is told.
  QvtPagedData* makeNewDataItem(QvtDataList& list, const std::string& name, int32_t type);
  static bool isPrintable(QvtData* item);

  // ---- per-type readers ----
  bool openPkcs(QvtDataList& list, const std::string& path);
  bool openPK7(QvtDataList& list, const std::string& path);
  bool openPkcs7(QvtData& item, const std::string& path);

  // Installs the reader of a row (null removes it). Without one the row
  // fails, and for all but pdf the other-file fallback runs.
  static void setTypeOpener(QvtOpenKind kind, QvtTypeOpenerFn opener);
  static QvtTypeOpenerFn typeOpener(QvtOpenKind kind);

  QvtReadIOObserver* getObserver() const { return observer; }
  // The file holds a signed structure (PKCS#7, a container) that the opener
  // met but could not read: the read fails without the plain-file fallback.
  void setSignedStructure() { signedStructure_ = true; }
  // The last read met a signed structure it could not take (a printed
  // page's code that cannot be read, a container, a PKCS#7 file).
  bool sawSignedStructure() const noexcept { return signedStructure_; }

  void* gui = nullptr;
  void* context = nullptr;
  bool pk7Mode = false;
  bool bmpGuiMessages = false;
  bool keepPrintableShell = false;
  // False: the item of a CRL file or of any other file read as no signed
  // form keeps none of its bytes (a CRL's go to the CRL store only), for a
  // caller that only tells what such a file is.
  bool plainItemsKeepBytes = true;
  // True: the item of a CRL file that loads keeps its bytes in its CRL,
  // held once (QvtData::heldBytes), for a caller that reads them only so
  // (a verification and its documentation).
  bool crlItemsShareBytes = false;
  // The pages without a code after which a page image or print file is
  // searched for codes no further (the setting MaxPagesWithoutCode); at
  // most the pages of a printed document.
  int32_t maxPagesWithoutCode = static_cast<int32_t>(QvtCompletion::kMaxPagesTotal);
  QvtDataList items;
  bool incomplete = false;
  // A page image whose code was too fine for its resolution: the code's
  // spot pitch (0: none).
  float tooFinePitch = 0;
  // A page image of a form whose code is not searched or not read: a colour
  // page without a palette, or the pixel compression of a BMP page that the
  // code reader does not read ("RLE8"; empty: none).
  bool colourPageNotSearched = false;
  std::string pageCompressionNotRead;
  // A PKCS#7 file not read because a signer's certificate is neither in
  // the file nor in the store.
  bool signerCertificateMissing = false;
  // A PKCS#7 SignedData without SignerInfo and content: certificates only.
  bool noSignature = false;
  std::string filePath;
  std::string altName;
  QvtReadIOObserver* observer = nullptr;
  bool guiMessages = true;
  RefPtr<RefCounted> docCompl;
  std::string complDocId;
  std::string complPagesTotal;
  std::string complFirstPage;
  std::string complPageMap;
  UniString messageText;
  UniString secondText;

 private:
  bool openByKind(QvtOpenKind kind, QvtDataList& list);
  // The four completion texts from the collection of an incomplete printout.
  void describeMissingPages();
  bool signedStructure_ = false;
};
