/*
 * Reads a parsed PKCS#7 ContentInfo tree into a PK7DocumentItem: the document bytes, their name
 * and data type, and an entry for each SignerInfo read. The parse entry points lead to parseTree,
 * which resets the state, stores the item and the handlers and calls parseContentInfo; that
 * branches on the content type into signed, enveloped, signed-and-enveloped or plain data, and
 * decrypted content goes through the same branching again. Plain data end in finishQvtData, which
 * fetches detached content, unpacks a MIME wrapper and settles the data type. The steps hand
 * results on through members such as the recipient lists, the content encryption and the collected
 * certificates, so their order inside a structure matters. Failure is a false result, with the
 * first error kept in cause_ and the closing one in errorText_.
 */
#include "cms/PK7Parser.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1DEREncoder.h"
#include "cms/PK7Creator.h"
#include "cms/RecipientEncryption.h"
#include "cms/SecureBytes.h"
#include "cms/TSPParser.h"
#include "core/Base64.h"
#include "core/Exceptions.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/Pk72StrMap.h"
#include "messages/Vxb2StrMap.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"
#include "x509/X509AttributeCertificate.h"

// Sets the error and keeps the first one of a parse as its cause.
#define PK7_ERROR(...) (TRACE_ERROR(__VA_ARGS__), noteCause())

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }

// Content inside content (decrypted data holding a ContentInfo) is followed
// this deep at most.
constexpr int kMaxContentDepth = 8;

// Compared byte for byte, line break and tab included, so a header folded in another way counts as
// plain data. The text is 43 bytes long, which puts the first character of the boundary at offset
// 43.
const std::string kMimePrefix = "Content-Type: multipart/mixed;\r\n\tboundary=\"";
const std::string kFileNameMarker = "filename=\"";
// The marker must lie wholly within this many leading bytes. It has 10 characters, so the last
// start that is still found is offset 990.
constexpr size_t kFileNameWindow = 1000;
// A boundary parameter is never longer than this.
constexpr size_t kMaxBoundaryLength = 200;

const ASN1Object& at(const ASN1Object& node, int index) { return childOf(node, index); }

std::string oidText(const ASN1Object& node) {
  ObjectIdentifier oid;
  CertParser::parseObjectIdentifier(node, oid);
  return oid.getOidText();
}

// A recipient info set holding a password recipient ([3]).
bool hasPasswordRecipient(const ASN1Object& infos) {
  for (int i = 0; i < childCount(infos); ++i)
    if (firstOctet(at(infos, i)) == 0xA3) return true;
  return false;
}

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

// Changes ASCII letters only and so does not depend on the locale; the other bytes, such as those
// of UTF-8 sequences, stay as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Lower-cased and without the dot: "Scan.TIF" gives "tif", a name without a dot gives an empty
// string. The path is cut off first, so a dot in a directory name is not taken for an extension.
std::string extensionOf(const std::string& name) {
  std::string base = fileName(name);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : lower(base.substr(dot + 1));
}

// Drops the last extension only and keeps the path: "in/scan.tif.p7s" becomes "in/scan.tif". A dot
// before the last slash belongs to a directory, so "a.b/c" comes back whole.
std::string withoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// The position is checked before the subtraction, which would otherwise wrap round in size_t. With
// 10 bytes, position 8 and a text of 4, only 2 bytes are left and memcmp is not reached.
bool beginsWith(const ByteVec& data, size_t at, const std::string& text) {
  return at <= data.size() && data.size() - at >= text.size() &&
         std::memcmp(data.data() + at, text.data(), text.size()) == 0;
}

// Lets a plain function pointer serve as the handler interface, as do the two adapters below. The
// pointer is called unchecked; parse passes an adapter on only when its function is not null.
class AsymAdapter : public AsymDecryptionHdl {
 public:
  explicit AsymAdapter(AsymDecryptFn fn) : fn_(fn) {}
  bool decrypt(const std::vector<X509Certificate>& r, const std::vector<ByteVec>& ids, const std::vector<ByteVec>& keys,
               ByteVec& key, PK7ParserContext& context) override {
    return fn_(r, ids, keys, key, context);
  }

 private:
  AsymDecryptFn fn_;
};

class SrcAdapter : public SrcGetter {
 public:
  explicit SrcAdapter(SrcGetterFn fn) : fn_(fn) {}
  bool getContentSource(ByteVec& data, UniString& name) override { return fn_(data, name); }

 private:
  SrcGetterFn fn_;
};

class SymAdapter : public SymDecryptionHdl {
 public:
  explicit SymAdapter(SymDecryptFn fn) : fn_(fn) {}
  bool decrypt(const std::vector<PasswordRecipient>& r, const std::vector<ByteVec>& keys, ByteVec& key,
               PK7ParserContext& context) override {
    return fn_(r, keys, key, context);
  }

 private:
  SymDecryptFn fn_;
};

}  // namespace

// Modes without a text of their own get a label built from the number, so 64 gives "PK7Parser64".
UniString pk7ParserLabelText(int32_t mode) {
  switch (mode) {
    case 8: return UniString(getPk7MsgText(PK7_OK_READFILE_BYTES));
    case 1024: return UniString(getPk7MsgText(PK7_OK_READFILE_CERTS));
    case 2: case 4: case 16: case 32: return UniString(getPk7MsgText(PK7_ERR_READFILE));
    default: return UniString(("PK7Parser" + std::to_string(mode)).c_str());
  }
}

PK7Parser::PK7Parser() : TreePrinter(nullptr, StatusNodeName("PK7Parser")) {}

PK7Parser::~PK7Parser() { reset(); }

// Called by PK7_ERROR after each error. Outer methods add errors of their own while a failure
// travels up, so only the first, innermost text is kept; reset empties it for the next parse.
void PK7Parser::noteCause() {
  if (cause_.empty()) cause_ = traceGetError();
}

// Brings the parser back to the state before a parse. movable_ is left alone on purpose:
// parseByIfc sets it before parseTree gets here, and clearing it would turn the move of the
// content into a copy. A new member that carries results of a parse has to be cleared here too, or
// it leaks into the next document.
void PK7Parser::reset() {
  cause_.clear();
  signerCertificateMissing_ = false;
  noSignature_ = false;
  certificates_.clear();
  certificateIndex_.clear();
  item_ = nullptr;
  asym_ = nullptr;
  src_ = nullptr;
  sym_ = nullptr;
  errorText_.clear();
  dataName_.clear();
  dataType_ = kDataTypeOther;
  boundaryKind_ = 0;
  boundaryFill_ = false;
  externalData_ = false;
  depth_ = 0;
  recipientCerts_.clear();
  recipientIds_.clear();
  encryptedKeys_.clear();
  passwordRecipients_.clear();
  contentType_.clear();
  signedContentType_.clear();
  contentEncryption_.reset();
  structuralIv_.clear();
  signaturesEncrypted_ = false;
}

bool PK7Parser::parse(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name,
                      AsymDecryptFn asym, SrcGetterFn src, SymDecryptFn sym) {
  // The adapters live on the stack of this call, so the handler pointers that parseTree stores are
  // usable only while the parse runs. A null function becomes a null handler, which is how the
  // later steps see that it was not supplied.
  AsymAdapter a(asym);
  SrcAdapter s(src);
  SymAdapter y(sym);
  return parseByIfc(contentInfo, item, name, asym != nullptr ? &a : nullptr, src != nullptr ? &s : nullptr,
                    sym != nullptr ? &y : nullptr);
}

bool PK7Parser::parseByIfc(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name,
                           AsymDecryptionHdl* asym, SrcGetter* src, SymDecryptionHdl* sym) {
  // A const tree must keep its octets. With movable_ null, movableTree finds nothing and the
  // content is copied.
  movable_ = nullptr;
  return parseTree(contentInfo, item, name, asym, src, sym);
}

