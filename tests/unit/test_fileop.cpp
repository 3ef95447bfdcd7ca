// TFileOperation against the real shell: the files a run leaves behind show
// what SHFileOperationA read. What files cannot show (pTo, the flag bits,
// the owner window) is checked on the request the component builds.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "components/FileOp.h"
#include "FormReader.h"
#include "testkit.h"
#include "Forms.h"
#include "Handles.h"
#include "probe.h"

using namespace std::string_literals;

namespace {

// No dialog may stop a run that is not about dialogs.
const TFileOpFlags kQuiet{fofNoConfirmation, fofSilent};

using testkit::RemoveTree;

// The list as the shell reads it: strings up to the first empty one.
std::vector<std::string> ShellRead(const char* list) {
  // Each step skips the string just stored plus its NUL, so "a\0b\0\0" gives a, then b, then stops
  // at the second NUL in a row. A list that begins with NUL gives nothing. The pointer must not be
  // null and the list must end in an empty string, or the loop runs past the buffer.
  std::vector<std::string> paths;
  for (const char* p = list; *p; p += paths.back().size() + 1) paths.emplace_back(p);
  return paths;
}

class FileOpTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string dir = testkit::NewScratchDir("kr-fileop");
    // A fatal failure here makes gtest skip the test body, so no test works on paths built from an
    // empty FDir.
    ASSERT_FALSE(dir.empty()) << "no scratch folder in " << testkit::TempDir();
    // The trailing backslash lets Path join by plain concatenation.
    FDir = dir + "\\";
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp. FDir is empty then, and there is no tree to remove.
    if (!FDir.empty()) RemoveTree(FDir);
  }

  std::string Path(const std::string& name) const { return FDir + name; }
  // A file whose contents are its own name, so that a copy shows its source.
  void MakeFile(const std::string& name) const {
    // ASSERT leaves just this helper, not the calling test; the test goes on, with the failure
    // recorded.
    ASSERT_TRUE(testkit::WriteTextFile(Path(name), name)) << name;
  }
  void MakeDir(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryA(Path(name).c_str(), nullptr));
  }
  bool Exists(const std::string& name) const { return testkit::FileExists(Path(name)); }
  std::string Contents(const std::string& name) const {
    // Returns a marker instead of failing, so a comparison in the test prints what went wrong.
    // "<missing>" stands for any failure to open, and no file name can equal it, since Windows
    // names cannot hold "<".
    THandle file(CreateFileA(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return "<missing>";
    // At most 256 bytes are read, which is ample for contents that are short file names.
    char buffer[256];
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return "<unreadable>";
    return std::string(buffer, read);
  }
  // "a;b;;c" with every letter standing for the file "<letter>.txt" here.
  std::string Expand(const std::string& pattern) const {
    // Separators are copied one for one, doubled and leading ones included, since those are what
    // the tests are about. With FDir "D\", the pattern "a;;b" becomes "D\a.txt;;D\b.txt". Any
    // character but ";" counts as a file letter.
    std::string list;
    for (char ch : pattern) list += ch == ';' ? std::string(";") : Path(std::string(1, ch) + ".txt");
    return list;
  }

  std::string FDir;
};

// Plays the user at the shell's next confirmation dialog in this process:
// notes the dialog's owner and presses the given button.
class TConfirmAnswerer {
public:
  // The watching thread starts here, so the object has to exist before the call that opens the
  // dialog: Execute does not return until the dialog is answered.
  explicit TConfirmAnswerer(int button) : FButton(button), FThread([this] { Run(); }) {}
  ~TConfirmAnswerer() { Join(); }

  // Raising FStop first ends the wait at once when no dialog came up. Tests call this before they
  // read the results, and the destructor calls it again, so a second join has to be harmless.
  void Join() {
    FStop = true;
    FThread.Join();
  }
  bool Answered() const { return FAnswered; }
  HWND DialogOwner() const { return FOwner; }

private:
  void Run() {
    // Bounded, so that a run that never asks cannot leave the thread behind.
    HWND dialog = nullptr;
    (void)testkit::WaitFor(
        [&] {
          // Ends the wait with dialog still null, which the check after the wait takes as "nothing
          // to answer".
          if (FStop) return true;
          // "#32770" is the window class of standard Windows dialogs. The process id keeps out
          // dialogs that other programs have open.
          dialog = probe::FindTop("", "#32770", GetCurrentProcessId(), true);
          return dialog != nullptr;
        },
        30000);
    if (dialog == nullptr) return;
    // The owner is read before the button is pressed, because the dialog may be gone right
    // afterwards.
    FOwner = GetWindow(dialog, GW_OWNER);
    // Set before the press, so the flag is in place when the dialog closes. The press is posted
    // rather than sent, so this thread does not wait for the dialog's thread to handle it.
    FAnswered = true;
    (void)PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(FButton), 0);
  }

  const int FButton;
  // This flag and the two results below cross between the test's thread and the watcher, hence the
  // atomics.
  std::atomic<bool> FStop{false};
  std::atomic<bool> FAnswered{false};
  std::atomic<HWND> FOwner{nullptr};
  // Must stay the last member. Members are built in declaration order, and Run uses the ones above
  // as soon as the thread starts.
  testkit::TestThread FThread;
};

