// Shell file operations: copy, delete, move or rename a ';'-separated list
// of files by one SHFileOperationA call. Execute works out the owner window
// (which may create the owner form's window) and hands it to BuildRequest,
// which only fills the request.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "Classes.h"
#include "Sets.h"

enum TFileOp : std::uint8_t { foCopy, foDelete, foMove, foRename };

// Each member by ordinal, with the shell's operation code. The codes do not
// follow the order of our members, so they are looked up, never computed.
inline constexpr TEnumMember kFileOpMembers[] = {
    {"foCopy", FO_COPY},
    {"foDelete", FO_DELETE},
    {"foMove", FO_MOVE},
    {"foRename", FO_RENAME},
};
static_assert(std::size(kFileOpMembers) == foRename + 1);
inline TEnumTable EnumTable(TFileOp) { return {"TFileOp", kFileOpMembers}; }

enum TFileOpFlag : std::uint8_t {
  fofAllowUndo,
  fofConfirmMouse,
  fofFilesOnly,
  fofMultiDestFiles,
  fofNoConfirmation,
  fofNoConfirmMkDir,
  fofRenameOnCollision,
  fofSilent,
  fofSimpleProgress
};

// Each member by ordinal, with the shell's flag. FOF_WANTMAPPINGHANDLE is
// deliberately absent: we never ask the shell for name mappings.
inline constexpr TEnumMember kFileOpFlagMembers[] = {
    {"fofAllowUndo", FOF_ALLOWUNDO},
    {"fofConfirmMouse", FOF_CONFIRMMOUSE},
    {"fofFilesOnly", FOF_FILESONLY},
    {"fofMultiDestFiles", FOF_MULTIDESTFILES},
    {"fofNoConfirmation", FOF_NOCONFIRMATION},
    {"fofNoConfirmMkDir", FOF_NOCONFIRMMKDIR},
    {"fofRenameOnCollision", FOF_RENAMEONCOLLISION},
    {"fofSilent", FOF_SILENT},
    {"fofSimpleProgress", FOF_SIMPLEPROGRESS},
};
static_assert(std::size(kFileOpFlagMembers) == fofSimpleProgress + 1);
inline TEnumTable EnumTable(TFileOpFlag) { return {"TFileOpFlag", kFileOpFlagMembers}; }

// A set of TFileOpFlag in 16 bits, bit n for the member of ordinal n.
using TFileOpFlags = TSet<TFileOpFlag, std::uint16_t>;

// The About list of a new component.
inline constexpr const char* kFileOperationAbout[] = {
    "TFileOperation: shell file operations (copy, delete, move, rename)",
    "Version 1.0",
    "Copyright (c) Dovrane Ltd"};

// One shell request together with the private lists its pointers refer to.
// Filled in place and never copied: the pointers point into its own strings.
struct TShellRequest {
  TShellRequest() = default;
  TShellRequest(const TShellRequest&) = delete;
  TShellRequest& operator=(const TShellRequest&) = delete;

  SHFILEOPSTRUCTA Op{};
  std::string From;
  std::string To;
  std::string Title;
};

// Runs one copy, delete, move or rename through the shell when Active is
// written with true. Configured only through its published properties.
class TFileOperation : public TComponent {
public:
  explicit TFileOperation(TComponent* owner);
  ~TFileOperation() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TStrings* About() const noexcept { return FAbout.get(); }
  // Read-only in effect: the list keeps its lines.
  void SetAbout(TStrings* value) noexcept { (void)value; }
  // A trigger: always reads false.
  bool Active() const noexcept { return FActive; }
  // True runs the operation now and drops its result; false does nothing.
  void SetActive(bool value);
  const std::string& FilesFrom() const noexcept { return FFilesFrom; }
  void SetFilesFrom(const std::string& value) { FFilesFrom = value; }
  const std::string& FilesTo() const noexcept { return FFilesTo; }
  void SetFilesTo(const std::string& value) { FFilesTo = value; }
  TFileOpFlags Flags() const noexcept { return FFlags; }
  void SetFlags(TFileOpFlags value) noexcept { FFlags = value; }
  TFileOp Operation() const noexcept { return FOperation; }
  // Throws ERangeError for a value outside TFileOp's members.
  void SetOperation(TFileOp value) { SetEnumProperty(FOperation, value, "Operation"); }
  // Whether the shell reported an aborted operation in the last run.
  bool OperationAborted() const noexcept { return FOperationAborted; }
  // Read-only in effect: only a run changes it.
  void SetOperationAborted(bool value) noexcept { (void)value; }
  const std::string& ProgressTitle() const noexcept { return FProgressTitle; }
  void SetProgressTitle(const std::string& value) { FProgressTitle = value; }

  // Runs the operation with the current properties; true when the shell
  // reports success. Throws Exception when shell32 or its SHFileOperationA
  // cannot be loaded; nothing is run then.
  bool Execute();
  // The window the shell's dialogs belong to: the owner form's, created
  // here if it has none yet, else the application window.
  HWND OwnerWindow() const;
  // Fills request as Execute hands it to the shell, with owner as hwnd.
  // Changes nothing else.
  void BuildRequest(TShellRequest& request, HWND owner) const;

private:
  std::unique_ptr<TStrings> FAbout;
  bool FActive = false;
  TFileOp FOperation = foCopy;
  std::string FFilesFrom;
  std::string FFilesTo;
  TFileOpFlags FFlags;
  bool FOperationAborted = false;
  std::string FProgressTitle;
};
