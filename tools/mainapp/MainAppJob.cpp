#include "tools/mainapp/MainAppJob.h"

#include "tools/mainapp/MainAppItem.h"
#include "tools/mainapp/MainAppPdf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <ctime>
#include <unistd.h>

#include "api/ProcessFileData.h"
#include "api/QvtPob.h"
#include "api/Spawn.h"
#include "asn1/ASN1AVList.h"
#include "asn1/Time.h"
#include "cms/PK7Creator.h"
#include "cms/PK7Parser.h"
#include "cms/PasswordEnvelope.h"
#include "cms/RSADigest.h"
#include "cms/SecureBytes.h"
#include "cms/X509SoftwareCertificate.h"
#include "core/Base64.h"
#include "core/File.h"
#include "container/QvtPagedData.h"
#include "container/QvtReadIO.h"
#include "container/SignedPdfWriter.h"
#include "container/SmimeMessage.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"
#include "core/FileIO.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

// Extra values of a sign-file error.
enum : int32_t {
  kNoCard = 0,
  kUserAbort = 1,
  kUnknownSignError = 2,
  kFormatMismatch = 3,
  kWrongPin = 6,
  kPinNotInitialized = 7,
};

const char* kSha256Oid = "2 16 840 1 101 3 4 2 1";

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

bool hexToBytes(const std::string& text, ByteVec& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (c == ' ') {
      if (high >= 0) return false;
      continue;
    }
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uchar>(high * 16 + v));
      high = -1;
    }
  }
  return high < 0;
}

bool yes(const std::string& word) { return word == "yes"; }

// The UTCTime text of the current time.
std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
  return text;
}

