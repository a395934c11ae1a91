/*
 * Renders a certificate's fields and the verdict on it and its issuers as lines tagged with a mode
 * number, and maps such numbers to labels. printCertVerification locks the certificate store,
 * reads the entry's status and path, and prints the certificate and, if asked and its signature
 * holds, the path entries through cert2string. That method picks fields by the printer's modes and
 * writes through a LineSink, so one rendering can be printed at once or recorded for replay.
 * Recordings belong to the outermost CertTextScope on the thread. The store's compare mode is
 * shared state and is set back to bytes before the block ends.
 */
#include "report/CertVerifyPrinter.h"

#include <functional>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"
#include "x509/CertExtensionsWex.h"

namespace {

std::u16string msg(int32_t id) { return getCertMsgText(id); }

// The catalog text is itself the format string, so its placeholders have to match the arguments in
// number and type. Arguments go in as C strings, which ends each at its first null character.
std::u16string fmt(int32_t id, const std::u16string& a) { return wformat(msg(id).c_str(), a.c_str()); }

std::u16string fmt(int32_t id, const std::u16string& a, const std::u16string& b) {
  return wformat(msg(id).c_str(), a.c_str(), b.c_str());
}

std::u16string wide(const std::string& text) { return UString(text); }

std::u16string displayTime(const std::string& asn1Time) { return wide(Time::asn1Time2guiTime(asn1Time)); }

// The time a certificate was judged at; a check time that is no time (a
// signing time that cannot be read) named as such.
std::u16string usedTimeText(const std::string& checkTime) {
  std::u16string shown = displayTime(checkTime);
  // An empty check time stays empty and gets no message; only a non-empty one that converts to
  // nothing is reported as unreadable, with its control characters escaped.
  if (!shown.empty() || checkTime.empty()) return shown;
  return wide(catalogTextOr(getVxbMsgText(VXB_VERDICT_SIGNING_TIME_UNREADABLE), "the signing time %ls cannot be read",
                            escapeControls(checkTime)));
}

std::string wrapped(const std::string& text) { return wrapWords(0, text, 16, "\n"); }

std::vector<UniString> nameValues(const Name& name) {
  std::vector<std::u16string> lines;
  name.toText(lines, false);
  return std::vector<UniString>(lines.begin(), lines.end());
}

// Where the lines of a certificate's fields go: printed, or kept.
using LineSink = std::function<void(const std::u16string& line, int32_t mode)>;

// Joins the values, sends label and values to the sink as one line and returns the values without
// the label. Values "a", "", "b" under label "L" are sent as "L * \r\na * \r\nb", and "a * \r\nb"
// is returned. getLabel cuts the label off again at the first asterisk, so both must agree on this
// separator.
UniString labeledValuesTo(const LineSink& sink, const UniString& label, const std::vector<UniString>& values,
                          int32_t mode) {
  TRACE_SCOPE("labeledValues");
  std::u16string joined;
  TRACE("************************");
  TRACE("Label %s", label.toString().c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    TRACE("Value [%d/%d] %s", static_cast<int>(i) + 1, static_cast<int>(values.size()), values[i].toString().c_str());
    // The separator goes in front of a non-empty value, so an empty value in the middle or at the
    // end leaves no blank entry.
    if (i > 0 && !values[i].empty()) joined += u" * \r\n";
    joined += values[i].wstr();
  }
  // When all values are empty, nothing is sent, not even the label.
  if (!joined.empty()) sink(label.wstr() + u" * \r\n" + joined, mode);
  return UniString(joined);
}

// Every extension the certificate carries, with the lines the certificate
// viewer shows: the known ones in section order, then those no member knows.
void printExtensions(const LineSink& sink, const X509Certificate& cert, std::u16string& out) {
  CertExtensionsWex model;
  model.setExtensions(cert);
  auto add = [&](const std::u16string& label, const DisplayLines& lines) {
    std::vector<UniString> values(lines.begin(), lines.end());
    // labeledValuesTo drops a label without values, so an extension with no lines gets a
    // placeholder text to remain visible.
    if (values.empty()) values.emplace_back(msg(CE_IFC_NOVALUES));
    out += labeledValuesTo(sink, UniString(label), values, 0x10000).wstr();
  };
  for (int section = 0; section < kSectionCount; ++section)
    if (model.sections[section].available)
      add(msg(CertExtensionsWex::titleKey(section)), model.sections[section].lines);
  for (const UnknownExtensionView& unknown : model.unknownExtensions) add(unknown.title, unknown.lines);
}

// The modes of the printer that select a certificate's fields, as bits.
constexpr int32_t kFieldModes[] = {0x1, 0x2, 0x2000, 0x4, 0x8, 0x10, 0x20, 0x40, 0x400, 0x80, 0x10000};

// Packs the printer's selection into one number, which also serves as part of the key for kept
// texts. A bit is the position in kFieldModes, not the mode's value: 0x2000 stands at index 2 and
// so sets bit 0x4.
uint32_t fieldModesOf(const StatusPrinter& printer) {
  uint32_t bits = 0;
  for (size_t i = 0; i < std::size(kFieldModes); ++i)
    if (printer.isModeSet(kFieldModes[i])) bits |= 1u << i;
  return bits;
}

// Looks up the bit for a mode. A mode missing from kFieldModes yields false, so a new field has to
// be added to that table before certFieldLines can print it.
bool fieldMode(uint32_t bits, int32_t mode) {
  for (size_t i = 0; i < std::size(kFieldModes); ++i)
    if (kFieldModes[i] == mode) return (bits & (1u << i)) != 0;
  return false;
}

// The lines of the certificate's fields for the modes given, in the order
// they are printed; returns their text.
std::u16string certFieldLines(const LineSink& sink, uint32_t modes, const X509Certificate& cert, const ByteVec& der) {
  std::u16string text;
  // Sends a line and adds it to the returned text. The labeledValuesTo calls below do their own
  // sending, so their result is only appended; passing it to print would output it twice.
  auto print = [&](const std::u16string& line, int32_t mode) {
    sink(line, mode);
    text += line;
  };
  if (fieldMode(modes, 0x1))
    text += labeledValuesTo(sink, UniString(msg(CE_CERT_SUBJECT_INFO)), nameValues(cert.subject), 0x1).wstr();
  if (fieldMode(modes, 0x2))
    print(fmt(CE_VCERT_SERIAL_NUMBER, wide(cert.serialNumber) + u" (" + wide(cert.serialNumberHex) + u")"), 0x2);
  if (fieldMode(modes, 0x2000))
    text += labeledValuesTo(sink, UniString(msg(CE_CERT_ISSUER_INFO)), nameValues(cert.issuer), 0x2000).wstr();
  if (fieldMode(modes, 0x4))
    print(fmt(CE_VCERT_TBS_SIGNATURE, cert.signature.algorithm.getName(), wide(cert.signature.algorithm.oidText)), 0x4);
  const PublicKeyValue& key = cert.subjectPublicKeyInfo.publicKey;
  if (fieldMode(modes, 0x8)) print(fmt(CE_VCERT_PUBKEY_MOD, wide(wrapped(key.modulusText))), 0x8);
  if (fieldMode(modes, 0x10)) print(fmt(CE_VCERT_PUBKEY_EXP, wide(wrapped(key.publicExponentText))), 0x10);
  if (fieldMode(modes, 0x20))
    print(fmt(CE_VCERT_SIGNATURE_ALGORITHM, cert.signatureAlgorithm.algorithm.getName(),
              wide(cert.signatureAlgorithm.algorithm.oidText)),
          0x20);
  if (fieldMode(modes, 0x40)) {
    std::string hex;
    decodeHex(der, hex);
    print(fmt(CE_VCERT_SIGNATURE, wide(wrapped(hex))), 0x40);
  }
  if (fieldMode(modes, 0x400)) {
    HashDigest digest;
    // The fingerprint is taken over the certificate's bytes with the digest that the signature
    // algorithm's identifier selects. If no digest can be set up for it, an error line takes its
    // place and the remaining fields still follow.
    if (digest.init(cert.signatureAlgorithm.algorithm.oidText, der)) {
      std::string hex;
      decodeHex(digest.bytes(), hex);
      print(fmt(CE_VCERT_FINGERPRINT, wide(wrapped(hex))), 0x400);
    } else {
      print(u"Error fingerprint", 0x400);
    }
  }
  // One selecting mode yields two lines with modes of their own, so that getLabel can name the
  // start and the end of the validity separately.
  if (fieldMode(modes, 0x80)) {
    print(fmt(CE_VCERT_VAL_PRE, displayTime(cert.validity.notBefore)), 0x200000);
    print(fmt(CE_VCERT_VAL_POST, displayTime(cert.validity.notAfter)), 0x100000);
  }
  if (fieldMode(modes, 0x10000)) printExtensions(sink, cert, text);
  return text;
}

}  // namespace

