// NIST PKITS, sections 4.1 to 4.7, 4.14.1 to 4.14.14 and 4.16 (RSA): the trust anchor is
// installed, the intermediates are cached, the listed CRLs and the
// anchor's CRL are stored, and the end entity is judged under the shell
// model in 2020. The store's revocation answer, recorded by the judgement,
// must be "not revoked" for every certificate of the path below the anchor.
// Every case gives NIST's verdict.
#include <fstream>
#include <sstream>

#include "CertStoreFixtures.h"

namespace {

const std::string kData = std::string(QV_SOURCE_DIR) + "/tests/data/pkits/";
const std::string kTime = "20200601120000Z";

struct PkitsCase {
  std::string id;
  std::string name;
  std::string endEntity;
  std::vector<std::string> intermediates;
  std::vector<std::string> crls;
  bool valid = false;
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// DSA signatures are outside what the system verifies.
bool applicable(const std::string& id) {
  if (id == "40104" || id == "40105" || id == "40106") return false;
  // 4.14.1 to 4.14.14: the scope of a CRL (issuingDistributionPoint).
  return (id >= "40100" && id < "40800") || (id >= "41401" && id <= "41414") || (id >= "41600" && id < "41700");
}

std::vector<PkitsCase> loadCases() {
  std::vector<PkitsCase> cases;
  std::ifstream in(kData + "cases.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 6 || !applicable(fields[0])) continue;
    PkitsCase c;
    c.id = fields[0];
    c.name = fields[1];
    c.endEntity = fields[2];
    c.intermediates = splitList(fields[3]);
    c.crls = splitList(fields[4]);
    c.valid = fields[5] == "valid";
    cases.push_back(c);
  }
  return cases;
}

struct Verdict {
  bool valid = false;
  std::string why;
};

bool storeCrl(const std::string& file) {
  X509Crl crl;
  if (!crl.load(readStoreFile(kData + "crls/" + file))) return false;
  return X509CRLManager::getInstance()->addCrl(crl, kData + "crls", file);
}

Verdict judgeCase(const PkitsCase& c) {
  X509Manager* store = X509Manager::getInstance();
  RefPtr<CertEntry> anchor;
  X509Certificate root;
  root.init(readStoreFile(kData + "certs/TrustAnchorRootCertificate.crt"), false);
  store->getOrCreateEntry(anchor, root, false, false);
  for (const std::string& file : c.intermediates) store->addCertBytes(readStoreFile(kData + "certs/" + file));
  storeCrl("TrustAnchorRootCRL.crl");
  for (const std::string& file : c.crls) storeCrl(file);

  X509Certificate ee;
  if (!ee.init(readStoreFile(kData + "certs/" + c.endEntity), false) || !ee.valid) return {false, "unparsed"};
  RefPtr<CertEntry> entry;
  store->getOrCreateEntry(entry, ee, true, true);
  TimeItem time;
  time.setTime(kTime);
  CertStatusProof proof(time);
  if (!proof.certStatusProof(entry)) return {false, "judgement failed"};
  const CertVerifyStatus& status = entry->getVerifyStatus();
  if (!status.schale) return {false, "not the shell model"};
  if (!status.signatureStatusHD) return {false, "signature"};
  if (!status.validityStatusHD) return {false, "validity"};
  if (!status.trusted) return {false, "not trusted"};
  if (!status.reasons.empty()) return {false, certVerifyReasonText(status.reasons.front())};
  // Revocation checking is required here: the store must answer "not
  // revoked" for every certificate below the anchor, as the judgement
  // recorded it.
  CertEntryPath path;
  entry->getCertPath(path);
  std::vector<CertEntry*> checked{entry.get()};
  for (size_t i = 0; i + 1 < path.size(); ++i) checked.push_back(path[i].get());
  for (CertEntry* below : checked) {
    const RevocationStatus& revocation = below->getVerifyStatus().revocation;
    if (revocation.state != RevocationState::kNotRevoked)
      return {false, below->cert().getSubjectLabel("2 5 4 3") + ": " + revocationStatusText(revocation)};
  }
  return {true, "valid"};
}

void PrintTo(const PkitsCase& c, std::ostream* out) { *out << c.id << " " << c.name; }

class Pkits : public ::testing::TestWithParam<PkitsCase> {};

TEST_P(Pkits, Case) {
  const PkitsCase& c = GetParam();
  Verdict verdict = judgeCase(c);
  EXPECT_EQ(verdict.valid, c.valid) << c.id << " " << c.name << ": " << verdict.why;
  RecordProperty("verdict", verdict.why);
}

INSTANTIATE_TEST_SUITE_P(Sections, Pkits, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<PkitsCase>& info) { return "t" + info.param.id; });

TEST(PkitsTable, CoversTheApplicableSections) {
  std::vector<PkitsCase> cases = loadCases();
  // 78 in 4.1-4.7 and 4.16, less the three DSA cases, and 4.14.1-4.14.14.
  EXPECT_EQ(cases.size(), 89u);
}

}  // namespace
