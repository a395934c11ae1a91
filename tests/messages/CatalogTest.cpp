// The two embedded catalogs: their resource format, their completeness and
// the texts that callers rely on.
#include <cryptopp/zlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "asn1/OidNameIfc.h"
#include "core/FileTestSupport.h"
#include "core/Str2StrStrMap.h"
#include "core/TraceTestSupport.h"
#include "core/UniString.h"
#include "core/Zlib.h"
#include "messages/CatalogResources.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "messages/OCSP2StrMap.h"
#include "messages/OidNameMap.h"
#include "messages/Pk72StrMap.h"
#include "messages/TspMsgMap.h"
#include "messages/Vxb2StrMap.h"
#include "platform/Resources.h"

namespace {

std::string loadReport(int32_t id) {
  MsgTextData data;
  std::string report;
  data.readFromRes(id, &report);
  return report;
}

ByteVec embeddedImage(int32_t id) {
  initMsgMaps(kCatalogEnglish);  // registers the embedded resources
  platform::ResourceData resource;
  EXPECT_TRUE(platform::findResource("LANGUAGE", id, &resource));
  ByteVec bytes(resource.data, resource.data + resource.size);
  EXPECT_TRUE(zlib::decodeStream(bytes));
  return bytes;
}

uint32_t readLE32(const ByteVec& bytes, size_t at) {
  return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

// The seven block texts of a catalog image.
std::vector<std::u16string> splitImage(const ByteVec& image) {
  std::vector<std::u16string> blocks;
  size_t at = 0;
  for (int b = 0; b < 7; ++b) {
    uint32_t count = readLE32(image, at);
    at += 4;
    std::u16string text;
    for (uint32_t i = 0; i < count; ++i, at += 2)
      text.push_back(static_cast<char16_t>(image.at(at) | image.at(at + 1) << 8));
    blocks.push_back(text);
  }
  return blocks;
}

ByteVec zlibPack(const ByteVec& image) {
  std::string out;
  CryptoPP::ZlibCompressor compressor(new CryptoPP::StringSink(out));
  compressor.Put(image.data(), image.size());
  compressor.MessageEnd();
  return ByteVec(out.begin(), out.end());
}

ByteVec imageOf(const std::vector<std::u16string>& blocks) {
  ByteVec image;
  for (const std::u16string& text : blocks) {
    uint32_t count = static_cast<uint32_t>(text.size());
    for (int k = 0; k < 4; ++k) image.push_back(static_cast<uchar>(count >> (8 * k)));
    for (char16_t unit : text) {
      image.push_back(static_cast<uchar>(unit & 0xFF));
      image.push_back(static_cast<uchar>(unit >> 8));
    }
  }
  return image;
}

std::u16string u(const char* utf8) {
  std::u16string out;
  // The expected texts below are ASCII or Latin-1 written as UTF-8.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
    if (*p < 0x80) {
      out.push_back(*p);
    } else {
      out.push_back(static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
      ++p;
    }
  }
  return out;
}

using Lookup = std::u16string (*)(int32_t);

struct TextCase {
  Lookup lookup;
  int32_t id;
  const char* english;
  const char* german;
};

// First and last key of every family, and the texts that callers combine or test.
const TextCase kTexts[] = {
    {getCertMsgText, 1, "Certificate", "Zertifikat"},
    {getCertMsgText, CE_CERT_ALL, "<All>", "<Alles>"},
    {getCertMsgText, CE_IFC_KEYUSAGE_V_CRLSIGN, "\t(CRL sign)", "\t(cRLSign)"},
    {getCertMsgText, CE_GRPTITLE_APPEND_USSAGE, " for", " f\xc3\xbcr"},
    {getCertMsgText, CE_VALIDITY_STATEMENT_MODEL_CHAIN, "chain-model (SigG profile)", "Kettenmodell (SigG Profile)"},
    {getCertMsgText, CE_VALIDITY_STATEMENT_CURRENT_ITEM_FILE, "the file \"%ls\")", "die Datei \"%ls\""},
    {getCertMsgText, CE_CERT_REMAININGVALIDITY, "Expires in %ls days!", "Noch %ls Tage!"},
    {getCertMsgText, 306, "encryption", "Verschl\xc3\xbcsselung"},
    {getDlgMsgText, 1, "&OK", "&OK"},
    {getDlgMsgText, 2, "&Close", "&Schlie\xc3\x9f" "en"},
    {getDlgMsgText, DLG_USERAUTH_TITLE, "User Authentication", "Benuter Authentifikation"},
    {getDlgMsgText, DLG_LDAP_DOWNLOAD_CRL_ASN1ERROR,
     "Die Sperrliste (%s) entspricht nicht dem ASN1-Standard und kann daher nicht angezeigt werdern.",
     "Die Sperrliste (%s) entspricht nicht dem ASN1-Standard und kann daher nicht angezeigt werden."},
    {getDlgMsgText, DLG_ITEMDLG_WITH_CERT, " is electronically signed with the following certificate.",
     " ist mit folgendem Zertifikat elektronisch signiert."},
    {getDlgMsgText, DLG_OCSP_CERTSTATUS_2, "serial number:\r\n\r\n", "mit der Seriennummer:\r\n\r\n"},
    {getDlgMsgText, DLG_LDAP_COUNTRY, "Country             :", "Land                :"},
    {getDlgMsgText, 492, "Reading issuer certificates...", "Ausstellerzertifikate werden gelesen..."},
    {getPk7MsgText, 1, "Count of read bytes: %ls", "Anzahl der gelesenen Bytes: %ls"},
    {getPk7MsgText, PK7_ERR_READFILE, "PKCS#7 read error", "PKCS#7 Lesefehler"},
    {getPk7MsgText, PK7_OK_VERIFILE_MSGHASHVAL, "Message digest:\n%ls", "Hashwert der Nachricht:\n%ls"},
    {getPk7MsgText, 102, "The opened file \"%ls\" contains the signed data.",
     "Die ge\xc3\xb6" "ffnete Datei \"%ls\" enth\xc3\xa4lt den Signaturgegenstand."},
    {getVxbMsgText, 1, "Filename: %ls", "Dateiname: %ls"},
    {getVxbMsgText, 2, "The file has been verified successfully.", "Die Datei wurde erfolgreich verifiziert."},
    {getVxbMsgText, VXB_VDOC_ACCOMPLISHED_PROOFS, "Accomplished proofs", "DurchgefuehrtePruefungen"},
    {getVxbMsgText, PDFERROR_UNSPEC, "Unknown pdf error",
     "Die PDF-Datei kann nicht interpretiert werden.\r\nUnbekannter PDF Fehler"},
    {getVxbMsgText, VXB_FILENAME_IMAGE, "Imagedata", "Bilddaten"},
    {getVxbMsgText, 124, "See the verification error: ", "Siehe Pr\xc3\xbc" "ffehler: "},
    {getOcspMsgText, 1, "You send a wrong ocsp request.", "Es wurde eine fehlerhafte Anfrage geschickt."},
    {getOcspMsgText, OCSP_CERTSTATUS_TAIL,
     "\r\n\r\nDate of response: %ls * \r\nResponse signature:\r\n%ls * \r\nSignature-algorithm: %ls *",
     "\r\n\r\nAntwortzeitpunkt: %ls * \r\nSignatur der Antwort:\r\n%ls * \r\nSignatur-Algorithmus: %ls *"},
    {getOcspMsgText, VERICERT_OCSP_STATUS_NOT_GOOD, "OCSP state not 'GOOD'.", "OCSP Status nicht \"certGood\"."},
    {getOcspMsgText, 38, "At least one OCSP responder certificate could not be verified successfully.",
     "Mindestens ein OCSP-Responder Zertifikate konnte nicht erfolgreich verifiziert werden."},
    {getOcspMsgText, 42, "answer not current", "Antwort nicht aktuell"},
    {getTspMsgText, 1, "Status: ", "Status: "},
    {getTspMsgText, 2, "granted", "granted"},
    {getTspMsgText, 19, "Original hash value: ", "Orginal-Hashwert: "},
};

struct FamilyCase {
  Lookup lookup;
  int32_t count;
};
const FamilyCase kFamilies[] = {{getCertMsgText, kCertMsgCount}, {getDlgMsgText, kDlgMsgCount},
                                {getPk7MsgText, kPk7MsgCount},   {getVxbMsgText, kVxbMsgCount},
                                {getOcspMsgText, kOcspMsgCount}, {getTspMsgText, kTspMsgCount}};

TEST(CatalogTest, KeyCounts) {
  // The certificate texts: the catalog's 306, the end-entity name
  // constraints, then the path findings, then the CRL answers and what the
  // CRL store says of a CRL handed to it, then the CRLs that may not answer
  // for a time, a key too short and a purpose that is not signing, then a
  // revocation after the check time, then the date of a revoked path
  // certificate, then the causes of a failed CRL download, then the causes
  // of a failed system call, then a public exponent too large, then a
  // certificate signed with an algorithm that is not supported, then a CRL
  // signed so, then the causes of a downloaded CRL that is not taken.
  EXPECT_EQ(kCertMsgCount, 415);
  EXPECT_EQ(CE_CRL_STATE, 325);
  EXPECT_EQ(CE_NAMECONSTRAINTS_IN_ENDENTITY, 307);
  // The dialog texts: the catalog's 492, then the OCSP check's findings and
  // its proxy and responder prompts, then the result dialog's refusals and
  // failures of opening a file and of the protocol, then the certificate
  // installation's question and answers, then the result dialog's text of a
  // signed PDF with unsigned additions, then the installation's question and
  // answer for a certificate that is no certification authority's, then the
  // PIN entry's message of a wrong PIN, then a host name that does not
  // resolve, then the result dialog's texts of a signature not verified for
  // another reason than its digest, then a proxy's refusals of its logon.
  EXPECT_EQ(kDlgMsgCount, 520);
  EXPECT_EQ(kPk7MsgCount, 103);
  // The verification texts, the documentation folder's refusal, then the
  // lines of the signers' verdicts, then the forms that are not read, then
  // the missing pages of a printout, then the call layer's status texts,
  // add-file checks and reasons, then the documentation folder's missing
  // and unpassable names and the documentation's revocation answers, the
  // online check of a path without a trust anchor, then the causes of a
  // failed export, then a revocation after the signing time, an algorithm
  // not supported, a signer not verified and online answers made before the
  // signing time or the certificate, and such a signer's verdict, a file
  // that holds no PKCS#7 signed data, then the add-file refusals of a format
  // and a path, a missing password and the causes of a save error, then the
  // main application or its directory not found, a log directory missing and
  // the recipient refusals, then what is wrong with a signed attribute, then a
  // signer whose certificate is not known, then the export of a detached
  // signature, then a revocation after the claimed signing time of a
  // signature whose time stamp is not taken, then an expired CRL that shows a
  // signer not revoked for a claimed time, then the export of a printout
  // with pages missing, then a printed page whose code cannot be read and
  // one whose code is too fine for its resolution, then a PKCS#7 file of
  // certificates only and a PDF signature value with a character that is no
  // hex digit, then what the documentation makes of a signature's time stamp
  // whose time is not taken, then a link that a documentation file is not
  // written through, then page images whose code is not searched (a colour
  // page without a palette) or not read (a compressed BMP), then a scan in
  // an image form no page reader reads, then detached data named for a file
  // that reads none, then a container's time stamp over other bytes than its
  // item's data, then a signing time that cannot be read, then the general
  // and the file's status text of a file that uses an algorithm not supported,
  // then those of a file in a form not supported, then the refusals of an
  // output named twice in a queue and of a detached signature to encrypt,
  // then why a PDF signature does not cover its revision, then a bare
  // time-stamp token's reason, then an unsigned item among a container's.
  EXPECT_EQ(kVxbMsgCount, 299);
  EXPECT_EQ(VXB_PDF_COVER_PADDING_NOT_ZEROS, 297);
  EXPECT_EQ(VXB_VERDICT_PAGE_COLOUR_NOT_SEARCHED, 279);
  EXPECT_EQ(API_OP_INTERNAL, 179);
  EXPECT_EQ(VXB_VERDICT_SIGNER, 129);
  EXPECT_EQ(VXB_FORM_PKCS7, 171);
  // The OCSP texts: the catalog's 38, then why an answer does not count,
  // then a reply that is no OCSP response.
  EXPECT_EQ(kOcspMsgCount, 43);
  EXPECT_EQ(OCSP_JUDGEMENT_NO_MATCHING_CERTID, 39);
  EXPECT_EQ(kTspMsgCount, 19);
  EXPECT_EQ(DLG_READ_ISSUER_CERTS, 492);
  EXPECT_EQ(DLG_OCSP_AUTH_RESPONDER, 499);
  EXPECT_EQ(DLG_ITEMDLG_PROTOCOL_FAILED, 506);
  EXPECT_EQ(DLG_CERT_INSTALL_FAILED, 510);
  EXPECT_EQ(DLG_ITEMDLG_FILESIGN_ADDITIONS, 511);
  EXPECT_EQ(DLG_NET_HOST_UNRESOLVED, 515);
  EXPECT_EQ(DLG_ITEMDLG_FILESIGN_NOTVERIFIED, 517);
  EXPECT_EQ(DLG_NET_PROXY_NO_LOGON_METHOD, 520);
  EXPECT_EQ(PK7_OPEN_P7S_WITH_SOURCE, 102);
  EXPECT_EQ(API_SE_ERR_SEE_VERIFY_ERROR, 124);
  EXPECT_EQ(PK7_CONTENT_SOURCE_NOT_FOUND, 103);
  EXPECT_EQ(API_DOCU_DIR_NOT_WRITABLE, 128);
}

TEST(CatalogTest, EnglishTexts) {
  initMsgMaps(kCatalogEnglish);
  for (const TextCase& c : kTexts) EXPECT_EQ(c.lookup(c.id), u(c.english)) << c.english;
  for (const FamilyCase& f : kFamilies) {
    EXPECT_EQ(f.lookup(0), u"");
    EXPECT_EQ(f.lookup(f.count + 1), u"");
    EXPECT_EQ(f.lookup(-1), u"");
  }
}

TEST(CatalogTest, GermanTexts) {
  initMsgMaps(kCatalogGerman);
  for (const TextCase& c : kTexts) EXPECT_EQ(c.lookup(c.id), u(c.german)) << c.german;
  for (const FamilyCase& f : kFamilies) EXPECT_EQ(f.lookup(f.count + 1), u"");
  // The chain-model validity statement: id 289 with id 291 in its placeholder.
  std::u16string main = getCertMsgText(CE_VALIDITY_STATEMENT_MODEL_MAIN);
  std::u16string statement = main.replace(main.find(u"%ls"), 3, getCertMsgText(CE_VALIDITY_STATEMENT_MODEL_CHAIN));
  EXPECT_EQ(statement, u"Die G\u00fcltigkeitspr\u00fcfung erfolgt nach dem Kettenmodell (SigG Profile). ");
}

TEST(CatalogTest, OidNamesFollowTheLanguage) {
  struct OidCase {
    const char* oid;
    const char* english;
    const char* german;
  };
  const OidCase cases[] = {
      {"2 5 4 3", "Name", "Name"},
      {"2 5 4 6", "Country", "Land"},
      {"2 5 4 11", "Organisation Unit", "Organisationseinheit"},
      {"2 5 29 15", "keyUsage", "keyUsage"},
      {"2 5 29 21", "ReasonCode", "Sperrgrund"},
      {"1 2 840 113549 1 1 1", "RSA encryption", "RSA-Verschl\xc3\xbcsselung"},
      {"1 2 840 113549 1 1 5", "SHA-1 with RSA Encryption", "RSA-Verschl\xc3\xbcsselung mit SHA-1"},
      {"1 3 14 3 2 26", "SHA-1 hash algorithm", "SHA-1 Hash-Algorithmus"},
      {"0 4 0 1862 1 1", "QcCompliance", "Qualifiziertes Zertifikat"},
      {"1 3 36 8 3 3", "id-isismtt-at-admission", "id-isismtt-at-admission"},
      {"1 3 6 1 5 5 7 48 1", "ocsp", "ocsp"},
      {"1 2 840 113549 1 9", "1 2 840 113549 1 9", "PKCS-9"},
      {"1 2 3 4 5", "1 2 3 4 5", "1 2 3 4 5"},
      {"2.5.4.6", "2.5.4.6", "2.5.4.6"},
  };
  initMsgMaps(kCatalogEnglish);
  size_t englishCount = OidNameMap::instance().size();
  for (const OidCase& c : cases) EXPECT_EQ(OidNameMap::instance().getName(c.oid), u(c.english)) << c.oid;
  // Object identifiers take their display names from the loaded table.
  EXPECT_EQ(oidNames().getName("2 5 4 6"), u"Country");
  initMsgMaps(kCatalogGerman);
  for (const OidCase& c : cases) EXPECT_EQ(OidNameMap::instance().getName(c.oid), u(c.german)) << c.oid;
  EXPECT_EQ(oidNames().getName("2 5 4 6"), u"Land");
  EXPECT_EQ(OidNameMap::instance().size(), englishCount + 1);
}

// Fails when a key is added to a family without a text in both catalogs, or
// a catalog line names a key that no family lists.
TEST(CatalogTest, BothCatalogsAreComplete) {
  // The English catalog has no label of the matrix-code hint: the key name
  // stands, and names the documentation element.
  auto expected = [](const char* englishOnly) {
    return std::string("\nCertMsgMap : \n"
                       "\nDlgMsgMap : \nzuviel : \nDLG_LDAP_CLR_ISSUER_ERRROR\n"
                       "\nPk72StrMap : \n"
                       "\nVxb2StrMap : \n") +
           englishOnly +
           "zuviel : \nVXB_VLOG_FILENAME\n"
           "\nOCSP2StrMap : \n"
           "\nTspMsgMap : \n";
  };
  EXPECT_EQ(loadReport(kCatalogEnglish), expected("VXB_VDOC_MATCODE_HINT_LABEL\n"));
  EXPECT_EQ(loadReport(kCatalogGerman), expected(""));
}

// Every text has the same placeholders, in the same order, in both catalogs.
TEST(CatalogTest, PlaceholdersAgreeBetweenTheLanguages) {
  auto placeholders = [](const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::string out;
    static const std::regex kPlaceholder("%(ls|s|i|d)");
    for (std::sregex_iterator it(narrow.begin(), narrow.end(), kPlaceholder), end; it != end; ++it) out += it->str();
    return out;
  };
  std::vector<std::vector<std::string>> english;
  initMsgMaps(kCatalogEnglish);
  for (const FamilyCase& f : kFamilies) {
    english.emplace_back();
    for (int32_t id = 1; id <= f.count; ++id) english.back().push_back(placeholders(f.lookup(id)));
  }
  initMsgMaps(kCatalogGerman);
  for (size_t i = 0; i < std::size(kFamilies); ++i)
    for (int32_t id = 1; id <= kFamilies[i].count; ++id)
      EXPECT_EQ(placeholders(kFamilies[i].lookup(id)), english[i][static_cast<size_t>(id - 1)])
          << "family " << i << " id " << id;
}

TEST(CatalogTest, ResourceFormat) {
  for (int32_t id : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(id);
    ByteVec image = embeddedImage(id);
    uint64_t sum = 0;
    size_t at = 0;
    for (int b = 0; b < 7; ++b) {
      uint32_t count = readLE32(image, at);
      EXPECT_GT(count, 0u);
      sum += count;
      at += 4 + 2 * static_cast<size_t>(count);
    }
    EXPECT_EQ(image.size(), 28 + 2 * sum);

    // Each block holds only lines of its owner's label, ending in CR LF,
    // and every line other than a comment is an entry line.
    const char* labels[] = {"msg", "dlgMsg", "oid", "pk7Msg", "vxbMsg", "ocspMsg", "tspMsg"};
    std::vector<std::u16string> blocks = splitImage(image);
    for (int b = 0; b < 7; ++b) {
      const std::u16string& text = blocks[static_cast<size_t>(b)];
      size_t lines = 0, comments = 0;
      for (size_t p = 0; p < text.size();) {
        size_t end = text.find(u"\r\n", p);
        ASSERT_NE(end, std::u16string::npos) << labels[b];
        if (text.compare(p, 2, u"//") == 0) ++comments;
        ++lines;
        p = end + 2;
      }
      Str2StrStrMap map;
      map.parse(text);
      EXPECT_EQ(map.size(), 1u) << labels[b];
      Str2StrMap entries = map.get(labels[b]);
      size_t distinct = entries.size();
      if (b == 2 && id == kCatalogGerman) EXPECT_LT(distinct, lines - comments);  // German names replace
      else EXPECT_EQ(distinct, lines - comments) << labels[b];
    }
  }
}

// Each family parses its block on its first text; first texts asked for
// from several threads at once all come out whole.
TEST(CatalogTest, FirstLookupsFromManyThreadsAgree) {
  initMsgMaps(kCatalogEnglish);
  std::vector<std::u16string> expected;
  for (const FamilyCase& f : kFamilies) expected.push_back(f.lookup(f.count));
  expected.push_back(OidNameMap::instance().getName("2 5 4 6"));
  for (int round = 0; round < 4; ++round) {
    initMsgMaps(round % 2 == 0 ? kCatalogGerman : kCatalogEnglish);
    std::atomic<bool> go{false};
    std::vector<std::vector<std::u16string>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (const FamilyCase& f : kFamilies) seen[t].push_back(f.lookup(f.count));
        seen[t].push_back(OidNameMap::instance().getName("2 5 4 6"));
      });
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (const auto& texts : seen) {
      EXPECT_EQ(texts, seen[0]);
      for (const std::u16string& text : texts) EXPECT_FALSE(text.empty());
    }
    if (round % 2 == 1) EXPECT_EQ(seen[0], expected);
    else EXPECT_EQ(seen[0].back(), u"Land");
  }
  EXPECT_EQ(CertMsgMap::instance().size(), static_cast<size_t>(kCertMsgCount));
}