// "cannot write PATH: the system's reason".
std::string cannotWrite(const std::string& path) {
  int error = errno;
  return "cannot write " + path + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

struct Failure {
  int32_t operation = 0;
  int32_t extra = 0;
  std::string text;
};

// "2021-01-01 00:00:00 UTC" for a validity text with a four-digit year.
std::string shownTime(const std::string& text) {
  if (text.size() < 14) return text;
  return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + " " + text.substr(8, 2) + ":" +
         text.substr(10, 2) + ":" + text.substr(12, 2) + " UTC";
}

// A signature the verification would refuse at once is not made: the
// certificate must be valid now and, where it names its key usage, allow
// signing.
bool signerCertificateUsable(const ByteVec& certificate, Failure& failure) {
  X509Certificate signer;
  if (!signer.init(certificate, false)) {
    failure = {4, kUnknownSignError, "the token's certificate does not parse"};
    return false;
  }
  Time now;
  Time from;
  from.setTime(signer.validity.notBefore);
  if (signer.validity.getRemainingMinutes() < 0) {
    failure = {4, kUnknownSignError, "the signing certificate expired on " + shownTime(signer.validity.notAfter)};
    return false;
  }
  if (from.secDifference(now) > 0) {
    failure = {4, kUnknownSignError,
               "the signing certificate is not valid before " + shownTime(signer.validity.notBefore)};
    return false;
  }
  if (signer.keyUsage.present && !signer.keyUsage.allowsSigning()) {
    failure = {4, kUnknownSignError, "the key usage of the signing certificate does not allow signing"};
    return false;
  }
  return true;
}

// The software certificate named by the settings object.
bool softCertificatePath(const std::string& installationDir, std::string& path) {
  ASN1AVList list;
  if (!list.load(File::appendSeperator(installationDir) + "Quorvant.pob")) return false;
  ASN1Object value;
  if (!list.getValueAtPath({"Signing", "SoftAutoSignCertPath"}, &value)) return false;
  return ASN1AVList::parsePrintableString(value, &path) && !path.empty();
}

// Why the software certificate cannot be used although the PIN may be
// right, from the reader's error; empty where the PIN is the cause (its MAC
// does not check) or none is known.
std::string tokenFault(const std::string& why, const std::string& path) {
  auto has = [&why](const char* text) { return why.find(text) != std::string::npos; };
  if (has("PKCS#12-MAC stimmt nicht")) return std::string();
  if (has("PKCS#12-Datei ohne MAC")) return "the software certificate " + path + " has no MAC: it is refused";
  if (has("PKCS#12-Datei ohne Zertifikate") || has("Zertifikat nicht gefunden"))
    return "the software certificate " + path + " holds no certificate";
  if (has("konnten nicht entschl") || has("konnte nicht entschl"))
    return "the software certificate " + path +
           " cannot be decrypted: its encryption algorithm is not supported or the file is damaged";
  if (has("nicht ASN1") || has("fehlerhaft") || has("Version") || has("nicht mit Passwort gesichert") ||
      has("Parsen"))
    return "the software certificate " + path + " cannot be read: the file is damaged or no PKCS#12 file";
  return std::string();
}

// The certificate and RSAPrivateKey of the software token; false with the
// sign error.
bool openToken(const std::string& installationDir, MainAppJob& job, ByteVec& certificate, ByteVec& key,
               Failure& failure) {
  // The scope keeps the reader's error text readable after its call.
  TRACE_SCOPE("openToken");
  std::string path;
  ByteVec pfx;
  if (!softCertificatePath(installationDir, path) || loadFile(path, false, pfx) != 0) {
    failure = {4, kNoCard, "no software certificate (Signing/SoftAutoSignCertPath)"};
    return false;
  }
  SecureString& pin = job.pin;
  X509SoftwareCertificate token;
  if (pin.empty() && job.askPin) {
    // A PIN that does not open the file is refused in the dialog, which
    // stays for the next try; one that opens a file without a key is no
    // wrong PIN (the open below says what is missing).
    PinCheck opens = [&](const SecureString& candidate) {
      ByteVec triedCertificate, triedKey;
      bool opened = token.open(pfx, candidate, triedCertificate, triedKey);
      wipeBytes(triedKey);
      if (opened) return true;
      // A file that the PIN opens but cannot be used is no wrong PIN: the
      // open below says what is wrong with it.
      std::string why = traceGetError() != nullptr ? traceGetError() : "";
      return why.find("PKCS#12-Datei ohne Schl\xc3\xbcssel") != std::string::npos || !tokenFault(why, path).empty();
    };
    const std::string name = path.substr(path.find_last_of('/') + 1);
    switch (job.askPin(pin, name, opens)) {
      case PinAnswer::Cancelled:
        failure = {4, kUserAbort, "PIN entry cancelled"};
        return false;
      case PinAnswer::WrongPin:
        failure = {4, kWrongPin, "the PIN does not open the software certificate " + path + " (" +
                                     std::to_string(kPinTries) + " tries)"};
        return false;
      default:
        break;
    }
  }
  if (!token.open(pfx, pin, certificate, key)) {
    if (pin.empty()) {
      failure = {4, kPinNotInitialized, "no PIN given: set QUORVANT_PIN or use --ui"};
      return false;
    }
    // The PIN opens the file (its MAC checks) but there is no key in it:
    // the reader's error says so.
    std::string why = traceGetError() != nullptr ? traceGetError() : "";
    if (why.find("PKCS#12-Datei ohne Schl\xc3\xbcssel") != std::string::npos) {
      failure = {4, kNoCard, "no private key in " + path};
      return false;
    }
    std::string fault = tokenFault(why, path);
    if (!fault.empty()) {
      failure = {4, kNoCard, fault};
      return false;
    }
    failure = {4, kWrongPin, "the PIN does not open the software certificate " + path};
    return false;
  }
  if (!signerCertificateUsable(certificate, failure)) {
    wipeBytes(key);
    return false;
  }
  return true;
}

bool signDigest(const ByteVec& keyDer, const ByteVec& digest, ByteVec& signature) {
  ASN1Object key;
  if (!key.parse(keyDer) || key.children.count() < 9) return false;
  int32_t keySize = rsaKeySize(key[1]->content.size());
  ByteVec block;
  if (!padSignatureBlock(encodeDigestInfo(kHashSHA256, digest), keySize, block)) return false;
  ByteBuffer dP(key[6]->content), dQ(key[7]->content), p(key[4]->content), q(key[5]->content),
      qInv(key[8]->content);
  ByteBuffer out;
  bool ok = rsaSign(out, ByteBuffer(block), dP, dQ, p, q, qInv);
  for (ByteBuffer* value : {&dP, &dQ, &p, &q, &qInv}) value->fill(0);
  if (!ok) return false;
  signature = out.toVector();
  padToEnd(signature, keySize);
  return true;
}

constexpr size_t kRoom = 1 << 20;

// The tree encoded straight into the file: no second copy of a large content.
bool writeResult(const ASN1Object& node, const std::string& path) {
  return writeFileReplacing([&node](std::FILE* stream) { return node.writeData(stream); }, path);
}

// The file's bytes with room behind them, so that a cipher's padding and
// the signed data around the content fit without a second buffer.
int loadWithRoom(const std::string& path, ByteVec& bytes) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) bytes.reserve(static_cast<size_t>(size) + kRoom);
  return loadFile(path, false, bytes);
}