// --- construction and the published interface --------------------------

TEST(FileOperation, StartsIdleWithTheAboutLines) {
  TFileOperation op(nullptr);
  EXPECT_FALSE(op.Active());
  EXPECT_EQ(op.Operation(), foCopy);
  EXPECT_EQ(op.FilesFrom(), "");
  EXPECT_EQ(op.FilesTo(), "");
  EXPECT_EQ(op.Flags().Bits(), 0);
  EXPECT_FALSE(op.OperationAborted());
  EXPECT_EQ(op.ProgressTitle(), "");
  ASSERT_NE(op.About(), nullptr);
  ASSERT_EQ(op.About()->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(op.About()->Get(i), kFileOperationAbout[i]);
  EXPECT_EQ(op.About()->Get(0).rfind("TFileOperation", 0), 0u);
  EXPECT_NE(op.About()->Get(2).find("Dovrane Ltd"), std::string::npos);
}

TEST(FileOperation, IsRegisteredWithItsPropertiesInOrder) {
  const TClassInfo* info = FindComponentClass("TFileOperation");
  ASSERT_EQ(info, &TFileOperation::StaticClassInfo());
  EXPECT_TRUE(info->InheritsFrom(TComponent::StaticClassInfo()));
  std::vector<std::string> names;
  for (const std::unique_ptr<TBinding>& binding : info->Bindings) {
    EXPECT_NE(dynamic_cast<const TPropInfo*>(binding.get()), nullptr) << binding->Name << " is not a property";
    names.emplace_back(binding->Name);
  }
  const std::vector<std::string> expected{"About", "Active", "FilesFrom", "FilesTo",
                                          "Flags", "Operation", "OperationAborted", "ProgressTitle"};
  EXPECT_EQ(names, expected);

  TComponent owner(nullptr);
  TComponent* made = info->Create(&owner);
  ASSERT_NE(dynamic_cast<TFileOperation*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(FileOperation, WritingAboutChangesNothing) {
  TFileOperation op(nullptr);
  TStrings* about = op.About();
  TStringList other;
  other.Add("something else");
  op.SetAbout(&other);
  op.SetAbout(nullptr);
  const TPropInfo* prop = TFileOperation::StaticClassInfo().FindProp("About");
  ASSERT_NE(prop, nullptr);
  prop->Write(op, TPropValue::List({"written", "through", "the table"}));

  EXPECT_EQ(op.About(), about);
  ASSERT_EQ(about->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(about->Get(i), kFileOperationAbout[i]);
  EXPECT_EQ(other.Count(), 1);
  // The form reader fills the list itself through this accessor, which
  // plain properties do not have.
  EXPECT_EQ(prop->Strings(op), about);
  EXPECT_EQ(TFileOperation::StaticClassInfo().FindProp("FilesFrom")->Strings(op), nullptr);
}

TEST(FileOperation, FlagSetHoldsBitNForOrdinalN) {
  const TFileOpFlags removeFlags{fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir};
  // Ordinals 0, 4 and 5 give 0x01 + 0x10 + 0x20 = 0x31. These are the set's own bits, not the
  // shell's flag values.
  EXPECT_EQ(removeFlags.Bits(), 0x0031);
  EXPECT_TRUE(removeFlags.Contains(fofNoConfirmMkDir));
  EXPECT_FALSE(removeFlags.Contains(fofSilent));
  TFileOpFlags flags;
  flags += fofSimpleProgress;
  flags += fofAllowUndo;
  // Ordinals 8 and 0 give 0x100 + 0x01, whatever the order in which they were added.
  EXPECT_EQ(flags.Bits(), 0x0101);
  EXPECT_EQ(TFileOpFlags::FromBits(0x0101), flags);
  flags -= fofSimpleProgress;
  EXPECT_EQ(flags, TFileOpFlags{fofAllowUndo});
  EXPECT_TRUE(TFileOpFlags{}.Empty());
  EXPECT_FALSE(flags.Empty());
}

// --- the request --------------------------------------------------------

struct TListCase {
  const char* Name;
  // The list as the property holds it, with ";" between paths.
  std::string List;
  std::string Bytes;                // the private copy, both NULs included
  std::vector<std::string> Read;  // what the shell takes from it
};

// gtest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const TListCase& c, std::ostream* os) { *os << c.Name; }

class RequestList : public ::testing::TestWithParam<TListCase> {};

TEST_P(RequestList, ConvertsBothListsAndKeepsTheProperties) {
  const TListCase& c = GetParam();
  TFileOperation op(nullptr);
  // Both properties get the same text, so one expected value proves that source and destination
  // are converted alike.
  op.SetFilesFrom(c.List);
  op.SetFilesTo(c.List);
  TShellRequest request;
  op.BuildRequest(request, nullptr);

  ASSERT_NE(request.Op.pFrom, nullptr);
  ASSERT_NE(request.Op.pTo, nullptr);
  // The explicit length carries the comparison past the embedded NULs; built from the pointer
  // alone, the string would end at the first one.
  EXPECT_EQ(std::string(request.Op.pFrom, c.Bytes.size()), c.Bytes);
  EXPECT_EQ(std::string(request.Op.pTo, c.Bytes.size()), c.Bytes);
  EXPECT_EQ(ShellRead(request.Op.pFrom), c.Read);
  EXPECT_EQ(ShellRead(request.Op.pTo), c.Read);
  // The separators are replaced in the request's copy. The properties must still hold the text
  // with ";", or a second run would read a different list.
  EXPECT_EQ(op.FilesFrom(), c.List);
  EXPECT_EQ(op.FilesTo(), c.List);
}

INSTANTIATE_TEST_SUITE_P(
    FileOperation, RequestList,
    ::testing::Values(
        TListCase{"ThreePaths", "C:\\a.txt;C:\\b.txt;C:\\c.txt", "C:\\a.txt\0C:\\b.txt\0C:\\c.txt\0\0"s,
                  {"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}},
        TListCase{"TrailingSeparator", "a;b;c;", "a\0b\0c\0\0\0"s, {"a", "b", "c"}},
        TListCase{"DoubledSeparatorEndsTheList", "a;;b;c", "a\0\0b\0c\0\0"s, {"a"}},
        TListCase{"DoubledSeparatorBeforeTheLast", "a;b;;c", "a\0b\0\0c\0\0"s, {"a", "b"}},
        TListCase{"LeadingSeparator", ";a;b", "\0a\0b\0\0"s, {}},
        TListCase{"Empty", "", "\0\0"s, {}}), CaseName());

TEST(FileOperation, DeleteWithoutDestinationStillGetsAnEmptyList) {
  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  op.SetFilesFrom("C:\\gone.txt");
  TShellRequest request;
  op.BuildRequest(request, nullptr);
  // An empty FilesTo must arrive as a pointer to an empty list, not as a null pointer.
  ASSERT_NE(request.Op.pTo, nullptr);
  EXPECT_EQ(std::string(request.Op.pTo, 2), "\0\0"s);
}

TEST(FileOperation, RequestCarriesTheTitleAsItIs) {
  TFileOperation op(nullptr);
  {
    TShellRequest request;
    op.BuildRequest(request, nullptr);
    // An unset title is an empty string, not null.
    ASSERT_NE(request.Op.lpszProgressTitle, nullptr);
    EXPECT_STREQ(request.Op.lpszProgressTitle, "");
    // The shell writes these two fields during a run. They start cleared, so a value found
    // afterwards came from the shell.
    EXPECT_EQ(request.Op.hNameMappings, nullptr);
    EXPECT_EQ(request.Op.fAnyOperationsAborted, FALSE);
  }
  // The ";" is there on purpose: separators are replaced in the two path lists, and a title must
  // keep its own.
  op.SetProgressTitle("Removing; please wait");
  TShellRequest request;
  op.BuildRequest(request, nullptr);
  ASSERT_NE(request.Op.lpszProgressTitle, nullptr);
  EXPECT_STREQ(request.Op.lpszProgressTitle, "Removing; please wait");
}

struct TOperationCase {
  // The component's ordinal, which also indexes kFileOpMembers for the case name.
  TFileOp Operation;
  UINT Code;
};

void PrintTo(const TOperationCase& c, std::ostream* os) { *os << kFileOpMembers[c.Operation].Name; }

class RequestOperation : public ::testing::TestWithParam<TOperationCase> {};

TEST_P(RequestOperation, UsesTheShellCode) {
  TFileOperation op(nullptr);
  op.SetOperation(GetParam().Operation);
  TShellRequest request;
  op.BuildRequest(request, nullptr);
  EXPECT_EQ(request.Op.wFunc, GetParam().Code);
}

// The codes are those of FO_MOVE, FO_COPY, FO_DELETE and FO_RENAME, 1 to 4. A cast of the ordinal
// cannot produce them: foRename needs 4, a value SetOperation refuses as an ordinal.
INSTANTIATE_TEST_SUITE_P(FileOperation, RequestOperation,
                         ::testing::Values(TOperationCase{foCopy, 2}, TOperationCase{foDelete, 3},
                                           TOperationCase{foMove, 1}, TOperationCase{foRename, 4}),
                         [](const ::testing::TestParamInfo<TOperationCase>& info) {
                           return std::string(kFileOpMembers[info.param.Operation].Name);
                         });

struct TFlagsCase {
  const char* Name;
  TFileOpFlags Flags;
  FILEOP_FLAGS Expected;
};

void PrintTo(const TFlagsCase& c, std::ostream* os) { *os << c.Name; }

class RequestFlags : public ::testing::TestWithParam<TFlagsCase> {};

TEST_P(RequestFlags, OrsTheShellFlags) {
  TFileOperation op(nullptr);
  op.SetFlags(GetParam().Flags);
  TShellRequest request;
  op.BuildRequest(request, nullptr);
  EXPECT_EQ(request.Op.fFlags, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    FileOperation, RequestFlags,
    ::testing::Values(
        TFlagsCase{"None", {}, 0},
        TFlagsCase{"RemoveFlags", {fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir}, 0x0250},
        TFlagsCase{"AllNine",
                   {fofAllowUndo, fofConfirmMouse, fofFilesOnly, fofMultiDestFiles, fofNoConfirmation,
                    fofNoConfirmMkDir, fofRenameOnCollision, fofSilent, fofSimpleProgress},
                   0x03DF},
        TFlagsCase{"AllowUndo", {fofAllowUndo}, 0x0040},
        TFlagsCase{"ConfirmMouse", {fofConfirmMouse}, 0x0002},
        TFlagsCase{"FilesOnly", {fofFilesOnly}, 0x0080},
        TFlagsCase{"MultiDestFiles", {fofMultiDestFiles}, 0x0001},
        TFlagsCase{"NoConfirmation", {fofNoConfirmation}, 0x0010},
        TFlagsCase{"NoConfirmMkDir", {fofNoConfirmMkDir}, 0x0200},
        TFlagsCase{"RenameOnCollision", {fofRenameOnCollision}, 0x0008},
        TFlagsCase{"Silent", {fofSilent}, 0x0004},
        TFlagsCase{"SimpleProgress", {fofSimpleProgress}, 0x0100}), CaseName());

// --- the owner window ---------------------------------------------------

class TDerivedForm : public TForm {
public:
  using TForm::TForm;
};

TEST(FileOperation, FormOwnerLendsItsWindowCreatingItOnDemand) {
  TDerivedForm form(nullptr);
  TFileOperation* op = new TFileOperation(&form);  // owned by the form
  // Has to hold before OwnerWindow is called, or the later check would not show that the call made
  // the window.
  ASSERT_FALSE(form.HandleAllocated());
  const HWND owner = op->OwnerWindow();
  ASSERT_TRUE(form.HandleAllocated());
  EXPECT_EQ(owner, form.Handle());
  EXPECT_TRUE(IsWindow(owner));
  EXPECT_NE(owner, Application->Handle());
}

TEST(FileOperation, WithoutAFormOwnerTheApplicationWindowIsUsed) {
  ASSERT_NE(Application->Handle(), nullptr);
  // Two ways to have no form: no owner at all, and an owner that is a plain component. Both must
  // fall back to the same window.
  TFileOperation alone(nullptr);
  TComponent owner(nullptr);
  TFileOperation* owned = new TFileOperation(&owner);
  for (TFileOperation* op : {&alone, owned}) EXPECT_EQ(op->OwnerWindow(), Application->Handle());
}

TEST(FileOperation, BuildingTheRequestCreatesNoWindow) {
  TDerivedForm form(nullptr);
  TFileOperation* op = new TFileOperation(&form);
  // A window other than the form's, so the last check shows that BuildRequest passes on what it is
  // given and does not look up the owner itself. Finding the window, and creating it if need be,
  // is left to OwnerWindow.
  const HWND given = Application->Handle();
  TShellRequest request;
  op->BuildRequest(request, given);
  EXPECT_FALSE(form.HandleAllocated()) << "the request builder made the owner's window";
  EXPECT_EQ(request.Op.hwnd, given);
}

TEST(FileOperation, OperationOutsideItsMembersIsRefused) {
  TFileOperation op(nullptr);
  // foRename differs from the initial foCopy, so a refused write that reset the property would
  // show.
  op.SetOperation(foRename);
  // The four members have ordinals 0 to 3, which makes 4 the first value past the end.
  for (unsigned value : {4u, 5u, 255u}) {
    EXPECT_THROW(op.SetOperation(static_cast<TFileOp>(value)), ERangeError) << value;
    EXPECT_EQ(op.Operation(), foRename);
  }
}

// --- runs on real files -------------------------------------------------

struct TDeleteCase {
  const char* Name;
  const char* Pattern;  // letters stand for files, see Expand
  // Deleted and Kept are strings of letters, one per file. Together they name each of a, b and c
  // once, so every file is checked.
  const char* Deleted;
  const char* Kept;
};

void PrintTo(const TDeleteCase& c, std::ostream* os) { *os << c.Pattern; }

// Joins the scratch folder of FileOpTest with a test parameter; WithParamInterface adds the
// parameter without a second Test base.
class DeleteList : public FileOpTest, public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(DeleteList, ShellTakesWhatTheListHolds) {
  const TDeleteCase& c = GetParam();
  for (const char* name : {"a", "b", "c"}) MakeFile(name + ".txt"s);
  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  op.SetFlags(kQuiet);
  // The result of Execute is dropped below, because the case with a leading separator hands the
  // shell an empty list and its answer to that is not the point here. The files decide.
  op.SetFilesFrom(Expand(c.Pattern));
  (void)op.Execute();

  for (const char* p = c.Deleted; *p; ++p) EXPECT_FALSE(Exists(*p + ".txt"s)) << *p;
  // Checks contents rather than mere existence, so a kept file must also be unchanged.
  for (const char* p = c.Kept; *p; ++p) EXPECT_EQ(Contents(*p + ".txt"s), *p + ".txt"s) << *p;
  EXPECT_EQ(op.FilesFrom(), Expand(c.Pattern));
}

INSTANTIATE_TEST_SUITE_P(
    FileOperation, DeleteList,
    ::testing::Values(TDeleteCase{"ThreeFiles", "a;b;c", "abc", ""},
                      TDeleteCase{"TrailingSeparator", "a;b;c;", "abc", ""},
                      TDeleteCase{"DoubledSeparatorEndsTheList", "a;;b;c", "a", "bc"},
                      TDeleteCase{"DoubledSeparatorBeforeTheLast", "a;b;;c", "ab", "c"},
                      TDeleteCase{"LeadingSeparatorMeansNone", ";a;b;c", "", "abc"}), CaseName());

TEST_F(FileOpTest, CopiesThreeFilesIntoAFolder) {
  for (const char* name : {"a", "b", "c"}) MakeFile(name + ".txt"s);
  MakeDir("dest");
  TFileOperation op(nullptr);
  // No SetOperation call: the run relies on foCopy being the initial operation.
  op.SetFlags(kQuiet);
  op.SetFilesFrom(Expand("a;b;c"));
  // One existing folder as destination for several sources, so no fofMultiDestFiles is needed and
  // the files keep their names.
  op.SetFilesTo(Path("dest"));
  EXPECT_TRUE(op.Execute());
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(Contents("dest\\"s + name + ".txt"), name + ".txt"s);
    EXPECT_TRUE(Exists(name + ".txt"s));
  }
  EXPECT_FALSE(op.OperationAborted());
}

TEST_F(FileOpTest, MovesThreeFilesToThreeNames) {
  // Wine refuses to move several files into one folder (ERROR_CANCELLED,
  // aborted) where Windows does it; one destination per file works on both.
  for (const char* name : {"a", "b", "c"}) MakeFile(name + ".txt"s);
  MakeDir("dest");
  TFileOperation op(nullptr);
  op.SetOperation(foMove);
  // fofMultiDestFiles pairs the lists by position: first source to first destination, and so on.
  op.SetFlags({fofNoConfirmation, fofSilent, fofMultiDestFiles});
  op.SetFilesFrom(Expand("a;b;c"));
  // The new names differ from the old ones, so the contents show which source went where: x.txt
  // must hold "a.txt".
  const std::string to = Path("dest\\x.txt") + ";" + Path("dest\\y.txt") + ";" + Path("dest\\z.txt");
  op.SetFilesTo(to);
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(Contents("dest\\x.txt"), "a.txt");
  EXPECT_EQ(Contents("dest\\y.txt"), "b.txt");
  EXPECT_EQ(Contents("dest\\z.txt"), "c.txt");
  for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(Exists(name + ".txt"s));
  EXPECT_EQ(op.FilesFrom(), Expand("a;b;c"));
  EXPECT_EQ(op.FilesTo(), to);
}

TEST_F(FileOpTest, RenamesOneFile) {
  MakeFile("a.txt");
  TFileOperation op(nullptr);
  op.SetOperation(foRename);
  op.SetFlags(kQuiet);
  op.SetFilesFrom(Path("a.txt"));
  op.SetFilesTo(Path("renamed.txt"));
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Contents("renamed.txt"), "a.txt");
}

TEST_F(FileOpTest, RenameOfThreeFilesIsAllOrNothing) {
  for (const char* name : {"a", "b", "c"}) MakeFile(name + ".txt"s);
  TFileOperation op(nullptr);
  op.SetOperation(foRename);
  op.SetFlags({fofNoConfirmation, fofSilent, fofMultiDestFiles});
  op.SetFilesFrom(Expand("a;b;c"));
  op.SetFilesTo(Expand("x;y;z"));
  // Wine, like Windows XP, refuses a rename of several files
  // (ERROR_GEN_FAILURE); Vista renames all of them. A list that reached the
  // shell as anything but three paths would rename just one, or fail apart.
  if (op.Execute()) {
    EXPECT_EQ(Contents("x.txt"), "a.txt");
    EXPECT_EQ(Contents("y.txt"), "b.txt");
    EXPECT_EQ(Contents("z.txt"), "c.txt");
  } else {
    // After a refusal nothing may have changed: the old names still hold their contents and no new
    // name exists. A partial rename fails in either branch.
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Contents(name + ".txt"s), name + ".txt"s);
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(Exists(name + ".txt"s));
  }
  EXPECT_EQ(op.FilesTo(), Expand("x;y;z"));
}

TEST_F(FileOpTest, DeletesWithAnEmptyDestination) {
  MakeFile("a.txt");
  // A bystander in the same folder, to show that the delete is limited to the listed path.
  MakeFile("b.txt");
  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  op.SetFlags(kQuiet);
  op.SetFilesFrom(Path("a.txt"));
  ASSERT_EQ(op.FilesTo(), "");
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_TRUE(Exists("b.txt"));
}

TEST_F(FileOpTest, ZeroFromTheShellIsTrueAndAnythingElseFalse) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  op.SetFlags(kQuiet);
  // The failing run comes first on the same object, so the later success also shows that a failure
  // does not stick.
  op.SetFilesFrom(Path("missing.txt"));
  EXPECT_FALSE(op.Execute());  // the shell answers ERROR_FILE_NOT_FOUND
  EXPECT_EQ(Contents("a.txt"), "a.txt");
  EXPECT_EQ(Contents("b.txt"), "b.txt");
  op.SetFilesFrom(Path("a.txt"));
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Contents("b.txt"), "b.txt");
}

TEST_F(FileOpTest, EmptySourceListStillGoesToTheShell) {
  MakeFile("a.txt");
  // The shell's own answer for an empty list, asked directly.
  SHFILEOPSTRUCTA direct{};
  direct.wFunc = FO_DELETE;
  // The written NUL and the literal's own terminator make the two NULs of an empty list.
  direct.pFrom = "\0";
  direct.pTo = "\0";
  direct.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  // The shell's answer is recorded, not assumed, and the component's result is compared with it
  // further down.
  const bool shellAccepts = SHFileOperationA(&direct) == 0;

  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  // Without fofNoConfirmation the shell asks before deleting, which gives the answerer a dialog to
  // refuse.
  op.SetFlags({fofSilent});
  op.SetFilesFrom(Path("a.txt"));
  {
    TConfirmAnswerer user(IDNO);
    (void)op.Execute();
    user.Join();
    // Checked after Join, when the thread has written its result. Without a dialog the abort below
    // could not have been provoked.
    ASSERT_TRUE(user.Answered());
  }
  // Sets up the final check: OperationAborted is true here, so a later false proves that the run
  // with the empty list replaced it.
  ASSERT_TRUE(op.OperationAborted());

  op.SetFlags(kQuiet);
  op.SetFilesFrom("");
  EXPECT_EQ(op.Execute(), shellAccepts);
  // The call was made: its outcome replaced the aborted one.
  EXPECT_FALSE(op.OperationAborted());
  EXPECT_EQ(Contents("a.txt"), "a.txt");
}

// --- Active and OperationAborted ----------------------------------------

TEST_F(FileOpTest, ActiveFalseDoesNothing) {
  MakeFile("a.txt");
  TFileOperation op(nullptr);
  op.SetOperation(foDelete);
  op.SetFlags(kQuiet);
  op.SetFilesFrom(Path("a.txt"));
  // The component is fully set up to delete, so the surviving file shows that writing false starts
  // no run.
  op.SetActive(false);
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_FALSE(op.Active());
}

TEST_F(FileOpTest, ActiveTrueRunsEachTimeAndReadsFalse) {
  MakeFile("a.txt");
  TFileOperation op(nullptr);
  op.SetFlags(kQuiet);
  op.SetFilesFrom(Path("a.txt"));
  op.SetFilesTo(Path("b.txt"));
  // Writing true runs the copy before the setter returns, so the file can be checked at once.
  // Active acts as a trigger and does not stay true.
  op.SetActive(true);
  EXPECT_FALSE(op.Active());
  ASSERT_EQ(Contents("b.txt"), "a.txt");
  // The first copy is removed so that its return can come from the second run alone.
  ASSERT_TRUE(DeleteFileA(Path("b.txt").c_str()));
  op.SetActive(true);
  EXPECT_FALSE(op.Active());
  EXPECT_EQ(Contents("b.txt"), "a.txt");
}

TEST_F(FileOpTest, OperationAbortedTellsTheLastRunAndIgnoresWrites) {
  MakeFile("a.txt");
  TFileOperation op(nullptr);
  // Written before any run, so true could come from nothing but this write.
  op.SetOperationAborted(true);
  EXPECT_FALSE(op.OperationAborted());

  op.SetOperation(foDelete);
  // Leaves out fofNoConfirmation so that the shell asks; answering No is what sets the aborted
  // state.
  op.SetFlags({fofSilent});
  op.SetFilesFrom(Path("a.txt"));
  TConfirmAnswerer user(IDNO);
  (void)op.Execute();
  user.Join();
  ASSERT_TRUE(user.Answered()) << "the shell asked nothing";
  // The shell's questions sit over the application window.
  EXPECT_EQ(user.DialogOwner(), Application->Handle());
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_TRUE(op.OperationAborted());

  // The opposite write after an aborted run: clearing by hand is ignored as well, and the next run
  // is what changes the value.
  op.SetOperationAborted(false);
  EXPECT_TRUE(op.OperationAborted());

  op.SetFlags(kQuiet);
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(op.OperationAborted());
}

TEST_F(FileOpTest, QuestionsSitOverTheOwnerForm) {
  MakeFile("a.txt");
  TForm form(nullptr);
  TFileOperation* op = new TFileOperation(&form);
  op->SetOperation(foDelete);
  op->SetFlags({fofSilent});
  op->SetFilesFrom(Path("a.txt"));
  // Yes this time, so the same dialog route ends in a finished delete and not an abort.
  TConfirmAnswerer user(IDYES);
  (void)op->Execute();
  user.Join();
  ASSERT_TRUE(user.Answered()) << "the shell asked nothing";
  // Asked before form.Handle(), so the window is known to come from the run and not from the check
  // itself.
  ASSERT_TRUE(form.HandleAllocated());
  EXPECT_EQ(user.DialogOwner(), form.Handle());
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(op->OperationAborted());
}

// Under Wine an undoable delete goes to the Linux user's own trash folder
// (~/.local/share/Trash), outside the test prefix, so fofAllowUndo is
// checked on the request above and never run on real files here.

// --- loading from a form description ------------------------------------

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The body holds the property lines of foTest, and each must end in a newline because "  end"
// follows directly. The component belongs to the form. The result is null if foTest is not found
// or has another class, so callers assert on it first.
TFileOperation* LoadTestForm(TForm& form, const std::string& body) {
  ReadForm(form, "object frmTest: TForm\n  object foTest: TFileOperation\n" + body + "  end\nend\n");
  return dynamic_cast<TFileOperation*>(form.FindComponent("foTest"));
}

TEST_F(FileOpTest, StoredActiveTrueRunsDuringLoadWithTheInitialValues) {
  MakeFile("a.txt");
  TForm form(nullptr);
  // The reader assigns properties in the order of the text. Active comes before FilesFrom, Flags
  // and Operation, so its run sees their initial values, and the later ones are just stored.
  TFileOperation* op = LoadTestForm(form,
                              "    About.Strings = (\n      'first'\n      'second')\n"
                              "    Active = True\n"
                              "    FilesFrom = " + Quoted(Path("a.txt")) + "\n"
                              "    Flags = [fofNoConfirmation, fofSilent]\n"
                              "    Operation = foDelete\n");
  ASSERT_NE(op, nullptr);
  // The run asked for the owner's window; it used foCopy with empty lists
  // (which Wine answers without any dialog), so the file stored after it
  // was not touched.
  EXPECT_TRUE(form.HandleAllocated());
  EXPECT_EQ(Contents("a.txt"), "a.txt");
  EXPECT_FALSE(op->Active());
  EXPECT_EQ(op->Operation(), foDelete);
  EXPECT_EQ(op->FilesFrom(), Path("a.txt"));
  // SetAbout ignores writes, but the reader fills the list through the property's Strings
  // accessor, so the two stored lines replace the three built-in ones.
  ASSERT_EQ(op->About()->Count(), 2);
  EXPECT_EQ(op->About()->Get(0), "first");
  EXPECT_EQ(op->About()->Get(1), "second");
}

TEST_F(FileOpTest, StoredActiveTrueRunsWithWhatStandsBeforeIt) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  TForm form(nullptr);
  // FilesFrom is stored twice, on either side of Active. The run sees a.txt, with the flags and
  // operation already set; b.txt arrives after it and is left alone.
  TFileOperation* op = LoadTestForm(form,
                              "    FilesFrom = " + Quoted(Path("a.txt")) + "\n"
                              "    Flags = [fofNoConfirmation, fofSilent]\n"
                              "    Operation = foDelete\n"
                              "    Active = True\n"
                              "    FilesFrom = " + Quoted(Path("b.txt")) + "\n");
  ASSERT_NE(op, nullptr);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Contents("b.txt"), "b.txt");
}

