/*
 * Builds PKCS #7 signed and enveloped data as ASN.1 trees and computes and checks the digests that
 * signatures cover. createSignedData adds node after node to the target through factory_ and
 * resets the target when a step fails. Building and hashing share the content: it is either
 * message_ or, when messageIsItemData_ is set, the item's own bytes, and it stays in use until
 * clear. generateHash leaves the content digest in messageDigest_ and the attribute digests in
 * attributeDigest_ and digestFromAttributes_. verifyWithCertificate and printVerificationLines
 * read these, so they depend on a generateHash for the same signer just before.
 */
#include "cms/PK7Creator.h"

#include <algorithm>
#include <sstream>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/Time.h"
#include "cms/RSADigest.h"
#include "cms/SecureBytes.h"
#include "core/Base64.h"
#include "core/Exceptions.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "messages/Pk72StrMap.h"

// OID texts with arcs separated by single spaces, the form in which hashAlgorithmOf and the
// comparisons below match them as whole strings.
const std::string OI_DATA = "1 2 840 113549 1 7 1";
const std::string OI_SIGNED_DATA = "1 2 840 113549 1 7 2";
const std::string OI_ENVELOPED_DATA = "1 2 840 113549 1 7 3";
const std::string OI_SIGNED_AND_ENVELOPED_DATA = "1 2 840 113549 1 7 4";
const std::string OI_CONTENT_TYPE = "1 2 840 113549 1 9 3";
const std::string OI_MESSAGE_DIGEST = "1 2 840 113549 1 9 4";
const std::string OI_SIGNING_TIME = "1 2 840 113549 1 9 5";
const std::string OI_TIMESTAMP_TOKEN = "1 2 840 113549 1 9 16 2 14";
const std::string OI_MD5_WITH_RSA = "1 2 840 113549 1 1 4";
const std::string OI_RSA_ENCRYPTION = "1 2 840 113549 1 1 1";
const std::string OI_SHA1_WITH_RSA = "1 2 840 113549 1 1 5";
const std::string OI_SHA1 = "1 3 14 3 2 26";
const std::string OI_RC2_CBC = "1 2 840 113549 3 2";
const std::string OI_DES_EDE3_CBC = "1 2 840 113549 3 7";

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }

void appendAscii(ByteVec& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Digest OIDs and their RSA signature OIDs.
struct SignatureOid {
  HashAlgorithm hash;
  const char* digestOid;
  const char* name;
  const char* rsaOid;
};
// One row per hash number, giving one digest OID and one RSA signature OID. Going through the
// number brings different spellings together: the signature OID "1 2 840 113549 1 1 11" yields
// kHashSHA256 and from there the digest OID "2 16 840 1 101 3 4 2 1".
const SignatureOid kSignatureOids[] = {
    {kHashSHA1, "1 3 14 3 2 26", "sha1", "1 2 840 113549 1 1 5"},
    {kHashSHA224, "2 16 840 1 101 3 4 2 4", "sha224", "1 2 840 113549 1 1 14"},
    {kHashSHA256, "2 16 840 1 101 3 4 2 1", "sha256", "1 2 840 113549 1 1 11"},
    {kHashSHA384, "2 16 840 1 101 3 4 2 2", "sha384", "1 2 840 113549 1 1 12"},
    {kHashSHA512, "2 16 840 1 101 3 4 2 3", "sha512", "1 2 840 113549 1 1 13"},
    {kHashMD5, "1 2 840 113549 2 5", "md5", "1 2 840 113549 1 1 4"},
    {kHashMD2, "1 2 840 113549 2 2", "md2", "1 2 840 113549 1 1 2"},
    {kHashRIPEMD160, "1 3 36 3 2 1", "ripemd160", "1 3 36 3 3 1 2"},
};

const SignatureOid* signatureOidOf(HashAlgorithm hash) {
  for (const SignatureOid& s : kSignatureOids)
    if (s.hash == hash) return &s;
  return nullptr;
}

// The node as DER bytes, so that certificates can be compared by content.
ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

}  // namespace

void makeSha1AlgorithmIdentifier(AlgorithmIdentifier& ai) {
  ObjectIdentifier oid;
  oid.set(OI_SHA1, u"sha1");
  // "NULL" is a parameter text that createAlgorithmIdentifier turns into an ASN.1 NULL element.
  ai.set(oid, {"NULL"});
}

void makeRsaEncryptionAlgorithmIdentifier(AlgorithmIdentifier& ai) {
  ObjectIdentifier oid;
  oid.set(OI_RSA_ENCRYPTION, u"rsaEnryption");
  ai.set(oid, {"NULL"});
}

// Normalizes whatever OID the entry carries to a plain digest OID, with SHA-1 when it is unknown.
// The digest list of the message, the signer info, the messageDigest attribute and the
// verification all ask here, so they agree on the algorithm of a signer.
void signerDigestAlgorithm(const PK7SignerEntry& entry, AlgorithmIdentifier& ai) {
  HashAlgorithm hash = hashAlgorithmOf(entry.digestAlgorithm.algorithm.getOidText());
  const SignatureOid* s = hash >= 0 ? signatureOidOf(hash) : nullptr;
  if (s == nullptr) {
    makeSha1AlgorithmIdentifier(ai);
    return;
  }
  ObjectIdentifier oid;
  oid.set(s->digestOid, UniString(s->name).wstr());
  ai.set(oid, {"NULL"});
}

// The digest OID of SHA-384, "2 16 840 1 101 3 4 2 2", gives "1 2 840 113549 1 1 12". An unknown
// OID gives the SHA-1 signature OID, in step with the fallback of signerDigestAlgorithm.
std::string rsaSignatureOidFor(const std::string& digestOid) {
  HashAlgorithm hash = hashAlgorithmOf(digestOid);
  const SignatureOid* s = hash >= 0 ? signatureOidOf(hash) : nullptr;
  return s != nullptr ? s->rsaOid : OI_SHA1_WITH_RSA;
}

std::string signTime2ShortForm(const std::string& text) { return Time::time2ShortGMT(text); }

// The short form YYMMDDhhmmssZ has 13 characters, YYYYMMDDhhmmssZ has 15. The answer chooses
// between the two time encoders, in the tree and in the hashed attributes alike.
bool signingTimeIsGeneralized(const std::string& text) { return text.size() > 13; }

// The boundary is part of the message that is hashed, so changing a character of these texts
// changes the digest of each message built with them.
std::string getMimeBoundary(int32_t kind) {
  switch (kind) {
    case 1: return "--HaldrexGmbH_Quorvant_v1.00--";
    case 10: return "--89W724H97HDSIZD835028IUHDJFLDE--";
    default: return std::string();
  }
}

std::string validBaseName(const std::string& name) {
  std::string base = fileName(name);
  std::string out;
  for (char c : base) {
    // Where char is signed, a byte above 0x7F would be negative and fall under the < 0x20 test.
    // Unsigned, the bytes of umlauts stay in the name.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == '\\' || c == ':') continue;
    out += c;
  }
  // The result can be empty, for these two names or when no character is left, so callers have to
  // expect that.
  if (out == "." || out == "..") out.clear();
  return out;
}