bool isContainerFormat(const std::string& format) { return format == "qvtoverp7m" || format == "qvtoverpk7"; }

std::vector<X509Certificate> recipientCertificates(const std::vector<ByteVec>& recipients) {
  std::vector<X509Certificate> certificates;
  for (const ByteVec& der : recipients) {
    X509Certificate c;
    if (c.init(der, false)) certificates.push_back(c);
  }
  return certificates;
}

// The signed data read back into a container item and written as a
// container; for recipients when encrypting. The tree is used up: its
// content moves into the item, which the writer reads in place.
bool writeContainer(const MainAppFile& file, const std::string& format, ASN1Object&& signedData,
                    const std::vector<ByteVec>& recipients, bool encrypt, Failure& failure) {
  QvtDataList list;
  QvtPagedData* item = list.appendNewItem();
  if (item == nullptr) {
    failure = {4, kUnknownSignError, "no container item"};
    return false;
  }
  item->setDataType(NOSPECIALIZED_DATA);
  item->index = 0;
  item->isPk7 = format == "qvtoverpk7";
  const std::string name = fileName(file.input);
  PK7Parser parser;
  if (!parser.parseByIfc(std::move(signedData), item, name, nullptr, nullptr, nullptr) ||
      item->getCertItemCount() != 1) {
    failure = {4, kUnknownSignError, "the signed data does not read back"};
    return false;
  }
  item->dataName = name;
  std::vector<X509Certificate> certificates;
  if (encrypt) {
    certificates = recipientCertificates(recipients);
    if (certificates.empty()) {
      failure = {5, kSaveNoRecipient, "no recipient to encrypt for"};
      return false;
    }
  }
  VXBCreator creator;
  if (!creator.save(SecureString(), certificates, *item, true)) {
    failure = {5, 0, "the container could not be made"};
    return false;
  }
  // Through the creator's own writer: its long octet strings stay outside the tree.
  if (!writeFileReplacing([&creator](std::FILE* stream) { return creator.writeData(stream); }, file.output)) {
    failure = {5, kSaveCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

// Bytes reserved in a PDF for the signature (a path of a few certificates).
constexpr int32_t kPdfReserved = 8192;

// The prepared PDF beside the target, its byte ranges hashed from there;
// removed when the job ends unless the signed-PDF writer has renamed the
// signed file into place.
struct PdfPart {
  std::string path;
  ~PdfPart() {
    if (!path.empty()) platform::discardReplacementFile(path);
  }
};

// The detached signed data put into the reserved /Contents by the
// library's signed-PDF writer, from the prepared file beside the target;
// the target appears only when complete.
bool writeSignedPdf(const MainAppFile& file, const PreparedPdf& prepared, const std::string& partPath,
                    const ASN1Object& signedData, Failure& failure) {
  ByteVec der;
  if (!signedData.getData(der) || der.size() > static_cast<size_t>(prepared.reserved)) {
    failure = {4, kUnknownSignError, "the signature does not fit the space reserved in the PDF"};
    return false;
  }
  PdfSignItem sign;
  sign.contentsOffset = prepared.contentsOffset;
  sign.signLen = prepared.reserved;
  if (!writeSignedDocument(sign, partPath, der, file.output)) {
    failure = {5, kSaveCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

// The format a file without its own takes: the settings object's.
std::string defaultFormat(const std::string& installationDir) {
  int32_t code = -1;
  if (!QvtPob::getSignFormat(File::appendSeperator(installationDir), "Quorvant", code)) return "p7m";
  switch (code) {
    case 0: return "pk7";
    case 2: return "p7s";
    case 10: return "qvtoverpk7";
    case 11: return "qvtoverp7m";
    default: return "p7m";
  }
}

// The ending of an output named after its input.
std::string outputEnding(const std::string& format) {
  return isContainerFormat(format) ? "qvt" : format == "pdfs" ? "pdf" : format;
}

bool signFile(const MainAppFile& file, const std::string& format, const ByteVec& certDer, const ByteVec& keyDer,
              const std::vector<ByteVec>& recipients, bool encrypt, Failure& failure) {
  bool container = isContainerFormat(format);
  bool pdf = format == "pdfs";
  if (format != "p7m" && format != "p7s" && format != "pk7" && !container && !pdf) {
    failure = {4, kFormatMismatch, "the format " + format + " cannot be written by this main application"};
    return false;
  }
  MainAppItem item;
  item.isPk7 = true;
  // A PDF is not read into memory: its byte ranges are hashed from the
  // prepared file.
  if (pdf ? !canReadFile(file.input) : loadWithRoom(file.input, item.dataBytes) != 0) {
    failure = {1, 0, "cannot read " + file.input};
    return false;
  }
  item.dataName = fileName(file.input);
  PK7SignerEntry& entry = item.makeCertItem();
  if (!entry.certificate.init(certDer, false)) {
    failure = {4, kUnknownSignError, "the token's certificate does not parse"};
    return false;
  }
  ObjectIdentifier sha256;
  sha256.set(kSha256Oid, u"sha256");
  entry.digestAlgorithm.set(sha256, {"NULL"});
  // Given as the parsed form, the attribute holds exactly this UTCTime.
  entry.signTime = utcNow();
  entry.parsedCertTime = entry.signTime;
  PreparedPdf prepared;
  PdfPart part;
  if (pdf) {
    std::string why;
    if (encrypt) {
      failure = {4, kFormatMismatch, "a signed PDF is not encrypted by this main application"};
      return false;
    }
    if (!preparePdfSignature(file.input, entry.signTime, kPdfReserved, prepared, why)) {
      failure = {4, kFormatMismatch, why};
      return false;
    }
    if (!platform::createReplacementFile(file.output, part.path)) {
      failure = {5, kSaveCannotWrite, cannotWrite(file.output)};
      return false;
    }
    if (!writePreparedPdf(prepared, part.path)) {
      failure = {1, 0, "cannot read " + file.input};
      return false;
    }
    item.rangeFile = part.path;
    std::copy(prepared.byteRange, prepared.byteRange + 4, item.byteRange);
    // Hashed once here, so that a file that cannot be read fails before
    // anything is signed.
    ByteVec rangeDigest;
    if (!item.contentDigest(kSha256Oid, rangeDigest)) {
      failure = {1, 0, "cannot read " + file.input};
      return false;
    }
  }
  ASN1Object signedData;
  ASN1Object* content = nullptr;
  {
    // Signing and encrypting: the hash fills the first half of the progress.
    ProgressScope hashPart(0.0, encrypt ? 0.5 : 1.0);
    // The creator keeps its own copy of the content: it goes with it.
    PK7Creator creator;
    // The read bytes become the content of the tree (for a container, the
    // item's data after it).
    creator.setTakesItemContent(!pdf);
    ByteVec digest;
    if (!creator.generateHash(item, entry, digest, true, kSha256Oid) || !signDigest(keyDer, digest, entry.signature)) {
      failure = {4, kUnknownSignError, "the signature could not be made"};
      return false;
    }
    if (!creator.createSignedData(item, signedData, format != "p7s" && !pdf, true, false, -1)) {
      failure = {4, kUnknownSignError, "the signed data could not be written"};
      return false;
    }
    content = creator.itemContentNode();
  }
  if (pdf) return writeSignedPdf(file, prepared, part.path, signedData, failure);
  // The cipher fills the second half.
  ProgressScope cipherPart(encrypt ? 0.5 : 1.0, 1.0);
  if (container) return writeContainer(file, format, std::move(signedData), recipients, encrypt, failure);
  ASN1Object enveloped;
  if (encrypt) {
    // The signed data is encoded around the read bytes where they stand.
    ByteVec inner;
    if (content != nullptr) {
      signedData.encodeAround(*content, inner);
    } else {
      inner.reserve(static_cast<size_t>(signedData.calculateObjectCodeLength()) + 16);
      signedData.getData(inner);
    }
    signedData = ASN1Object();
    std::vector<X509Certificate> certificates = recipientCertificates(recipients);
    PK7Creator envelope;
    if (certificates.empty()) {
      failure = {5, kSaveNoRecipient, "no recipient to encrypt for"};
      return false;
    }
    if (!envelope.createEnvelopedData(std::move(inner), certificates, enveloped)) {
      failure = {5, kSaveNotEncrypted, "the content could not be encrypted"};
      return false;
    }
  }
  if (!writeResult(encrypt ? enveloped : signedData, file.output)) {
    failure = {5, kSaveCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

bool encryptFile(const MainAppFile& file, const std::vector<ByteVec>& recipients, const SecureString& password,
                 Failure& failure) {
  ByteVec content;
  if (loadWithRoom(file.input, content) != 0) {
    failure = {1, 0, "cannot read " + file.input};
    return false;
  }
  std::vector<X509Certificate> certificates = recipientCertificates(recipients);
  if (certificates.empty() && password.empty()) {
    failure = {5, kSaveNoRecipient, "neither recipients nor a password to encrypt for"};
    return false;
  }
  PK7Creator creator;
  ASN1Object result;
  // Without recipients the password of the job encrypts.
  bool made = certificates.empty() ? createPasswordEnvelopedData(std::move(content), password, result)
                                   : creator.createEnvelopedData(std::move(content), certificates, result);
  if (!made) {
    failure = {5, kSaveNotEncrypted, "the content could not be encrypted"};
    return false;
  }
  if (!writeResult(result, file.output)) {
    failure = {5, kSaveCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

// The bytes into the target (beside it first, then renamed), reported in
// pieces into the current progress.
bool writeWithProgress(const ByteVec& bytes, const std::string& target) {
  return writeFileReplacing(
      [&bytes](std::FILE* out) {
        bool written = true;
        ProgressScope::inPieces(bytes.size(), kRoom, [&](size_t offset, size_t n) {
          written = written && std::fwrite(bytes.data() + offset, 1, n, out) == n;
        });
        return written;
      },
      target);
}

// What a file to export holds, by its first element.
enum class ExportForm { Unreadable, Pdf, Pkcs7, Container, Other };

ExportForm exportFormOf(const ByteVec& bytes) {
  static const char kPdf[] = "%PDF-";
  if (bytes.size() >= 5 && std::memcmp(bytes.data(), kPdf, 5) == 0) return ExportForm::Pdf;
  // A DER SEQUENCE: a ContentInfo starts with its type, a container with
  // its version.
  if (bytes.size() < 2 || bytes[0] != 0x30) return ExportForm::Other;
  size_t at = 1;
  if (bytes[at] & 0x80) {
    size_t octets = bytes[at] & 0x7F;
    // The indefinite form of BER has no length octets.
    at += 1 + (octets == 0 ? 0 : octets);
  } else {
    ++at;
  }
  if (at >= bytes.size()) return ExportForm::Unreadable;
  if (bytes[at] == 0x06) return ExportForm::Pkcs7;
  if (bytes[at] == 0x02) return ExportForm::Container;
  return ExportForm::Other;
}

// A SignedData without SignerInfos (a bag of certificates) signs nothing.
bool hasSigners(const ASN1Object& contentInfo) {
  if (contentInfo.children.count() < 2 || contentInfo.children.at(1).children.count() < 1) return false;
  const ASN1Object& signedData = contentInfo.children.at(1).children.at(0);
  int32_t n = signedData.children.count();
  return n > 0 && signedData.children.at(n - 1).children.count() > 0;
}

// The signed data hold no content of their own (a detached signature).
bool isDetached(const ASN1Object& contentInfo) {
  if (contentInfo.children.count() < 2 || contentInfo.children.at(1).children.count() < 1) return false;
  const ASN1Object& signedData = contentInfo.children.at(1).children.at(0);
  return signedData.children.count() > 2 && signedData.children.at(2).children.count() == 1;
}

bool isEncryptedType(const std::string& oid) {
  return oid == "1 2 840 113549 1 7 3" || oid == "1 2 840 113549 1 7 4" || oid == "1 2 840 113549 1 7 6" ||
         oid == "1 2 840 113549 1 9 16 1 23";
}

// The items of a container, each written by its own signed-object export:
// one item's data into the output, several items (or a PDF revision) into
// the output as a folder (made here), each under its own name.
bool exportContainer(const MainAppFile& file, ByteVec&& bytes, Failure& failure) {
  QvtDataList list;
  bool needPwd = false, needCert = false;
  int32_t result = -1;
  bool opened = VXB::openVxb(std::move(bytes), SecureString(), ByteVec(), needPwd, needCert, result, 0, file.input,
                             list);
  if (needPwd || needCert) {
    failure = {3, kExportEncrypted, file.input + " is an encrypted container"};
    return false;
  }
  if (!opened || result != kVxbOpened || list.count() == 0) {
    failure = {3, kExportUnreadable, "cannot read the container " + file.input};
    return false;
  }
  ProgressScope writing(0.5, 1.0);
  QvtData* only = list.count() == 1 ? list.getData(0) : nullptr;
  if (only != nullptr && !only->isPDF()) {
    if (!writeWithProgress(only->dataBytes, file.output)) {
      failure = {3, kExportCannotWrite, cannotWrite(file.output)};
      return false;
    }
    return true;
  }
  std::error_code error;
  // What this export made, undone when an item cannot be written: no half
  // export stays (a folder that stood before stays, without its files).
  std::vector<std::string> made;
  auto undo = [&made] {
    std::error_code ignored;
    for (auto at = made.rbegin(); at != made.rend(); ++at) std::filesystem::remove(*at, ignored);
  };
  if (std::filesystem::create_directory(file.output, error)) made.push_back(file.output);
  if (error || !File::isDirectory(file.output)) {
    errno = error.value();
    failure = {3, kExportCannotWrite, cannotWrite(file.output)};
    return false;
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.count(); ++i) {
    QvtData* item = list.getData(i);
    if (item == nullptr) continue;
    if (item->signedItemFilename.empty()) item->createSignedItemFilename();
    // Items of one name go into folders by their number.
    std::string directory = file.output;
    std::string name = validBaseName(fileName(item->signedItemFilename));
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      directory = File::appendSeperator(file.output) + std::to_string(i + 1);
      if (std::filesystem::create_directory(directory, error)) made.push_back(directory);
    }
    names.push_back(name);
    std::string written;
    bool ok = item->isPDF() ? item->xportSignObject(directory, written) : item->copySignObject(directory, written);
    if (!written.empty()) made.push_back(written);
    if (!ok || written.empty()) {
      failure = {3, kExportCannotWrite, cannotWrite(File::appendSeperator(directory) + name)};
      undo();
      return false;
    }
    ProgressScope::reportBytes(static_cast<size_t>(i + 1), static_cast<size_t>(list.count()));
  }
  return true;
}

// A file whose signed content the library's reader finds as a verification
// reads it: a page image or print file whose M01 codes carry a signed
// document, or a clear-signed S/MIME message (its signed part, in the form
// its signers signed).
bool exportReadContent(const MainAppFile& file, Failure& failure) {
  const std::string kind = fileKindOf(file.input);
  if (!isPrintoutKind(kind) && kind != "eml") {
    failure = {3, kExportNotSigned, file.input + " is not signed"};
    return false;
  }
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(file.input);
  bool read = reader.read();
  if (reader.incomplete) {
    failure = {3, kExportPagesMissing, file.input + ": pages of the printed document are missing"};
    return false;
  }
  std::vector<QvtData*> signedItems;
  for (int32_t i = 0; read && i < reader.items.count(); ++i)
    if (QvtData* item = reader.items.getData(i); item != nullptr && item->getCertItemCount() > 0)
      signedItems.push_back(item);
  if (signedItems.empty()) {
    failure = {3, kExportNotSigned, file.input + " is not signed"};
    return false;
  }
  // A printed document, as a message, holds one signed item.
  ProgressScope writing(0.5, 1.0);
  if (!writeWithProgress(signedItems.front()->dataBytes, file.output)) {
    failure = {3, kExportCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

bool exportFile(const MainAppFile& file, Failure& failure) {
  ByteVec bytes;
  {
    ProgressScope reading(0.0, 0.5);
    if (loadFile(file.input, false, bytes) != 0) {
      failure = {3, kExportUnreadable, "cannot read " + file.input};
      return false;
    }
    ProgressScope::reportBytes(1, 1);
  }
  // An S/MIME message in one piece carries its PKCS#7 in Base64: its DER is
  // exported as a p7m is; a clear-signed one has its signed part apart.
  ByteVec der, mimeContent;
  bool clearSigned = false;
  if (exportFormOf(bytes) == ExportForm::Other && smimeMessageToDer(bytes, der, mimeContent, clearSigned)) {
    if (clearSigned) return exportReadContent(file, failure);
    bytes.swap(der);
  }
  switch (exportFormOf(bytes)) {
    case ExportForm::Pdf:
      failure = {3, kExportSignedPdf, file.input + " is a PDF document: its signatures sign the document itself"};
      return false;
    case ExportForm::Container:
      return exportContainer(file, std::move(bytes), failure);
    case ExportForm::Unreadable:
      failure = {3, kExportUnreadable, "cannot read the signed data of " + file.input};
      return false;
    case ExportForm::Other:
      return exportReadContent(file, failure);
    case ExportForm::Pkcs7:
      break;
  }
  ASN1Object root;
  // Parsed in place: the content stays in the read bytes and moves into the item.
  if (!root.parse(std::move(bytes)) || root.children.count() < 1) {
    failure = {3, kExportUnreadable, "cannot read the signed data of " + file.input};
    return false;
  }
  std::string type = root.children.at(0).getValueText();
  if (isEncryptedType(type)) {
    failure = {3, kExportEncrypted, file.input + " is encrypted"};
    return false;
  }
  if (type != "1 2 840 113549 1 7 2") {
    failure = {3, kExportNotSigned, file.input + " is not signed (content type " + type + ")"};
    return false;
  }
  if (!hasSigners(root)) {
    failure = {3, kExportNotSigned, file.input + " holds no signature"};
    return false;
  }
  if (isDetached(root)) {
    failure = {3, kExportDetached, file.input + " is a detached signature"};
    return false;
  }
  MainAppItem item;
  if (!readPk7Tree(std::move(root), file.input, item)) {
    failure = {3, kExportUnreadable, "cannot read the signed data of " + file.input};
    return false;
  }
  if (item.certItemList().empty()) {
    failure = {3, kExportNotSigned, file.input + " holds no signature"};
    return false;
  }
  ProgressScope writing(0.5, 1.0);
  if (!writeWithProgress(item.dataBytes, file.output)) {
    failure = {3, kExportCannotWrite, cannotWrite(file.output)};
    return false;
  }
  return true;
}

}  // namespace

int32_t mainAppExitCode(int32_t operationCode, int32_t dataCount, int32_t certCount, int32_t extra) {
  return (operationCode << 13) | ((dataCount & 127) << 6) | ((certCount & 7) << 3) | (extra & 7);
}

bool readMainAppJob(const std::vector<std::string>& args, MainAppJob& job) {
  std::vector<std::string> words = args;
  // The command line first; the parameter file's words follow.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "-paramFile" && i + 1 < args.size()) job.paramFile = args[i + 1];
  if (!job.paramFile.empty()) {
    ByteVec bytes;
    int loaded = loadFile(job.paramFile, false, bytes);
    // It may hold the PIN or a password: gone as soon as it is read. Handed
    // down as a descriptor, it has no name; the descriptor is not passed on.
    int inherited = platform::descriptorOfPath(job.paramFile);
    if (inherited > 2) ::close(inherited);
    else if (inherited < 0) platform::removeFile(job.paramFile);
    if (loaded != 0) {
      job.error = "cannot read the parameter file " + job.paramFile;
      return false;
    }
    CommandLine2Argv parsed;
    parsed.parse(std::string(bytes.begin(), bytes.end()), false);
    wipeBytes(bytes);
    words.insert(words.end(), parsed.argv().begin(), parsed.argv().end());
  }
  std::vector<std::string> adds, addOuts, addFormats, addKeep, addPdf;
  std::string in, out, format, keep, pdf;
  bool sign = false, binary = false, encrypt = false, signEncrypt = false, verify = false, exportData = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= words.size()) {
        job.error = "switch " + w + " without value";
        return false;
      }
      target = words[++i];
      return true;
    };
    std::string v;
    if (w == "-in") {
      if (!value(in)) return false;
    } else if (w == "-add") {
      if (!value(v)) return false;
      adds = splitList(v);
    } else if (w == "-out") {
      if (!value(out)) return false;
    } else if (w == "-addOut") {
      if (!value(v)) return false;
      addOuts = splitList(v);
    } else if (w == "-saveAs") {
      if (!value(format)) return false;
    } else if (w == "-addSaveAs") {
      if (!value(v)) return false;
      addFormats = splitList(v);
    } else if (w == "-keepPrintableShell") {
      if (!value(keep)) return false;
    } else if (w == "-addKeepPrintableShell") {
      if (!value(v)) return false;
      addKeep = splitList(v);
    } else if (w == "-pdfSignIfPossible") {
      if (!value(pdf)) return false;
    } else if (w == "-addPdfSignIfPossible") {
      if (!value(v)) return false;
      addPdf = splitList(v);
    } else if (w == "-addCerts") {
      if (!value(v)) return false;
      for (const std::string& hex : splitList(v)) {
        ByteVec base64;
        if (!hexToBytes(hex, base64) || base64.empty()) {
          job.error = "malformed recipient certificate";
          return false;
        }
        Base64::decodeBASE64(base64);
        job.recipients.push_back(base64);
      }
    } else if (w == "-pin") {
      if (!value(v)) return false;
      job.pin.assignUtf8(v.c_str());
      secureZero(v.data(), v.size());
    } else if (w == "-certIndex") {
      if (!value(v)) return false;
      job.certIndex = std::atoi(v.c_str());
    } else if (w == "-logPath") {
      if (!value(job.logPath)) return false;
    } else if (w == "-logFile") {
      if (!value(job.logFile)) return false;
    } else if (w == "-paramFile" || w == "-verificationDocuDir") {
      if (!value(v)) return false;
    } else if (w == "-startSign") {
      sign = true;
    } else if (w == "-startSignBinary") {
      binary = true;
    } else if (w == "-startEncrypt") {
      encrypt = true;
    } else if (w == "-startSignAndEncrypt") {
      signEncrypt = true;
    } else if (w == "-startVerify") {
      verify = true;
    } else if (w == "-startExport") {
      exportData = true;
    } else if (w == "-silent") {
      job.silent = true;
    } else if (w == "-disableMainGui") {
      job.mainWindow = false;
    } else if (w == "-disableDialogGui") {
      job.dialogs = false;
    } else if (w == "-disableCloseAfterWork" || w == "-disableResetAfterWork") {
      // This main application has no main window to keep.
    } else {
      job.error = "unknown switch " + w;
      return false;
    }
  }
  if (signEncrypt)
    job.operation = MainAppOperation::SignAndEncrypt;
  else if (sign)
    job.operation = binary ? MainAppOperation::SignBinary : MainAppOperation::Sign;
  else if (encrypt)
    job.operation = MainAppOperation::Encrypt;
  else if (verify && exportData)
    job.operation = MainAppOperation::Export;
  if (in.empty()) return true;
  auto item = [](const std::vector<std::string>& list, size_t i) { return i < list.size() ? list[i] : std::string(); };
  auto output = [](const std::string& text) { return text == "<empty>" ? std::string() : text; };
  MainAppFile first{in, output(out), format, keep != "no", yes(pdf)};
  job.files.push_back(first);
  for (size_t i = 0; i < adds.size(); ++i)
    job.files.push_back({adds[i], output(item(addOuts, i)), item(addFormats, i), item(addKeep, i) != "no",
                         yes(item(addPdf, i))});
  return true;
}

int32_t runMainAppJob(MainAppJob& job, const std::string& installationDir, std::vector<std::string>& log) {
  if (job.files.empty()) return mainAppExitCode(7, 0, 7, 0);
  if (job.operation == MainAppOperation::None) return mainAppExitCode(6, 0, 7, 0);
  ByteVec certificate;
  ByteVec key;
  bool signing = job.operation == MainAppOperation::Sign || job.operation == MainAppOperation::SignBinary ||
                 job.operation == MainAppOperation::SignAndEncrypt;
  Failure failure;
  if (signing && !openToken(installationDir, job, certificate, key, failure)) {
    log.push_back("sign " + job.files[0].input + ": " + failure.text);
    return mainAppExitCode(failure.operation, 0, 0, failure.extra);
  }
  for (size_t i = 0; i < job.files.size(); ++i) {
    MainAppFile& file = job.files[i];
    if (!File::fileExist(file.input)) {
      wipeBytes(key);
      log.push_back(file.input + ": file not found");
      return mainAppExitCode(7, static_cast<int32_t>(i), 7, 0);
    }
    std::string format = file.format.empty() ? defaultFormat(installationDir) : file.format;
    if (file.output.empty()) {
      file.output = file.input + "." +
                    (job.operation == MainAppOperation::Export ? "out" : signing ? outputEnding(format) : std::string("p7m"));
      if (File::fileExist(file.output)) {
        wipeBytes(key);
        log.push_back(file.input + ": " + file.output + " exists and was not named");
        return mainAppExitCode(5, static_cast<int32_t>(i), 7, 0);
      }
    }
    bool ok = false;
    const char* what = "";
    switch (job.operation) {
      case MainAppOperation::Sign:
      case MainAppOperation::SignBinary:
        what = "sign";
        ok = signFile(file, format, certificate, key, job.recipients, false, failure);
        break;
      case MainAppOperation::SignAndEncrypt:
        what = "sign and encrypt";
        ok = signFile(file, format, certificate, key, job.recipients, true, failure);
        break;
      case MainAppOperation::Encrypt:
        what = "encrypt";
        ok = encryptFile(file, job.recipients, job.pin, failure);
        break;
      case MainAppOperation::Export:
        what = "export";
        ok = exportFile(file, failure);
        break;
      case MainAppOperation::None:
        break;
    }
    if (!ok) {
      wipeBytes(key);
      log.push_back(std::string(what) + " " + file.input + ": " + failure.text);
      return mainAppExitCode(failure.operation, static_cast<int32_t>(i), 0, failure.extra);
    }
    log.push_back(std::string(what) + " " + file.input + " -> " + file.output + ": ok");
  }
  wipeBytes(key);
  return mainAppExitCode(0, static_cast<int32_t>(job.files.size()), 0, 0);
}