TEST(FileOperation, TheRemovalWindowsDescriptionLoadsIdle) {
  TForm form(nullptr);
  // Rebuilds the list in the stored form, one quoted line each, with the closing parenthesis right
  // after the last.
  std::string body = "    About.Strings = (";
  for (const char* line : kFileOperationAbout) body += "\n      " + Quoted(line);
  body += ")\n"
          "    Active = False\n"
          "    Flags = [fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir]\n"
          "    Operation = foDelete\n"
          "    OperationAborted = False\n";
  TFileOperation* op = LoadTestForm(form, body);
  ASSERT_NE(op, nullptr);
  // A run asks for the owner's window and so creates it; a form still without one shows that
  // Active = False started nothing.
  EXPECT_FALSE(form.HandleAllocated()) << "something ran during load";
  EXPECT_EQ(op->Operation(), foDelete);
  EXPECT_EQ(op->Flags(), (TFileOpFlags{fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir}));
  EXPECT_FALSE(op->OperationAborted());
  EXPECT_EQ(op->FilesFrom(), "");
  EXPECT_EQ(op->FilesTo(), "");
  // Still three lines and not six: loading replaces the built-in lines instead of adding to them.
  ASSERT_EQ(op->About()->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(op->About()->Get(i), kFileOperationAbout[i]);
  TShellRequest request;
  op->BuildRequest(request, nullptr);
  EXPECT_EQ(request.Op.fFlags, 0x0250);
  EXPECT_EQ(request.Op.wFunc, static_cast<UINT>(FO_DELETE));
}

}  // namespace