// The codes are the ones printVerificationLines gives its lines. A code without a text of its own
// is shown as a number: 3 gives "PK7Creator3".
UniString pk7CreatorLabelText(int32_t code) {
  int32_t key = 0;
  switch (code) {
    case 1: key = PK7_OK_VERIFILE_CERTSUBJECT; break;
    case 2: key = PK7_OK_VERIFILE_SIGNTIME; break;
    case 4: key = PK7_OK_VERIFILE_DIGESTALG; break;
    case 5: key = PK7_OK_VERIFILE_SRCNAME; break;
    case 8: key = PK7_OK_VERIFILE_ENCALG; break;
    case 16: case 33: case 34: case 35: case 36: case 64: key = PK7_OK_VERIFILE_SIGNVAL; break;
    case 32: key = PK7_OK_VERIFILE_MSGHASHVAL; break;
    case 128: key = PK7_OK_VERIFILE_KEYMODVAL; break;
    case 256: key = PK7_OK_VERIFILE_KEYEXPVAL; break;
    case 512: key = PK7_OK_VERIFILE_SIGNHASHVAL; break;
    case 1024: key = PK7_OK_VERIFILE_AUTHATTRHASHVAL; break;
    case 2048: key = PK7_OK_VERIFILE_HASHFROMAUTHATTRVAL; break;
    default: return UniString(("PK7Creator" + std::to_string(code)).c_str());
  }
  return UniString(getPk7MsgText(key));
}

// ---- SignedAttributeEncoder ------------------------------------------------

void SignedAttributeEncoder::encodeContentType(ByteVec& out) {
  // An attribute is SEQUENCE { type OID, SET { value } }. It is encoded from the inside out,
  // because the length of an outer element is known once its content is complete.
  ASN1DEREncoder* der = ASN1DEREncoder::getInstance();
  ByteVec seq, value, set;
  der->encodeObjectIdentifier(OI_CONTENT_TYPE, seq);
  der->encodeObjectIdentifier(OI_DATA, value);
  der->encodeSet(value, set);
  seq.insert(seq.end(), set.begin(), set.end());
  der->encodeSequence(seq, out);
}

// The text must already have the form the flag names. It is converted by signTime2ShortForm
// beforehand where it comes from signTime.
void SignedAttributeEncoder::encodeSigningTime(const std::string& text, ByteVec& out, bool generalized) {
  ASN1DEREncoder* der = ASN1DEREncoder::getInstance();
  ByteVec seq, value, set;
  der->encodeObjectIdentifier(OI_SIGNING_TIME, seq);
  if (generalized)
    der->encodeUTCTime(text, value);
  else
    der->encodeUTCTimeShort(text, value);
  der->encodeSet(value, set);
  seq.insert(seq.end(), set.begin(), set.end());
  der->encodeSequence(seq, out);
}

void SignedAttributeEncoder::encodeMessageDigest(const ByteVec& digest, ByteVec& out) {
  ASN1DEREncoder* der = ASN1DEREncoder::getInstance();
  ByteVec seq, value, set;
  der->encodeObjectIdentifier(OI_MESSAGE_DIGEST, seq);
  der->encodeOctetString(digest, value);
  der->encodeSet(value, set);
  seq.insert(seq.end(), set.begin(), set.end());
  der->encodeSequence(seq, out);
}

// ---- MIME container --------------------------------------------------------

void SMIMEInterface::encodeMimeHeader(const std::string& itemName, ByteVec& out) const {
  TRACE_SCOPE("SMIMEInterface::encodeMimeHeader");
  size_t dot = itemName.rfind('.');
  // The subtype is the text behind the last dot: "report.pdf" gives application/pdf. A name
  // without a dot is used whole.
  std::string type = dot == std::string::npos ? itemName : itemName.substr(dot + 1);
  std::string name = fileName(itemName);
  std::string b = getMimeBoundary(boundaryKind);
  // The header text goes into the signed content byte for byte, including line ends and tabs, so
  // any edit to it changes the digest.
  appendAscii(out, "Content-Type: multipart/mixed;\r\n\t");
  appendAscii(out, "boundary=\"" + b + "\"\r\n\r\n");
  appendAscii(out, "This is a multi-part message in MIME format.\r\n\r\n");
  // The boundary texts themselves begin with two dashes, so the delimiter line starts with four.
  appendAscii(out, "--" + b + "\r\n");
  appendAscii(out, "Content-Type: text/plain;\r\n\t");
  appendAscii(out, "charset=\"iso-8859-1\"\r\n");
  appendAscii(out, "Content-Transfer-Encoding: 7bit\r\n\r\n");
  appendAscii(out, "--" + b + "\r\n");
  appendAscii(out, "Content-Type: application/" + type + ";\r\n\t");
  appendAscii(out, "name=\"" + name + "\"\r\n");
  appendAscii(out, "Content-Transfer-Encoding: base64\r\n");
  appendAscii(out, "Content-Disposition: attachment;\r\n\t");
  appendAscii(out, "filename=\"" + name + "\"\r\n\r\n");
}

void base64QvtData(PK7DocumentItem& item, ByteVec& out) {
  TRACE_SCOPE("base64QvtData");
  ByteVec vxb;
  item.createVXB(vxb);
  TRACE("gen vxb...");
  if (traceIsOn()) {
    TRACE("base64 vxb(%i)...", static_cast<int>(vxb.size()));
    // The trace shows 1600 bytes at most, and nothing of an item that came encrypted.
    if (!item.wasEncrypted) TRACE_HEX(vxb.data(), static_cast<int>(std::min<size_t>(vxb.size(), 1600)));
  }
  if (!vxb.empty()) Base64::encodeBASE64In(vxb, &out);
}

bool PK7Creator::generateMessage(PK7DocumentItem& item, PK7SignerEntry* entry, ByteVec& out) {
  TRACE_SCOPE("PK7Creator::generateMessage");
  // Content of this kind is handed out unchanged. message_ is not set on this path; generateHash
  // deals with such items through messageIsItemData_.
  if (item.isPk7 || item.isPDF()) {
    TRACE("pk7 Data");
    out.insert(out.end(), item.dataBytes.begin(), item.dataBytes.end());
    return true;
  }
  SMIMEInterface smime(10);
  if (item.foreignBoundary) {
    TRACE("UNBEKANNTE BOUNDARY");
    return false;
  }
  // The signer's entry decides which boundary the message gets; without an entry it is kind 10.
  smime.boundaryKind = entry != nullptr ? entry->BoundaryID : 10;
  smime.encodeMimeHeader(item.getItemName(), out);
  TRACE("Header: %i", static_cast<int>(out.size()));
  base64QvtData(item, out);
  TRACE("header+message: %i", static_cast<int>(out.size()));
  // Remembers the place between the base64 text and the closing boundary, where generateHash can
  // put a line break later on.
  item.crlfInsertPos = static_cast<int64_t>(out.size());
  TRACE("Position f\xc3\xbcr etwaigen Zeilenumbruch %i ", static_cast<int>(item.crlfInsertPos));
  if (localCrlfRequest_) {
    // The request is used up here; left set, generateHash would insert a second line break.
    localCrlfRequest_ = false;
    TRACE("Insert CRLF at %i", static_cast<int>(item.crlfInsertPos));
    appendAscii(out, "\r\n");
  }
  appendAscii(out, "\r\n--" + getMimeBoundary(smime.boundaryKind));
  // MIME ends its last part with two more dashes. The digest covers them, so the entry's flag has
  // to fit the form that was signed.
  if (entry != nullptr && entry->fillBoundary) appendAscii(out, "--");
  // Kept so that a later generateHash works on exactly the bytes that were written into the
  // message.
  message_ = out;
  messageIsItemData_ = false;
  return true;
}

// ---- creator ---------------------------------------------------------------

PK7Creator::PK7Creator() : TreePrinter(nullptr, StatusNodeName("PK7Creator")) {}

PK7Creator::~PK7Creator() = default;

// Required between documents: generateHash builds content when message_ is empty and no item data
// are in use, so a message left over would be hashed in place of the next one.
void PK7Creator::clear() {
  message_.clear();
  messageIsItemData_ = false;
  attributeDigest_.clear();
  digestFromAttributes_.clear();
  lastMessageDigest_.clear();
  StatusPrinter::clear();
}

bool PK7Creator::enableLocalCrlfInsert() {
  // There has to be content to insert into. The line break itself is added by the next
  // generateHash.
  if (message_.empty() && !messageIsItemData_) return false;
  localCrlfRequest_ = true;
  return true;
}