// Takes a tree the caller gives up. The content octets may be moved out of it instead of copied,
// which spares a second copy of a large document; the tree is not complete afterwards.
bool PK7Parser::parseByIfc(ASN1Object&& contentInfo, PK7DocumentItem* item, const std::string& name,
                           AsymDecryptionHdl* asym, SrcGetter* src, SymDecryptionHdl* sym) {
  movable_ = &contentInfo;
  // Holds a reference to the member, so movable_ is null again on every way out, even when an
  // exception passes through. The tree belongs to the caller and must not be reached through
  // movable_ later.
  struct Done {
    ASN1Object*& tree;
    ~Done() { tree = nullptr; }
  } done{movable_};
  return parseTree(&contentInfo, item, name, asym, src, sym);
}

// Answers whether a node hangs in the tree handed over for moving, by climbing the parent links.
// Nodes of a tree parsed on the way, such as decrypted content, end at another root and give null,
// so their octets are copied.
ASN1Object* PK7Parser::movableTree(const ASN1Object& node) const {
  for (const ASN1Object* p = &node; p != nullptr && movable_ != nullptr; p = p->parent)
    if (p == movable_) return movable_;
  return nullptr;
}

bool PK7Parser::parseTree(const ASN1Object* contentInfo, PK7DocumentItem* item, const std::string& name,
                          AsymDecryptionHdl* asym, SrcGetter* src, SymDecryptionHdl* sym) {
  TRACE_SCOPE("PK7Parser::parseByIfc");
  bool ok = false;
  // With a null tree or item nothing is reset: the result is false and the state and error text of
  // an earlier parse stay.
  if (contentInfo != nullptr && item != nullptr) {
    StatusPrinter::clear();
    // Must come before the assignments below, because it sets the item and the handlers to null.
    reset();
    item->resetForParse();
    dataName_ = name;
    item_ = item;
    asym_ = asym;
    src_ = src;
    sym_ = sym;
    traceClearError();
    try {
      TRACE("ContentInfo...");
      ok = parseContentInfo(*contentInfo);
      if (!ok) {
        PK7_ERROR("Die ContentInfo Struktur konnte nicht geparst werden.");
      } else {
        // The boundary is known only when the content has been finished. In signed-and-enveloped
        // data the signer entries exist before that, so the values are written to the entries
        // here, at the end.
        for (const RefPtr<PK7SignerEntry>& entry : item->certItemList()) {
          entry->BoundaryID = boundaryKind_;
          entry->fillBoundary = boundaryFill_;
        }
      }
      if (!ok) errorText_ = traceGetError();
    } catch (const std::exception& e) {
      // Exceptions raised while reading malformed ASN.1 stop here and become a false result. What
      // was already stored in the item stays there.
      TRACE("%s", e.what());
      PK7_ERROR("ASN1 Syntaxfehler");
      print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_ASN1)), kPk7ParserAsn1);
      errorText_ = traceGetError();
      ok = false;
    }
  }
  printSeparator();
  TRACE("Err: %s", errorText_.c_str());
  return ok;
}

bool PK7Parser::parseContentInfo(const ASN1Object& contentInfo) {
  TRACE_SCOPE("PK7Parser::parseContentInfo");
  // Each ContentInfo tree entered counts, the inner one of signed data too: signed data around
  // plain data uses two levels, and the ninth level is refused. An exception skips the decrement,
  // but reset sets the count to 0 before the next parse.
  if (++depth_ > kMaxContentDepth) {
    --depth_;
    PK7_ERROR("ContentInfo zu tief verschachtelt.");
    return false;
  }
  TRACE("contentType...");
  std::string type = oidText(at(contentInfo, 0));
  bool ok = false;
  if (type == OI_SIGNED_DATA) {
    TRACE("signed-data...");
    // The content sits in an explicit [0] wrapper: child 1 of the ContentInfo is the wrapper, its
    // child 0 the structure itself. The two enveloped forms are unpacked in the same way.
    ok = parseSignedData(at(at(contentInfo, 1), 0));
    if (!ok) PK7_ERROR("Die SignedData Struktur konnte nicht geparst werden.");
  } else if (type == OI_ENVELOPED_DATA) {
    TRACE("enveloped-data...");
    ok = parseEnvelopedData(at(at(contentInfo, 1), 0));
    if (!ok) PK7_ERROR("Die EnvelopedData Struktur konnte nicht geparst werden.");
  } else if (type == OI_SIGNED_AND_ENVELOPED_DATA) {
    TRACE("signedAndEveloped-data...");
    ok = parseSignedAndEnvelopedData(at(at(contentInfo, 1), 0));
    if (!ok) PK7_ERROR("Die SignedAndEnvelopedData Struktur konnte nicht geparst werden.");
  } else if (type == OI_DATA) {
    TRACE("data...");
    ok = parseDataContentInfo(contentInfo);
    if (!ok) PK7_ERROR("Die data Struktur konnte nicht geparst werden.");
  } else {
    TRACE("unknown %s", type.c_str());
    PK7_ERROR("ContentType %s kann nicht bearbeitet werden.", type.c_str());
  }
  TRACE("return %s", tf(ok));
  --depth_;
  return ok;
}

bool PK7Parser::parseDataContentInfo(const ASN1Object& contentInfo) {
  TRACE_SCOPE("PK7Parser::parseDataContentInfo");
  if (item_ == nullptr) return false;
  // [0] content absent: the data are external (detached). Present but empty
  // is content of its own, signed as it stands.
  bool present = childCount(contentInfo) >= 2;
  if (present) {
    TRACE("intern Data...");
    const ASN1Object& wrapper = at(contentInfo, 1);
    // Collects the nodes whose octets make up the content, so that moving and copying below work
    // on the same list. Two segments "AB" and "CD" become the content "ABCD".
    std::vector<const ASN1Object*> parts;
    for (int i = 0; i < childCount(wrapper); ++i) {
      const ASN1Object& child = at(wrapper, i);
      if (child.isConstructed()) {
        // A constructed OCTET STRING: its segments joined.
        const ASN1Object& first = at(wrapper, 0);
        for (int k = 0; k < childCount(first); ++k) parts.push_back(&at(first, k));
        break;
      }
      parts.push_back(&child);
    }
    if (ASN1Object* tree = movableTree(contentInfo)) {
      // The nodes belong to the tree handed over to this parse.
      std::vector<ASN1Object*> owned;
      // Dropping const is allowed here because the parts descend from the tree that was passed in
      // as a non-const rvalue.
      for (const ASN1Object* part : parts) owned.push_back(const_cast<ASN1Object*>(part));
      tree->takeContents(owned, item_->dataBytes);
    } else {
      // Appends to what the item already holds, so dataBytes must be empty when this is reached,
      // or old bytes would stand before the content.
      for (const ASN1Object* part : parts)
        item_->dataBytes.insert(item_->dataBytes.end(), part->content.begin(), part->content.end());
    }
  }
  TRACE("finish Data...");
  // Absent content makes finishQvtData fetch the data through the source handler; content that is
  // present, even empty, is used as it is.
  if (!finishQvtData(!present)) {
    PK7_ERROR("Abschliessende Informationen sind fehlgeschlagen.");
    return false;
  }
  return true;
}

