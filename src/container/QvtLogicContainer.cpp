// The container and script inputs of the reader and the reader path's
// container opener.
#include <exception>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cms/RecipientEncryption.h"
#include "container/QvtLogic.h"
#include "container/QvtReadIO.h"
#include "container/QvtScriptOperators.h"
#include "container/VXB.h"
#include "core/FileIO.h"
#include "core/SecureString.h"
#include "core/Trace.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

// Read by openPS at each call, so setQvtScriptRunner affects the scripts opened after it. A null
// runner is allowed and makes openPS refuse every script.
QvtScriptRunnerFn gScriptRunner = runQvtScript;

std::string oidText(const ASN1Object& node) { return vxbOidText(node); }

// A SEQUENCE header followed by a short INTEGER.
bool looksLikeContainer(const ByteVec& bytes) {
  // Five bytes are the least that can hold both headers and a one-byte INTEGER.
  if (bytes.size() < 5 || bytes[0] != 0x30) return false;
  size_t p = 2;
  // In DER a length byte with the high bit set gives in its low seven bits how many length bytes
  // follow. For 30 82 01 0A 02 01 01, p becomes 2 + 2 = 4, where the INTEGER tag 02 stands with
  // its length 01 behind it. A large count can carry p past the end, so the bounds test below has
  // to come before the reads.
  if (bytes[1] & 0x80) p += bytes[1] & 0x7F;
  return p + 1 < bytes.size() && bytes[p] == 0x02 && bytes[p + 1] >= 1 && bytes[p + 1] <= 4;
}

}  // namespace

void setQvtScriptRunner(QvtScriptRunnerFn runner) { gScriptRunner = runner; }

int32_t QvtLogic::callAsymDecryption(QvtReadIOObserver* observer, const ASN1Object& wrapper, ASN1Object& out) {
  TRACE_SCOPE("callAsymDecryption");
  const ASN1Object& recipients = childOf(childOf(wrapper, 1), 0);
  std::vector<X509Certificate> certificates;
  std::vector<ByteVec> issuerAndSerials, encryptedKeys;
  // The three vectors run in parallel: index i means the same recipient in each. An entry whose
  // issuer and serial cannot be built is still pushed, as an empty value, to keep the indexes
  // aligned.
  for (int i = 0; i < childCount(recipients); ++i) {
    const ASN1Object& recipient = childOf(recipients, i);
    X509Certificate cert;
    // One recipient without a usable certificate ends the whole call, before the observer is asked
    // for a key.
    if (!cert.init(childOf(recipient, 0).content.toVector(), false) || !cert.valid) {
      TRACE("Recipient %i kein x509", i);
      return -1;
    }
    ASN1Object issuerAndSerial;
    ByteVec ias;
    if (cert.addIssuerAndSerialNumber(issuerAndSerial, false)) issuerAndSerial.getData(ias);
    certificates.push_back(cert);
    issuerAndSerials.push_back(ias);
    encryptedKeys.push_back(childOf(recipient, 2).content.toVector());
  }
  ByteVec sessionKey;
  // Having no observer counts the same as an observer that finds no key.
  if (observer == nullptr || !observer->decryptSessionKey(certificates, issuerAndSerials, encryptedKeys, sessionKey)) {
    TRACE("asym faild");
    return -3;
  }
  const ASN1Object& algorithm = childOf(childOf(childOf(childOf(wrapper, 1), 1), 0), 0);
  ByteVec iv = childOf(algorithm, 2).content.toVector();
  ByteVec plain;
  bool ok = symmetricDecrypt(oidText(childOf(algorithm, 0)), childOf(wrapper, 2).content.toVector(), plain,
                             sessionKey, iv);
  // The key is overwritten before ok is tested, so that success and failure both pass through this
  // line.
  std::fill(sessionKey.begin(), sessionKey.end(), 0);
  if (!ok) {
    TRACE("sym faild");
    return -5;
  }
  // The result is kept in a variable so that the plain bytes can be overwritten before either
  // return. The tree in out must therefore not depend on this buffer.
  bool parsed = out.parse(plain);
  std::fill(plain.begin(), plain.end(), 0);
  if (!parsed) {
    TRACE("sym asn1 err");
    return -5;
  }
  TRACE("ok");
  return 0;
}