bool PK7Creator::getMessageDigest(ByteVec& out) const {
  // Set by the generateHash overload that takes a message. It is the digest of the content, even
  // where that call returned the digest of the signed attributes.
  out = lastMessageDigest_;
  return !out.empty();
}

// A reference into the item or into message_, so it holds until either of them is changed.
const ByteVec& PK7Creator::hashInput(const PK7DocumentItem& item) const {
  return messageIsItemData_ ? item.dataBytes : message_;
}

ASN1Object* PK7Creator::appendParsed(ASN1Object* parent, const ByteVec& der) {
  ASN1Object parsed;
  if (!parsed.parse(der)) return nullptr;
  if (!parent->addObject(parsed)) return nullptr;
  // The parent's last child is the node in the tree; the local object ends with this call.
  return parent->children[parent->children.count() - 1];
}

bool PK7Creator::createSignedData(PK7DocumentItem& item, ASN1Object& target, bool withContent, bool withAA,
                                  bool HashData, int resize) {
  TRACE_SCOPE("PK7Creator::createSignedData");
  bool before = localCrlfRequest_;
  localCrlfRequest_ = item.getInsertCrlf() && !before;
  TRACE("insertCrlf=%s localCrlfInsert=%s", tf(item.getInsertCrlf()), tf(before));
  target.reset();
  // Both pointers refer to nodes of an earlier tree and would dangle once the target has been
  // reset.
  pendingContent_ = nullptr;
  itemContentNode_ = nullptr;
  bool ok = false;
  try {
    ASN1Object* contentInfo = factory_.createSequence(&target, nullptr);
    if (contentInfo == nullptr) {
      TRACE("Create ContentInfo FAILED");
    } else if (factory_.createObjectIdentifier(nullptr, contentInfo, OI_SIGNED_DATA) == nullptr) {
      TRACE("Create OI %s FAILED", OI_SIGNED_DATA.c_str());
    } else {
      // Tag 0 in the context class gives the [0] wrapper that ContentInfo puts around its content.
      uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
      ASN1Object* wrapper = factory_.createConstuctedExplicipTagged(nullptr, contentInfo, &tag, &cls);
      if (wrapper == nullptr) {
        TRACE("Create SignedData Wrapper FAILED");
      } else if (createSignedDataInner(item, wrapper, withContent, withAA, HashData, resize) == nullptr) {
        TRACE("Create SignedData FAILED");
      } else {
        ok = true;
      }
    }
  } catch (const BaseException& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  // A failed write hands out nothing half built.
  if (!ok) {
    pendingContent_ = nullptr;
    target.reset();
    return false;
  }
  // Runs after the signer infos are built, since they may still hash item.dataBytes. The bytes are
  // then moved, not copied, into the tree, so the item no longer holds its data afterwards. For
  // the same reason messageIsItemData_ must go back to false: hashInput would otherwise read the
  // emptied vector. itemContentNode_ records where the content went.
  if (pendingContent_ != nullptr) {
    factory_.takeOctets(*pendingContent_, std::move(item.dataBytes));
    itemContentNode_ = pendingContent_;
    pendingContent_ = nullptr;
    messageIsItemData_ = false;
  }
  if (traceIsOnFor("pkcs7-obj")) {
    ByteVec der = derOf(target);
    writeFile(der, "pkcs7-obj.asn1");
  }
  return true;
}

ASN1Object* PK7Creator::createSignedDataInner(PK7DocumentItem& item, ASN1Object* parent, bool withContent,
                                              bool withAA, bool HashData, int resize) {
  TRACE_SCOPE("PK7Creator::createSignedData");
  TRACE("withContent=%s", tf(withContent));
  TRACE("withAA=%s", tf(withAA));
  auto fail = [&](const char* text) -> ASN1Object* {
    TRACE("%s", text);
    TRACE("rc=%s", "false");
    return nullptr;
  };
  // The order of the children is fixed by PKCS #7: version, digest algorithms, content info,
  // certificates, signer infos. The calls below have to keep it, because new nodes go in at the
  // end of their parent.
  ASN1Object* signedData = factory_.createSequence(nullptr, parent);
  if (signedData == nullptr) return fail("Create SEQ FAILED");
  uint32_t version = 1;
  if (factory_.createInteger(nullptr, signedData, &version) == nullptr) return fail("Create Version FAILED");
  // The digest algorithms of the signers, each once; SHA-1 without signers.
  std::vector<AlgorithmIdentifier> digests;
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    AlgorithmIdentifier ai;
    signerDigestAlgorithm(*item.getCertItem(i), ai);
    // Compared by OID text: two SHA-256 signers and one SHA-1 signer give a set of two.
    bool seen = false;
    for (const AlgorithmIdentifier& d : digests) seen = seen || d.algorithm.getOidText() == ai.algorithm.getOidText();
    if (!seen) digests.push_back(ai);
  }
  if (digests.empty()) {
    digests.emplace_back();
    makeSha1AlgorithmIdentifier(digests.back());
  }
  ASN1Object* set = factory_.createSet(nullptr, signedData);
  if (set == nullptr) return fail("Create AI FAILED");
  for (const AlgorithmIdentifier& ai : digests)
    if (createAlgorithmIdentifier(set, ai, false) == nullptr) return fail("Create AI FAILED");
  // Comes before the signer infos for another reason too: for a MIME item it fills message_, and
  // the signers' messageDigest attributes are then computed from those same bytes.
  if (createContentInfoData(signedData, item, withContent, HashData, resize) == nullptr)
    return fail("Create ContenInfo FAILED");
  if (createCertificates(signedData, item, {}) == nullptr) return fail("Create Certificates FAILED");
  ASN1Object* signerInfos = factory_.createSet(nullptr, signedData);
  if (signerInfos == nullptr) return fail("Create SignerInfos FAILED");
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    TRACE("i=%d", i);
    if (createSignerInfo(signerInfos, *item.getCertItem(i), item, withAA) == nullptr) {
      TRACE("Create SignerInfo %i FAILED", i);
      return fail("Create SignerInfos FAILED");
    }
  }
  return signedData;
}

// Returns the SET when wrapInSet is true and the SEQUENCE otherwise; either way, null means that a
// step failed.
ASN1Object* PK7Creator::createAlgorithmIdentifier(ASN1Object* parent, const AlgorithmIdentifier& ai, bool wrapInSet) {
  TRACE_SCOPE("PK7Creator::createAlgorithmIdentifier");
  ASN1Object* result = parent;
  if (wrapInSet) {
    result = factory_.createSet(nullptr, parent);
    if (result == nullptr) {
      TRACE("Create SET Wrapper FAILED");
      return nullptr;
    }
  }
  ASN1Object* seq = factory_.createSequence(nullptr, result);
  if (seq == nullptr) {
    TRACE("Create SEQ FAILED");
    return nullptr;
  }
  if (!wrapInSet) result = seq;
  const std::string& oid = ai.algorithm.getOidText();
  if (factory_.createObjectIdentifier(nullptr, seq, oid) == nullptr) {
    TRACE("Create OI %s FAILED", oid.c_str());
    return nullptr;
  }
  for (const std::string& p : ai.parameters) {
    if (p == "NULL" || p == "NULL ") {
      TRACE("Create Parameter %s NULL", p.c_str());
      if (factory_.createNull(nullptr, seq) == nullptr) {
        TRACE("Create NULL FAILED");
        return nullptr;
      }
    }
  }
  // An empty parameter list is written with a NULL as well, so {} and {"NULL"} produce the same
  // element.
  if (ai.parameters.empty()) {
    TRACE("Create default NULL %s", oid.c_str());
    if (factory_.createNull(nullptr, seq) == nullptr) {
      TRACE("Create NULL FAILED");
      return nullptr;
    }
  }
  return result;
}