// The texts of each family's first use while nothing is traced (noted
// where they stand in the block) against those of a first use while
// tracing is on (the block parsed and moved as the load does): every id of
// every family and every OID name, in both catalogs.
TEST(CatalogTest, FirstUseTextsAgreeWithTheTracedLoad) {
  for (int32_t id : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(id);
    std::vector<std::u16string> fast, traced;
    std::vector<std::u16string> blocks = splitImage(embeddedImage(id));
    Str2StrStrMap oidBlock;
    parseText(oidBlock, blocks[2].data(), blocks[2].size());
    Str2StrMap oids = oidBlock.get("oid");
    auto collect = [&](std::vector<std::u16string>& out) {
      for (const FamilyCase& f : kFamilies)
        for (int32_t i = 0; i <= f.count + 1; ++i) out.push_back(f.lookup(i));
      for (const auto& entry : oids.entries()) out.push_back(OidNameMap::instance().getName(entry.first));
      out.push_back(UString(std::to_string(OidNameMap::instance().size())));
    };
    ASSERT_TRUE(parserTraceIsOff());
    initMsgMaps(id);
    collect(fast);
    {
      TraceCapture capture("noScopeOfThisName nohdr");
      ASSERT_FALSE(parserTraceIsOff());
      initMsgMaps(id);
      collect(traced);
      EXPECT_EQ(capture.text(), "");
    }
    ASSERT_EQ(fast.size(), traced.size());
    for (size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], traced[i]) << i;
    size_t at = fast.size() - 1 - oids.size();
    for (const auto& entry : oids.entries()) EXPECT_EQ(fast[at++], entry.second) << entry.first;
  }
}