// A true result alone does not mean opened: a password container that could not be decrypted
// returns true with needPassword still set and status kVxbNotOpened. Callers test the return value
// first, then needPassword.
bool QvtLogic::openVxb(QvtReadIOObserver* observer, ByteVec bytes, const SecureString& password,
                       bool& needPassword, int32_t& status, int32_t dataOffset, const std::string& exportPath,
                       bool decoderFlag, QvtDataList& items) {
  TRACE_SCOPE("QvtLogic::openVxb");
  TRACE("dataOffset=%i", dataOffset);
  needPassword = true;
  status = kVxbNotOpened;
  bool encrypted = false;
  try {
    ASN1Object root;
    // The tree keeps the long values inside the file's bytes.
    bool parsed = root.parse(std::move(bytes));
    // std::move only permits the parser to take the buffer; the swap with an empty temporary frees
    // whatever is still held here.
    ByteVec().swap(bytes);
    if (!parsed) {
      status = kVxbNotContainer;
      if (traceNoError()) TRACE_ERROR("Bad ASN1-object");
      return false;
    }
    TRACE("open ASN1Object OK");
    if (traceIsOn()) {
      std::ostringstream listing;
      root.printStructure(listing, {});
      TRACE("ASN1 Struktur von %s:%s", exportPath.c_str(), listing.str().c_str());
    }
    if (!VXB::checkVersionResult(VXB::checkVersion(root), status)) {
      needPassword = false;
      TRACE_ERROR("Wrong version");
      return false;
    }
    TRACE("version supported");
    ASN1Object& content = *root[1];
    encrypted = tagNumberOf(content) == 1;
    if (encrypted) {
      std::string form = oidText(childOf(content, 0));
      TRACE("Versch\xc3\xbcsselung=%s", form.c_str());
      // From here needPassword also selects the decryption: this one identifier means a password,
      // any other form goes to the recipients' keys.
      needPassword = form == "2 16 840 1 101 3 4 1";
      TRACE("Datei verschl\xc3\xbcsselt");
      ASN1Object plain;
      int32_t d = 0;
      if (needPassword) {
        TRACE("Entschl\xc3\xbcssel mit password...");
        d = decryptPasswordContent(content, plain, password);
      } else {
        d = callAsymDecryption(observer, content, plain);
      }
      TRACE("drc=%i", d);
      // For -3 and -5 needPassword is cleared, since asking for a password would not help.
      if (d == -3) {
        TRACE_ERROR("VXB_NOTFORYOURPFX");
        status = kVxbNotForYourPfx;
        needPassword = false;
        return false;
      }
      if (d == -5) {
        TRACE_ERROR("VXB_CARDENCRYPTIONFAILED");
        status = kVxbCardDecryptionFailed;
        needPassword = false;
        return false;
      }
      if (d != 0) {
        // A recipient entry without a certificate opens nothing either.
        if (d == -1 && !needPassword) {
          TRACE_ERROR("Recipient ohne Zertifikat");
          return false;
        }
        // Only the password form gets here, because callAsymDecryption returns nothing but 0, -1,
        // -3 and -5. needPassword is still true and tells the caller to ask.
        return true;
      }
      TRACE("QVTContent entschl\xc3\xbcsselt.");
      // Only result 2 stops here, to report an unsupported function under its own status; other
      // results are left to decodeVXB to accept or reject.
      int32_t check = VXB::checkQVTDataSyntax_V1(childOf(plain, 0));
      TRACE("cres=%d", check);
      if (check == 2) {
        TRACE_ERROR("VXB_UNSUPPORTED_FUNKTION");
        status = kVxbUnsupportedFunction;
        needPassword = false;
        return false;
      }
      if (!VXB::decodeVXB(plain, items, decoderFlag, dataOffset)) {
        TRACE_ERROR("Fehler beim decodieren des QVTContent");
        status = kVxbNotContainer;
        needPassword = false;
        return false;
      }
    } else {
      TRACE("Datei unverschl\xc3\xbcsselt");
      if (!VXB::decodeVXB(content, items, decoderFlag, dataOffset)) {
        if (traceNoError()) TRACE_ERROR("Fehler beim decodieren des QVTContent");
        status = kVxbNotContainer;
        needPassword = false;
        return false;
      }
    }
    TRACE("Decodieren vollstaendig");
    TRACE("open ready: dataCount=%i", items.count());
    for (int32_t i = 0; i < items.count(); ++i)
      if (QvtData* item = items.getData(i)) item->setExportDataFilePath(exportPath);
    status = kVxbOpened;
    needPassword = false;
    return true;
  } catch (const std::exception& e) {
    // The initial true must not survive a throw that comes before the form is known. If parsing
    // throws, encrypted is false and no password is asked for; a throw in the password form keeps
    // the request.
    needPassword = encrypted && needPassword;
    if (traceNoError()) TRACE_ERROR("Caught exception");
    status = kVxbNotOpened;
    return false;
  }
}

bool QvtLogic::openQvt(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openQvt");
  ByteVec bytes;
  // The container is the file's first element: a file of another kind is
  // judged without being read whole.
  if (!readLeadingElement(bytes, path)) return false;
  bool needPassword = false;
  int32_t status = kVxbNotOpened;
  // Serves as the offset for the new items and as the mark for the check below: with 3 items
  // before, a count still at 3 means that nothing was added.
  int32_t before = list.count();
  // A container (a SEQUENCE starting with its version) that does not open
  // is no plain file.
  if (looksLikeContainer(bytes)) reader.setSignedStructure();
  // The bytes are moved away here, so looksLikeContainer has to run before this call.
  bool ok = openVxb(reader.getObserver(), std::move(bytes), SecureString(), needPassword, status, before, path, false, list);
  if (!ok) {
    TRACE("%s", traceGetError());
    return false;
  }
  // No prompt here: a password container is not opened.
  if (needPassword) return false;
  // A container that yields no item opened nothing.
  if (list.count() <= before) return TRACE_ERROR("Container ohne Daten") == 0;
  // The count has just been found greater than before, so the list is not empty.
  QvtData* last = list.last();
  TRACE("Anzahl Bytes=%i", static_cast<int>(last->dataBytes.size()));
  TRACE("DataID=%i DataType=%i", last->index, last->dataType);
  return true;
}

bool QvtLogic::openPS(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openPS");
  // The item is made before the runner is checked, so the list receives it even when the script is
  // refused or fails.
  reader.makeNewDataItem(list, path, NOSPECIALIZED_DATA);
  if (gScriptRunner == nullptr) return TRACE_ERROR("Kein Skript-Interpreter vorhanden: %s", path.c_str()) == 0;
  // Only -1 counts as failure; any other result of the runner is taken as success.
  if (gScriptRunner(path) == -1) {
    tracePrintError();
    return false;
  }
  return true;
}