ASN1Object* PK7Creator::createContentInfoData(ASN1Object* parent, PK7DocumentItem& item, bool withContent,
                                              bool HashData, int resize) {
  TRACE_SCOPE("PK7Creator::createContentInfoData");
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  if (seq == nullptr) {
    TRACE("Create SEQ FAILED");
    return nullptr;
  }
  if (factory_.createObjectIdentifier(nullptr, seq, OI_DATA) == nullptr) {
    TRACE("Create OI %s FAILED", OI_DATA.c_str());
    return nullptr;
  }
  // A detached signature: the content info carries its type, and the document has to be supplied
  // separately to whoever checks it.
  if (!withContent) {
    TRACE("!withContent");
    return seq;
  }
  uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
  ASN1Object* content = factory_.createConstuctedExplicipTagged(nullptr, seq, &tag, &cls);
  if (content == nullptr) {
    TRACE("Create Content FAILED");
    return nullptr;
  }
  ASN1Object* octets = nullptr;
  // In this mode the content field holds a digest instead of the document. With resize below 0,
  // empty data give 20 zero bytes, 20 bytes are taken as they are, and any other size, 32 for
  // instance, fails. With resize 0 or more, that many zero bytes are written as a placeholder.
  if (HashData) {
    TRACE("HashData == true");
    if (resize < 0) {
      size_t size = item.dataBytes.size();
      if (size == 0) {
        TRACE("dataSize == 0 -> resize content 20");
        octets = factory_.createOctetString(nullptr, content, ByteVec(20, 0));
      } else if (size == 20) {
        TRACE("dataSize == 20 -> content == data");
        octets = factory_.createOctetString(nullptr, content, item.dataBytes);
      } else {
        TRACE_ERROR("Wrong data-size %d", static_cast<int>(size));
        return nullptr;
      }
    } else {
      octets = factory_.createOctetString(nullptr, content, ByteVec(static_cast<size_t>(resize), 0));
    }
  } else {
    TRACE("HashData == false");
    if (item.isPk7 && takesItemContent_) {
      // The signers still hash the item's bytes: they move in at the end.
      octets = factory_.createOctetString(nullptr, content, ByteVec());
      // Marks the node for createSignedData, which fills it once the signer infos are done.
      pendingContent_ = octets;
    } else if (item.isPk7) {
      octets = factory_.createOctetString(nullptr, content, item.dataBytes);
    } else {
      ByteVec message;
      // The first signer's entry shapes the MIME text through its boundary kind and closing
      // dashes; further signers sign that same text.
      if (!generateMessage(item, item.getCertItem(0), message)) {
        TRACE("Create OCT FAILED");
        return nullptr;
      }
      octets = factory_.createOctetString(nullptr, content, message);
    }
  }
  if (octets == nullptr) {
    TRACE("Create OCT FAILED");
    return nullptr;
  }
  return seq;
}

bool PK7Creator::addCertificatePath(std::vector<X509Certificate>& list, const X509Certificate& certificate) {
  TRACE_SCOPE("PK7Creator::addCertificatePath");
  PK7CertStoreIfc* store = pk7CertStore();
  auto contains = [&](const X509Certificate& c) {
    // Certificates count as equal when their whole DER is equal, so one that several signers share
    // is listed once.
    ByteVec der = derOf(c.certificateTree.node());
    for (const X509Certificate& l : list)
      if (derOf(l.certificateTree.node()) == der) return true;
    return false;
  };
  // Stored first, so that the lookups below can also find certificates that came with the
  // document.
  if (store != nullptr) store->addCertToCache(certificate);
  if (!contains(certificate)) list.push_back(certificate);
  X509Certificate current = certificate;
  // A path longer than this is a loop in the store.
  for (int depth = 0; store != nullptr && depth < 64; ++depth) {
    X509Certificate issuer;
    if (!store->getIssuer(current, issuer)) break;
    // An issuer already in the list is not added again, but the climb goes on from it.
    if (!contains(issuer)) list.push_back(issuer);
    // A certificate that is its own issuer is the root, and the path ends there. It has been added
    // by then, so the root is part of the list.
    if (derOf(std::as_const(issuer.certificateTree).node()) == derOf(std::as_const(current.certificateTree).node()))
      break;
    current = issuer;
  }
  return true;
}

ASN1Object* PK7Creator::createCertificates(ASN1Object* parent, PK7DocumentItem& item,
                                           const std::vector<X509Certificate>& furtherCertificates) {
  TRACE_SCOPE("PK7Creator::createCertificates");
  // The certificates hang directly under [0], without a SET between: the tag takes the place of
  // the SET's own, as IMPLICIT tagging requires.
  uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
  ASN1Object* certs = factory_.createConstuctedExplicipTagged(nullptr, parent, &tag, &cls);
  if (certs == nullptr) {
    TRACE("Create [0] FAILED");
    return nullptr;
  }
  std::vector<X509Certificate> list;
  TRACE("CertItems: %i", item.getCertItemCount());
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    const X509Certificate& c = item.getCertItem(i)->certificate;
    TRACE("CertItem %s: %s", c.valid ? "valid" : "invalid", c.getSubjectLabel("2 5 4 3").c_str());
    // An invalid certificate is still written, since validity goes to the trace alone. Only an
    // entry without a certificate is left out.
    if (c.certificateTree.empty()) continue;
    addCertificatePath(list, c);
  }
  for (const X509Certificate& c : furtherCertificates) addCertificatePath(list, c);
  TRACE("certificateList.size=%d", static_cast<int>(list.size()));
  for (const X509Certificate& c : list)
    if (!certs->addObject(c.certificateTree.node())) return nullptr;
  return certs;
}

ASN1Object* PK7Creator::createIssuerAndSerialnumber(ASN1Object* parent, const X509Certificate& certificate) {
  TRACE_SCOPE("PK7Creator::createIssuerAndSerialnumber");
  // This pair is how a reader finds the signer's or recipient's certificate, so it must match that
  // certificate's own encoding.
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  if (seq == nullptr) {
    TRACE("Create SEQ FAILED");
    return nullptr;
  }
  // Copies of the certificate's own elements, byte for byte.
  if (!seq->addObject(certificate.getTBSChild(certificate.issuerIndex))) return nullptr;
  if (!seq->addObject(certificate.getTBSChild(certificate.serialNumberIndex))) return nullptr;
  return seq;
}

ASN1Object* PK7Creator::createSignerInfo(ASN1Object* set, PK7SignerEntry& entry, PK7DocumentItem& item, bool withAA) {
  TRACE_SCOPE("PK7Creator::createSignerInfo");
  // The order of the fields is again fixed: version, issuer and serial number, digest algorithm,
  // [0] signed attributes, signature algorithm, signature, [1] unsigned attributes.
  ASN1Object* si = factory_.createSequence(nullptr, set);
  if (si == nullptr) {
    TRACE("Create SEQ FAILED");
    return nullptr;
  }
  uint32_t version = 1;
  if (factory_.createInteger(nullptr, si, &version) == nullptr) {
    TRACE("Create Version FAILED");
    return nullptr;
  }
  // Without a certificate there is no issuer and serial number to write, and the whole signed data
  // fails.
  if (entry.certificate.certificateTree.empty() || createIssuerAndSerialnumber(si, entry.certificate) == nullptr) {
    TRACE("Create IssuerAndSerial FAILED");
    return nullptr;
  }
  AlgorithmIdentifier digest;
  signerDigestAlgorithm(entry, digest);
  TRACE("Erzeuge %s Algorithm...", UniString(digest.algorithm.getName()).toString().c_str());
  if (createAlgorithmIdentifier(si, digest, false) == nullptr) {
    TRACE("Create dig AI FAILED");
    return nullptr;
  }
  // Once signed attributes are in use they have to succeed. Leaving them out would give a message
  // whose signature covers something that is not in it.
  if (usesSignedAttributes(entry, withAA)) {
    if (createAuthenticatedAttributes(si, entry, item) == nullptr) {
      TRACE("Create AuthAttr FAILED");
      return nullptr;
    }
  }
  AlgorithmIdentifier enc;
  // Taken as a start for its NULL parameter; the OID is then replaced by the signature OID that
  // belongs to the digest, so SHA-256 gives "1 2 840 113549 1 1 11".
  makeRsaEncryptionAlgorithmIdentifier(enc);
  ObjectIdentifier oid;
  oid.set(rsaSignatureOidFor(digest.algorithm.getOidText()), u"");
  enc.algorithm = oid;
  if (createAlgorithmIdentifier(si, enc, false) == nullptr) {
    TRACE("Create enc AI FAILED");
    return nullptr;
  }
  // Nothing is signed here: the entry's signature is written as it stands, so it must have been
  // made before.
  if (factory_.createOctetString(nullptr, si, entry.signature) == nullptr) {
    TRACE("Create encryptedSign FAILED");
    return nullptr;
  }
  if (!entry.timestampToken.empty()) {
    TRACE("Create UnauthAttr...");
    if (createUnauthenticatedAttributes(si, entry) == nullptr) {
      TRACE("Create UnauthAttr FAILED");
      return nullptr;
    }
  }
  return si;
}