// The embedded catalogs are zlib streams of stored blocks that another
// zlib unpacks to the same image; each block but one too long for a stored
// block stands in one, its text at an even address, so that the loader
// reads it in place.
TEST(CatalogTest, EmbeddedCatalogsAreStoredBlocksWithTheirTextsInPlace) {
  for (int32_t id : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(id);
    ByteVec image = embeddedImage(id);
    platform::ResourceData resource;
    ASSERT_TRUE(platform::findResource("LANGUAGE", id, &resource));
    EXPECT_TRUE(isEmbeddedCatalog(resource.data, resource.size));
    ByteVec copy(resource.data, resource.data + resource.size);
    EXPECT_FALSE(isEmbeddedCatalog(copy.data(), copy.size()));

    int status = -1;
    std::string unpacked = filterThroughCommand(
        "perl -MCompress::Zlib -e 'binmode STDIN; binmode STDOUT; undef $/; print uncompress(<STDIN>)'",
        std::string(resource.data, resource.data + resource.size), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ByteVec(unpacked.begin(), unpacked.end()), image);

    std::vector<zlib::StoredPiece> pieces;
    ASSERT_TRUE(zlib::storedPieces(resource.data, resource.size, pieces));
    size_t inPlace = 0, at = 0;
    for (int b = 0; b < 7; ++b) {
      size_t bytes = 4 + 2 * static_cast<size_t>(readLE32(image, at));
      size_t start = 0;
      for (const zlib::StoredPiece& piece : pieces) {
        if (at >= start && at + bytes <= start + piece.size) {
          EXPECT_EQ(reinterpret_cast<uintptr_t>(piece.data + (at - start) + 4) % 2, 0u) << b;
          ++inPlace;
        }
        start += piece.size;
      }
      if (bytes > 65535) {
        EXPECT_EQ(b, 1);  // the dialog texts
      }
      at += bytes;
    }
    EXPECT_EQ(inPlace, 6u);
  }
}