// Entry for content that exists as bytes after decryption. Plain data go straight into the item;
// the other known types are parsed into a tree of their own and handed to the overload for trees,
// which does the depth count.
bool PK7Parser::parseContentInfo(const std::string& contentType, const ByteVec& contentBytes) {
  TRACE_SCOPE("PK7Parser::parseContentInfo");
  if (contentType == OI_DATA) {
    TRACE("data...");
    if (item_ == nullptr) {
      TRACE("no dgsdata");
      return false;
    }
    // The caller may pass the item's own buffer, in which case there is nothing to copy.
    if (&item_->dataBytes != &contentBytes) item_->dataBytes = contentBytes;
    if (!finishQvtData(false)) {
      PK7_ERROR("Abschliessende Informationen sind fehlgeschlagen.");
      PK7_ERROR("Die data Struktur konnte nicht geparst werden.");
      return false;
    }
    return true;
  }
  if (contentType == OI_SIGNED_DATA || contentType == OI_ENVELOPED_DATA ||
      contentType == OI_SIGNED_AND_ENVELOPED_DATA) {
    ASN1Object o;
    // Decrypted content is secret: a failed parse names its size only.
    ASN1Object::Input input =
        item_ != nullptr && item_->wasEncrypted ? ASN1Object::Input::Secret : ASN1Object::Input::Plain;
    if (!o.parse(contentBytes, input)) {
      TRACE("!o.parse(contentBytes)");
      return false;
    }
    // A type and a filled [0] wrapper are needed, since the branching reads child 0 of child 1.
    // Anything shorter is refused here with an error of its own.
    if (childCount(o) < 2 || childCount(at(o, 1)) < 1) {
      PK7_ERROR("ContentInfo unvollst\xc3\xa4ndig.");
      return false;
    }
    if (contentType == OI_SIGNED_DATA && item_ != nullptr) item_->dataBytes.clear();
    // contentType can be a reference to contentType_, which a nested envelope overwrites during
    // this call, so it must not be read after it.
    return parseContentInfo(o);
  }
  TRACE("unknown %s", contentType.c_str());
  PK7_ERROR("ContentType %s kann nicht bearbeitet werden.", contentType.c_str());
  return false;
}

// ---- signed data -------------------------------------------------------------

bool PK7Parser::parseSignedData(const ASN1Object& signedData) {
  TRACE_SCOPE("PK7Parser::parseSignedData");
  TRACE("Version...");
  std::string version = decodedText(at(signedData, 0));
  TRACE("Version: %s", version.c_str());
  if (version != "1" && version != "3") {
    PK7_ERROR("Version %s wird nicht unterst\xc3\xbctzt.", version.c_str());
    return false;
  }
  // No SignerInfo and no content: certificates (and CRLs) only; there is no
  // signature whose data a failed look-up could be missing.
  const int parts = childCount(signedData);
  // A file of certificates only has, for example, five parts: version, digest algorithms, a
  // ContentInfo with nothing but its type, the [0] certificates and an empty SignerInfos. The last
  // part has no children and part 2 fewer than two, so the flag is set. It is set before the
  // content is parsed, because that step may already fail for want of detached data.
  noSignature_ = parts >= 4 && childCount(at(signedData, parts - 1)) == 0 && childCount(at(signedData, 2)) < 2;
  if (noSignature_) TRACE("SignedData ohne SignerInfo und ohne Inhalt");
  TRACE("ContentInfo...");
  // Kept for the signed attributes: parseAuthenticatedAttributes compares their contentType with
  // it, so it has to be set before the SignerInfos are read.
  signedContentType_ = oidText(at(at(signedData, 2), 0));
  if (!parseContentInfo(at(signedData, 2))) {
    PK7_ERROR("ContentInfo im signedData konnte nicht geparst werden.");
    return false;
  }
  // Counts the optional parts found, to locate what follows. With neither certificates nor CRLs
  // the SignerInfos are part 3, with one of them part 4, with both part 5. The certificates must
  // be read before the SignerInfos, which look their signers up among them.
  int k = 0;
  if (firstOctet(at(signedData, 3)) == 0xA0) {
    TRACE("optional Certificates...");
    if (!parseCertificates(at(signedData, 3))) {
      PK7_ERROR("Certificates konnte nicht geparst werden.");
      return false;
    }
    k = 1;
  }
  if (firstOctet(at(signedData, 3 + k)) == 0xA1) {
    TRACE("optional CRLs...");
    if (!parseCrls(at(signedData, 3 + k))) {
      PK7_ERROR("CRls konnte nicht geparst werden.");
      return false;
    }
    ++k;
  }
  TRACE("SignerInfos...");
  if (!parseSignerInfos(at(signedData, 3 + k))) {
    PK7_ERROR("SignerInfos konnten nicht geparst werden.");
    return false;
  }
  return true;
}

bool PK7Parser::parseCertificates(const ASN1Object& certificates) {
  TRACE_SCOPE("PK7Parser::parseCertificates");
  int n = childCount(certificates);
  printText(UniString(getPk7MsgText(PK7_OK_READFILE_CERTS)), UniString(std::to_string(n).c_str()),
            kPk7ParserCertCount);
  PK7CertStoreIfc* store = pk7CertStore();
  // Elements that do not read as X.509 certificates are noted and tried as attribute certificates
  // in a second pass. One that fits neither form is passed over, so a foreign entry does not fail
  // the document.
  std::vector<int> others;
  for (int i = 0; i < n; ++i) {
    TRACE("Certficate %i von %i...", i + 1, n);
    X509Certificate cert;
    bool ok = false;
    try {
      // An exception means the same as a false result here: this element is no X.509 certificate.
      ok = cert.init(at(certificates, i), false);
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) {
      // The same object is shared by the store, when there is one, and certificates_; no second
      // copy is made.
      SharedCertificate shared = std::make_shared<X509Certificate>(std::move(cert));
      if (store != nullptr) store->addFileCertificate(shared);
      TRACE("Add Cert %s to Manager", shared->getSubjectLabel("2 5 4 3").c_str());
      certificates_.push_back(std::move(shared));
    } else {
      TRACE("Zertfikat %i von %i konnte nicht geparst werden.", i + 1, n);
      others.push_back(i);
    }
  }
  for (int i : others) {
    TRACE("AttrCertficate %i von %i...", i + 1, n);
    const ASN1Object& element = at(certificates, i);
    X509AttributeCertificate attr;
    // [1] or [2] IMPLICIT AttributeCertificate: read as the SEQUENCE it is.
    ASN1Object retagged(element);
    const uchar sequence = 0x30;
    retagged.identifier.assign(&sequence, &sequence + 1);
    bool ok = false;
    try {
      // Tried first as the implicitly tagged form, then as an explicit wrapper whose first child
      // is the attribute certificate.
      ok = attr.parse(retagged) || (childCount(element) > 0 && attr.parse(at(element, 0)));
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) {
      TRACE("AttributZertfikat %i konnte geparst werden.", i + 1);
      if (store != nullptr) store->addAttributeCertificate(attr);
      TRACE("Add AttrCert to Manager");
    }
  }
  return true;
}

bool PK7Parser::parseCrls(const ASN1Object& crls) {
  TRACE_SCOPE("PK7Parser::parseCrls");
  int n = childCount(crls);
  PK7CertStoreIfc* store = pk7CertStore();
  for (int i = 0; i < n; ++i) {
    TRACE("CRL %i von %i...", i + 1, n);
    // Without a store the CRLs are passed over and the result is still true. With one, the first
    // CRL it refuses ends the parse, unlike an unreadable certificate.
    if (store != nullptr && !store->addCrl(at(crls, i))) {
      PK7_ERROR("CRL %i von %i konnte nicht geparst werden.", i + 1, n);
      return false;
    }
  }
  return true;
}

