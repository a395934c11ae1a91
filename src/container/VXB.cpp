/*
 * Opens a container held as ASN.1: openVxb parses the bytes, checkVersion judges the layout, an
 * encrypted body is decrypted with a password or a PFX, and decodeVXB fills the caller's
 * QvtDataList. The syntax checks run before decoding, which then reads children by fixed position.
 * Data items are decoded first, since signature records refer to them by number. The outcome
 * travels through result, needPwd and needCert as well as the return value. Decoding moves the
 * data out of the parsed tree, so a tree can be decoded just once.
 */
#include "container/VXB.h"

#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "asn1/ObjectIdentifier.h"
#include "certstore/X509Manager.h"
#include "cms/AesPassword.h"
#include "cms/Compress.h"
#include "cms/PK7Creator.h"
#include "cms/RSADigest.h"
#include "cms/TSPParser.h"
#include "cms/X509SoftwareCertificate.h"
#include "cms/sCryptoKey.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

// These are whole first octets with class and constructed bits, so 0x30 matches a constructed
// SEQUENCE, not the bare tag number 16.
constexpr unsigned kSequence = 0x30;
constexpr unsigned kOctetString = 0x04;
constexpr unsigned kInteger = 0x02;
constexpr unsigned kBoolean = 0x01;
constexpr unsigned kNull = 0x05;
constexpr unsigned kIa5String = 0x16;
constexpr unsigned kOid = 0x06;
// The constructed context tag [7]; decodeCertItem_V1 looks for it on the last child of a
// signature's info.
constexpr unsigned kAuthAttr = 0xA7;

const char* tf(bool value) { return value ? "true" : "false"; }

const ASN1Object& at(const ASN1Object& node, int index) { return childOf(node, index); }
bool is(const ASN1Object& node, unsigned octet) { return firstOctet(node) == octet; }
// The code names the failed rule and is used for tracing; checkVersion turns the throw into -1.
void require(bool rule, const char* code) {
  if (!rule) throw VxbSyntaxException(code);
}

std::string oidText(const ASN1Object& node) { return vxbOidText(node); }

// The INTEGER's value; 0 for a text that is no small number.
long intValue(const ASN1Object& node) {
  std::string text = decodedText(node);
  // An empty text gives 0 and one of more than ten characters gives -1, so neither passes the data
  // number check in decodeCertItem_V1, which starts at 1.
  if (text.empty() || text.size() > 10) return text.empty() ? 0 : -1;
  return std::atol(text.c_str());
}

