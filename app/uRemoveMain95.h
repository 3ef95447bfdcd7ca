// The main window and the removal sequence it runs once it is shown.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Forms.h"
#include "StdCtrls.h"
#include "components/FileOp.h"
#include "components/process.h"

// Posted by FormShow; starts the removal once the message loop runs.
constexpr UINT WM_STARTREMOVAL = WM_USER + 1;

class TfrmRemoveMain95 : public TForm {
public:
  explicit TfrmRemoveMain95(TComponent* owner) : TForm(owner) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published components, created by the form description.
  TLabel* Label1 = nullptr;
  TFileOperation* foRemove = nullptr;
  TProcess* aProcess = nullptr;

  // Published handlers.
  void FormShow(TObject* Sender);
  void aProcessFinished(TObject* Sender, std::uint32_t ExitCode);

  void WndProc(TMessage& message) override;

private:
  bool PostStartRemoval();
  void RemoveProduct();
  void RunAndWait(const std::string& commandLine, const std::string& directory);

  // Set when WM_STARTREMOVAL is first handled: the removal runs once.
  bool FRemovalStarted = false;
};

extern TfrmRemoveMain95* frmRemoveMain95;
// Set by the launcher's worker when the uninstaller has ended.
extern std::atomic<bool> ProcessDone;

// Empty when the system cannot tell.
std::string GetWindowsDir();
std::string GetSystemDir();
// The directory that a GetWindowsDirectoryA-like query reports, read in
// full even when it is longer than the usual buffer. The system copies a
// name it holds: the query cannot fail.
using TDirectoryQuery = UINT(WINAPI*)(LPSTR buffer, UINT size);
std::string ReadSystemDirectory(TDirectoryQuery query);
// The value of key in section "GeneralRegistry" of the product's profile,
// or the empty string.
std::string ReadProfileValue(const std::string& key);
// Where the uninstaller runs: the profile value up to its last backslash or
// colon; a backslash byte that ends a double-byte character of the system's
// code page is no separator.
std::string ConfigDirectory(const std::string& configLocation);
void RemoveRegistryKeys();