bool PK7Parser::parseSignerInfos(const ASN1Object& signerInfos) {
  TRACE_SCOPE("PK7Parser::parseSignerInfos");
  int n = childCount(signerInfos);
  TRACE("SignerInfos (Data:%lx)...", reinterpret_cast<unsigned long>(item_));
  for (int i = 0; i < n; ++i) {
    TRACE("SignerInfo %i von %i...", i + 1, n);
    // The entry is appended first and then filled in place, so the signer just made is the last
    // one. If its SignerInfo fails, the partly filled entry stays in the item and the loop ends.
    item_->makeCertItem();
    PK7SignerEntry& entry = *item_->getCertItem(item_->getCertItemCount() - 1);
    if (!parseSignerInfo(at(signerInfos, i), entry)) {
      PK7_ERROR("SignerInfo %i von %i konnte nicht geparst werden.", i + 1, n);
      return false;
    }
    TRACE("CertItems %i...", item_->getCertItemCount());
    TRACE_HEX(entry.signature.data(), static_cast<int>(entry.signature.size()));
  }
  return true;
}

bool PK7Parser::parseSignerInfo(const ASN1Object& signerInfo, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::parseSignerInfo");
  if (!hasIdentifier(signerInfo, 0x30)) {
    PK7_ERROR("SignerInfo ist keine SEQUENCE.");
    return false;
  }
  TRACE("Version...");
  std::string version = decodedText(at(signerInfo, 0));
  // Version 3 names the signer by its subjectKeyIdentifier ([0]).
  if (version != "1" && version != "3") {
    PK7_ERROR("Version %s wird f\xc3\xbcr SignerInfo nicht unterst\xc3\xbctzt.", version.c_str());
    return false;
  }
  TRACE("IssuerAndSerial...");
  if (!getSignerCertificate(at(signerInfo, 1), entry)) {
    PK7_ERROR("IssuerAndSerialnumber konnten nicht geparst werden.");
    return false;
  }
  TRACE("DigestAlgorithm...");
  CertParser::parseAlgorithmIdentifier(at(signerInfo, 2), entry.digestAlgorithm);
  // Shifts the positions behind the optional signed attributes: without them the signature
  // algorithm is part 3 and the signature part 4, with them parts 4 and 5.
  int k = 0;
  if (firstOctet(at(signerInfo, 3)) == 0xA0) {
    TRACE("optional AuththenticatedAttributes...");
    if (!parseAuthenticatedAttributes(at(signerInfo, 3), entry)) {
      PK7_ERROR("AuththenticatedAttributes konnten nicht geparst werden.");
      return false;
    }
    k = 1;
  }
  TRACE("EncAlgorithm...");
  if (childCount(signerInfo) > 3 + k) {
    // An unreadable signature algorithm does not fail the signer; the field is emptied and reading
    // goes on with the signature.
    try {
      CertParser::parseAlgorithmIdentifier(at(signerInfo, 3 + k), entry.digestEncryptionAlgorithm);
    } catch (const std::exception&) {
      entry.digestEncryptionAlgorithm.reset();
    }
  }
  TRACE("Signature...");
  // A signature must exist at position 4 + k, so five parts are the least without signed
  // attributes and six with them.
  if (childCount(signerInfo) < 5 + k) {
    print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_FOUNDSIGN)), kPk7ParserSignNotFound);
    TRACE("Keine Signatur gefunden");
    return false;
  }
  if (!hasIdentifier(at(signerInfo, 4 + k), 0x04)) {
    PK7_ERROR("Die Signatur ist kein OCTET STRING.");
    return false;
  }
  entry.signature = at(signerInfo, 4 + k).content.toVector();
  // The signer is the candidate whose key opens the signature, never one
  // that only shares its issuer and serial.
  if (!signaturesEncrypted_) chooseSignerByKey(entry);
  if (childCount(signerInfo) > 5 + k) {
    TRACE("optional UnAuththenticatedAttributes...");
    if (!parseUnauthenticatedAttributes(at(signerInfo, 5 + k), entry)) {
      PK7_ERROR("UnauththenticatedAttributes konnten nicht geparst werden.");
      return false;
    }
  }
  return true;
}

// putKeyHolderFirst moves the candidate whose key fits the signature to the front and tells
// whether there is one. If none fits, keyFit is 0 and the certificate set by getSignerCertificate
// stays, so keyFit has to be read along with the certificate. The signature must be in plain form
// by now, which is why signed-and-enveloped data call this from decrypt.
void PK7Parser::chooseSignerByKey(PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::chooseSignerByKey");
  entry.keyFit = putKeyHolderFirst(entry.certificateCandidates, entry.signature) ? 1 : 0;
  if (entry.keyFit == 1) entry.certificate = *entry.certificateCandidates.front();
  TRACE("Signer by key: %s", entry.keyFit == 1 ? entry.certificate.getSubjectLabel("2 5 4 3").c_str() : "none");
}

// Finds the certificates that may belong to the signer, by key identifier or by issuer and serial
// number. The list can hold several; the choice among them follows once the signature has been
// read.
bool PK7Parser::getSignerCertificate(const ASN1Object& issuerAndSerial, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::getSignerCertificate");
  TRACE("Get Certificate...");
  if (firstOctet(issuerAndSerial) == 0x80) {
    // subjectKeyIdentifier [0] IMPLICIT OCTET STRING
    ByteVec keyIdentifier = issuerAndSerial.content.toVector();
    std::vector<size_t> positions;
    fileCertificateIndex().byKeyIdentifier(keyIdentifier, positions);
    std::vector<SharedCertificate> own = fileCertificates(positions);
    PK7CertStoreIfc* store = pk7CertStore();
    // The matches from the file go to the store along with the request; without a store they are
    // the only source.
    if (store != nullptr) store->getCertsForKeyIdentifier(keyIdentifier, own, entry.certificateCandidates);
    else entry.certificateCandidates = allByKeyIdentifier(own, keyIdentifier);
  } else {
    entry.certificateCandidates = certificatesFor(issuerAndSerial);
  }
  bool found = !entry.certificateCandidates.empty();
  if (found) {
    // Provisional: the first candidate stands until chooseSignerByKey finds one whose key fits.
    entry.certificate = *entry.certificateCandidates.front();
    TRACE("Get Certificate... %s", entry.certificate.getSubjectLabel("2 5 4 3").c_str());
    return true;
  }
  // Tells a signer without a certificate apart from a malformed structure. Either way the
  // SignerInfo fails, and the whole parse with it.
  signerCertificateMissing_ = true;
  print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_FOUNDCERT)), kPk7ParserCertNotFound);
  PK7_ERROR("Kein Zertifikat f\xc3\xbcr Signierer vorhanden.");
  return false;
}

