#include "FileOp.h"

#include "Forms.h"

static_assert(sizeof(kFileOpCodes) / sizeof(kFileOpCodes[0]) == foRename + 1);
static_assert(sizeof(kFileOpFlagBits) / sizeof(kFileOpFlagBits[0]) == fofSimpleProgress + 1);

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
}  // namespace

TFileOperation::TFileOperation(TComponent* owner)
    : TComponent(owner), FAbout(std::make_unique<TStringList>()) {
  for (const char* line : kFileOperationAbout) FAbout->Add(line);
}

TFileOperation::~TFileOperation() = default;

const TClassInfo& TFileOperation::StaticClassInfo() {
  static const TClassInfo info{
      "TFileOperation",
      &TComponent::StaticClassInfo(),
      [](TComponent* owner) -> TComponent* { return new TFileOperation(owner); },
      {
          // A stored About.Strings goes into the list itself; a plain write
          // is ignored like any other.
          {"About",
           [](TComponent& c, const TPropValue& v) {
             TStringList lines;
             for (const std::string& line : v.AsList()) lines.Add(line);
             static_cast<TFileOperation&>(c).SetAbout(&lines);
           },
           [](TComponent& c) { return static_cast<TFileOperation&>(c).About(); }},
          {"Active",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetActive(v.AsBoolean());
           }},
          {"FilesFrom",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetFilesFrom(v.AsString());
           }},
          {"FilesTo",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetFilesTo(v.AsString());
           }},
          {"Flags",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetFlags(
                 TFileOpFlags::FromBits(static_cast<std::uint16_t>(v.AsSet(kFileOpFlagNames))));
           }},
          {"Operation",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetOperation(static_cast<TFileOp>(v.AsEnum(kFileOpNames)));
           }},
          {"OperationAborted",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetOperationAborted(v.AsBoolean());
           }},
          {"ProgressTitle",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TFileOperation&>(c).SetProgressTitle(v.AsString());
           }},
      },
      {},
      {},
      {}};
  return info;
}

namespace {
const bool kRegistered = (RegisterClass(TFileOperation::StaticClassInfo()), true);
}

void TFileOperation::SetActive(bool value) {
  // Also while loading: a stored True runs with what was stored before it.
  if (value) (void)Execute();
}

void TFileOperation::BuildRequest(TShellRequest& request) const {
  request.Op = SHFILEOPSTRUCTA{};
  // A form owner's window, created here if need be, so the shell's dialogs
  // sit over it; otherwise the hidden application window.
  if (auto* form = dynamic_cast<TForm*>(Owner()))
    request.Op.hwnd = form->Handle();
  else
    request.Op.hwnd = Application ? Application->Handle() : nullptr;
  request.Op.wFunc = kFileOpCodes[FOperation];
  request.From = ShellFileList(FFilesFrom);
  request.To = ShellFileList(FFilesTo);
  request.Title = FProgressTitle;
  request.Op.pFrom = request.From.c_str();
  // Never null, even for a delete: the shell gets an empty list instead.
  request.Op.pTo = request.To.c_str();
  FILEOP_FLAGS flags = 0;
  for (int i = 0; i <= fofSimpleProgress; ++i)
    if (FFlags.contains(static_cast<TFileOpFlag>(i)))
      flags = static_cast<FILEOP_FLAGS>(flags | kFileOpFlagBits[i]);
  request.Op.fFlags = flags;
  request.Op.fAnyOperationsAborted = FALSE;
  request.Op.hNameMappings = nullptr;
  request.Op.lpszProgressTitle = request.Title.c_str();
}

bool TFileOperation::Execute() {
  TShellRequest request;
  BuildRequest(request);
  const int result = SHFileOperationA(&request.Op);
  FOperationAborted = request.Op.fAnyOperationsAborted != FALSE;
  return result == 0;
}
