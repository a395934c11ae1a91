/*
 * Handles the buttons of the verification result dialog: opening the signed content in a viewer,
 * showing a signer's time stamp, creating the verification protocol and starting the image
 * comparison. Content is written into a private folder and its bytes are checked before a viewer
 * gets it; folders whose process has ended are cleared on the next opening. A time stamp click
 * makes a worker that its factory owns. The worker reads the token on its own thread and posts its
 * address to the dialog's window when one is set, so it must stay alive until that message is
 * handled. The protocol runs synchronously in its click handler.
 */
#include "gui/dialogs/ItemDialogActions.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>

#include "container/QvtData.h"
#include "container/QvtPagedData.h"
#include "container/SignedObjectExport.h"
#include "core/File.h"
#include "core/Trace.h"
#include "gui/Controls.h"
#include "gui/dialogs/ItemDialog.h"
#include "messages/DlgMsgMap.h"
#include "platform/Thread.h"
#include "report/ProtocollIntro.h"
#include "report/ProtocollResult.h"
#include "report/doc/QvtCreateVerificationProtocollFz.h"
#include "report/doc/QvtDataProtocolItem.h"
#include "report/doc/TimeStampNote.h"
#include "status/StatusTree.h"

namespace {

// The extension in lower case, without its dot: "/a/b.TAR.GZ" gives "gz", ".sh" gives "sh", and
// both "name" and "name." give an empty string. The directory part is cut first, so a dot in a
// folder name doesn't count.
std::string lowerExtension(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = name.substr(dot + 1);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which UTF-8
  // bytes would be where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The size is tested first, so a file shorter than the magic is never compared past its end.
bool startsWith(const unsigned char* head, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

// Endings under which a desktop runs a file instead of showing it.
bool hasProgramEnding(const std::string& path) {
  // Entries must be lower case and without a dot, because lowerExtension delivers them that way
  // and the comparison is exact.
  static const char* const kEndings[] = {"exe", "com", "bat", "cmd", "msi", "scr", "pif", "vbs", "vbe", "wsf",
                                         "ps1", "jar", "sh",  "bash", "csh", "desktop", "appimage", "run"};
  const std::string extension = lowerExtension(path);
  for (const char* ending : kEndings)
    if (extension == ending) return true;
  return false;
}

// Programs, scripts and desktop entries by their first bytes.
bool hasProgramContent(const unsigned char* head, size_t size) {
  auto is = [&](const char* magic, size_t length) { return startsWith(head, size, magic, length); };
  // The ELF magic is split into two literals because a hex escape takes every hex digit that
  // follows: written as one, the E would become part of the escape. Lengths are passed explicitly,
  // as the bytes are no C strings.
  if (is("MZ", 2) || is("\x7F" "ELF", 4) || is("#!", 2) || is("\xCA\xFE\xBA\xBE", 4) ||
      is("\xFE\xED\xFA\xCE", 4) || is("\xFE\xED\xFA\xCF", 4) || is("\xCE\xFA\xED\xFE", 4) ||
      is("\xCF\xFA\xED\xFE", 4))
    return true;
  // A desktop entry: its group header on a line of its own, after blank and comment lines.
  std::string text(reinterpret_cast<const char*>(head), size);
  // The first line that is neither blank nor a comment decides. For "# note", an empty line and
  // "[Desktop Entry]", two lines are skipped and the third matches; any other text in its place
  // ends the search with false.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The bytes of a UTF-8 byte order mark are skipped like blanks, so a header behind one is
    // still found.
    size_t first = line.find_first_not_of(" \t\r\xEF\xBB\xBF");
    if (first != std::string::npos && line[first] != '#') return line.compare(first, 15, "[Desktop Entry]") == 0;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// The last path component of a name, or empty when the name is no plain
// file name (separators, "." or "..", control characters).
bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Reading as unsigned char keeps UTF-8 bytes of 0x80 and above from looking like control
  // characters below 0x20.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  // Only a leading ".." is refused here: "..x" fails, while "a..b" passes.
  return name.find("..") != 0;
}

UniString wide(const std::string& text) { return UniString(text.c_str()); }

const char kOpenFolderPrefix[] = "qv-open-";

// The process that made an opening's folder, from its name
// "qv-open-PID-XXXXXX"; 0 for any other name.
pid_t openFolderOwner(const std::string& name) {
  // sizeof counts the terminating null, hence the minus one: the prefix is 8 characters long. In
  // "qv-open-4711-ab12cd" the next dash is at 12, so positions 8 to 11 give 4711.
  const size_t prefix = sizeof kOpenFolderPrefix - 1;
  if (name.compare(0, prefix, kOpenFolderPrefix) != 0) return 0;
  size_t dash = name.find('-', prefix);
  // At most nine digits are accepted, so the largest value, 999999999, fits a 32-bit pid_t and the
  // sum can't overflow. A missing number, as in "qv-open--x", is refused too.
  if (dash == std::string::npos || dash == prefix || dash - prefix > 9) return 0;
  long pid = 0;
  for (size_t i = prefix; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return static_cast<pid_t>(pid);
}


std::string baseNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

// Judges a file on disk by its type, execute bits, ending and first bytes, the cheap tests first.
// A file that can't be examined counts as NotPlain, so errors refuse rather than permit.
OpenRefusal openRefusal(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a symbolic link is refused even when its target is a
  // regular file.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return OpenRefusal::NotPlain;
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return OpenRefusal::Executable;
  if (hasProgramEnding(path)) return OpenRefusal::Executable;
  // O_NOFOLLOW makes the open fail if the path has become a symbolic link since the lstat above.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return OpenRefusal::NotPlain;
  unsigned char head[4096];
  // Only the first 4096 bytes are looked at, so a desktop entry header is recognised within that
  // range. An empty file reads 0 bytes and matches no magic.
  ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  if (got < 0) return OpenRefusal::NotPlain;
  return hasProgramContent(head, static_cast<size_t>(got)) ? OpenRefusal::Executable : OpenRefusal::None;
}

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise the folders would be created directly
  // under the root directory.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

void removeStaleOpenFolders(const std::string& folder) {
  TRACE_SCOPE("removeStaleOpenFolders");
  std::error_code ec;
  // With the error code overload, a folder that can't be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const pid_t owner = openFolderOwner(entry.path().filename().string());
    // Foreign names yield 0 and must stop here: kill with 0 would address this process's own
    // group. Folders of the running process are kept, since a viewer may still be reading from
    // them.
    if (owner <= 0 || owner == ::getpid()) continue;
    // A process that still runs (or that is not ours to ask) keeps its copies.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    // The name alone proves nothing in a shared temporary folder: the entry must be a real
    // directory, not a link to one, and belong to this user.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
    if (removed) TRACE("cannot remove %s", entry.path().c_str());
  }
}

UniString noProgramText(const std::string& path) {
  return UniString(getDlgMsgText(DLG_ITEMDLG_NOASSOCIATION) + u"\n\"" + wide(path).wstr() + u"\"");
}

// Returns true only once a viewer was handed the file. Each failure shows a warning, unlinks what
// was written and leaves the empty folder to the guard.
bool openItemContent(QvtData& item, ItemDialogGuiIfc& gui, ui::Handle window) {
  TRACE_SCOPE("OpenFile::handle");
  std::string name = item.getItemName();
  // Returns false itself, so a caller can warn and leave in one statement.
  auto warn = [&](int32_t text, const std::string& shown) {
    gui.showWarning(formatDlgText(text, wide(shown).wstr()), 0);
    return false;
  };
  // A PDF's own name isn't tested because it isn't used to build the path here; the exported path
  // is tested later. Testing before the folder is made leaves nothing to clean up.
  if (!item.isPDF() && !isPlainName(name)) return warn(DLG_ITEMDLG_UNSAFE_NAME, name);
  // A private directory of this opening: nobody else can place a file or a
  // link there. It stays while a viewer may read it, also after this
  // process; the openings of processes that ended are removed here.
  const std::string tmp = temporaryFolder();
  removeStaleOpenFolders(tmp);
  // For process 4711 and no TMPDIR this is "/tmp/qv-open-4711-XXXXXX". openFolderOwner reads the
  // number back, so both must change together.
  std::string pattern = tmp + "/" + kOpenFolderPrefix + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp replaces the X characters in place and needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    TRACE("no private directory");
    gui.showWarning(UniString(getDlgMsgText(DLG_ITEMDLG_NO_TEMP_FOLDER)), 0);
    return false;
  }
  // The trailing slash is relied on below, both to append the name and to compare the exported
  // path with the folder.
  std::string folder = std::string(buffer.data()) + "/";
  // The folder goes again unless the viewer was handed its file.
  bool handedOver = false;
  // Holds references, so it sees handedOver as it stands on leaving; both variables must be
  // declared before the guard. rmdir removes only an empty directory, which is why the failure
  // paths unlink the file first.
  struct FolderGuard {
    const std::string& folder;
    const bool& keep;
    ~FolderGuard() {
      if (!keep) ::rmdir(folder.c_str());
    }
  } folderGuard{folder, handedOver};
  std::string path;
  if (item.isPDF()) {
    std::string exported;
    // A failed export can still have named a file, which then has to go before the folder can.
    if (!item.xportSignObject(folder, exported)) {
      TRACE("export failed");
      if (!exported.empty()) ::unlink(exported.c_str());
      gui.showWarning(UniString(getDlgMsgText(DLG_ITEMDLG_EXPORT_FAILED)), 0);
      return false;
    }
    // The exported file must be a plain file directly in the folder.
    if (exported.compare(0, folder.size(), folder) != 0 || !isPlainName(exported.substr(folder.size()))) {
      ::unlink(exported.c_str());
      return warn(DLG_ITEMDLG_UNSAFE_NAME, exported);
    }
    path = exported;
  } else {
    path = folder + name;
    if (!item.writeContent(path)) {
      TRACE("!writeContent %s", path.c_str());
      ::unlink(path.c_str());
      return warn(DLG_ITEMDLG_WRITE_FAILED, name);
    }
  }
  ::chmod(path.c_str(), 0600);
  // Indexed by the numeric value of OpenRefusal, so the entries must keep the order of that
  // enumeration.
  static const int32_t kRefusalText[] = {0, DLG_ITEMDLG_EXECUTEABLE_FILE, DLG_ITEMDLG_UNSAFE_NAME};
  // The test runs on the written file rather than the item, because the content's first bytes
  // count as well as the name.
  const OpenRefusal refusal = openRefusal(path);
  if (refusal != OpenRefusal::None) {
    ::unlink(path.c_str());
    // Only the file name is shown, not the temporary folder in front of it.
    return warn(kRefusalText[static_cast<int>(refusal)], baseNameOf(path));
  }
  // The viewer runs on its own: the dialog stays live meanwhile.
  if (!ui::shellOpenFor(window, path)) {
    ::unlink(path.c_str());
    gui.showWarning(noProgramText(path), 0);
    return false;
  }
  handedOver = true;
  return true;
}

int OpenFile::handle(DlgItem*) {
  if (QvtData* item = dialog_->item()) openItemContent(*item, *dialog_->gui, dialog_->getWnd());
  return 0;
}

// ---- time stamp -------------------------------------------------------------------

int TSClickHdl::handle(DlgItem*) {
  TRACE_SCOPE("TSClickHdl::handle");
  (void)button_;
  if (dialog_->timeStampFactory == nullptr) return 0;
  // Server and port stay empty and 0 unless the settings ask to connect to the default.
  std::string server;
  int port = 0;
  if (ServerParams* settings = dialog_->logic->getTimestampParams()) {
    if (settings->connectToDefault) {
      server = settings->serverName;
      port = settings->serverPort;
    }
  }
  // The row's signer in the item it signed (a PDF's signatures are items of their own).
  QvtData* signedItem = dialog_->item();
  int index = dialog_->getSelectedIndex();
  // Index goes in as the panel row and comes back as the signer's index within signedItem, which
  // may be a different item from the dialog's.
  dialog_->signerAt(index, &signedItem, &index);
  TimeStampThreadIfc* work =
      dialog_->timeStampFactory->genTimeStampThread(signedItem, dialog_->gui, index, server, port);
  if (work == nullptr) return 0;
  // Must be set before start(): the worker reads it in afterFinishIfc and would otherwise show the
  // outcome on its own thread.
  work->resultWindow = dialog_->getWnd();
  work->start();
  return 0;
}

TimeStampThreadIfc::TimeStampThreadIfc(QvtData* itemIn, ItemDialogGuiIfc* guiIn, int indexIn,
                                       const std::string& server, int port)
    : client(server, port), index(indexIn), item(itemIn), gui(guiIn) {}

bool TimeStampThreadIfc::workIfc() {
  TRACE_SCOPE("TimeStampThreadIfc::workIfc");
  QvtCertItem* signer = item != nullptr ? item->getCertItem(index) : nullptr;
  if (signer == nullptr) {
    TRACE("no cert item for index %d", index);
    return false;
  }
  if (signer->type != 1) return true;
  // Points into the signer. Which field it points to also selects the kind of note further down.
  const ByteVec* token = nullptr;
  if (signer->timeKind == 2) token = &signer->timestampData;
  else if (signer->timeKind == 1) token = &signer->timestampToken;
  if (token == nullptr) return true;
  gui->setThreadTitle(117);
  client.tokenBytes = *token;
  // What the verification made of a signature's token, as the
  // documentation tells it under the token's time.
  if (token == &signer->timestampToken) client.timeNote = signatureTimeStampNote(QvtDataProtocolItem(item), index);
  else client.timeNote = dataTimeStampNote(*item, *signer);
  client.parse(client.tokenBytes);
  X509Certificate certificate;
  ByteVec der;
  signer->certificate.certificateTree.node().getData(der);
  // An unreadable certificate only leaves the subject unset; the time stamp is still shown.
  if (certificate.init(der, false) && certificate.valid) {
    std::vector<std::u16string> lines;
    certificate.subject.toText(lines, false);
    subject.clear();
    // Joins the lines with commas: "A" and "B" become "A, B", without a leading separator.
    for (const std::u16string& line : lines) subject += (subject.empty() ? u"" : u", ") + line;
  }
  return true;
}

void TimeStampThreadIfc::afterFinishIfc() {
  TRACE_SCOPE("TimeStampThreadIfc::afterFinishIfc");
  // A toolkit shows dialogs on one thread only: the dialog's thread shows
  // the outcome. A dialog that is gone shows nothing.
  if (resultWindow != 0) {
    if (!ui::postMessage(resultWindow, ui::WM_TIMESTAMP_FINISHED, 0, reinterpret_cast<intptr_t>(this)))
      TRACE("result dialog gone");
    // From here the receiver of the message is responsible for the outcome, so showOutcome must
    // not run here as well.
    return;
  }
  showOutcome();
}

void TimeStampThreadIfc::showOutcome() {
  if (workSucceeded()) {
    gui->timestampDlg(client, subject);
    gui->showProgress(false);
  }
  gui->setThreadTitle(0);
}

// Waits here, before the members and the base part that the running routine uses are destroyed.
TimeStampThread::~TimeStampThread() { join(); }

unsigned TimeStampThread::routine(void* self) {
  TimeStampThread* work = static_cast<TimeStampThread*>(self);
  // The result is stored before afterFinishIfc, which may show the outcome or post it to another
  // thread at once.
  work->succeeded_ = work->workIfc();
  work->afterFinishIfc();
  return 0;
}

void TimeStampThread::start() { thread_.beginThread(&TimeStampThread::routine, this); }

void TimeStampThread::join() {
  while (thread_.isRunning()) platform::sleepMs(5);
  thread_.endThread(1000);
}

GenTimeStampThread::~GenTimeStampThread() { waitAll(); }

// The factory keeps ownership; the returned pointer is valid until waitAll takes the worker out.
// Finished workers stay in the list until then.
TimeStampThreadIfc* GenTimeStampThread::genTimeStampThread(QvtData* item, ItemDialogGuiIfc* gui, int index,
                                                           const std::string& server, int port) {
  std::lock_guard<std::mutex> guard(lock_);
  made_.push_back(std::make_unique<TimeStampThread>(item, gui, index, server, port));
  return made_.back().get();
}

// Compares addresses without following the pointer, so it can be asked about a worker that has
// already been destroyed.
bool GenTimeStampThread::holds(const TimeStampThreadIfc* work) {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(made_.begin(), made_.end(), [work](const auto& made) { return made.get() == work; });
}

void GenTimeStampThread::waitAll() {
  std::vector<std::unique_ptr<TimeStampThread>> done;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The list is taken over under the lock, but the joins happen outside it, so other calls
    // aren't blocked by a long wait. From this moment holds() answers false for these workers,
    // which are destroyed when done goes out of scope.
    done.swap(made_);
  }
  for (auto& work : done) work->join();
}

// ---- verification protocol ----------------------------------------------------------

int VerificationProtocollListener::handle(DlgItem*) {
  TRACE_SCOPE("VerificationProtocollListener::handle");
  QvtData* item = dialog_->item();
  ItemDialogDataView* view = dialog_->logic->getDataView();
  if (item == nullptr || view == nullptr || view->documentation == nullptr) return 0;
  StatusTree* tree = StatusTree::getInstance();
  // Texts left in the shared status tree are cleared before verify() runs, so they don't carry
  // over into this run.
  tree->getRoot()->clearTexts();
  if (StatusNode* node = tree->findNode(StatusNodeName("QvtData"))) node->clearTexts();

  VerificationProtocollParamsAdapter adapter;
  item->verify();
  bool qualified = item->hasQualifiedSigner();

  // The file is documented as its verification documentation is: a PDF's
  // revisions together, with the first of them.
  QvtDataList list;
  // Without file items the list holds just the dialog's item, so getAt(0) below has something to
  // return.
  if (view->fileItems.empty()) list.append(item);
  for (QvtData* fileItem : view->fileItems) list.append(fileItem);
  QvtDataProtocolItemList items(list);
  ProtocolDirectoryOption option;
  option.set = view->documentation->enabled;
  option.directory = UniString(view->documentation->directory.c_str());
  ProtocolCreationParams creation;
  // The creation parameters hold plain pointers to items, option and proxy, so these locals must
  // live until create() has returned.
  creation.container = &items;
  creation.item = items.getAt(0);
  creation.shellIndex = 0;
  creation.directoryOption = &option;
  creation.ocspAddress = dialog_->logic->getOcspAddress();
  creation.serverSettings = dialog_->logic->getOcspParams();
  ProxyParams proxy = dialog_->logic->getProxyParams();
  creation.proxySettings = &proxy;
  ProtocollResult result(creation.serverSettings != nullptr, true);
  UniString path;
  QvtCreateVerificationProtocollFz creator;
  bool ok = creation.item != nullptr && creator.create(&creation, &result, path, true);
  adapter.params.logFilePath = path;
  // Every line of the dialog is the documentation's verdict.
  fillDialogParams(result, adapter.params);
  // Set after fillDialogParams, so the answer taken from the dialog's item stands whatever was
  // filled in.
  adapter.params.qualified = qualified;

  if (ok) {
    dialog_->gui->showVerifyProtDialog(adapter);
  } else {
    // When creation failed before a path was known, the warning names the target directory
    // instead.
    UniString shown = path.empty() ? option.directory : path;
    dialog_->gui->showWarning(formatDlgText(DLG_ITEMDLG_PROTOCOL_FAILED, shown.wstr()), 0);
  }
  return 0;
}

int ImageCompareClickHdl::handle(DlgItem*) {
  dialog_->endDialog(ui::IDOK);
  dialog_->gui->startImageComparison(0);
  // Tells the gui whether this handler runs on the gui thread. dialog_ is still used after
  // endDialog, so ending the dialog must not destroy the object.
  dialog_->gui->imageComparisonStarted(dialog_->gui->getGuiThreadId() == platform::currentThreadId());
  return 0;
}