ASN1Object* PK7Creator::createAuthenticatedAttributes(ASN1Object* signerInfo, PK7SignerEntry& entry,
                                                      PK7DocumentItem& item) {
  TRACE_SCOPE("PK7Creator::createAuthenticatedAttributes");
  // These bytes are what the signature was made over, so they are inserted as they are; building
  // them anew could change the encoding and break the signature. They come from a file that was
  // read or from generateAuthenticatedAttributeHash, which stores what it has built.
  if (!entry.parsedAuthAttr.empty()) {
    TRACE("use parsedAuthAttr");
    ASN1Object* aa = appendParsed(signerInfo, entry.parsedAuthAttr);
    if (aa == nullptr) TRACE("!paa.parse(certItem->parsedAuthAttr)");
    return aa;
  }
  // The signing time is a required attribute in this form. Null makes createSignerInfo fail rather
  // than write a signer without attributes.
  if (entry.signTime.empty()) {
    TRACE("Kein Signaturzeitpunkt! -> Keine AuthAttr!");
    return nullptr;
  }
  uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
  ASN1Object* aa = factory_.createConstuctedExplicipTagged(nullptr, signerInfo, &tag, &cls);
  if (aa == nullptr) {
    TRACE("Create [0] FAILED");
    return nullptr;
  }
  if (enableAttributeContentType && !item.isForceNoContentType() && createAttributeContentType(aa) == nullptr) {
    TRACE("Create Attr.Contenttype FAILED");
    return nullptr;
  }
  if (createAttributeSigntime(aa, entry) == nullptr) {
    TRACE("Create Attr.Signtime FAILED");
    return nullptr;
  }
  if (createAttributeMessageDigest(aa, entry, item) == nullptr) {
    TRACE("Create Attr.MesDig FAILED");
    return nullptr;
  }
  return aa;
}

ASN1Object* PK7Creator::createAttributeContentType(ASN1Object* parent) {
  TRACE_SCOPE("PK7Creator::createAttributeContentType");
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  // The attribute holds its type OID and then a SET with one value; the signing time and message
  // digest attributes follow the same pattern.
  if (seq == nullptr || factory_.createObjectIdentifier(nullptr, seq, OI_CONTENT_TYPE) == nullptr) return nullptr;
  ASN1Object* set = factory_.createSet(nullptr, seq);
  if (set == nullptr || factory_.createObjectIdentifier(nullptr, set, OI_DATA) == nullptr) return nullptr;
  return seq;
}

ASN1Object* PK7Creator::createAttributeSigntime(ASN1Object* parent, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Creator::createAttributeSigntime");
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  if (seq == nullptr || factory_.createObjectIdentifier(nullptr, seq, OI_SIGNING_TIME) == nullptr) return nullptr;
  ASN1Object* set = factory_.createSet(nullptr, seq);
  if (set == nullptr) return nullptr;
  ASN1Object* value = nullptr;
  // A time that was read wins over signTime, and its length decides the form.
  // generateAuthenticatedAttributeHash makes the same choice, and the two must stay alike so that
  // the tree holds the time that was hashed.
  if (!entry.parsedCertTime.empty() && signingTimeIsGeneralized(entry.parsedCertTime)) {
    TRACE("createUTCTime (parsedCertTime)...");
    value = factory_.createUTCTime(nullptr, set, entry.parsedCertTime);
  } else if (!entry.parsedCertTime.empty()) {
    TRACE("createUTCTimeShort (parsedCertTime)...");
    value = factory_.createUTCTimeShort(nullptr, set, entry.parsedCertTime);
  } else {
    TRACE("createUTCTimeShort...");
    value = factory_.createUTCTimeShort(nullptr, set, signTime2ShortForm(entry.signTime));
  }
  if (value == nullptr) {
    TRACE("Create OCT FAILED");
    return nullptr;
  }
  return seq;
}

ASN1Object* PK7Creator::createAttributeMessageDigest(ASN1Object* parent, PK7SignerEntry& entry,
                                                     PK7DocumentItem& item) {
  TRACE_SCOPE("PK7Creator::createAttributeMessageDigest");
  ByteVec digest;
  // With data at hand the digest is computed. Passing false for withAA asks for the digest of the
  // content alone, which is what this attribute states. Without data, the digest kept in the entry
  // is used.
  if (!item.dataBytes.empty()) {
    AlgorithmIdentifier ai;
    signerDigestAlgorithm(entry, ai);
    if (!generateHash(item, entry, digest, false, ai.algorithm.getOidText())) {
      TRACE("Create Hash FAILED");
      return nullptr;
    }
  } else {
    digest = entry.aaMessageDigest;
  }
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  if (seq == nullptr || factory_.createObjectIdentifier(nullptr, seq, OI_MESSAGE_DIGEST) == nullptr) return nullptr;
  ASN1Object* set = factory_.createSet(nullptr, seq);
  if (set == nullptr || factory_.createOctetString(nullptr, set, digest) == nullptr) {
    TRACE("Create OCT FAILED");
    return nullptr;
  }
  return seq;
}

ASN1Object* PK7Creator::createUnauthenticatedAttributes(ASN1Object* signerInfo, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Creator::createUnauthenticatedAttributes");
  if (entry.timestampToken.empty()) {
    TRACE("Kein Signaturzeitstempel! -> Keine UnAuthAttr!");
    return nullptr;
  }
  // The [1] field lies outside what the signature covers, so a time stamp for the signature can be
  // added once the signature exists.
  uchar tag = 1, cls = ASN1_CLASS_CONTEXT;
  ASN1Object* ua = factory_.createConstuctedExplicipTagged(nullptr, signerInfo, &tag, &cls);
  if (ua == nullptr) {
    TRACE("Create [1] FAILED");
    return nullptr;
  }
  if (createAttributeTimestamp(ua, entry) == nullptr) {
    TRACE("Create Timestamp FAILED");
    return nullptr;
  }
  return ua;
}

ASN1Object* PK7Creator::createAttributeTimestamp(ASN1Object* parent, PK7SignerEntry& entry) {
  TRACE_SCOPE("PK7Creator::createAttributeTimestamp");
  ASN1Object* seq = factory_.createSequence(nullptr, parent);
  if (seq == nullptr) return nullptr;
  if (factory_.createObjectIdentifier(nullptr, seq, OI_TIMESTAMP_TOKEN) == nullptr) {
    TRACE("Create OI 1 2 840 113549 1 9 16 2 14 FAILED");
    return nullptr;
  }
  ASN1Object* set = factory_.createSet(nullptr, seq);
  if (set == nullptr || factory_.createOctetString(nullptr, set, entry.timestampToken) == nullptr) return nullptr;
  return seq;
}