// Reads the attributes that matter and checks their rules. A broken rule is not a parse error: it
// is written to the entry as a text number, an attribute name and an English phrase, and the
// result stays true, so callers have to look at the fault fields.
bool PK7Parser::parseAuthenticatedAttributes(const ASN1Object& attributes, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::parseAuthenticatedAttributes");
  int n = childCount(attributes);
  int digests = 0, contentTypes = 0, signingTimes = 0;
  int32_t faultText = 0;
  const char* faulty = nullptr;
  // Keeps only the latest fault. The checks after the loop run last, so a missing or repeated
  // attribute replaces a malformed one: two messageDigest attributes, one of them malformed, are
  // reported as repeated.
  auto fault = [&](int32_t text, const char* attribute) {
    faultText = text;
    faulty = attribute;
  };
  for (int i = 0; i < n; ++i) {
    TRACE("AuththenticatedAttribute %i von %i...", i, n);
    const ASN1Object& attribute = at(attributes, i);
    std::string oid = oidText(at(attribute, 0));
    TRACE("AuththenticatedAttribute %s...", oid.c_str());
    // Well formed means a type and a set with exactly one value. The cases below test this before
    // they reach for the value.
    bool single = childCount(attribute) == 2 && childCount(at(attribute, 1)) == 1;
    if (oid == OI_MESSAGE_DIGEST) {
      TRACE("OI_MESSAGEDIGEST");
      ++digests;
      if (!single || !at(at(attribute, 1), 0).isOctetString()) fault(VXB_ATTRIBUTE_MALFORMED, "messageDigest");
      else parseMessageDigest(attribute, entry);
    } else if (oid == OI_SIGNING_TIME) {
      TRACE("OI_SIGNINGTIME");
      ++signingTimes;
      if (!single) fault(VXB_ATTRIBUTE_MALFORMED, "signingTime");
      else parseSigningTime(attribute, entry);
    } else if (oid == OI_CONTENT_TYPE) {
      ++contentTypes;
      if (!single) fault(VXB_ATTRIBUTE_MALFORMED, "contentType");
      else if (oidText(at(at(attribute, 1), 0)) != signedContentType_) fault(VXB_CONTENT_TYPE_DIFFERS, "contentType");
    }
  }
  // RFC 5652 5.3: messageDigest and contentType once; signingTime at most once.
  if (digests != 1) fault(digests == 0 ? VXB_ATTRIBUTE_MISSING : VXB_ATTRIBUTE_REPEATED, "messageDigest");
  else if (contentTypes != 1) fault(contentTypes == 0 ? VXB_ATTRIBUTE_MISSING : VXB_ATTRIBUTE_REPEATED, "contentType");
  else if (signingTimes > 1) fault(VXB_ATTRIBUTE_REPEATED, "signingTime");
  entry.signedAttributesFaultText = faultText;
  entry.signedAttributesFaultAttribute = faulty != nullptr ? faulty : "";
  // Cleared before the test, so an empty text stands for attributes without a fault.
  entry.signedAttributesFault.clear();
  if (faulty != nullptr) {
    const char* english = faultText == VXB_ATTRIBUTE_MISSING    ? " missing"
                          : faultText == VXB_ATTRIBUTE_REPEATED ? " repeated"
                          : faultText == VXB_ATTRIBUTE_MALFORMED ? " malformed"
                                                                 : " differs from the content";
    entry.signedAttributesFault = std::string(faulty) + english;
    TRACE("signed attributes: %s", entry.signedAttributesFault.c_str());
  }
  // Keeps the encoding of the whole attribute element next to the values read from it.
  entry.parsedAuthAttr = derOf(attributes);
  entry.mustClearAA = entry.parsedAuthAttr.empty();
  return true;
}

void PK7Parser::parseMessageDigest(const ASN1Object& attribute, PK7SignerEntry& entry) {
  entry.aaMessageDigest = at(at(attribute, 1), 0).content.toVector();
}

void PK7Parser::parseSigningTime(const ASN1Object& attribute, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::parseSigningTime");
  TRACE("SignTime...");
  // The first value of the attribute's set; the caller has checked that there is exactly one.
  const ASN1Object& value = at(at(attribute, 1), 0);
  entry.signTime.assign(value.content.begin(), value.content.end());
  // A GeneralizedTime is read as one (10 or 12 digits get their minutes
  // and seconds), never as a UTCTime of as many digits.
  if (hasIdentifier(value, 0x18)) entry.signTime = decodedText(value);
  entry.timeKind = 1;
  entry.parsedCertTime = entry.signTime;
  entry.signTimeAttribute = derOf(value);
  TRACE("SignTime %s", entry.signTime.c_str());
}

bool PK7Parser::parseUnauthenticatedAttributes(const ASN1Object& attributes, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::parseUnauthenticatedAttributes");
  int n = childCount(attributes);
  for (int i = 0; i < n; ++i) {
    TRACE("UnauththenticatedAttribute %i von %i...", i, n);
    const ASN1Object& attribute = at(attributes, i);
    std::string oid = oidText(at(attribute, 0));
    TRACE("UnauththenticatedAttribute %s...", oid.c_str());
    // Of these attributes only the timestamp token is evaluated; the others are kept just as part
    // of the encoding stored below.
    if (oid == OI_TIMESTAMP_TOKEN && !parseTimestamp(attribute, entry)) {
      PK7_ERROR("Timestamp aus den Authenticated Attributes konnten nicht geparst werden.");
      return false;
    }
  }
  entry.unauthAttributes = derOf(attributes);
  return true;
}

bool PK7Parser::parseTimestamp(const ASN1Object& attribute, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Parser::parseTimestamp");
  TRACE("Timestamp...");
  const ASN1Object& value = at(at(attribute, 1), 0);
  // The own writer wraps the token in an OCTET STRING; a token stored as
  // its own element (RFC 3161 form) is taken whole.
  entry.timestampToken = value.isConstructed() ? derOf(value) : value.content.toVector();
  entry.timeKind = 1;
  TRACE("Timestamp finish");
  TSPParser tsp;
  tsp.parse(entry.timestampToken);
  TRACE("ZeitstempelZeit=%s", entry.signTime.c_str());
  return true;
}

// ---- enveloped data ------------------------------------------------------------

bool PK7Parser::parseEnvelopedData(const ASN1Object& envelopedData) {
  // Works strictly in sequence: the recipients give decrypt the encrypted keys, the content info
  // gives it the algorithm, the IV and the encrypted bytes, and only then can the inner content be
  // parsed.
  TRACE_SCOPE("PK7Parser::parseEnvelopedData");
  TRACE("EnvelopedData Version...");
  std::string version = decodedText(at(envelopedData, 0));
  // Writers of CMS give version 3 to enveloped data with a password
  // recipient; its layout is the same.
  if (version != "0" && !(version == "3" && hasPasswordRecipient(at(envelopedData, 1)))) {
    PK7_ERROR("Version %s wird f\xc3\xbcr EnvelopedData nicht unterst\xc3\xbctzt.", version.c_str());
    return false;
  }
  TRACE("RecipientInfos...");
  if (!parseRecipientInfos(at(envelopedData, 1))) {
    PK7_ERROR("RecipientsInfos im EnvelopedData konnte nicht geparst werden.");
    return false;
  }
  TRACE("EncryptedContentInfo...");
  if (!parseEncryptedContentInfo(at(envelopedData, 2))) {
    PK7_ERROR("EncryptedContentInfo im EnvelopedData konnte nicht geparst werden.");
    return false;
  }
  TRACE("Decrypt...");
  if (!decrypt(false)) {
    PK7_ERROR("Encryption failed.");
    return false;
  }
  TRACE("ContentInfo: %s", contentType_.c_str());
  if (!parseDecryptedContent()) {
    PK7_ERROR("Entschl\xc3\xbcsselte Daten fehlerhaft.");
    return false;
  }
  return true;
}

// Takes the plain bytes out of the item before parsing them, because the inner parse writes its
// own result to dataBytes while it still reads this input. The local buffer holds decrypted data
// and is wiped after success and failure alike, though not if an exception leaves the parse.
bool PK7Parser::parseDecryptedContent() {
  ByteVec plain;
  plain.swap(item_->dataBytes);
  bool ok = parseContentInfo(contentType_, plain);
  wipeBytes(plain);
  return ok;
}

