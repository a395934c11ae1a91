#include "gui/FileSaveDlg.h"

#include <unistd.h>

#include <algorithm>

#include "core/File.h"
#include "core/Trace.h"

using namespace ui;

namespace {

bool oneOf(const std::u16string& text, std::initializer_list<const char16_t*> list) {
  for (const char16_t* item : list)
    if (text == item) return true;
  return false;
}

// From the last dot of the last path component on, dot included.
std::u16string withoutExtension(const std::u16string& name) {
  size_t slash = name.find_last_of(u"/\\");
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

std::u16string extensionOf(const std::u16string& name) {
  return UniString(File::getExtension(UniString(name).toString())).wstr();
}

// ".c" is an extension of "a.c" and "a.c.txt", not of "my.company".
bool endsAsExtension(const std::u16string& name, size_t at, size_t length) {
  size_t end = at + length;
  return end == name.size() || name[end] == u'.';
}

// The overwrite prompt: true when the user agrees to replace the file.
bool confirmReplace(const std::string& path, Handle owner) {
  Handle box = createWindow("#32770", u"Confirm Save As", WS_CAPTION | WS_SYSMENU, 0, Rect{0, 0, 360, 140}, 0, 0);
  if (Window* w = find(box)) w->owner = owner;
  setProc(box, [box](uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) -> intptr_t {
    handled = true;
    if (msg == WM_CLOSE) endModal(box, IDCANCEL);
    else if (msg == WM_COMMAND && (lowWord(wParam) == IDYES || lowWord(wParam) == IDNO))
      endModal(box, lowWord(wParam) == IDYES ? IDOK : IDCANCEL);
    else if (msg == WM_COMMAND && lowWord(wParam) == IDCANCEL) endModal(box, IDCANCEL);
    else handled = false;
    return 0;
  });
  createWindow("STATIC", UniString(path + " already exists.\nDo you want to replace it?").wstr(),
               WS_CHILD | WS_VISIBLE, 0, Rect{10, 10, 350, 60}, box, 0xFFFF);
  createWindow("BUTTON", u"&Yes", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, Rect{180, 80, 260, 102}, box, IDYES);
  createWindow("BUTTON", u"&No", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, Rect{270, 80, 350, 102}, box,
               IDNO);
  bool yes = runModal(box) == IDOK;
  destroyWindow(box);
  return yes;
}

}  // namespace

UniString fileNameForType(const UniString& current, const UniString& typeExt, const UniString& sourceName,
                          const UniString& sourceExt) {
  TRACE_SCOPE("CFileDialogExt::OnTypeChange");
  const std::u16string& cur = current.wstr();
  const std::u16string& ext = typeExt.wstr();
  const std::u16string orgExt = u"." + sourceExt.wstr();
  bool isSignedExt = oneOf(ext, {u".pk7", u".p7s", u".qvt", u".pdf", u".pkcs7", u".p7m"});
  bool doubleExt = oneOf(ext, {u".pk7", u".p7s", u".p7m"}) && ext != orgExt;
  bool isUnSignedFile = !oneOf(extensionOf(cur), {u"p7s", u"pk7", u"qvt", u"p7m", u"pkcs7", u"pdf"});
  bool curHasOrgExt = !sourceExt.empty() && cur.find(orgExt) != std::u16string::npos;
  TRACE("isSignedExt=%d DoubleExt=%d isUnSignedFile=%d curHasOrgExt=%d", isSignedExt, doubleExt, isUnSignedFile,
        curHasOrgExt);
  if (ext == u".*") return UniString(u"*.*");
  if (ext.empty()) return current;
  size_t at = cur.find(ext);
  if (at != std::u16string::npos) return UniString(cur.substr(0, at + ext.size()));
  if (isUnSignedFile && isSignedExt) return UniString(cur + ext);
  if (doubleExt && !sourceName.empty()) {
    if (sourceExt.empty()) return current;
    std::u16string base = curHasOrgExt ? withoutExtension(withoutExtension(cur)) : withoutExtension(cur);
    return UniString(base + orgExt + ext);
  }
  if (curHasOrgExt) return UniString(cur + ext);
  return UniString(withoutExtension(cur) + ext);
}

CFileDialogExt::CFileDialogExt(const std::string& defaultExtension, const std::string& fileName,
                               const std::string& filter)
    : defaultExtension_(defaultExtension), initialName_(fileName) {
  // Display texts and patterns alternate.
  size_t start = 0;
  bool display = true;
  while (start < filter.size()) {
    size_t bar = filter.find('|', start);
    std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (part.empty()) break;
    if (display) typeTexts_.push_back(part);
    display = !display;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

CFileDialogExt::~CFileDialogExt() {
  if (wnd_ != 0) destroyWindow(wnd_);
}

void CFileDialogExt::setSourceName(const UniString& name) {
  sourceName_ = name;
  sourceExt_ = UniString(File::getExtension(name.toString()));
}

UniString CFileDialogExt::GetFileNameExt() { return UniString(getText(childById(wnd_, kFileNameField))); }

void CFileDialogExt::SetFileNameExt(const UniString& text) { setText(childById(wnd_, kFileNameField), text.wstr()); }

UniString CFileDialogExt::currentExtension() {
  Window* list = find(childById(wnd_, kFileTypeList));
  if (list == nullptr || list->curSel < 0 || list->curSel >= static_cast<int>(list->entries.size()))
    return UniString();
  const std::u16string& text = list->entries[static_cast<size_t>(list->curSel)];
  size_t open = text.find(u"(*");
  if (open == std::u16string::npos) return UniString();
  size_t close = text.find(u')', open + 2);
  if (close == std::u16string::npos) return UniString();
  return UniString(text.substr(open + 2, close - open - 2));
}

void CFileDialogExt::OnTypeChange() {
  SetFileNameExt(fileNameForType(GetFileNameExt(), currentExtension(), sourceName_, sourceExt_));
}

UniString CFileDialogExt::adjustFileName(const UniString& name) {
  std::u16string n = name.wstr();
  if (n.empty() || n[0] == u'*') return UniString();
  UniString ext = currentExtension();
  if (!ext.empty() && ext.wstr()[0] == u'*') return name;
  std::vector<std::u16string> candidates = {u".doc", u".txt", u".bat", u".dot", u".xls", u".mp3", u".ini", u".dat",
                                            u".bin", u".exe", u".com", u".c",   u".cpp", u".h",   u".dll", u".lib",
                                            u".sys", u".gif", u".bmp", u".jpg", u".lnk", u".mov", u".mpg"};
  if (Window* list = find(childById(wnd_, kFileTypeList)))
    for (const auto& text : list->entries) {
      size_t open = text.find(u"(*");
      size_t close = open == std::u16string::npos ? open : text.find(u')', open + 2);
      if (close != std::u16string::npos) candidates.push_back(text.substr(open + 2, close - open - 2));
    }
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    // Only a whole extension is cut, so the name keeps its base.
    for (size_t at = n.find(candidate, 1); at != std::u16string::npos; at = n.find(candidate, at + 1)) {
      if (endsAsExtension(n, at, candidate.size())) {
        n.erase(at);
        break;
      }
    }
  }
  return UniString(n + ext.wstr());
}

void CFileDialogExt::OnFileNameKillFocus() { SetFileNameExt(adjustFileName(GetFileNameExt())); }

std::string CFileDialogExt::GetPathName() { return path_; }

intptr_t CFileDialogExt::windowProc(uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) {
  handled = true;
  if (msg == WM_CLOSE) {
    endModal(wnd_, IDCANCEL);
    return 0;
  }
  if (msg != WM_COMMAND) {
    handled = false;
    return 0;
  }
  int id = lowWord(wParam), code = highWord(wParam);
  if (id == kFileNameField && code == EN_KILLFOCUS) OnFileNameKillFocus();
  if (id == kFileTypeList && code == CBN_SELCHANGE) OnTypeChange();
  if (id == IDCANCEL) endModal(wnd_, IDCANCEL);
  if (id == IDOK) {
    std::string name = GetFileNameExt().toString();
    if (name.empty() || name.find('*') != std::string::npos) return 0;  // nothing to save to yet
    if (File::getExtension(name).empty() && !defaultExtension_.empty()) name += "." + defaultExtension_;
    if (name[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) != nullptr) name = std::string(cwd) + "/" + name;
    }
    // The overwrite prompt guards an existing file; No keeps the dialog open.
    if (access(name.c_str(), F_OK) == 0 && !confirmReplace(name, wnd_)) return 0;
    path_ = name;
    endModal(wnd_, IDOK);
  }
  return 0;
}

int CFileDialogExt::DoModal() {
  if (wnd_ != 0) destroyWindow(wnd_);
  wnd_ = createWindow("#32770", u"Save As", WS_CAPTION | WS_SYSMENU, 0, Rect{0, 0, 460, 220}, 0, 0);
  if (Window* w = find(wnd_)) w->owner = mainWindow();
  setProc(wnd_, [this](uint32_t m, uintptr_t w, intptr_t l, bool& h) { return windowProc(m, w, l, h); });
  createWindow("EDIT", UniString(initialName_).wstr(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
               Rect{90, 100, 360, 122}, wnd_, kFileNameField);
  Handle types = createWindow("COMBOBOX", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0,
                              Rect{90, 130, 360, 250}, wnd_, kFileTypeList);
  if (Window* list = find(types)) {
    for (const auto& t : typeTexts_) list->entries.push_back(UniString(t).wstr());
    list->curSel = list->entries.empty() ? -1 : 0;
  }
  createWindow("BUTTON", u"&Save", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, Rect{370, 100, 450, 122},
               wnd_, IDOK);
  createWindow("BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, Rect{370, 130, 450, 152}, wnd_, IDCANCEL);
  int result = runModal(wnd_);
  destroyWindow(wnd_);
  wnd_ = 0;
  return result;
}

bool showFileSaveDlg(const std::string& filter, std::string& path, const std::string& fileName,
                     const std::string& defaultExtension, const UniString& sourceName) {
  TRACE_SCOPE("showFileSaveDlg");
  CFileDialogExt dialog(defaultExtension, fileName, filter);
  dialog.setSourceName(sourceName);
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName();
  return true;
}