// The same catalog bytes in a resource of another's memory are unpacked
// into an image of the loader's own: the same texts.
TEST(CatalogTest, CopiedCatalogGivesTheSameTexts) {
  initMsgMaps(kCatalogGerman);
  std::vector<std::u16string> embedded;
  for (const FamilyCase& f : kFamilies)
    for (int32_t i = 1; i <= f.count; ++i) embedded.push_back(f.lookup(i));
  embedded.push_back(OidNameMap::instance().getName("2 5 4 6"));
  platform::ResourceData resource;
  ASSERT_TRUE(platform::findResource("LANGUAGE", kCatalogGerman, &resource));
  static const ByteVec copy(resource.data, resource.data + resource.size);  // lives as long as the process
  platform::addResource("LANGUAGE", 4102, copy.data(), copy.size());
  initMsgMaps(4102);
  std::vector<std::u16string> copied;
  for (const FamilyCase& f : kFamilies)
    for (int32_t i = 1; i <= f.count; ++i) copied.push_back(f.lookup(i));
  copied.push_back(OidNameMap::instance().getName("2 5 4 6"));
  EXPECT_EQ(copied, embedded);
  EXPECT_EQ(copied.back(), u"Land");
}

TEST(CatalogTest, UnknownResourceLoadsNothing) {
  initMsgMaps(kCatalogEnglish);
  TraceCapture capture("MsgTextData::readFromRes nohdr");
  initMsgMaps(3007);
  EXPECT_NE(capture.text().find("ERROR: FindResource failed (3007)"), std::string::npos);
  EXPECT_EQ(getCertMsgText(1), u"Certificate");
}