bool PK7Parser::parseSignedAndEnvelopedData(const ASN1Object& data) {
  TRACE_SCOPE("PK7Parser::parseSignedAndEnvelopedData");
  TRACE("SignedAndEnvelopedData Version...");
  std::string version = decodedText(at(data, 0));
  if (version != "1") {
    PK7_ERROR("Version %s wird f\xc3\xbcr SignedAndEnvelopedData nicht unterst\xc3\xbctzt.", version.c_str());
    return false;
  }
  TRACE("RecipientInfos...");
  if (!parseRecipientInfos(at(data, 1))) {
    PK7_ERROR("RecipientsInfos im SignedAndEnvelopedData konnte nicht geparst werden.");
    return false;
  }
  TRACE("EncryptedContentInfo...");
  if (!parseEncryptedContentInfo(at(data, 3))) {
    PK7_ERROR("EncryptedContentInfo im SignedAndEnvelopedData konnte nicht geparst werden.");
    return false;
  }
  // Here the signed content is the encrypted one, so its type is what the signers' contentType
  // attribute has to name. parseEncryptedContentInfo must have run before.
  signedContentType_ = contentType_;
  // The signatures are decrypted with the content.
  signaturesEncrypted_ = true;
  // The same shift for optional parts as in signed data, one position later: the SignerInfos are
  // part 4, 5 or 6.
  int k = 0;
  if (firstOctet(at(data, 4)) == 0xA0) {
    TRACE("optional Certificates...");
    if (!parseCertificates(at(data, 4))) {
      PK7_ERROR("Certificates konnten nicht geparst werden.");
      return false;
    }
    k = 1;
  }
  if (firstOctet(at(data, 4 + k)) == 0xA1) {
    TRACE("optional CRL...");
    if (!parseCrls(at(data, 4 + k))) {
      PK7_ERROR("CRLs konnten nicht geparst werden.");
      return false;
    }
    ++k;
  }
  TRACE("SignerInfos (%i)...", item_->getCertItemCount());
  // Must come before decrypt(true), which goes through the signer entries and decrypts their
  // signatures with the content key. That key is wiped when decrypt returns, so signers read later
  // could not be served.
  if (!parseSignerInfos(at(data, 4 + k))) {
    PK7_ERROR("SignerInfos konnten nicht geparst werden.");
    return false;
  }
  TRACE("Encrypt (%i)...", item_->getCertItemCount());
  if (!decrypt(true)) {
    PK7_ERROR("Encryption failed.");
    return false;
  }
  TRACE("Content (%i)...", item_->getCertItemCount());
  if (!parseDecryptedContent()) {
    PK7_ERROR("Entschl\xc3\xbcsselte Daten fehlerhaft.");
    return false;
  }
  return true;
}

bool PK7Parser::parseRecipientInfos(const ASN1Object& infos) {
  TRACE_SCOPE("PK7Parser::parseRecipientInfos");
  // An envelope inside an envelope comes through here again; without clearing, its recipients
  // would be added to those of the outer one.
  recipientCerts_.clear();
  recipientIds_.clear();
  encryptedKeys_.clear();
  passwordRecipients_.clear();
  int n = childCount(infos);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& info = at(infos, i);
    if (info.isSequence()) {
      TRACE("RecipientInfo (Asym) Version...");
      std::string version = decodedText(at(info, 0));
      if (version != "0") {
        PK7_ERROR("Version %s wird f\xc3\xbcr RecipientInfo nicht unterst\xc3\xbctzt.", version.c_str());
        return false;
      }
      TRACE("IssuerAndSerial...");
      const ASN1Object& ias = at(info, 1);
      std::vector<SharedCertificate> candidates = certificatesFor(ias);
      bool found = !candidates.empty();
      X509Certificate cert = found ? *candidates.front() : X509Certificate();
      if (found)
        TRACE("Inhaber: %s", cert.getSubjectLabel("2 5 4 3").c_str());
      else
        TRACE("Es ist kein Zertifikat f\xc3\xbcr Empf\xc3\xa4nger %i begannt.", i + 1);
      TRACE("EncryptedKey...");
      ByteVec key = at(info, 3).content.toVector();
      // An unknown recipient gets an empty certificate instead of being left out. Among recipients
      // of this kind, index i then names the same recipient in the certificates, the identifiers
      // and the encrypted keys.
      recipientCerts_.push_back(found ? cert : X509Certificate());
      recipientIds_.push_back(derOf(ias));
      encryptedKeys_.push_back(key);
    } else if (firstOctet(info) == 0xA3) {
      TRACE("RecipientInfo (Password)...");
      PasswordRecipient r;
      std::string version = decodedText(at(info, 0));
      if (version != "0") {
        TRACE("Version %s wird f\xc3\xbcr PasswordRecipientInfo nicht unterst\xc3\xbctzt.", version.c_str());
        return false;
      }
      const ASN1Object& kda = at(info, 1);
      // The key derivation part is demanded here; without it there is nothing from which to read
      // the salt and the iteration count for the password handler.
      if (firstOctet(kda) != 0xA0) {
        TRACE("No KeyDerivationAlgorithm found in PasswordRecipientInfo.");
        return false;
      }
      r.keyDerivationAlgorithm = decodedText(at(kda, 0));
      // The expected algorithm is PBKDF2. Another one is only traced: the recipient is still
      // added, with salt and iteration count not filled in, and its algorithm name is passed on to
      // the handler. The wrap and encryption algorithms below are treated likewise.
      if (r.keyDerivationAlgorithm != "1 2 840 113549 1 5 12") {
        TRACE("KeyDerivationAlgorithm != 1 2 840 113549 1 5 12.");
      } else {
        r.salt = at(at(kda, 1), 0).content.toVector();
        r.iterationCount = std::atoi(decodedText(at(at(kda, 1), 1)).c_str());
      }
      const ASN1Object& wrap = at(info, 2);
      r.keyWrapAlgorithm = decodedText(at(wrap, 0));
      if (r.keyWrapAlgorithm != "1 2 840 113549 1 9 16 3 9")
        TRACE("Warp KeyEncryptionAlgorithm != 1 2 840 113549 1 9 16 3 9.");
      r.keyEncryptionAlgorithm = decodedText(at(at(wrap, 1), 0));
      if (r.keyEncryptionAlgorithm != OI_DES_EDE3_CBC)
        TRACE("KeyEncryptionAlgorithm != 1 2 840 113549 3 7.");
      else
        r.iv = at(at(wrap, 1), 1).content.toVector();
      passwordRecipients_.push_back(r);
      encryptedKeys_.push_back(at(info, 3).content.toVector());
    } else {
      TRACE("RecipientType unsupported.");
      return false;
    }
  }
  return true;
}

bool PK7Parser::parseEncryptedContentInfo(const ASN1Object& info) {
  TRACE_SCOPE("PK7Parser::parseEncryptedContentInfo");
  TRACE("ContentType...");
  contentType_ = oidText(at(info, 0));
  TRACE("ContentType %s", contentType_.c_str());
  TRACE("Content Encryption Algorithm...");
  const ASN1Object& algorithm = at(info, 1);
  CertParser::parseAlgorithmIdentifier(algorithm, contentEncryption_);
  // RFC 2268 parameters are SEQUENCE { version, iv }: the IV sits inside.
  structuralIv_.clear();
  if (childCount(algorithm) > 1) {
    const ASN1Object& params = at(algorithm, 1);
    if (params.isOctetString()) {
      structuralIv_ = params.content.toVector();
    } else if (params.isSequence()) {
      // In a sequence the octet string is picked by its type, not its position, so a version
      // number in front of it is skipped; if there were several, the last would count.
      for (int i = 0; i < childCount(params); ++i)
        if (at(params, i).isOctetString()) structuralIv_ = at(params, i).content.toVector();
    }
  }
  TRACE("Encrypted Content...");
  // From here until decrypt succeeds the item's data bytes are the ciphertext; decrypt replaces
  // them with the plain content.
  item_->dataBytes = contentOctetsOf(at(info, 2));
  return true;
}