UniString labeledValues(StatusPrinter& printer, const UniString& label, const std::vector<UniString>& values,
                        int32_t mode) {
  return labeledValuesTo([&printer](const std::u16string& line, int32_t m) { printer.print(UniString(line), m); },
                         label, values, mode);
}

// ---- the texts kept for one documentation ----------------------------------------------------

struct CertTextScope::Texts {
  // Holds both the lines with their modes, for replay, and the returned text. The text can't be
  // rebuilt from the lines, because it leaves out the labels of names and extensions.
  struct Made {
    std::vector<std::pair<std::u16string, int32_t>> lines;
    std::u16string text;
  };
  // By the fields asked for and the certificate's bytes; kept from a
  // certificate's second print on (a signer's own certificate is printed
  // once, its issuers once per signer).
  std::unordered_map<std::string, Made> made;
  // Keys of certificates printed at least once. Only the key is stored at that point, so a
  // certificate that never comes back costs no recorded lines.
  std::unordered_set<std::string> printedOnce;
};

namespace {

// Points to the texts of the outermost scope on this thread without owning them; null means
// nothing is kept. Being per thread, it needs no lock, but a scope has to end on the thread that
// began it.
thread_local CertTextScope::Texts* activeTexts = nullptr;

}  // namespace

// Only the outermost scope installs its texts. A nested one sees a non-null previous_, leaves its
// own texts unused and lets the outer recordings go on serving.
CertTextScope::CertTextScope() : texts_(std::make_unique<Texts>()), previous_(activeTexts) {
  if (previous_ == nullptr) activeTexts = texts_.get();
}