// A corrupt catalog changes nothing: the texts of the last load stay.
TEST(CatalogTest, CorruptCatalogsLoadNothing) {
  ByteVec image = embeddedImage(kCatalogGerman);
  ByteVec packed = zlibPack(image);

  std::vector<ByteVec> corrupt;
  corrupt.push_back(ByteVec(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));  // truncated
  ByteVec flipped = packed;
  flipped[packed.size() - 1] ^= 0x01;  // Adler-32 check value
  corrupt.push_back(flipped);
  ByteVec raw(packed.begin() + 2, packed.end());  // deflate data without the zlib header
  corrupt.push_back(raw);
  ByteVec longCount = image;
  longCount[4 + 2 * readLE32(image, 0)] += 1;  // second count runs one unit into the third block
  corrupt.push_back(zlibPack(longCount));
  ByteVec hugeCount = image;
  for (int k = 0; k < 4; ++k) hugeCount[static_cast<size_t>(k)] = 0xFF;
  corrupt.push_back(zlibPack(hugeCount));
  ByteVec trailing = image;
  trailing.push_back(0);
  corrupt.push_back(zlibPack(trailing));
  corrupt.push_back(zlibPack(ByteVec(image.begin(), image.begin() + 27)));
  corrupt.push_back(zlibPack(ByteVec()));
  corrupt.push_back(ByteVec{0x78});

  int32_t id = 4000;
  for (const ByteVec& bytes : corrupt) {
    SCOPED_TRACE(id);
    initMsgMaps(kCatalogEnglish);
    platform::addResource("LANGUAGE", id, bytes.data(), bytes.size());
    initMsgMaps(id);
    EXPECT_EQ(getCertMsgText(1), u"Certificate");
    EXPECT_EQ(getDlgMsgText(2), u"&Close");
    EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"Country");
    ++id;
  }
}