// Gets the content key from a handler, checks it against the algorithm and decrypts the item's
// data in place. With withDigests set, the signatures of the signer entries are decrypted by the
// same key and their signers chosen.
bool PK7Parser::decrypt(bool withDigests) {
  TRACE_SCOPE("PK7Parser::decrypt");
  // Set before anything can fail. Parsing the inner content later reads the mark to treat its
  // input as secret.
  item_->setWasEncrypted(true);
  if (asym_ == nullptr) {
    PK7_ERROR("No Decryptor");
    return false;
  }
  const std::string& oid = contentEncryption_.algorithm.getOidText();
  // Checked before a handler is called, so no key is asked for when the content could not be
  // decrypted anyway.
  if (oid != OI_RC2_CBC && oid != OI_DES_EDE3_CBC) {
    PK7_ERROR("EncryptionAlgorithm %s f\xc3\xbcr EncryptedContentInfo nicht unterst\xc3\xbctzt.", oid.c_str());
    return false;
  }
  ByteVec k;
  // The key is wiped on every way out.
  struct Wipe {
    ByteVec& bytes;
    ~Wipe() { wipeBytes(bytes); }
  } wipe{k};
  // One password recipient is enough to take the password way, even if the set also holds
  // recipients with certificates.
  if (passwordRecipients_.empty()) {
    TRACE("Use Asym Decryption Hdl.");
    if (!asym_->decrypt(recipientCerts_, recipientIds_, encryptedKeys_, k, *this)) {
      PK7_ERROR("Asymetrische Entschl\xc3\xbcsselung schlug fehl");
      return false;
    }
  } else {
    TRACE("Use Sym Decryption Hdl.");
    if (sym_ == nullptr) return false;
    if (!sym_->decrypt(passwordRecipients_, encryptedKeys_, k, *this)) {
      TRACE("Symetrische Entschl\xc3\xbcsselung schlug fehl");
      return false;
    }
  }
  // Used for the messages only; the checks below count bytes. RC2 is accepted with 5, 8 or 16
  // bytes (40, 64 or 128 bits), triple DES with 24 bytes, shown as 192 bits.
  int bits = static_cast<int>(k.size() * 8);
  bool lengthOk = false;
  if (oid == OI_RC2_CBC) {
    TRACE("RC2 CBC %iBit", bits);
    lengthOk = k.size() == 5 || k.size() == 8 || k.size() == 16;
  } else {
    TRACE("DESEDE3 CBC %iBit", bits);
    lengthOk = k.size() == 24;
  }
  if (!lengthOk) {
    PK7_ERROR("EncryptionAlgorithm %s mit Schl\xc3\xbcssell\xc3\xa4nge %i Bit nicht unterst\xc3\xbctzt.", oid.c_str(),
                bits);
    return false;
  }
  TRACE("ObjectIdentifier %s Params %i", oid.c_str(), static_cast<int>(contentEncryption_.parameters.size()));
  ByteVec iv;
  bool fromText = false;
  // Looks for the IV among the algorithm's text parameters. "OCTET_STRING 01 02 03" is split at
  // the blank into the type and the digits; the digits are read in steps of three, at 0, 3 and 6,
  // and give three bytes. A pair that is not hexadecimal ends the decryption.
  for (size_t j = 0; j < contentEncryption_.parameters.size(); ++j) {
    const std::string& p = contentEncryption_.parameters[j];
    TRACE("Param %i: %s", static_cast<int>(j), p.c_str());
    size_t blank = p.find(' ');
    if (blank == std::string::npos || p.substr(0, blank) != "OCTET_STRING") continue;
    std::string hex = p.substr(blank + 1);
    ByteVec bytes;
    for (size_t pos = 0; pos + 1 < hex.size(); pos += 3) {
      uchar b = 0;
      if (hexPair2Byte(&b, hex[pos], hex[pos + 1]) == 0) return false;
      bytes.push_back(b);
    }
    iv = bytes;
    fromText = true;
  }
  // Takes the IV found directly in the parameter tree when no text parameter supplied one, as with
  // RC2, whose IV is nested in a sequence.
  if (!fromText) iv = structuralIv_;
  TRACE("Symetric Decrypt (Data:%lx)...", reinterpret_cast<unsigned long>(item_));
  // Decrypting into a separate buffer and swapping after success leaves the item's encrypted bytes
  // untouched if it fails.
  ByteVec plain;
  if (!symmetricDecrypt(oid, item_->dataBytes, plain, k, iv)) {
    PK7_ERROR("Symetrische Entschl\xc3\xbcsselung schlug fehl");
    return false;
  }
  item_->dataBytes.swap(plain);
  if (withDigests) {
    TRACE("Symetric Sign Decrypt (%i) ...", item_->getCertItemCount());
    for (int i = 0; i < item_->getCertItemCount(); ++i) {
      PK7SignerEntry& entry = *item_->getCertItem(i);
      TRACE("Encrypted Signature %i", i);
      ByteVec decrypted;
      // Each signature gets a fresh copy of the IV, so one call cannot change the starting value
      // of the next.
      ByteVec ivCopy = iv;
      if (symmetricDecrypt(oid, entry.signature, decrypted, k, ivCopy)) entry.signature.swap(decrypted);
      TRACE("Decrypted Signature %i", i);
      // Makes up for the choice parseSignerInfo left out, now that decryption has been tried.
      chooseSignerByKey(entry);
    }
  }
  return true;
}

// ---- document items ------------------------------------------------------------