bool PK7Creator::createEnvelopedData(ByteVec content, const std::vector<X509Certificate>& recipients,
                                     ASN1Object& target) {
  TRACE_SCOPE("PK7Creator::createEnvelopedData");
  target.reset();
  std::vector<RecipientPublicKey> keys;
  // One key per recipient, in the recipients' order. The encrypted keys are matched to the
  // certificates by this position further down.
  for (const X509Certificate& r : recipients)
    keys.push_back({r.subjectPublicKeyInfo.publicKey.modulus, r.subjectPublicKeyInfo.publicKey.publicExponent});
  ByteVec key, iv;
  std::vector<ByteVec> encryptedKeys;
  // Room for the padding without a second buffer.
  if (content.capacity() < content.size() + 8) content.reserve(content.size() + 8);
  // With no recipients the encryption is not even started. After success, content holds the
  // ciphertext, and encrypted is just another name for it.
  bool ok = !recipients.empty() && SMIMEInterface::genRC2EncryptionInPlace(content, key, iv, keys, encryptedKeys);
  ByteVec& encrypted = content;
  // From here on the content key is needed in its encrypted forms alone, so it is wiped at once,
  // whatever the outcome.
  wipeBytes(key);
  // The loop over the recipients indexes encryptedKeys, so the two counts have to be equal.
  if (!ok || encryptedKeys.size() != recipients.size()) {
    // After a failure the buffer may still hold plaintext.
    wipeBytes(content);
    TRACE_ERROR("Verschl\xc3\xbcsselung f\xc3\xbcr die Empf\xc3\xa4nger fehlgeschlagen.");
    return false;
  }
  try {
    uchar tag0 = 0, cls = ASN1_CLASS_CONTEXT;
    uint32_t zero = 0, rc2Version = 160;
    ASN1Object* ci = factory_.createSequence(&target, nullptr);
    ok = ci != nullptr && factory_.createObjectIdentifier(nullptr, ci, OI_ENVELOPED_DATA) != nullptr;
    // From here each step runs only if the one before gave a node: a failure sets ok to false, the
    // next pointer becomes null, and that in turn keeps ok false down to the end. No step works on
    // a null parent.
    ASN1Object* wrapper = ok ? factory_.createConstuctedExplicipTagged(nullptr, ci, &tag0, &cls) : nullptr;
    ASN1Object* ed = wrapper != nullptr ? factory_.createSequence(nullptr, wrapper) : nullptr;
    ok = ed != nullptr && factory_.createInteger(nullptr, ed, &zero) != nullptr;
    ASN1Object* infos = ok ? factory_.createSet(nullptr, ed) : nullptr;
    ok = infos != nullptr;
    AlgorithmIdentifier rsa;
    makeRsaEncryptionAlgorithmIdentifier(rsa);
    // Each recipient gets the same content key, encrypted with its own public key, next to the
    // issuer and serial number by which it finds its entry.
    for (size_t i = 0; ok && i < recipients.size(); ++i) {
      ASN1Object* ri = factory_.createSequence(nullptr, infos);
      ok = ri != nullptr && factory_.createInteger(nullptr, ri, &zero) != nullptr &&
           createIssuerAndSerialnumber(ri, recipients[i]) != nullptr &&
           createAlgorithmIdentifier(ri, rsa, false) != nullptr &&
           factory_.createOctetString(nullptr, ri, encryptedKeys[i]) != nullptr;
    }
    ASN1Object* eci = ok ? factory_.createSequence(nullptr, ed) : nullptr;
    ok = eci != nullptr && factory_.createObjectIdentifier(nullptr, eci, OI_DATA) != nullptr;
    ASN1Object* alg = ok ? factory_.createSequence(nullptr, eci) : nullptr;
    ok = alg != nullptr && factory_.createObjectIdentifier(nullptr, alg, OI_RC2_CBC) != nullptr;
    ASN1Object* params = ok ? factory_.createSequence(nullptr, alg) : nullptr;
    ok = params != nullptr && factory_.createInteger(nullptr, params, &rc2Version) != nullptr &&
         factory_.createOctetString(nullptr, params, iv) != nullptr;
    // [0] IMPLICIT OCTET STRING: the identifier alone changes.
    ASN1Object* body = ok ? factory_.createOctetString(nullptr, eci, std::move(encrypted)) : nullptr;
    ok = body != nullptr;
    if (ok) {
      // Replaces the OCTET STRING identifier 0x04 by 0x80: context class, primitive, tag 0. Length
      // and content stay as they are.
      const uchar implicit0 = 0x80;
      body->identifier.assign(&implicit0, &implicit0 + 1);
    }
  } catch (const BaseException& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) {
    // A half-built tree is not handed out.
    target.reset();
    TRACE_ERROR("Create EnvelopedData FAILED");
    return false;
  }
  return true;
}

// ---- digests ---------------------------------------------------------------

bool PK7Creator::generateHash(PK7DocumentItem& item, PK7SignerEntry& entry, ByteVec& out, bool withAA,
                              const std::string& algorithm) {
  TRACE_SCOPE("PK7Creator::generateHash");
  if (traceIsOn()) {
    TRACE("Start generateHash...");
    TRACE("insertCrlf=%s localCrlfInsert=%s", tf(item.getInsertCrlf()), tf(localCrlfRequest_));
    TRACE("DataName: %s", item.dataName.c_str());
  }
  // Content is made once and then reused, so the signers of one document all hash the same bytes.
  if (message_.empty() && !messageIsItemData_) {
    if (item.isPk7 || item.isPDF()) {
      // The data are the content unchanged: hashed in place, not copied.
      messageIsItemData_ = true;
    } else {
      ByteVec message;
      // generateMessage leaves its result in message_, which is what gets hashed; the local copy
      // is not used further.
      if (!generateMessage(item, &entry, message)) return false;
    }
  }
  if (localCrlfRequest_) {
    // An insertion must not change the item itself, so its bytes are copied into message_ first
    // and message_ becomes the content.
    if (messageIsItemData_) {
      message_ = item.dataBytes;
      messageIsItemData_ = false;
    }
    // A position that was not set or lies past the end means the end: with 100 for content of 80
    // bytes, the line break goes in at 80.
    if (item.crlfInsertPos < 0 || item.crlfInsertPos > static_cast<int64_t>(message_.size()))
      item.crlfInsertPos = static_cast<int64_t>(message_.size());
    // Cleared before the next signer is hashed; otherwise the shared content would get one more
    // line break per call.
    localCrlfRequest_ = false;
    TRACE("Insert CRLF at %i", static_cast<int>(item.crlfInsertPos));
    static const uchar crlf[] = {'\r', '\n'};
    message_.insert(message_.begin() + item.crlfInsertPos, crlf, crlf + 2);
  }
  const ByteVec& input = hashInput(item);
  TRACE("Create Content finished (Size:%i)", static_cast<int>(input.size()));
  // Decrypted content never goes to the trace.
  if (input.size() == 20 && !item.wasEncrypted) TRACE_HEX(input.data(), 20);
  ByteVec held;
  // The item may already hold a digest for this algorithm, which saves a second pass over large
  // data. It applies to the item's unchanged bytes, so it is not asked for when message_ is the
  // content.
  if (messageIsItemData_ && item.contentDigest(algorithm, held))
    messageDigest_.bytes() = held;
  else
    messageDigest_.init(algorithm, input);
  // At this point out is the digest of the content; signed attributes replace it below.
  out = messageDigest_.bytes();
  TRACE("Msg-Hash %s...", algorithm.c_str());
  TRACE_HEX(out.data(), static_cast<int>(out.size()));
  if (traceIsOn()) {
    TRACE("Create Content Hash finished");
    TRACE("CertTime: %s", entry.signTime.c_str());
    TRACE("WithAA  : %s", tf(withAA));
    TRACE("AATime  : %s", entry.timeKind == 3 ? "false" : "true");
  }
  // Signed attributes that were read are what the signature covers, with or
  // without a signingTime among them.
  if (usesSignedAttributes(entry, withAA)) {
    ByteVec messageDigest = out;
    if (!generateAuthenticatedAttributeHash(item, entry, messageDigest, attributeDigest_, digestFromAttributes_,
                                            algorithm)) {
      TRACE("Error create authenticated Attribute Hash!");
      return false;
    }
    // With signed attributes the signature covers these and not the content, so their digest
    // becomes the result. messageDigest_ still has the content's digest for later comparison.
    out = attributeDigest_;
    TRACE("AA-Hash...");
    TRACE_HEX(out.data(), static_cast<int>(out.size()));
    TRACE("Create AuthAttr Hash finished");
  }
  TRACE("End... (%i)", 1);
  return true;
}