TEST(CatalogTest, EmptyBlockGivesKeyNames) {
  std::vector<std::u16string> blocks = splitImage(embeddedImage(kCatalogGerman));
  blocks[1].clear();  // dialog texts
  blocks[2].clear();  // OID names
  ByteVec packed = zlibPack(imageOf(blocks));
  platform::addResource("LANGUAGE", 4100, packed.data(), packed.size());
  initMsgMaps(4100);
  EXPECT_EQ(getDlgMsgText(1), u"DLG_BUTTON_OK");
  EXPECT_EQ(getDlgMsgText(DLG_READ_ISSUER_CERTS), u"DLG_READ_ISSUER_CERTS");
  EXPECT_EQ(getDlgMsgText(kDlgMsgCount), u"DLG_NET_PROXY_NO_LOGON_METHOD");
  EXPECT_EQ(getCertMsgText(1), u"Zertifikat");
  EXPECT_EQ(OidNameMap::instance().size(), 0u);
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"2 5 4 6");
}

TEST(CatalogTest, BlockOfAnotherLabelGivesItsOwnerNothing) {
  std::vector<std::u16string> blocks = splitImage(embeddedImage(kCatalogEnglish));
  std::swap(blocks[5], blocks[6]);  // OCSP lines in the time-stamp block and back
  ByteVec packed = zlibPack(imageOf(blocks));
  platform::addResource("LANGUAGE", 4101, packed.data(), packed.size());
  initMsgMaps(4101);
  EXPECT_EQ(getOcspMsgText(1), u"OCSP_RESPONSE_MALFORMEDREQUEST");
  EXPECT_EQ(getTspMsgText(2), u"TSP_STATUS_0");
  EXPECT_EQ(getPk7MsgText(1), u"Count of read bytes: %ls");
}

}  // namespace