std::string structureOf(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

// Works on a copy and reports through ok whether the bytes may be used.
ByteVec inflate(const ByteVec& bytes, bool& ok) {
  ByteVec out = bytes;
  ok = Compress::decodeZlib(out);
  return out;
}

// Trust anchors for a time-stamp authority: the installed issuers.
std::vector<X509Certificate> installedAnchors() {
  std::vector<X509Certificate> anchors;
  X509Manager* store = X509Manager::getInstance();
  // Held while the store is loaded and listed. The certificates go into the vector as values, so
  // the result can be used after the lock is gone.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  store->loadPendingCerts();
  for (const RefPtr<CertEntry>& entry : store->list(kListInstalled).entries())
    if (entry) anchors.push_back(entry->cert());
  return anchors;
}

// The digest algorithm the signature's DigestInfo names: the container
// keeps none of its own, and a PKCS#7 written from the item must name the
// one the signer used.
void digestAlgorithmFromSignature(QvtCertItem& entry) {
  const PublicKeyValue& key = entry.certificate.subjectPublicKeyInfo.publicKey;
  if (key.modulus.empty() || entry.signature.empty()) return;
  try {
    RSASignatureInput input;
    input.signature = entry.signature;
    input.modulus = key.modulus;
    input.exponent = key.publicExponent;
    RSADigest digest;
    digest.computeSigModExp(std::move(input));
    // A digest that hashAlgorithmOf does not know is dropped and the entry keeps what it had. The
    // catch does the same for a signature that cannot be opened, so decoding goes on either way.
    if (digest.digestAlgorithm.empty() || hashAlgorithmOf(digest.digestAlgorithm) < 0) return;
    entry.digestAlgorithm.algorithm.setText(digest.digestAlgorithm);
    entry.digestAlgorithm.parameters = {"NULL"};
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string vxbOidText(const ASN1Object& node) {
  ObjectIdentifier oid;
  CertParser::parseObjectIdentifier(node, oid);
  return oid.getOidText();
}

// Splits the stored code into a boundary number and a fill flag. 1000 and up is kept whole and
// returns true. From 100 to 999 the hundreds just set the flag: 234 gives 30 with fill, 205 gives
// 1 with fill. Below that, 57 gives 50 and 7 gives 1, both without fill; a negative code also
// lands on 1.
bool decodeBoundaryCode(int32_t v, int32_t& boundaryId, bool& fillBoundary) {
  if (v >= 1000) {
    boundaryId = v;
    fillBoundary = false;
    return true;
  }
  if (v >= 100) {
    int32_t r = v % 100;
    boundaryId = r < 10 ? 1 : r / 10 * 10;
    fillBoundary = true;
  } else if (v >= 10) {
    boundaryId = v / 10 * 10;
    fillBoundary = false;
  } else {
    boundaryId = 1;
    fillBoundary = false;
  }
  return false;
}

// ---- version and syntax ------------------------------------------------------------------

int32_t VXB::checkVersion(const ASN1Object& root) {
  // Returns 1 for a supported plain container, 0 for a plain one of another version or with
  // unsupported parts, and -1 for broken syntax. Of an encrypted container just the shell can be
  // checked here, and its version number is passed through; openVxb checks the content after
  // decryption.
  TRACE_SCOPE("VXB::checkVersion");
  try {
    require(is(root, kSequence), "1");
    require(is(at(root, 0), kInteger), "2");
    long version = intValue(at(root, 0));
    const ASN1Object& wrapper = at(root, 1);
    int tag = tagNumberOf(wrapper);
    // Tag 0 is the plain body and tag 1 the encrypted one; other tags are refused.
    if (tag != 0) {
      require(tag == 1 && wrapper.isConstructed(), "3");
      require(is(at(wrapper, 0), kOid), "5");
      // Two children are an OID and an OCTET STRING; with three, a SEQUENCE of parameters stands
      // between them.
      if (childCount(wrapper) == 2) require(is(at(wrapper, 1), kOctetString), "6");
      if (childCount(wrapper) == 3) {
        require(is(at(wrapper, 1), kSequence), "7");
        require(is(at(wrapper, 2), kOctetString), "8");
      }
      require(childCount(wrapper) == 2 || childCount(wrapper) == 3, "4");
      return static_cast<int32_t>(version);
    }
    require(wrapper.isConstructed() && firstOctet(wrapper) == 0xA0, "3");
    // Version 2 in a plain container therefore ends as kVxbUnsupportedFunction, while an encrypted
    // one returns 2 and ends as kVxbUnsupportedVersion.
    if (version != 1) return 0;
    if (checkQVTDataSyntax_V1(at(wrapper, 0)) == 2) return 0;
    return 1;
  } catch (const VxbSyntaxException& e) {
    TRACE("BaseException: %s", e.what());
  } catch (const std::exception& e) {
    TRACE("OtherException");
  }
  return -1;
}

// Maps checkVersion's number to a result code. result is written on failure alone, so the caller's
// kVxbNotOpened stands until decoding is done.
bool VXB::checkVersionResult(int32_t value, int32_t& result) {
  TRACE_SCOPE("checkVersionResult");
  if (value == -1) {
    TRACE("open wrong asn1");
    result = kVxbNotContainer;
    return false;
  }
  if (value == 0) {
    TRACE("open unsupported function");
    result = kVxbUnsupportedFunction;
    return false;
  }
  if (value == 1) return true;
  TRACE("open unsupported version");
  result = kVxbUnsupportedVersion;
  return false;
}

// A bag is the certificate's bytes and an optional INTEGER, the compression flag that
// decodeCertItem_V1 reads. An empty list passes.
void VXB::checkCertificatesSyntax_V1(const ASN1Object& certBags) {
  TRACE_SCOPE("VXB::checkCertificatesSyntax_V1");
  require(is(certBags, kSequence), "9");
  for (int i = 0; i < childCount(certBags); ++i) {
    const ASN1Object& bag = at(certBags, i);
    require(is(bag, kSequence), "9");
    require(is(at(bag, 0), kOctetString), "11_1");
    if (childCount(bag) > 1) require(is(at(bag, 1), kInteger), "11_2");
  }
  TRACE("Certificates OK (Anzahl=%i)", childCount(certBags));
}

// Returns 1 when the bags can be decoded and 2 when they use a feature that is not supported; a
// syntax error throws instead.
int32_t VXB::checkDataBagsSyntax_V1(const ASN1Object& dataBags) {
  TRACE_SCOPE("VXB::checkDataBagsSyntax_V1");
  require(is(dataBags, kSequence), "10_1");
  for (int i = 0; i < childCount(dataBags); ++i) {
    const ASN1Object& bag = at(dataBags, i);
    require(is(bag, kSequence), "10_2");
    // Four or more children count as unsupported rather than malformed, so this test must come
    // before the one that throws.
    if (childCount(bag) > 3) {
      TRACE("DataBag noch nicht unterst\xc3\xbctzt");
      return 2;
    }
    require(childCount(bag) == 2 || childCount(bag) == 3, "13");
    require(is(at(bag, 0), kInteger), "12");
    require(is(at(bag, 1), kOctetString), "13");
    if (childCount(bag) == 3) require(is(at(bag, 2), kIa5String), "33");
  }
  TRACE("DataBags OK (Anzahl=%i)", childCount(dataBags));
  return 1;
}

// Walks certificate slots, the signature bags in each and the records in those. Slot c belongs to
// certificate bag c, and a NULL fills a slot without signatures so that the numbering stays in
// step. Returns 1 or 2 in the manner of checkDataBagsSyntax_V1.
int32_t VXB::checkQVTSignaturesSyntax_V1(const ASN1Object& signBags) {
  TRACE_SCOPE("VXB::checkQVTSignaturesSyntax_V1");
  require(is(signBags, kSequence), "14");
  for (int c = 0; c < childCount(signBags); ++c) {
    const ASN1Object& signBag = at(signBags, c);
    if (is(signBag, kNull)) {
      TRACE("Signatures =NULL");
      continue;
    }
    if (!is(signBag, kSequence)) {
      TRACE("Fehler Signature Type");
      throw VxbSyntaxException("BE");
    }
    for (int b = 0; b < childCount(signBag); ++b) {
      const ASN1Object& inner = at(signBag, b);
      require(is(inner, kSequence), "15_1");
      for (int s = 0; s < childCount(inner); ++s) {
        const ASN1Object& signData = at(inner, s);
        require(is(signData, kSequence), "15_2");
        require(is(at(signData, 0), kOctetString), "16");
        const ASN1Object& param = at(signData, 1);
        require(is(param, kSequence), "17");
        // The first five fields are a BOOLEAN, the numbers, a NULL, the boundary code and the
        // time, and decodeCertItem_V1 reaches them by index. A shorter list is reported as
        // unsupported, not as a syntax error.
        if (childCount(param) < 5) {
          TRACE("Optionale Felder im IDBag m\xc3\xbcssen vorhanden sein. Size=%i", childCount(param));
          return 2;
        }
        require(is(at(param, 0), kBoolean), "18");
        const ASN1Object& numbers = at(param, 1);
        require(is(numbers, kSequence), "19");
        // The first entry holds the data number; a second value beside it asks for cut bytes and
        // gives 2.
        if (childCount(at(numbers, 0)) >= 2) {
          TRACE("cutBytes werden noch nicht unterst\xc3\xbctzt");
          return 2;
        }
        require(is(at(numbers, 0), kSequence), "22");
        require(is(at(at(numbers, 0), 0), kInteger), "23");
        require(is(at(param, 2), kNull), "20");
        require(is(at(param, 3), kInteger), "21");
        const ASN1Object& time = at(param, 4);
        // A time stamp is a SEQUENCE that starts with an OCTET STRING, a local time is an
        // IA5String. decodeCertItem_V1 tells them apart by the same tag.
        require((is(time, kSequence) && is(at(time, 0), kOctetString)) || is(time, kIa5String), "21");
      }
    }
  }
  TRACE("Signatures OK (%i)", childCount(signBags));
  return 1;
}

int32_t VXB::checkQVTDataSyntax_V1(const ASN1Object& content) {
  TRACE_SCOPE("VXB::checkQVTDataSyntax_V1");
  try {
    checkCertificatesSyntax_V1(at(content, 0));
    TRACE("Certificates OK (Anzahl=%i)", childCount(at(content, 0)));
    if (checkDataBagsSyntax_V1(at(content, 1)) == 2) return 2;
    TRACE("DataBags OK (Anzahl=%i)", childCount(at(content, 1)));
    if (checkQVTSignaturesSyntax_V1(at(content, 2)) == 2) return 2;
    TRACE("QVTSignatures OK (Anzahl=%i)", childCount(at(content, 2)));
    return 1;
  } catch (const VxbSyntaxException& e) {
    // The exact rule is traced here because the caller sees just "BB".
    TRACE("ASN1 Zugriff Fehler:%s", e.what());
    throw VxbSyntaxException("BB");
  }
}

// ---- decoding ----------------------------------------------------------------------------

bool VXB::decodeVXB(ASN1Object& wrapped, QvtDataList& items, bool largeImageCompression, int32_t dataBase) {
  TRACE_SCOPE("VXB::decodeVXB");
  bool ok = true;
  // The order is fixed: decodeCertItem_V1 looks items up by number in the list that decodeData_V1
  // has just extended. dataBase is the count the list had before that.
  if (!decodeData_V1(wrapped, items, largeImageCompression)) {
    if (traceNoError()) TRACE_ERROR("Fehler beim decodieren der DataBags");
    ok = false;
  } else if (!decodeCertItem_V1(wrapped, items, dataBase)) {
    if (traceNoError()) TRACE_ERROR("Fehler beim decodieren der CertBags");
    ok = false;
  }
  TRACE("return %s", tf(ok));
  return ok;
}

bool VXB::decodeData_V1(ASN1Object& wrapped, QvtDataList& items, bool largeImageCompression) {
  TRACE_SCOPE("VXB::decodeData_V1");
  const ASN1Object& body = at(wrapped, 0);
  at(body, 0);
  const ASN1Object& dataBags = at(body, 1);
  TRACE("data.size=%d, Anzahl DataBags=%i, largeImageCompression=%s", items.count(), childCount(dataBags),
        tf(largeImageCompression));
  for (int d = 0; d < childCount(dataBags); ++d) {
    TRACE("Decode ... %i", d);
    const ASN1Object& bag = at(dataBags, d);
    // Remembered so that a later failure can cut the list back to before this item; items decoded
    // earlier stay in it.
    int32_t e = items.count();
    QvtPagedData* item = items.appendNewItem();
    if (item == nullptr) return false;
    item->index = d + 1;
    std::string type = decodedText(at(bag, 0));
    if (!type.empty()) {
      item->setDataType(static_cast<int32_t>(intValue(at(bag, 0))));
      TRACE("Type ... %i", item->dataType);
    }
    if (childCount(bag) > 2 && !at(bag, 2).content.empty()) {
      // A name from inside a container never names a path.
      item->dataName = validBaseName(decodedText(at(bag, 2)));
      TRACE("Name ... %s", item->dataName.c_str());
    }
    // The data are held once: they move out of the element (in place when
    // they are a run of the read buffer that nothing else holds).
    ASN1Object& data = const_cast<ASN1Object&>(at(bag, 1));
    item->dataBytes.clear();
    // This changes the tree, which is why wrapped is not const here, and the bag's bytes must not
    // be read from it again.
    wrapped.takeContents({&data}, item->dataBytes);
    if (item->dataType == IMAGE_DIC) {
      // A failed split is just traced; the page check below decides whether an item with page
      // images is kept.
      if (!item->splitQvt()) TRACE("Fehler beim Versuch die Daten zu splitten.");
      item->readDicImage();
      TRACE("Daten wurden gesplittet");
    }
    TRACE("largeImageCompression=%s, type=%d", tf(largeImageCompression), item->dataType);
    // openVxb passes false for largeImageCompression, so data it loads are not expanded here.
    if (largeImageCompression && !item->expandLargeImageData()) {
      items.resize(e);
      return false;
    }
    // getPageCount must run first, since pageCount is read only once it has succeeded. An item
    // with page images but no pages fails the whole container.
    if (item->hasPageImages() && (!item->getPageCount() || item->pageCount == 0)) {
      items.resize(e);
      return false;
    }
  }
  TRACE("Decode finish. Anzahl Daten=%i", items.count());
  return true;
}

// Copies the signing time and the message digest from the signed attributes into the entry and
// passes over the others. An attribute is an OID followed by a set of values, of which the first
// is used. If one occurs twice, the later time or digest wins.
void parsedAuthAttrSignTime2CertItem(const ASN1Object& attributes, QvtCertItem& entry) {
  TRACE_SCOPE("parsedAuthAttrSignTime2CertItem");
  for (int i = 0; i < childCount(attributes); ++i) {
    const ASN1Object& attribute = at(attributes, i);
    // An attribute without a value is skipped, not treated as a failure.
    if (childCount(attribute) < 2) continue;
    std::string oid = oidText(at(attribute, 0));
    if (childCount(at(attribute, 1)) < 1) continue;
    const ASN1Object& value = at(at(attribute, 1), 0);
    if (oid == OI_SIGNING_TIME) {
      value.getData(entry.signTimeAttribute);
      // The signed time is the check time; a GeneralizedTime is read as one.
      entry.signTime.assign(value.content.begin(), value.content.end());
      if (firstOctet(value) == 0x18) entry.signTime = decodedText(value);
      if (traceIsOn()) {
        TRACE("Auth Attr Signtime");
        TRACE_HEX(entry.signTimeAttribute.data(), static_cast<int>(entry.signTimeAttribute.size()));
      }
    } else if (oid == OI_MESSAGE_DIGEST) {
      entry.aaMessageDigest = value.content.toVector();
      if (traceIsOn()) {
        TRACE("Auth Attr MessageDig");
        TRACE_HEX(entry.aaMessageDigest.data(), static_cast<int>(entry.aaMessageDigest.size()));
      }
    }
  }
}

// Builds one QvtCertItem for each signature bag and attaches it to the data item it names.
// Certificates and signature slots run in parallel, so slot c goes with certificate c, which is
// parsed anew for each of its signatures. A failure returns false with the entries made so far
// still on their items.
bool VXB::decodeCertItem_V1(const ASN1Object& wrapped, QvtDataList& items, int32_t dataBase) {
  TRACE_SCOPE("VXB::decodeCertItem_V1");
  try {
    TRACE("Anzahl der Daten=%i", items.count());
    const ASN1Object& body = at(wrapped, 0);
    const ASN1Object& certBags = at(body, 0);
    TRACE("Anzahl der Zertifikate=%i", childCount(certBags));
    const ASN1Object& signBags = at(body, 2);
    TRACE("Es sind Signaturen f\xc3\xbcr %i Zertifikate vorhanden", childCount(signBags));
    // Items below dataBase come from containers opened before. With 3 of those and 2 new ones, the
    // numbers 1 and 2 are valid, and number 2 maps to list position 2 + 3 - 1 = 4.
    int32_t containerItems = items.count() - dataBase;
    for (int c = 0; c < childCount(signBags); ++c) {
      const ASN1Object& signBag = at(signBags, c);
      if (is(signBag, kNull)) continue;
      TRACE("Zertifikat %i hat %i Signaturen", c, childCount(signBag));
      for (int s = 0; s < childCount(signBag); ++s) {
        const ASN1Object& record = at(at(signBag, s), 0);
        const ASN1Object& info = at(record, 1);
        long n = intValue(at(at(at(info, 1), 0), 0));
        // The data number must name one of this container's items.
        if (n < 1 || n > containerItems) {
          TRACE_ERROR("Datennummer %ld ausserhalb 1-%d", n, containerItems);
          return false;
        }
        int32_t j = static_cast<int32_t>(n) + dataBase - 1;
        TRACE("Signatur[Z=%i][D=%i] ", c, j);
        QvtData* item = items.getData(j);
        if (item == nullptr) return TRACE_ERROR("Kein Datenobjekt %d", j) == 0;
        QvtCertItem& entry = item->makeQvtCertItem();
        TRACE("Neues CertItem wurde erzeugt");
        item->index = j;
        const ASN1Object& certBag = at(certBags, c);
        TRACE("Test %s (%i)", at(certBag, 0).getTypeName().c_str(), childCount(at(certBag, 0)));
        ByteVec certBytes = at(certBag, 0).content.toVector();
        TRACE("Zertifikatsdaten wurden eingelesen");
        // A bag without the flag is taken as compressed.
        std::string flag = childCount(certBag) > 1 ? decodedText(at(certBag, 1)) : std::string("1");
        TRACE("Check Kompress...");
        if (flag == "1") {
          TRACE("Zertifikatsdaten sind komprimiert.");
          bool inflated = false;
          certBytes = inflate(certBytes, inflated);
          if (!inflated) return TRACE_ERROR("!ci->certData.parse(currentCertData)") == 0;
        } else {
          TRACE("Zertifikatsdaten sind nicht komprimiert.");
        }
        traceClearError();
        if (!entry.certificate.init(certBytes, false) || !entry.certificate.valid) {
          if (traceNoError()) TRACE_ERROR("!ci->certData.parse(currentCertData)");
          return false;
        }
        TRACE("CertSubject: %s", entry.certificate.getSubjectLabel("2 5 4 3").c_str());
        entry.signature = at(record, 0).content.toVector();
        TRACE("Signaturdaten wurden eingelesen");
        // Runs after certificate and signature are set, since it reads both from the entry.
        digestAlgorithmFromSignature(entry);
        TRACE("DigestAlgorithm=%s", entry.digestAlgorithm.algorithm.getOidText().c_str());
        // One signature with a code of 1000 or more marks the whole item, not just this entry.
        if (decodeBoundaryCode(static_cast<int32_t>(intValue(at(info, 3))), entry.BoundaryID, entry.fillBoundary))
          item->isPk7 = true;
        TRACE("BoundaryID=%i fillBoundary=%i", entry.BoundaryID, entry.fillBoundary ? 1 : 0);
        const ASN1Object& time = at(info, 4);
        // Local time is taken as plain text with timeKind 1; a SEQUENCE carries a time stamp and
        // sets timeKind 2.
        if (!is(time, kSequence)) {
          entry.signTime = decodedText(time);
          TRACE("LocalZeit=%s", entry.signTime.c_str());
          entry.timeKind = 1;
          entry.parsedCertTime = entry.signTime;
        } else {
          entry.timestampData = at(time, 0).content.toVector();
          TRACE("Zeitstempeldaten wurden eingelesen");
          bool compressed = childCount(time) == 1 || (childCount(time) == 2 && decodedText(at(time, 1)) == "1");
          if (compressed) {
            bool inflated = false;
            entry.timestampData = inflate(entry.timestampData, inflated);
            // A stamp that does not inflate is emptied and decoding goes on, whereas a certificate
            // that does not inflate fails the container.
            if (!inflated) entry.timestampData.clear();
          }
          entry.timeKind = 2;
          // The token's time counts only once its signature and its
          // authority's certificate are verified.
          TSPParser tsp;
          std::string verifiedTime;
          // The chain stops at the first step that fails, and the signature is then kept without a
          // time. The installed issuers are gathered anew for each stamp that parses, which takes
          // the store lock.
          if (tsp.parse(entry.timestampData) && tsp.verify(installedAnchors()) &&
              tsp.getVerifiedSigningTime(verifiedTime)) {
            entry.signTime = verifiedTime;
            entry.timeFromTimestamp = true;
            entry.timestampImprintOid = tsp.imprintAlgorithmOid;
            entry.timestampImprint = tsp.imprintDigestBytes;
          } else {
            entry.signTime.clear();
            entry.timeFromTimestamp = false;
            TRACE("Zeitstempel nicht verifiziert");
          }
          TRACE("ZeitstempelZeit=%s", entry.signTime.c_str());
          entry.parsedCertTime = entry.signTime;
        }
        // An OCTET STRING as the sixth child is a separate compressed token. It puts timeKind back
        // to 1, even when the token cannot be inflated.
        if (childCount(info) >= 6 && is(at(info, 5), kOctetString)) {
          bool inflated = false;
          entry.timestampToken = inflate(at(info, 5).content.toVector(), inflated);
          if (!inflated) entry.timestampToken.clear();
          entry.timeKind = 1;
        }
        // The optional children before the attributes shift their index, so they are recognised by
        // being last and by their tag.
        const ASN1Object& last = at(info, childCount(info) - 1);
        if (is(last, kAuthAttr)) {
          bool inflated = false;
          entry.parsedAuthAttr = inflate(at(last, 0).content.toVector(), inflated);
          if (!inflated) entry.parsedAuthAttr.clear();
          entry.mustClearAA = entry.parsedAuthAttr.empty();
          ASN1Object attributes;
          // Unlike a bad token, attributes that cannot be parsed fail the whole container.
          if (!attributes.parse(entry.parsedAuthAttr)) {
            TRACE("!ci->certData.parse(currentCertData)");
            return false;
          }
          // The local time beside stored signed attributes is not signed:
          // it is shown as such, the signed signingTime (if any) is the
          // check time.
          // A verified time stamp's time stays the check time.
          std::string before = entry.signTime;
          // Cleared so that a time found afterwards surely comes from the signed attributes.
          // Beside a local time it stays empty when they hold no signing time.
          entry.signTime.clear();
          parsedAuthAttrSignTime2CertItem(attributes, entry);
          if (is(time, kSequence)) {
            entry.signTime = before;
          } else {
            entry.localTime = before;
            TRACE("LocalZeit (unsigniert)=%s SignZeit=%s", before.c_str(), entry.signTime.c_str());
          }
        } else {
          // One signature without stored attributes sets this for the whole item.
          item->forceNoContentType = true;
        }
        TRACE("decode ready for data[%i] CertItems=%i", j, item->getCertItemCount());
      }
    }
    return true;
  } catch (const std::exception& e) {
    TRACE_ERROR("decode exception =%s", e.what());
    return false;
  }
}

// ---- decryption --------------------------------------------------------------------------

int32_t decryptPasswordContent(const ASN1Object& wrapper, ASN1Object& out, const SecureString& password) {
  // There are two layers: the password gives a 16-byte key that decrypts the stored content key,
  // and that one decrypts the content. Returns 0 on success, -2 for another algorithm and -1 for
  // the other failures, so a wrong password and damaged data look alike.
  if (password.empty()) return -1;
  at(wrapper, 2);
  if (oidText(at(wrapper, 0)) != "2 16 840 1 101 3 4 1") return -2;
  const ASN1Object& params = at(wrapper, 1);
  const ASN1Object& wrappedKey = at(params, 0);
  // The wrapped key has to be exactly one AES block, the 16 bytes decrypted below.
  if (wrappedKey.content.size() != static_cast<size_t>(aesBlockSize())) return -1;
  long plainLength = intValue(at(params, 1));
  const ASN1Object& encrypted = at(wrapper, 2);
  // The stated length may be shorter than the encrypted bytes but not longer. The -1 that intValue
  // gives for an overlong number is caught here too.
  if (plainLength < 0 || static_cast<size_t>(plainLength) > encrypted.content.size()) return -1;
  ByteVec passwordKey = makeAesKeyFromPassword(password, 16);
  ByteVec contentKey = wrappedKey.content.toVector();
  bool ok = aesDecrypt(contentKey, 16, passwordKey);
  // The key is overwritten before ok is tested, so the failing path leaves no copy in this buffer
  // either.
  std::fill(passwordKey.begin(), passwordKey.end(), 0);
  if (!ok) return -1;
  ByteVec plain = encrypted.content.toVector();
  ok = aesDecrypt(plain, static_cast<size_t>(plainLength), contentKey);
  std::fill(contentKey.begin(), contentKey.end(), 0);
  // A wrong key gives bytes that are no tagged [0] element of exactly the
  // stated length.
  bool parsed = ok && !plain.empty() && plain[0] == 0xA0 && out.parse(plain);
  ByteVec again;
  // Encoding the parsed element again shows whether it used up the plain text: an element of 90
  // bytes out of 100 gives 90 back and is refused.
  parsed = parsed && out.getData(again) && again.size() == plain.size();
  std::fill(plain.begin(), plain.end(), 0);
  std::fill(again.begin(), again.end(), 0);
  return parsed ? 0 : -1;
}

void rc2Decrypt(const ByteVec& input, ByteVec& output, const ByteVec& key, const ByteVec& iv) {
  TRACE_SCOPE("rc2Decrypt");
  ByteVec ivCopy = iv;
  ByteVec plain;
  if (!symmetricDecrypt(kOidRc2Cbc, input, plain, key, ivCopy)) plain.clear();
  // After a failure output becomes empty. The swap leaves output's former bytes in plain, and
  // those are what the fill overwrites.
  output.swap(plain);
  std::fill(plain.begin(), plain.end(), 0);
}

// Opens content meant for a recipient: the certificate in the PFX picks the recipient entry, its
// private key recovers the content key, and that decrypts the RC2 data. Returns 0 on success, -1
// for no password or a failed decryption, -2 for an unsupported algorithm, -3 when no recipient
// matches and -4 when the PFX yields no certificate or key.
int32_t VXB::decryptQVTContent(const ASN1Object& wrapper, ASN1Object& out, const ByteVec& token,
                               const SecureString& password) {
  TRACE_SCOPE("VXB::decryptQVTContent");
  if (traceIsOn()) TRACE("Struktur:\r\n%s", structureOf(wrapper).c_str());
  if (password.empty()) {
    TRACE("Kein Passwort!");
    return -1;
  }
  const ASN1Object& encrypted = at(wrapper, 2);
  std::string asym = oidText(at(wrapper, 0));
  if (asym != "1 2 840 113549 1 1 1") {
    TRACE("Asymetrischer Algorithmus %s nicht unterst\xc3\xbctzt", asym.c_str());
    return -2;
  }
  const ASN1Object& infos = at(wrapper, 1);
  const ASN1Object& algorithm = at(at(at(infos, 1), 0), 0);
  std::string sym = oidText(at(algorithm, 0));
  if (sym != kOidRc2Cbc) {
    TRACE("Symetrischer Algorithmus %s nicht unterst\xc3\xbctzt", sym.c_str());
    return -2;
  }
  X509SoftwareCertificate pfx;
  if (!pfx.readPfx(token, password)) return -1;
  ByteVec certData, certificate;
  // The certificate is taken out before the key, so a PFX that belongs to no recipient is turned
  // down without its private key being decrypted.
  if (!pfx.decryptCer(password, certData) || !pfx.getCertFromBag(certData, certificate) || certificate.empty()) {
    TRACE("Kein Zertifikat in PFX");
    return -4;
  }
  ByteVec encryptedKey;
  const ASN1Object& recipients = at(infos, 0);
  for (int i = 0; i < childCount(recipients); ++i) {
    const ASN1Object& recipient = at(recipients, i);
    // The whole certificate is compared byte for byte. If several entries match, the last one's
    // key is used.
    if (at(recipient, 0).content.toVector() == certificate) {
      TRACE("PFX passt zu Recip %i", i);
      encryptedKey = at(recipient, 2).content.toVector();
    }
  }
  if (encryptedKey.empty()) return -3;
  ByteVec iv = at(algorithm, 2).content.toVector();
  ByteVec keyData, keyDer;
  if (!pfx.decryptKey(password, keyData) || !pfx.getKeyFromBag(keyData, keyDer) || keyDer.empty()) {
    // keyData may already be filled when getKeyFromBag fails, so it is wiped on this path too.
    std::fill(keyData.begin(), keyData.end(), 0);
    TRACE("Kein Key in PFX");
    return -4;
  }
  std::fill(keyData.begin(), keyData.end(), 0);
  ASN1Object privateKey;
  bool parsed = privateKey.parse(keyDer);
  std::fill(keyDer.begin(), keyDer.end(), 0);
  if (!parsed) return -1;
  ByteVec contentKey;
  if (!rsaDecrypt(privateKey, encryptedKey, contentKey)) return -1;
  ByteVec plain;
  rc2Decrypt(encrypted.content.toVector(), plain, contentKey, iv);
  std::fill(contentKey.begin(), contentKey.end(), 0);
  // A failed rc2Decrypt leaves plain empty, and the test for that gives -1.
  bool ok = !plain.empty() && out.parse(plain);
  std::fill(plain.begin(), plain.end(), 0);
  if (!ok) return -1;
  TRACE("finish");
  return 0;
}

// ---- opening -----------------------------------------------------------------------------

bool VXB::openVxb(const ByteVec& bytes, const SecureString& password, const ByteVec& token, bool& needPwd,
                  bool& needCert, int32_t& result, int32_t dataOffset, const std::string& fileName,
                  QvtDataList& items) {
  // Works on a copy, so the caller's bytes stay intact; the overload below empties them.
  return openVxb(ByteVec(bytes), password, token, needPwd, needCert, result, dataOffset, fileName, items);
}

// Uses up bytes even when opening fails. The return value is not enough to judge success: true
// with kVxbOpened means the items are loaded, true with kVxbNotOpened means decryption did not
// succeed and needPwd or needCert tells what to ask for.
bool VXB::openVxb(ByteVec&& bytes, const SecureString& password, const ByteVec& token, bool& needPwd,
                  bool& needCert, int32_t& result, int32_t dataOffset, const std::string& fileName,
                  QvtDataList& items) {
  TRACE_SCOPE("VXB::openVxb");
  // An offset of 0 starts a fresh list. Otherwise the list is extended, and dataOffset must equal
  // its current count, because data numbers are resolved from there.
  if (dataOffset == 0) items.resize(0);
  needPwd = true;
  needCert = true;
  result = kVxbNotOpened;
  bool encrypted = false;
  try {
    ASN1Object root;
    bool parsed = root.parse(std::move(bytes));
    // Frees what may be left in the caller's buffer before decoding starts, however parse took the
    // bytes.
    ByteVec().swap(bytes);
    if (!parsed) {
      result = kVxbNotContainer;
      return false;
    }
    TRACE("open ASN1Object OK");
    if (traceIsOn()) TRACE("ASN1 Struktur von %s:%s", fileName.c_str(), structureOf(root).c_str());
    if (!checkVersionResult(checkVersion(root), result)) {
      needPwd = false;
      needCert = false;
      return false;
    }
    TRACE("version supported");
    // checkVersion has confirmed a second child with tag 0 or 1. The reference is not const
    // because decoding moves data out of it.
    ASN1Object& wrapper = *root[1];
    encrypted = tagNumberOf(wrapper) == 1;
    if (!encrypted) {
      TRACE("Datei unverschl\xc3\xbcsselt");
      if (!decodeVXB(wrapper, items, false, dataOffset)) {
        TRACE("Fehler beim decodieren des QVTContent");
        result = kVxbNotContainer;
        needPwd = false;
        needCert = false;
        return false;
      }
    } else {
      std::string form = oidText(at(wrapper, 0));
      TRACE("Versch\xc3\xbcsselung=%s", form.c_str());
      bool passwordForm = form == "2 16 840 1 101 3 4 1";
      // A password container asks for the password alone, a recipient container for a certificate.
      // The flags keep these values when decryption gives -1 or -2.
      needCert = !passwordForm;
      needPwd = passwordForm;
      TRACE("Datei verschl\xc3\xbcsselt");
      ASN1Object plain;
      int32_t d = passwordForm ? decryptPasswordContent(wrapper, plain, password)
                               : decryptQVTContent(wrapper, plain, token, password);
      // The PFX could be opened but does not serve this container, so another certificate is asked
      // for, not another password.
      if (d == -3 || d == -4) {
        result = d == -3 ? kVxbNotForYourPfx : kVxbNoCertOrKey;
        needPwd = false;
        needCert = true;
        return false;
      }
      // Returns true with result still at kVxbNotOpened, so that the caller can ask for what is
      // needed and open the container anew.
      if (d != 0) return true;
      TRACE("QVTContent entschl\xc3\xbcsselt.");
      // The content could not be seen before decryption, so its syntax is checked now. Code 2 is
      // handled below; a syntax error throws.
      int32_t check = checkQVTDataSyntax_V1(at(plain, 0));
      TRACE("cres=%d", check);
      if (check == 2) {
        TRACE("VXB_UNSUPPORTED_FUNKTION");
        result = kVxbUnsupportedFunction;
        needPwd = false;
        needCert = false;
        return false;
      }
      // In plain, as in wrapper, the body is the first child, so decodeVXB serves both forms.
      if (!decodeVXB(plain, items, false, dataOffset)) {
        TRACE("Fehler beim decodieren des QVTContent");
        result = kVxbNotContainer;
        needPwd = false;
        needCert = false;
        return false;
      }
    }
    TRACE("Decodieren vollstaendig");
    TRACE("open ready: dataCount=%i", items.count());
    result = kVxbOpened;
    needPwd = false;
    needCert = false;
    return true;
  } catch (const std::exception& e) {
    TRACE("EXCEPTION");
    // The request for a password is kept for an encrypted container alone; with a plain one it
    // would be pointless.
    needPwd = encrypted && needPwd;
    return false;
  }
}