bool PK7Creator::generateAuthenticatedAttributeHash(PK7DocumentItem& item, PK7SignerEntry& entry,
                                                    const ByteVec& messageDigest, ByteVec& attributeDigest,
                                                    ByteVec& digestFromAttributes, const std::string& algorithm) {
  TRACE_SCOPE("PK7Creator::generateAuthenticatedAttributeHash");
  if (traceIsOn()) {
    TRACE("Msg-Hash...");
    TRACE_HEX(messageDigest.data(), static_cast<int>(messageDigest.size()));
    TRACE("enableAttributeContentType     =%s", tf(enableAttributeContentType));
    TRACE("isForceNoContentType()         =%s", tf(item.isForceNoContentType()));
    TRACE("isAttributeContentTypeEnabled()=%s", tf(isAttributeContentTypeEnabled()));
  }
  ByteVec d;
  if (!entry.parsedAuthAttr.empty()) {
    // Attributes that were read are hashed from their stored bytes. The parsed tree serves just to
    // look up the messageDigest attribute.
    d = entry.parsedAuthAttr;
    ASN1Object o;
    if (!o.parse(d)) {
      TRACE("!o.parse(dummyAA)");
      return false;
    }
    if (traceIsOn()) {
      std::ostringstream listing;
      o.printStructure(listing, {});
      TRACE("Parsed AuthAttr:\r\n%s", listing.str().c_str());
    }
    for (int i = 0; i < o.children.count(); ++i) {
      ASN1Object& attribute = *o[static_cast<unsigned>(i)];
      // Attribute ::= SEQUENCE { type, values SET }
      if (attribute.children.count() < 2) return TRACE_ERROR("Signed attribute %d without type and values", i), false;
      ObjectIdentifier oid;
      oid.parse(*attribute[0u]);
      if (oid.getOidText() == OI_MESSAGE_DIGEST) {
        TRACE("Found OI MessageDig");
        ASN1Object& values = *attribute[1u];
        if (values.children.count() < 1) return TRACE_ERROR("Message digest attribute without a value"), false;
        // If no such attribute is found, digestFromAttributes is not written. The overload with a
        // message argument clears it beforehand, so it is then empty, differs from the content
        // digest, and verifyWithCertificate refuses the signer.
        digestFromAttributes = values[0u]->content.toVector();
        // A difference is traced here and does not stop the hash; verifyWithCertificate acts on
        // it.
        if (digestFromAttributes != messageDigest)
          TRACE("Der Hash aus den ge-\"parse\"-ten AuthAttr stimmt nicht mit dem generierten Nachrichten Hash "
                "\xc3\xbc" "berein!!!");
      }
    }
  } else {
    // The three encoders write into this one buffer in turn, in the order in which
    // createAuthenticatedAttributes adds its nodes: content type, signing time, message digest.
    ByteVec e;
    if (enableAttributeContentType) {
      TRACE("encode Attribute ContentType");
      SignedAttributeEncoder::encodeContentType(e);
    }
    TRACE("encode Attribute SigningTime");
    if (!entry.parsedCertTime.empty()) {
      TRACE("parsed Time %s", entry.parsedCertTime.c_str());
      SignedAttributeEncoder::encodeSigningTime(entry.parsedCertTime, e,
                                                signingTimeIsGeneralized(entry.parsedCertTime));
    } else {
      std::string shortForm = signTime2ShortForm(entry.signTime);
      TRACE("Time %s (signTime2ShortForm)", shortForm.c_str());
      SignedAttributeEncoder::encodeSigningTime(shortForm, e, false);
    }
    TRACE("encode Attribute MessageDigest");
    SignedAttributeEncoder::encodeMessageDigest(messageDigest, e);
    // Equal by construction, since the attribute has just been made from this digest.
    digestFromAttributes = messageDigest;
    TRACE("wrap authenticated attributes");
    uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
    ASN1DEREncoder::getInstance()->encodeConstructed(&tag, &cls, e, d);
    TRACE("wrap authenticated attributes...ready");
    // Stored before the first byte of d changes, so the entry keeps the [0] form that goes into
    // the signer info. Later calls for this entry then take the branch for parsed attributes and
    // see the same bytes.
    entry.parsedAuthAttr = d;
  }
  if (d.empty()) return false;
  // The signature is defined over the attributes as a SET, not as the [0] field they are stored
  // in. Both tags are one byte long, so replacing A0 by 31 leaves the length and the rest valid.
  d[0] = 0x31;
  TRACE("build hash for signing...");
  HashDigest h;
  h.init(algorithm, d);
  attributeDigest = h.bytes();
  return true;
}

bool PK7Creator::generateHash(PK7DocumentItem& item, PK7SignerEntry& entry, ByteVec& out, ByteVec& message,
                              const std::string& algorithm, bool onlinePrint, bool forceNoAuthAttr) {
  TRACE_SCOPE("PK7Creator::generateHash");
  // A filled attributeDigest_ is later read as the sign that attributes were hashed, so one left
  // from the signer before would mislead those checks.
  attributeDigest_.clear();
  digestFromAttributes_.clear();
  if (traceIsOn()) {
    TRACE("insertCrlf=%s localCrlfInsert=%s", tf(item.getInsertCrlf()), tf(localCrlfRequest_));
    TRACE("Force No Auth Attr %s", tf(forceNoAuthAttr));
    TRACE("Data Size          %d", static_cast<int>(item.dataBytes.size()));
  }
  // Content handed in by the caller replaces the content held so far, and nothing is built.
  if (!message.empty()) {
    message_ = message;
    messageIsItemData_ = false;
  }
  bool ok = generateHash(item, entry, out, !forceNoAuthAttr, algorithm);
  if (ok) {
    // Gives the content back, so that the caller can pass it in again. When the item's own bytes
    // are the content, message stays as it was, which saves a copy.
    if (!messageIsItemData_) message = message_;
  } else {
    TRACE_ERROR("Error creating MessageHash!");
  }
  if (traceIsOn()) {
    TRACE("onlinePrint        = %s", tf(onlinePrint));
    TRACE("Signature          of size %d", static_cast<int>(entry.signature.size()));
    TRACE("Produced hash      of size %d", static_cast<int>(out.size()));
    TRACE("Produced aaHash    of size %d", static_cast<int>(attributeDigest_.size()));
    TRACE("Produced msgAAHash of size %d", static_cast<int>(digestFromAttributes_.size()));
  }
  // Printing needs a hash, a signature to compare with and an output node. signedDigest repeats
  // the RSA operation for the display.
  if (ok && onlinePrint && !entry.signature.empty() && getNode() != nullptr)
    printVerificationLines(entry, SMIME::signedDigest(entry.signature, entry.certificate));
  // messageDigest_, not out: this is the content's digest even where attributes were signed.
  lastMessageDigest_ = messageDigest_.bytes();
  TRACE("End... (%i)", ok ? 1 : 0);
  return ok;
}