bool PK7Parser::finishQvtData(bool external) {
  // Last step for plain data: works on the item's bytes and settles content, name and type.
  // Detached data are fetched first, so they pass through the same MIME and type checks as
  // embedded ones.
  TRACE_SCOPE("PK7Parser::finishQvtData");
  PK7DocumentItem& item = *item_;
  externalData_ = false;
  std::string sourceName;
  if (external) {
    if (src_ == nullptr) {
      PK7_ERROR("No Src-Getter.");
      return false;
    }
    TRACE("extern Data...");
    UniString source;
    if (!src_->getContentSource(item.dataBytes, source)) {
      PK7_ERROR("Keine Daten f\xc3\xbcr Signierer vorhanden.");
      return false;
    }
    sourceName = source.toString();
    TRACE("User Src Filename %s", sourceName.c_str());
    // The name of the source replaces the one given to the parse, so the type is judged by the
    // file the data came from.
    dataName_ = sourceName;
    item.setPreSignDataFile(sourceName);
    item.dataName = fileName(sourceName);
    item.signedItemFilename = item.dataName;
    externalData_ = true;
  }
  // Only another name for the item's buffer, not a copy. Everything needed from the wrapper has to
  // be read before one of the swaps below, which change what it refers to.
  const ByteVec& data = item.dataBytes;
  size_t prefixLength = std::min(data.size(), kMimePrefix.size());
  bool mime = data.size() >= kMimePrefix.size() && std::memcmp(data.data(), kMimePrefix.data(), prefixLength) == 0;
  bool plain = !mime;
  if (mime) {
    TRACE("mime Data...");
    TRACE("Data Start Size = %d", static_cast<int>(kMimePrefix.size()));
    size_t start = kMimePrefix.size();
    // Bounds the search for the closing quote: with the prefix of 43 bytes it ends at offset 243,
    // or at the end of shorter data.
    size_t limit = std::min(data.size(), start + kMaxBoundaryLength);
    size_t quote = start;
    while (quote < limit && data[quote] != '"') ++quote;
    std::string boundary(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(quote));
    // Only the two boundaries known to getMimeBoundary are accepted. Kind 0 stands for any other,
    // and such data are handled as plain content further down instead of being unpacked.
    boundaryKind_ = boundary == getMimeBoundary(1) ? 1 : boundary == getMimeBoundary(10) ? 10 : 0;
    if (quote == limit) boundaryKind_ = 0;  // no closing quote: no boundary of ours
    boundaryFill_ = false;
    if (data.size() > 4 && beginsWith(data, data.size() - 4, "----")) boundaryFill_ = true;
    if (data.size() > 8 && beginsWith(data, data.size() - 8, "----")) boundaryFill_ = true;
    TRACE("VXB/MIME Params: %s %i %s", boundary.c_str(), boundaryKind_, tf(boundaryFill_));
    TRACE("Boundary Size = %d", static_cast<int>(boundary.size()));
    item.foreignBoundary = boundaryKind_ == 0;
    if (boundaryKind_ == 0) {
      PK7_ERROR("Fremde MIME Boundary.");
      dataType_ = kDataTypeOther;
      item.dataName = dataName_;
      plain = true;
    } else {
      size_t window = std::min(data.size(), kFileNameWindow);
      size_t p = std::string::npos;
      for (size_t i = 0; i + kFileNameMarker.size() <= window; ++i)
        if (beginsWith(data, i, kFileNameMarker)) {
          p = i;
          break;
        }
      if (p == std::string::npos) {
        TRACE("Kein Filename im MIME gefunden");
        PK7_ERROR("Kein Filename im MIME gefunden");
        return false;
      }
      TRACE("filename gefunden at %i", static_cast<int>(p));
      size_t nameStart = p + kFileNameMarker.size();
      // Stops at the closing quote or, failing that, at the end of the window, so a missing quote
      // cannot make the scan run through the document.
      size_t nameEnd = nameStart;
      while (nameEnd < window && data[nameEnd] != '"') ++nameEnd;
      std::string rawName(data.begin() + static_cast<long>(nameStart), data.begin() + static_cast<long>(nameEnd));
      // A name from the document never names a path.
      std::string name = validBaseName(rawName);
      dataName_ = name;
      TRACE("Data Name: %s", name.c_str());
      // The raw length is used because the checked name may differ in length from the one in the
      // header. Five bytes are skipped: the closing quote and the four that follow it.
      int64_t begin = static_cast<int64_t>(nameStart + rawName.size() + 5);
      // The body ends before "\r\n--", the boundary and, when filled, "--".
      int64_t end = static_cast<int64_t>(data.size()) - static_cast<int64_t>(boundary.size()) - 4 -
                    (boundaryFill_ ? 2 : 0);
      TRACE("Data Begin: %i End: %i OrgSize: %i", static_cast<int>(begin), static_cast<int>(end),
            static_cast<int>(data.size()));
      // Stays empty when the computed limits leave no room for a body. For example, 1000 bytes
      // with a filled boundary of 20 characters give an end of 1000 - 20 - 4 - 2 = 974, and a
      // start at or past that means no content.
      ByteVec body;
      if (begin < end && end <= static_cast<int64_t>(data.size())) {
        TRACE("decodeBASE64..:");
        body.assign(data.begin() + begin, data.begin() + end);
        Base64::decodeBASE64(body);
      }
      // This one name marks a body that is itself an ASN.1 structure; the image data are taken
      // from inside it. A body under any other name is the document as it stands.
      if (name == "Quorvant.qvt") {
        // Read in place; the first data element moves out of the tree.
        ASN1Object inner;
        if (!inner.parse(std::move(body), item.wasEncrypted ? ASN1Object::Input::Secret : ASN1Object::Input::Plain)) {
          PK7_ERROR("MIME Nachricht enth\xc3\xa4lt kein ASN1.");
          return false;
        }
        // Follows children 1, 0, 1, 0 and 1 down from the root to the element that holds the data.
        const ASN1Object& first = at(at(at(at(at(inner, 1), 0), 1), 0), 1);
        ByteVec page;
        inner.takeContents({const_cast<ASN1Object*>(&first)}, page);
        item.dataBytes.swap(page);
        dataType_ = kDataTypeImageDic;
      } else {
        item.dataBytes.swap(body);
        std::string ext = extensionOf(name);
        dataType_ = ext == "tif" || ext == "tiff" ? kDataTypeImageTif : kDataTypeOther;
        item.dataName = name;
      }
      TRACE("fileName=%s => type=%d", name.c_str(), dataType_);
    }
  }
  // Reached by data without the MIME prefix and by data with a foreign boundary. The type comes
  // from the name alone; the bytes are not inspected.
  if (plain) {
    item.isPk7 = true;
    std::string p = fileName(dataName_);
    std::string pExt = extensionOf(p);
    TRACE("pk7 Data (%s/%s/%s)...", p.c_str(), dataName_.c_str(), item.dataName.c_str());
    // For embedded data the outer extension is that of the signed file and is dropped:
    // "scan.tif.p7s" gives "scan.tif", which makes the type TIFF below. A fetched source already
    // carries its own name, and a pdf name is kept whole because there the extension belongs to
    // the document.
    if (sourceName.empty() && pExt != "pdf") item.dataName = withoutExtension(p);
    std::string ext = extensionOf(item.dataName);
    if (ext == "dic") {
      dataType_ = kDataTypeImageDic;
      item.dataName.clear();
      TRACE("dataType=IMAGE_DIC");
    } else if (ext == "tif" || ext == "tiff") {
      dataType_ = kDataTypeImageTif;
      TRACE("dataType=IMAGE_TIF");
    } else {
      dataType_ = kDataTypeOther;
      TRACE("dataType=NOSPECIALIZED_DATA");
      if (pExt == "pdf") item.dataName = p;
    }
    TRACE("dataFilename=%s => type=%d", item.dataName.c_str(), dataType_);
    item.foreignBoundary = false;
  }
  item.dataType = dataType_;
  TRACE("config VXB_MERGE_ENABLE");
  // The image dictionary type can come from either branch above, so it is split here, after both.
  // A failed split is recorded as an error, but the parse still succeeds.
  if (dataType_ == kDataTypeImageDic) {
    TRACE("Split...");
    if (!item.splitQvt()) PK7_ERROR("Fehler beim Versuch die Daten zu splitten.");
    item.readDicImage();
  }
  return true;
}

// Builds the index on first use and again when the number of certificates has changed. This relies
// on certificates_ only growing or being cleared: exchanging one in place would keep the count and
// leave the index out of date. They are added in list order, so index positions are positions in
// certificates_.
const CertificateListIndex& PK7Parser::fileCertificateIndex() const {
  if (certificateIndex_.size() != certificates_.size()) {
    certificateIndex_.clear();
    for (const SharedCertificate& cert : certificates_) certificateIndex_.add(*cert);
  }
  return certificateIndex_;
}

// The positions must come from fileCertificateIndex for the present list; they are used without a
// range check.
std::vector<SharedCertificate> PK7Parser::fileCertificates(const std::vector<size_t>& positions) const {
  std::vector<SharedCertificate> out;
  out.reserve(positions.size());
  for (size_t i : positions) out.push_back(certificates_[i]);
  return out;
}

// Shared by signers and recipients. An element with fewer than two children lacks the issuer or
// the serial number and gives an empty list, which the callers treat as certificate not found.
std::vector<SharedCertificate> PK7Parser::certificatesFor(const ASN1Object& issuerAndSerial) const {
  std::vector<SharedCertificate> out;
  if (issuerAndSerial.children.count() < 2) return out;
  // Only the file's certificates whose serial may match are compared.
  std::vector<size_t> positions;
  // Child 1 is the serial number. It only narrows the list; the issuer is compared in the call
  // that follows.
  fileCertificateIndex().bySerial(issuerAndSerial.children.at(1), positions);
  std::vector<SharedCertificate> own = fileCertificates(positions);
  PK7CertStoreIfc* store = pk7CertStore();
  if (store != nullptr) store->getCertsForIssuerAndSerial(issuerAndSerial, own, out);
  else out = allByIssuerAndSerial(own, issuerAndSerial);
  return out;
}

// To be called after a parse, while the item given to it still exists, since only the pointer is
// kept. False also covers a call without a parsed item, an index without an entry and a signer
// whose certificate is empty, not only a failed verification.
bool PK7Parser::verifySignerInfo(int index, bool onlinePrint) {
  TRACE_SCOPE("PK7Parser::verifySignerInfo");
  if (item_ == nullptr) return false;
  PK7SignerEntry* entry = item_->getCertItem(index);
  if (entry == nullptr || entry->certificate.certificateTree.empty()) return false;
  PK7Creator creator;
  creator.clear();
  return creator.verifySigner(*item_, *entry, onlinePrint);
}
