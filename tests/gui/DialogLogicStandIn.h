/*
 * Plays the user and the surrounding program, so that verification dialogs and their logic can be
 * tested without anybody answering. Code under test asks StandInLogic for its settings and for a
 * GUI, and gets the pointer the test has put into gui, which is null until then. RecordingGui
 * appends what it is told to show to public vectors, in the order of the calls, and answers
 * questions from public fields filled beforehand. StandInIcons adds icons with fixed numbers. The
 * vectors have no lock, so a test should read them once the work that fills them has ended.
 */
#pragma once
// A stand-in for the verification's GUI services and logic object: records
// what the dialogs and logic objects show and answers their questions as
// the test sets.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "gui/dialogs/UiGenInstanceIfc.h"
#include "platform/Thread.h"

// Unless the test prepares an answer each question is declined: answerYes is false, savePath and
// serverAnswers are empty.
class RecordingGui : public ItemDialogGuiIfc {
 public:
  // One call of showLdapDialog. It is filled by position there, so the order of these fields must
  // follow that initializer.
  struct LdapShown {
    LdapIfc* ldap = nullptr;
    X509Certificate responded;
    std::string host;
    std::u16string answer;
    bool matches = false;
    std::u16string status;
    bool success = false;
    std::u16string message;
  };
  void showCertificate(ui::Handle, const ByteVec& der) override { certificatesShown.push_back(der); }
  // Thread and subject are appended together, so the same index in both vectors belongs to one
  // call and a test can compare the thread with guiThread.
  void timestampDlg(TimestampIfc&, const std::u16string& subject) override {
    timestampThreads.push_back(platform::currentThreadId());
    timestampSubjects.push_back(subject);
  }
  uint32_t getGuiThreadId() override { return guiThread; }
  void showWarning(const UniString& text, int) override { warnings.push_back(UniString(text).wstr()); }
  void showInfo(const UniString& text) override { infos.push_back(UniString(text).wstr()); }
  bool askYesNo(const UniString& text) override {
    questions.push_back(UniString(text).wstr());
    return answerYes;
  }
  // Filter and proposal are noted before the answer, so a cancelled dialog is recorded too. An
  // empty savePath plays the cancel and leaves path untouched.
  bool showFileSaveDlg(const std::string& filter, const std::string& proposed, const std::string&,
                       const std::string&, std::string& path) override {
    saveFilters.push_back(filter);
    saveProposals.push_back(proposed);
    if (savePath.empty()) return false;
    path = savePath;
    return true;
  }
  // Answers are used up from the front. With two of them prepared, the third call notes its
  // prompt, returns false and leaves name as it was.
  bool askServerName(const std::string&, const std::string& prompt, std::string& name) override {
    serverPrompts.push_back(prompt);
    if (serverAnswers.empty()) return false;
    name = serverAnswers.front();
    serverAnswers.erase(serverAnswers.begin());
    return true;
  }
  void showCRLStatus(const X509Certificate& certificate, const std::string& address, bool) override {
    crlStatusShown.push_back({certificate, address});
  }
  void showLdapDialog(LdapIfc* ldap, const X509Certificate& responded, const std::string& host, const UniString& answer,
                      bool matches, const UniString& status, bool success, const UniString& message) override {
    ldapShown.push_back({ldap, responded, host, UniString(answer).wstr(), matches, UniString(status).wstr(), success,
                         UniString(message).wstr()});
  }
  void showTCDialog(TCIfc* tc, const X509Certificate&) override { tcShown.push_back(tc); }
  // Only the address is kept: it tells which object was shown, but may be followed only while that
  // object lives.
  void showVerifyProtDialog(VerificationProtocollParamsAdapter& params) override { protocolsShown.push_back(&params); }

  // The thread that makes this object counts as the GUI thread until the test sets another.
  uint32_t guiThread = platform::currentThreadId();
  std::vector<ByteVec> certificatesShown;
  std::vector<std::u16string> timestampSubjects;
  std::vector<uint32_t> timestampThreads;  // where each was shown
  std::vector<std::u16string> warnings;
  std::vector<std::u16string> infos;
  std::vector<std::u16string> questions;
  bool answerYes = false;
  std::vector<std::string> saveFilters;
  std::vector<std::string> saveProposals;
  std::string savePath;
  std::vector<std::string> serverPrompts;
  std::vector<std::string> serverAnswers;
  std::vector<std::pair<X509Certificate, std::string>> crlStatusShown;
  std::vector<LdapShown> ldapShown;
  std::vector<TCIfc*> tcShown;
  std::vector<VerificationProtocollParamsAdapter*> protocolsShown;
};

class StandInLogic : public ItemDialogLogicIfc {
 public:
  ItemDialogGuiIfc* getGui() override { return gui; }
  ItemDialogDataView* getDataView() override { return &view; }
  // Null means that there is no timestamp server. Otherwise the caller gets the member itself, so
  // its changes show in timestamp.
  ServerParams* getTimestampParams() override { return withTimestamp ? &timestamp : nullptr; }
  ServerParams getLdapParams() override { return ldap; }
  ProxyParams getProxyParams() override { return proxy; }
  std::string getProgramPath() override { return programPath; }
  std::string getIssuerCertificateFolder() override {
    return issuerFolder.empty() ? ItemDialogLogicIfc::getIssuerCertificateFolder() : issuerFolder;
  }
  std::string getTempFileName(const std::string& extension) override {
    // Shared by all instances and atomic, so no number comes twice in a process; the process id
    // keeps test programs running side by side apart. Process 4711 asking third for "pdf" gets
    // 4711_3.pdf.
    static std::atomic<int> counter{0};
    std::string name = tempDirectory + "/" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "." +
                       extension;
    // Only a name is made here, no file; the list lets a test find what was written under it.
    tempFiles.push_back(name);
    return name;
  }
  ProgressStateIfc* getProgressPrototype() override { return prototype; }
  std::string getTCHost() override { return tcHost; }
  int getTCPort() override { return tcPort; }

  ItemDialogGuiIfc* gui = nullptr;
  ItemDialogDataView view;
  ServerParams timestamp;
  bool withTimestamp = false;
  ServerParams ldap;
  ProxyParams proxy;
  std::string programPath;
  std::string issuerFolder;
  std::string tempDirectory = std::filesystem::temp_directory_path().string();
  std::vector<std::string> tempFiles;
  ProgressStateIfc* prototype = nullptr;
  std::string tcHost = "127.0.0.1";
  int tcPort = 80;
};

// The result icons by their resource numbers.
class StandInIcons : public ResultIconSource {
 public:
  // Each call makes a new item, so two dialogs never share one.
  RefPtr<Icon> getCompareIcon() override { return RefPtr<Icon>(new Icon(3002, 32)); }
  RefPtr<Icon> getErrorIcon() override { return RefPtr<Icon>(new Icon(3001, 32)); }
  RefPtr<Icon> getOkIcon() override { return RefPtr<Icon>(new Icon(3004, 32)); }
  // The small icon of the window itself, 16 pixels against the 32 of the others; the result tells
  // whether there is one.
  bool getDialogIcon(RefPtr<Icon>& out) override {
    out = new Icon(3003, 16);
    return true;
  }
};