void PK7Creator::printVerificationLines(PK7SignerEntry& entry, const ByteVec& signedDigest) {
  TRACE_SCOPE("PK7Creator::printVerificationLines");
  const X509Certificate& cert = entry.certificate;
  const ByteVec& msg = messageDigest_.bytes();
  // The name comes from the file: its control characters never make lines.
  printAnsiText(pk7CreatorLabelText(1), escapeControls(cert.getSubjectLabel("2 5 4 3")), 1);
  printAnsiText(pk7CreatorLabelText(2), Time::asn1Time2guiTime(entry.signTime), 2);
  if (!entry.digestAlgorithm.algorithm.getName().empty())
    printText(pk7CreatorLabelText(4), UniString(entry.digestAlgorithm.algorithm.getName()), 4);
  printText(pk7CreatorLabelText(8), UniString("rsaEnryption"), 8);
  printBytes(pk7CreatorLabelText(32), msg, 32);
  printBytes(pk7CreatorLabelText(64), entry.signature, 64);
  printBytes(pk7CreatorLabelText(128), cert.subjectPublicKeyInfo.publicKey.modulus, 128);
  printBytes(pk7CreatorLabelText(256), cert.subjectPublicKeyInfo.publicKey.publicExponent, 256);
  printBytes(pk7CreatorLabelText(512), signedDigest, 512);
  // Attributes were hashed. The chain then has two links, content to messageDigest attribute and
  // attributes to signature, and the first one that breaks is printed. Without attributes, the
  // content is compared with the signature directly.
  if (attributeDigest_.size() > 1) {
    printBytes(pk7CreatorLabelText(1024), attributeDigest_, 1024);
    printBytes(pk7CreatorLabelText(2048), digestFromAttributes_, 2048);
    if (msg != digestFromAttributes_) {
      TRACE("Der Hashwert der Nachricht entspricht NICHT dem Hashwert aus AuthAttr");
      print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_MSGHASHNOTAUTHATTRHASH)), kPk7LineErrMsgNotAA);
    } else if (signedDigest != attributeDigest_) {
      // A signature that yields no digest is a mismatch too.
      TRACE("Der Hashwert der AuthAttr entspricht NICHT dem Hashwert aus der Signatur");
      print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_AUTHATTRHASHNOTSIGNHASH)), kPk7LineErrAANotSign);
    }
  } else if (signedDigest != msg) {
    TRACE("Der Hashwert der Nachricht entspricht NICHT dem Hashwert aus der Signatur");
    print(UniString(getPk7MsgText(PK7_ERR_VERIFILE_MSGHASHNOTSIGNHASH)), kPk7LineErrMsgNotSign);
  }
  printSeparator();
  TRACE("lines: %d", lineCount());
}

bool PK7Creator::verifySigner(PK7DocumentItem& item, PK7SignerEntry& entry, bool onlinePrint) {
  TRACE_SCOPE("PK7Creator::verifySigner");
  if (entry.certificateCandidates.size() > 1) {
    // The signer's certificate is the candidate whose key verifies the
    // signature; none: the first (the file's own) stays.
    std::vector<SharedCertificate> candidates = entry.certificateCandidates;
    SharedCertificate chosen = candidates.front();
    for (const SharedCertificate& candidate : candidates) {
      // verifyWithCertificate takes the key from entry.certificate, so the candidate is put there
      // for the trial.
      entry.certificate = *candidate;
      if (verifyWithCertificate(item, entry, false)) {
        chosen = candidate;
        break;
      }
    }
    // After the loop the entry holds the last candidate tried; this sets the one that verified, or
    // the first if none did.
    entry.certificate = *chosen;
  }
  // The trials run without output, so the lines are printed once, for the certificate finally
  // chosen.
  return verifyWithCertificate(item, entry, onlinePrint);
}

bool PK7Creator::verifyWithCertificate(PK7DocumentItem& item, PK7SignerEntry& entry, bool onlinePrint) {
  TRACE_SCOPE("PK7Creator::verifyWithCertificate");
  AlgorithmIdentifier ai;
  signerDigestAlgorithm(entry, ai);
  const std::string& oid = ai.algorithm.getOidText();
  ByteVec digest, message;
  // message is empty here, so content already held by this creator is used, or it is built from
  // the item.
  if (!generateHash(item, entry, digest, message, oid, onlinePrint, false)) return false;
  // The signature covers the attributes alone, and this comparison ties the content to them.
  // Without it, changed content would pass as long as the attributes and their signature were
  // intact.
  if (attributeDigest_.size() > 1 && messageDigest_.bytes() != digestFromAttributes_) {
    TRACE("message digest differs from the messageDigest attribute");
    return false;
  }
  // A fault recorded for the signed attributes refuses the signer, even if the signature itself
  // would match.
  if (!entry.signedAttributesFault.empty()) {
    TRACE("signed attributes: %s", entry.signedAttributesFault.c_str());
    return false;
  }
  SMIME smime;
  // digest is that of the attributes where they are signed and that of the content otherwise.
  bool ok = smime.verify(digest, entry.signature, entry.certificate, oid);
  TRACE("verify=%s", tf(ok));
  return ok;
}

// ---- SMIME -----------------------------------------------------------------

ByteVec SMIME::signedDigest(const ByteVec& signature, const X509Certificate& certificate) {
  // Recovers the digest from the signature with the certificate's public key. It serves the
  // display; the decision is made by verify. The result is empty when the signature yields no
  // digest.
  RSASignatureInput input;
  input.signature = signature;
  input.modulus = certificate.subjectPublicKeyInfo.publicKey.modulus;
  input.exponent = certificate.subjectPublicKeyInfo.publicKey.publicExponent;
  input.tolerantPadding = certificate.isKelvarCertWithWrongPadding();
  RSADigest rsa;
  rsa.computeSigModExp(input);
  return rsa.digest;
}

bool SMIME::verify(const ByteVec& digest, const ByteVec& signature, const X509Certificate& certificate,
                   const std::string& algorithm) {
  TRACE_SCOPE("SMIME::verify");
  const PublicKeyValue& key = certificate.subjectPublicKeyInfo.publicKey;
  if (traceIsOn()) {
    TRACE("Hash(%i)=", static_cast<int>(digest.size()));
    TRACE_HEX(digest.data(), static_cast<int>(digest.size()));
    TRACE("Sign(%i)=", static_cast<int>(signature.size()));
    TRACE_HEX(signature.data(), static_cast<int>(signature.size()));
    TRACE("Cert=%s", certificate.getSubjectLabel("2 5 4 3").c_str());
    TRACE("Mod(%i)=%s", static_cast<int>(key.modulus.size()), key.modulusText.c_str());
    TRACE("Exp(%i)=%s", static_cast<int>(key.publicExponent.size()), key.publicExponentText.c_str());
  }
  RSASignatureInput input;
  input.signature = signature;
  input.modulus = key.modulus;
  input.exponent = key.publicExponent;
  // The certificate decides whether looser padding is accepted for its signatures; the same
  // setting is used in signedDigest, so display and decision agree.
  input.tolerantPadding = certificate.isKelvarCertWithWrongPadding();
  RSADigest rsa;
  rsa.computeSigModExp(input);
  TRACE("CHash=");
  TRACE_HEX(rsa.digest.data(), static_cast<int>(rsa.digest.size()));
  // Ends here when the signature yields no digest or a different one.
  if (rsa.digest.size() != digest.size() || rsa.digest != digest) return false;
  // An empty algorithm text stands for SHA-1. A text that names no known hash gives -1 and so
  // fails below.
  HashAlgorithm hash = hashAlgorithmOf(algorithm.empty() ? OI_SHA1 : algorithm);
  // The DigestInfo must name the hash that made the digest.
  return hash >= 0 && rsa.matches(digest, hash);
}