CertTextScope::~CertTextScope() {
  // Runs before texts_ is freed, so the pointer never outlives what it points to. A nested scope
  // must not clear it, or the outer scope would stop keeping texts.
  if (previous_ == nullptr) activeTexts = nullptr;
}

// ---- certificate fields ---------------------------------------------------------------------

bool CertStatus::cert2string(StatusPrinter& printer, const X509Certificate& cert, UniString& out) {
  TRACE_SCOPE("CertStatus::cert2string");
  // Cleared first, so a caller that reuses one string for several certificates does not keep the
  // previous text when the result is false.
  out = UniString();
  if (!cert.valid) return false;
  uint32_t modes = fieldModesOf(printer);
  ByteVec der;
  cert.certificateTree.node().getData(der);
  auto printNow = [&printer](const std::u16string& line, int32_t mode) { printer.print(UniString(line), mode); };
  // Traced, the fields are made in full, so the trace shows their values.
  if (activeTexts == nullptr || traceScope_.enabled()) {
    out = UniString(certFieldLines(printNow, modes, cert, der));
    return true;
  }
  // The key is the selection's bytes followed by the certificate's. The first part has a fixed
  // size, so two different pairs cannot give the same key. The printer is not part of it: another
  // printer with the same selection gets the same lines.
  std::string key(reinterpret_cast<const char*>(&modes), sizeof modes);
  key.append(reinterpret_cast<const char*>(der.data()), der.size());
  auto found = activeTexts->made.find(key);
  // The insert runs only if no recording exists. It succeeds on the first print and fails on the
  // second, which then falls through to recording.
  if (found == activeTexts->made.end() && activeTexts->printedOnce.insert(key).second) {
    out = UniString(certFieldLines(printNow, modes, cert, der));
    return true;
  }
  if (found == activeTexts->made.end()) {
    CertTextScope::Texts::Made made;
    // This sink only collects; the loop below does the printing, both for a new recording and for
    // one found.
    made.text = certFieldLines([&made](const std::u16string& line, int32_t mode) { made.lines.emplace_back(line, mode); },
                               modes, cert, der);
    found = activeTexts->made.emplace(std::move(key), std::move(made)).first;
  }
  for (const auto& [line, mode] : found->second.lines) printNow(line, mode);
  out = UniString(found->second.text);
  return true;
}

