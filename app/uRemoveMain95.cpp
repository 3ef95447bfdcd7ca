#include "uRemoveMain95.h"

#include "AnsiCodePage.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "IniFiles.h"
#include "Registry.h"
#include "SysUtils.h"

TfrmRemoveMain95* frmRemoveMain95 = nullptr;
std::atomic<bool> ProcessDone{false};

namespace {
const char kConfirmText[] =
    "You are about to remove Kestal from your machine...\r\rAre you sure you want to continue ?";
const char kProfileFile[] = "KestalProfiles.dat";
const char kProfileSection[] = "GeneralRegistry";
const char kProductKey[] = "\\Software\\Dovrane Ltd\\Kestal40";
// Tries the post of WM_STARTREMOVAL again while the queue refuses it.
constexpr UINT_PTR kStartRemovalTimer = 1;
constexpr UINT kStartRemovalRetryMs = 50;

// DeleteFileA removes a symbolic link by its name, never the file it
// points at, so a planted link costs only itself.
void DeleteIn(const std::string& directory, const char* fileName) {
  (void)DeleteFileA((directory + fileName).c_str());  // outcome deliberately not examined
}

// Unquoted, a path with blanks lets CreateProcess try its first words as
// programs ("C:\Program.exe" for "C:\Program Files\...").
std::string QuoteProgram(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return '"' + program + '"';
}
}  // namespace

std::string ReadSystemDirectory(TDirectoryQuery query) {
  std::string buffer(255, '\0');
  UINT n = query(&buffer[0], static_cast<UINT>(buffer.size()));
  if (n >= buffer.size()) {
    // Too small: n is the size needed, the terminating NUL included.
    buffer.assign(n, '\0');
    n = query(&buffer[0], static_cast<UINT>(buffer.size()));
  }
  buffer.resize(n);
  return buffer;
}

std::string ConfigDirectory(const std::string& configLocation) {
  return ExtractFilePath(configLocation, &IsAnsiLeadByte);
}

std::string GetWindowsDir() { return ReadSystemDirectory(&GetWindowsDirectoryA); }

std::string GetSystemDir() { return ReadSystemDirectory(&GetSystemDirectoryA); }

std::string ReadProfileValue(const std::string& key) {
  const TIniFile profile(kProfileFile);
  return profile.ReadString(kProfileSection, key, "");
}

void RemoveRegistryKeys() {
  TRegistry registry;
  try {
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    (void)registry.DeleteKey(kProductKey);
    registry.SetRootKey(HKEY_CURRENT_USER);
    (void)registry.DeleteKey(kProductKey);
  } catch (...) {
    // Nothing is reported: a key that cannot go simply stays.
  }
}

const TClassInfo& TfrmRemoveMain95::StaticClassInfo() {
  using F = TfrmRemoveMain95;
  static const TClassInfo info = TClassInfo::Builder<F>("TfrmRemoveMain95")
                                     .Parent<TForm>()
                                     .Method("FormShow", &F::FormShow)
                                     .Method("aProcessFinished", &F::aProcessFinished)
                                     .Field("Label1", &F::Label1)
                                     .Field("foRemove", &F::foRemove)
                                     .Field("aProcess", &F::aProcess);
  return info;
}

// A full queue refuses the post. Timer messages are not queued, so the
// timer still comes, and tries again until the post is taken.
void TfrmRemoveMain95::FormShow(TObject*) {
  // Without a timer either, the window stays idle until it is closed.
  if (!PostStartRemoval()) (void)SetTimer(Handle(), kStartRemovalTimer, kStartRemovalRetryMs, nullptr);
}

bool TfrmRemoveMain95::PostStartRemoval() {
  return PostMessageA(Handle(), WM_STARTREMOVAL, 0, 0) != FALSE;
}

void TfrmRemoveMain95::aProcessFinished(TObject*, std::uint32_t) {
  ProcessDone.store(true);
}

void TfrmRemoveMain95::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_TIMER:
      if (message.WParam != kStartRemovalTimer) break;
      if (PostStartRemoval()) (void)KillTimer(Handle(), kStartRemovalTimer);
      return;
    case WM_STARTREMOVAL:
      // Whoever posts it again, the product is removed once.
      if (FRemovalStarted) return;
      FRemovalStarted = true;
      RemoveProduct();
      Close();
      return;
    default:
      break;
  }
  TForm::WndProc(message);
}

void TfrmRemoveMain95::RemoveProduct() {
  if (MessageDlg(kConfirmText, mtWarning, TMsgDlgButtons{mbYes, mbNo}, 0) != mrYes) return;

  const std::string configLocation = ReadProfileValue("ConfigLocation");
  if (!configLocation.empty()) {
    const std::string uninstaller = ParamStr(1);
    if (!uninstaller.empty())
      RunAndWait(QuoteProgram(uninstaller) + " " + ParamStr(2), ConfigDirectory(configLocation));
  }

  DeleteIn(GetWindowsDir(), "\\Kestal.ini");
  DeleteIn(GetWindowsDir(), "\\KestalProfiles.dat");
  DeleteIn(GetWindowsDir(), "\\KESTALSETUP.INI");
  DeleteIn(GetSystemDir(), "\\KestalApplet.cpl");

  RemoveRegistryKeys();
}

void TfrmRemoveMain95::RunAndWait(const std::string& commandLine, const std::string& directory) {
  aProcess->SetCommand(commandLine);
  aProcess->SetDirectory(directory);
  aProcess->SetShowWindow(swShow);
  ProcessDone.store(false);
  (void)aProcess->Execute();
  // Polling keeps the window painted and movable without a busy processor,
  // and the worker needs no way to reach this thread.
  while (!ProcessDone.load()) {
    Sleep(2);
    Application->ProcessMessages();
  }
}
