/*
 * Replaces the outer parts of a protocol run with objects that a test sets up through public
 * fields and inspects afterwards. The builders read signers, texts and times from the stub item,
 * reach several items through the stub list, and send their certificate checks to the scripted
 * verifier. Defaults describe an unsigned item whose exports and copies succeed, so a test changes
 * just what it is about. Counters and the lists of asked names record what the builders called.
 * The directory helper returns paths with a trailing slash, because the item's writers append file
 * names directly.
 */
#pragma once
// A stand-in document item and container list for the protocol builders,
// a scripted online verifier, and a private work directory per test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asn1/Time.h"
#include "core/FileTestSupport.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "report/doc/ProtocolItem.h"
#include "report/doc/VerificationProtocoll.h"

class StubProtocolItem : public ProtocolItem {
 public:
  struct Signer {
    X509Certificate cert;
    std::string signingTime = "20240301100000Z";
    ByteVec signatureToken;
  };

  int getCertItemCount() const override { return static_cast<int>(signers.size()); }
  bool wasInMatcode() const override { return false; }
  int getShellNumber() const override { return shellNumber; }
  bool isSigned() const override { return !signers.empty(); }
  int getType() const override { return type; }
  bool isPdf() const override { return pdf; }
  // The interface returns a reference, so the answer for an index out of range must outlive the
  // call; the static empty certificate does, where a temporary would dangle.
  const X509Certificate& getSignerCertificate(int i) const override {
    static const X509Certificate none;
    return valid(i) ? signers[size_t(i)].cert : none;
  }
  std::string getSignerSigningTime(int i) const override { return valid(i) ? signers[size_t(i)].signingTime : ""; }
  ByteVec getSignatureTimeStamp(int i) const override { return valid(i) ? signers[size_t(i)].signatureToken : ByteVec(); }
  ByteVec getDataTimeStamp(int) const override { return ByteVec(); }
  UniString getExportDataFilePath() const override { return exportPath; }
  UniString getItemName() const override { return itemName; }
  UniString getSubjectText(int i) const override { return i >= 0 && i < 4 ? texts[i] : UniString(); }
  std::string getVerificationTime() const override { return verificationTime; }
  void setVerificationTime(const std::string& time) override { verificationTime = time; }
  bool allSignaturesVerified() const override { return dataVerified; }
  bool isQualified() const override { return qualified; }
  bool isUnsignedAddition() const override { return unsignedAddition; }
  // Counts the call, stores a new time text over verificationTime and reports success whatever
  // dataVerified says; a test that wants unverified data sets that field itself.
  bool verify() override {
    ++verifications;
    Time().getTimeText(verificationTime);
    return true;
  }
  // The path is set and the call counted before exportWorks is looked at. A failing export
  // therefore still names its file and raises exports, but leaves nothing on disk.
  bool xportSignObject(const UniString& directory, UniString& written) override {
    written = directory + UniString("signed.p7m");
    ++exports;
    return exportWorks && writeFile(ByteVec{1, 2, 3}, written.toString());
  }
  // Works like the export, under another name and with other bytes, so that a test can tell from a
  // file which of the two calls wrote it.
  bool copySignObject(const UniString& directory, UniString& written) override {
    written = directory + UniString("signed_src.p7m");
    ++copies;
    return copyWorks && writeFile(ByteVec{4, 5, 6}, written.toString());
  }

  std::vector<Signer> signers;
  int shellNumber = -1;
  int type = 2;
  bool pdf = false;
  UniString exportPath;
  UniString itemName = UniString("Quorvant.qvt");
  UniString texts[4] = {UniString("open.p7m"), UniString("verified.txt"), UniString("item"),
                        UniString("20240301101500Z")};
  std::string verificationTime;
  bool dataVerified = true;
  bool qualified = false;
  bool unsignedAddition = false;
  bool exportWorks = true;
  bool copyWorks = true;
  int verifications = 0, exports = 0, copies = 0;

 private:
  bool valid(int i) const { return i >= 0 && static_cast<size_t>(i) < signers.size(); }
};

class StubItemList : public ProtocolItemList {
 public:
  int size() const override { return static_cast<int>(items.size()); }
  ProtocolItem* getAt(int i) const override {
    return i >= 0 && static_cast<size_t>(i) < items.size() ? items[size_t(i)] : nullptr;
  }
  // The pointers are not owned: the test keeps the items alive for as long as the list is in use.
  std::vector<ProtocolItem*> items;
};

// Answers each check from a table keyed by the certificate's common name;
// unknown names get no answer.
class ScriptedVerifier : public CertCheckVerifier {
 public:
  // verified and good are independent: good is the status given for the certificate, while
  // verified is the return value of the check and, inverted, the responderUnverified flag. An
  // answer can thus say good and still fail.
  struct Answer {
    bool verified = true;
    bool good = true;
    std::string revocationTime;
    std::string responseTime = "20240301120000Z";
    bool writeFile = true;
  };

  // The name and file are recorded before the table is searched, so asked also lists certificates
  // without an answer. Flags and times are cleared first, so an unknown name leaves none of them
  // over from an earlier check of the same record.
  bool verifyCert(CertCheckRecord& record) override {
    // 2 5 4 3 is the object identifier of the common name. A record without an entry is looked up
    // under the empty name.
    std::string name = record.entry ? record.entry->cert().getSubjectLabel("2 5 4 3") : std::string();
    asked.push_back(name);
    files.push_back(record.responseFile.toString());
    record.flags.reset();
    record.responseTime = UniString();
    record.revocationTime = UniString();
    auto it = answers.find(name);
    if (it == answers.end()) return false;
    const Answer& a = it->second;
    record.flags.responseReceived = true;
    record.flags.responseSuccessful = true;
    record.flags.certGood = a.good;
    record.responseTime = UniString(a.responseTime);
    record.revocationTime = UniString(a.revocationTime);
    record.resultTexts[0] = UniString("status of " + name);
    // The responder's own path was judged valid for a verified answer.
    record.flags.responderUnverified = !a.verified;
    if (a.writeFile) ::writeFile(ByteVec{0x30, 0x00}, record.responseFile.toString());
    return a.verified;
  }

  std::map<std::string, Answer> answers;
  std::vector<std::string> asked;
  std::vector<std::string> files;
};

// A fresh directory of its own in the test process's scratch folder, which
// goes when the process ends.
inline std::string workDirectory(const std::string& name) {
  // One scratch folder serves the whole process, so two tests must not use the same name: the
  // second call empties the directory of the first. Errors of the file system are not reported
  // here and show up when the test writes its files.
  static ScratchDir scratch;
  std::string dir = scratch / name;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
  return dir + "/";
}

// True for regular files only; a directory or a missing path gives false, and a symbolic link
// counts as what it points to.
inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