// Gives the label for a line's mode. The line's text matters only for extensions, where the title
// is part of the line; an unlisted mode gives its number, such as "CertStatus5" for 5.
UniString CertStatus::getLabel(int32_t mode, const UniString& lineText) {
  int32_t key = 0;
  switch (mode) {
    case 0x1: key = CE_IFC_SUBJECTNAME_INFO; break;
    case 0x2: key = CE_CERT_SERIAL_NUMBER; break;
    case 0x4: key = CE_CERT_SIGNATURE_ALGORITHM; break;
    case 0x8: key = CE_IFC_PUBKEY_MOD; break;
    case 0x10: key = CE_IFC_PUBKEY_EXP; break;
    case 0x20: key = CE_CERT_TBS_SIGNATURE; break;
    case 0x21:
    case 0x22: key = CE_CERT_VALIDITY_RESULT; break;
    case 0x40: key = CE_CERT_SIGNATURE; break;
    case 0x100: key = CE_IFC_ISSUERNAME_INFO; break;
    case 0x400: key = CE_IFC_FINGERPRINT; break;
    case 0x800: key = CE_IFC_VALIDITYMODE; break;
    case 0x1000: key = CE_IFC_PATHINFO; break;
    case 0x2000: key = CE_IFC_ISSUERNAME_INFO; break;
    case 0x4000: key = CE_IFC_SIGNINFO; break;
    case 0x8000: key = CE_IFC_QCINFO; break;
    case 0x10000: {
      const std::u16string& text = lineText.wstr();
      size_t p = text.find(u'*');
      // Takes the title in front of " * ". In "Key usage * \r\n..." the asterisk is at index 10,
      // so the first 9 characters are returned. With no asterisk, or one at index 0 or 1, there is
      // no title to cut out and the general label is used.
      if (p != std::u16string::npos && p > 1) return UniString(text.substr(0, p - 1));
      key = CE_CERT_EXTENSIONS;
      break;
    }
    case 0x20000: key = CE_CERT_VALIDITY_RESULT; break;
    case 0x40000: key = CE_CERT_VALIDITY_TIME; break;
    case 0x80000: key = CE_IFC_SIGNINFO; break;
    case 0x100000: key = CE_CERT_VALIDITY_NOT_AFTER; break;
    case 0x200000: key = CE_CERT_VALIDITY_NOT_BEFORE; break;
    case 0x400000: key = CE_VCERT_STATUSVALIDITYINFOFULL; break;
    case 0x800000: key = CE_IFC_CERTGRADE; break;
    default: return UniString("CertStatus" + std::to_string(mode));
  }
  return UniString(msg(key));
}

void CertStatus::getCurrentCertStatus(const X509Certificate& cert, CertVerifyStatus& status, CertEntryPath& path) {
  TRACE_SCOPE("CertStatus::getCurrentCertStatus");
  // Held until the results are copied out, so that no other thread using this lock can change the
  // entry between the proof and the reads.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, cert, true, true);
  CertStatusProof proof{TimeItem()};
  // Has to come before the reads below, which would otherwise not reflect this proof.
  proof.certStatusProof(entry);
  status = entry->getVerifyStatus();
  entry->getCertPath(path);
}

void CertStatus::getCurrentStatus(const X509Certificate& cert, CertVerifyStatus& status) {
  CertEntryPath path;
  getCurrentCertStatus(cert, status, path);
}

// ---- the printer ----------------------------------------------------------------------------

CertVerifyPrinter::CertVerifyPrinter(bool verifyValidity, bool verifyPath, const std::string& name)
    : TreePrinter(nullptr, StatusNodeName(name.c_str())), verifyValidity(verifyValidity), verifyPath(verifyPath) {}

