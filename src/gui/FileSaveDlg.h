#pragma once
// The save dialog that keeps the file name's extension in step with the
// chosen file type.
#include <string>
#include <vector>

#include "core/UniString.h"
#include "platform/UiToolkit.h"

class CFileDialogExt {
 public:
  enum : int { kFileNameField = 1152, kFileTypeList = 1136 };

  // filter: "Text|pattern|Text|pattern||"
  CFileDialogExt(const std::string& defaultExtension, const std::string& fileName, const std::string& filter);
  ~CFileDialogExt();
  CFileDialogExt(const CFileDialogExt&) = delete;
  CFileDialogExt& operator=(const CFileDialogExt&) = delete;

  void setSourceName(const UniString& name);
  UniString GetFileNameExt();
  void SetFileNameExt(const UniString& text);
  std::string GetPathName();
  UniString adjustFileName(const UniString& name);
  // The selected type's extension: the text between "(*" and ")".
  UniString currentExtension();
  void OnTypeChange();
  void OnFileNameKillFocus();
  // IDOK or IDCANCEL.
  int DoModal();
  ui::Handle window() const { return wnd_; }

 private:
  intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
  std::string defaultExtension_;
  std::string initialName_;
  std::vector<std::string> typeTexts_;
  UniString sourceName_;
  UniString sourceExt_;
  ui::Handle wnd_ = 0;
  std::string path_;
};

// The rule table of a type change, apart from the dialog.
UniString fileNameForType(const UniString& current, const UniString& typeExt, const UniString& sourceName,
                          const UniString& sourceExt);

bool showFileSaveDlg(const std::string& filter, std::string& path, const std::string& fileName,
                     const std::string& defaultExtension, const UniString& sourceName);
