#include "components/FileOp.h"

#include <string>

#include "Forms.h"
#include "SysUtils.h"
#include "SystemLibraries.h"

namespace {
// The shell's list form: each path ended by NUL, an empty string after the
// last. Every ';' separates, so a doubled one ends the list early.
std::string ShellFileList(const std::string& list) {
  std::string copy = list;
  copy.append(2, '\0');
  for (char& ch : copy)
    if (ch == ';') ch = '\0';
  return copy;
}

using TSHFileOperationA = int(WINAPI*)(LPSHFILEOPSTRUCTA);

// shell32 costs every start several milliseconds, and the program's own
// component never runs; so it is loaded at the first run and kept.
TSHFileOperationA BindShellFileOperation() {
  HMODULE shell = LoadSystemLibrary("shell32.dll");
  if (!shell)
    throw Exception("Cannot load shell32.dll (error " + IntToStr(GetLastError()) + ")");
  // GetProcAddress gives a generic FARPROC; the export has this signature.
  auto bound = reinterpret_cast<TSHFileOperationA>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHFileOperationA")));
  if (!bound) {
    const DWORD error = GetLastError();
    (void)FreeLibrary(shell);
    throw Exception("Cannot find SHFileOperationA in shell32.dll (error " + IntToStr(error) + ")");
  }
  return bound;
}

TSHFileOperationA ShellFileOperation() {
  // A failed binding throws out of the initialisation, so the next run tries again.
  static const TSHFileOperationA bound = BindShellFileOperation();
  return bound;
}
}  // namespace

TFileOperation::TFileOperation(TComponent* owner)
    : TComponent(owner), FAbout(std::make_unique<TStringList>()) {
  for (const char* line : kFileOperationAbout) FAbout->Add(line);
}

TFileOperation::~TFileOperation() = default;

const TClassInfo& TFileOperation::StaticClassInfo() {
  using F = TFileOperation;
  static const TClassInfo info =
      TClassInfo::Builder<F>("TFileOperation")
          .Parent<TComponent>()
          .Factory()
          // A stored About.Strings goes into the list itself; a plain write
          // is ignored like any other.
          .ListProperty(
              "About",
              [](F& f, const TPropValue& v) {
                TStringList lines;
                for (const std::string& line : v.AsList()) lines.Add(line);
                f.SetAbout(&lines);
              },
              [](F& f) { return f.About(); })
          .Property("Active", [](F& f, const TPropValue& v) { f.SetActive(v.AsBoolean()); })
          .Property("FilesFrom", [](F& f, const TPropValue& v) { f.SetFilesFrom(v.AsString()); })
          .Property("FilesTo", [](F& f, const TPropValue& v) { f.SetFilesTo(v.AsString()); })
          .Property("Flags", [](F& f, const TPropValue& v) { f.SetFlags(ReadSet<TFileOpFlags>(v)); })
          .Property("Operation", [](F& f, const TPropValue& v) { f.SetOperation(ReadEnum<TFileOp>(v)); })
          .Property("OperationAborted", [](F& f, const TPropValue& v) { f.SetOperationAborted(v.AsBoolean()); })
          .Property("ProgressTitle", [](F& f, const TPropValue& v) { f.SetProgressTitle(v.AsString()); });
  return info;
}

void TFileOperation::SetActive(bool value) {
  // Also while loading: a stored True runs with what was stored before it.
  if (value) (void)Execute();
}

HWND TFileOperation::OwnerWindow() const {
  // The shell's dialogs sit over the form that holds the component.
  if (auto* form = dynamic_cast<TForm*>(Owner())) return form->Handle();
  return Application->Handle();
}

void TFileOperation::BuildRequest(TShellRequest& request, HWND owner) const {
  request.Op = SHFILEOPSTRUCTA{};
  request.Op.hwnd = owner;
  request.Op.wFunc = kFileOpMembers[FOperation].Value;
  request.From = ShellFileList(FFilesFrom);
  request.To = ShellFileList(FFilesTo);
  request.Title = FProgressTitle;
  request.Op.pFrom = request.From.c_str();
  // Never null, even for a delete: the shell gets an empty list instead.
  request.Op.pTo = request.To.c_str();
  FILEOP_FLAGS flags = 0;
  for (size_t i = 0; i < std::size(kFileOpFlagMembers); ++i)
    if (FFlags.Contains(static_cast<TFileOpFlag>(i)))
      flags = static_cast<FILEOP_FLAGS>(flags | kFileOpFlagMembers[i].Value);
  request.Op.fFlags = flags;
  request.Op.fAnyOperationsAborted = FALSE;
  request.Op.hNameMappings = nullptr;
  request.Op.lpszProgressTitle = request.Title.c_str();
}

bool TFileOperation::Execute() {
  // Before the owner's window is asked for: without the shell nothing runs.
  const TSHFileOperationA shellFileOperation = ShellFileOperation();
  TShellRequest request;
  BuildRequest(request, OwnerWindow());
  const int result = shellFileOperation(&request.Op);
  FOperationAborted = request.Op.fAnyOperationsAborted != FALSE;
  return result == 0;
}