void CertVerifyPrinter::printCertVerification(const X509Certificate& cert) {
  TRACE_SCOPE("CertVerifyPrinter::printCertVerification");
  // Leaves before the lock and the change of compare mode, so there is nothing to undo.
  if (!cert.valid) return;
  TRACE("OutputMode %d", getModeMask());
  X509Manager* store = X509Manager::getInstance();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // The mode belongs to the shared store and affects the lookup that follows. Each return from
  // here on has to set it back to bytes, or later lookups would compare in the wrong way.
  store->setCompareMode(cert.isTCCertificate() ? kCompareByValues : kCompareByBytes);
  RefPtr<CertEntry> entry;
  store->getOrCreateEntry(entry, cert, true, true);
  if (!entry) {
    store->setCompareMode(kCompareByBytes);
    return;
  }
  CertEntryPath path;
  entry->getCertPath(path);
  // A copy, so the whole block reports one consistent verdict. No proof is started here, unlike in
  // getCurrentCertStatus.
  const CertVerifyStatus status = entry->getVerifyStatus();
  TRACE("Using TimeToCheck %s %s", status.signTime ? "signTime" : "local",
        Time::asn1Time2guiTime(status.timeToCheckAgainst).c_str());
  TRACE("Verify mit Validity %s", verifyValidity ? "true" : "false");
  TRACE("Verify mit Path     %s", verifyPath ? "true" : "false");
  TRACE("Verify mit Mode     %d", getModeMask());
  print(UniString(msg(status.schale ? CE_VCERT_VALIDITY_SCHALE : CE_VCERT_VALIDITY_KETTE)), 0x800);
  TRACE("ValidityMode: %s", status.schale ? "SCHALE" : "KETTE");
  print(UniString(msg(CE_VCERT_CERT)), 0);
  UniString fields;
  CertStatus::cert2string(*this, cert, fields);
  print(UniString(fmt(CE_VCERT_VALIDITY_USEDTIME, usedTimeText(status.timeToCheckAgainst))), 0x40000);
  std::u16string timeWord = msg(status.signTime ? CE_LABEL_VAL_SIGNTIME : CE_LABEL_VAL_LOCALTIME);
  // 1 means not yet valid, 2 valid, 3 expired; other values print no line. The certificate's own
  // result is shown whatever verifyValidity says, since that flag only governs the path entries.
  switch (status.validityResult) {
    case 1:
      TRACE("cert' validity not started");
      appendText(UniString(msg(CE_LABEL_VAL_1)), 0x21);
      break;
    case 3:
      TRACE("cert' validity end reached");
      appendText(UniString(fmt(CE_LABEL_VAL_2, timeWord)), 0x22);
      break;
    case 2:
      TRACE("cert' validity ok %s", status.signTime ? "signTime" : "localTime");
      print(UniString(fmt(CE_LABEL_VAL_3, timeWord)), 0x20000);
      break;
    default: break;
  }
  if (!status.hasFullCertPath) {
    TRACE("NOT HASFULLCERTPATH");
    TRACE("Pfad nicht ganz bekannt (hasSignatureStatus invalid)!");
  }
  if (status.QCStatus) {
    print(UniString(msg(CE_QUALIFIED_HASQC)), 0x8000);
    print(UniString(msg(CE_QUALIFIED_GRADE_QC)), 0x800000);
  } else {
    print(UniString(msg(CE_QUALIFIED_GRADE_NOQC)), 0x800000);
  }
  std::u16string pathText;
  if (!status.signatureStatus) {
    // A failed signature check is called a failure only if the full path is known; otherwise the
    // incomplete path is given as the reason. Path entries are not listed in this branch, even
    // with verifyPath set.
    appendText(UniString(msg(status.hasFullCertPath ? CE_VCERT_CERT_FAILURE : CE_SIGNATURE_HASNOFULLPATH)), 0x4000);
    TRACE("Signatur falsch!");
  } else {
    print(UniString(msg(CE_VCERT_CERT_OK)), 0x4000);
    TRACE("Signatur des aktuellen Zertifikats ok!");
    TRACE("VERIFY PATH");
    if (verifyPath) {
      for (size_t i = 0; i < path.size(); ++i) {
        bool last = i + 1 == path.size();
        // Mode 100 marks the last entry of a complete path and 99 the others: three entries give
        // 99, 99, 100, or 99 three times if the path is incomplete.
        print(UniString(), status.hasFullCertPath && last ? 100 : 99);
        // Called for its printing; the text in fields is not used. Issuers shared by several
        // signers pass here repeatedly, which is where an active CertTextScope saves work.
        CertStatus::cert2string(*this, path[i]->cert(), fields);
        const CertVerifyStatus& p = path[i]->getVerifyStatus();
        if (verifyValidity) {
          print(UniString(fmt(CE_VCERT_VALIDITY_USEDTIME, usedTimeText(p.timeToCheckAgainst))), 0x40000);
          std::u16string word = msg(p.signTime ? CE_LABEL_VAL_SIGNTIME : CE_LABEL_VAL_LOCALTIME);
          if (p.validityResult == 1) {
            TRACE("validity from path[%i]=-1", static_cast<int>(i));
            appendText(UniString(msg(last ? CE_LABEL_VALIDITY_ROOT_1 : CE_LABEL_VALIDITY_ISSUER_1)), 0x21);
          } else if (p.validityResult == 3) {
            TRACE("validity from path[%i]=1", static_cast<int>(i));
            appendText(UniString(fmt(last ? CE_LABEL_VALIDITY_ROOT_2 : CE_LABEL_VALIDITY_ISSUER_2, word)), 0x22);
          } else if (p.validityResult == 2) {
            print(UniString(fmt(last ? CE_LABEL_VALIDITY_ROOT_3 : CE_LABEL_VALIDITY_ISSUER_3, word)), 0x20000);
          }
        }
        print(UniString(msg(p.signatureStatus ? CE_VCERT_CERT_OK : CE_VCERT_CERT_FAILURE)), 0x4000);
      }
      // Successful only for the path the store judges valid: signatures,
      // validity, a trusted root and no findings.
      bool pathOk = status.isPathValid();
      pathText = msg(pathOk ? CE_VCERT_PATH_OK : CE_VCERT_PATH_FAILURE);
      TRACE("Signatur aller Zertifikate (mit Pfad) %s!", pathOk ? "ok" : "failed");
    }
  }
  // Appended even if the path was not listed, so the line may consist of this sentence alone.
  if (status.hasFullCertPath) pathText += msg(CE_SIGNATURE_HASFULLPATH);
  if (!pathText.empty()) print(UniString(pathText), 0x80000);
  // The issuers' validity, unless the certificate's own validity fails.
  int32_t pathValidity = status.validityResultHD;
  // The certificate's own failure replaces only a good issuer result. Issuers 2 with own 3 gives
  // 3, while issuers 3 with own 1 stays 3 and issuers 0 stays 0.
  if (pathValidity == 2 && (status.validityResult == 1 || status.validityResult == 3)) pathValidity = status.validityResult;
  switch (pathValidity) {
    case 3: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_AFTER)), 0x400000); break;
    case 2: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_OK)), 0x400000); break;
    case 1: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_BEFORE)), 0x400000); break;
    case 0: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_FULL)), 0x400000); break;
    default: break;
  }
  // What the stored CRLs say about the certificate.
  if (status.revocation.state != RevocationState::kUnknown)
    print(UniString(revocationStatusReport(status.revocation)), 0x400000);
  // Findings beside the model's results: issuers, extensions, trust. They
  // name certificates: a name's control characters never make lines.
  for (const CertVerifyReason& reason : status.reasons)
    print(UniString(escapeControls(certVerifyReasonText(reason))), 0x400000);
  // Records the verdict in the store's entry, 0 for a valid path and 1 otherwise, by the same test
  // as the path line above but regardless of verifyPath.
  entry->certStatus = status.isPathValid() ? 0 : 1;
  TRACE("%s", "");
  TRACE("signatur %s", status.signatureStatus ? "OK" : "INVALID");
  TRACE("validity %s", status.validityStatus ? "OK" : "INVALID?");
  TRACE("validity HeritageDependent %s", status.validityStatusHD ? "OK" : "INVALID");
  TRACE("hasQCStatement=%s", status.QCStatus ? "OK" : "INVALID");
  TRACE("lines: %u", static_cast<unsigned>(lineCount()));
  store->setCompareMode(kCompareByBytes);
  // With no path entries the loop above printed no mode 100 line, so it is supplied here.
  if (path.empty()) print(UniString(), 100);
  printSeparator();
}
