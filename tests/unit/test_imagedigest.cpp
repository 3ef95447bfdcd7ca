// The digest that the launcher knows an uninstaller's copies by: SHA-256
// from bcrypt, or from CryptoAPI where bcrypt is missing, over a file read
// a piece at a time and not held once read; and the launch when neither
// gives a hash or the file cannot be read: its copies are then not known,
// only the program is waited for, and nothing is shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "Handles.h"
#include "case_name.h"
#include "components/FileDigest.h"
#include "components/Sha256.h"
#include "components/process.h"
#include "error_box_watch.h"
#include "iat_patch.h"
#include "record.h"
#include "testkit.h"

namespace {

constexpr DWORD kTimeout = 60000;

// Which of the system's hashes GetProcAddress hides.
enum class TCrypto { Both, CryptoApiOnly, None };

TCrypto gHidden = TCrypto::Both;
// Found before any patch: SystemFunction itself calls GetProcAddress.
const auto gRealGetProcAddress = SystemFunction<decltype(&GetProcAddress)>("kernel32.dll", "GetProcAddress");

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

FARPROC WINAPI HidingGetProcAddress(HMODULE module, LPCSTR name) {
  const bool byName = HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0;
  if (byName && ((gHidden != TCrypto::Both && StartsWith(name, "BCrypt")) ||
                 (gHidden == TCrypto::None && StartsWith(name, "Crypt")))) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return gRealGetProcAddress(module, name);
}

// For its life, the system's hashes that `hidden` names cannot be bound.
class THiddenCrypto {
public:
  explicit THiddenCrypto(TCrypto hidden) : FPatch("kernel32.dll", "GetProcAddress", &HidingGetProcAddress) {
    gHidden = hidden;
  }
  ~THiddenCrypto() { gHidden = TCrypto::Both; }
  bool Installed() const noexcept { return FPatch.Installed(); }

private:
  TIatPatch FPatch;
};

std::string Hex(const TSha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (BYTE b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

struct TProviderCase {
  const char* Name;
  TCrypto Hidden;
};

const TProviderCase kProviders[] = {
    {"Bcrypt", TCrypto::Both},
    {"CryptoApi", TCrypto::CryptoApiOnly},
};

class Sha256Provider : public ::testing::TestWithParam<TProviderCase> {};

// FIPS 180-2's examples, the second given in two parts.
TEST_P(Sha256Provider, GivesTheStandardDigests) {
  const THiddenCrypto hidden(GetParam().Hidden);
  ASSERT_TRUE(hidden.Installed());
  TSha256 abc;
  ASSERT_TRUE(abc.Valid());
  TSha256Digest digest{};
  ASSERT_TRUE(abc.Add(reinterpret_cast<const BYTE*>("abc"), 3));
  ASSERT_TRUE(abc.Finish(digest));
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  TSha256 parts;
  ASSERT_TRUE(parts.Add(reinterpret_cast<const BYTE*>(text.data()), 20));
  ASSERT_TRUE(parts.Add(reinterpret_cast<const BYTE*>(text.data()) + 20, static_cast<DWORD>(text.size() - 20)));
  ASSERT_TRUE(parts.Finish(digest));
  EXPECT_EQ(Hex(digest), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

INSTANTIATE_TEST_SUITE_P(Each, Sha256Provider, ::testing::ValuesIn(kProviders), CaseName());

TEST(Sha256, WithoutEitherProviderGivesNone) {
  const THiddenCrypto hidden(TCrypto::None);
  ASSERT_TRUE(hidden.Installed());
  TSha256 none;
  EXPECT_FALSE(none.Valid());
  TSha256Digest digest{};
  EXPECT_FALSE(none.Add(reinterpret_cast<const BYTE*>("abc"), 3));
  EXPECT_FALSE(none.Finish(digest));
}

// Files in a scratch folder of their own, so that a case can see that the
// digest holds none of them open: the folder goes once they are deleted.
class FileDigestTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(FDir.Path().empty()); }

  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = FDir.Path() + "\\" + name;
    const THandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                written == bytes.size())
        << path;
    return path;
  }

  static TFileDigest DigestOf(const std::string& path, DWORD access = GENERIC_READ) {
    THandle file(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    EXPECT_TRUE(file && GetFileSizeEx(file.get(), &size)) << path;
    return TFileDigest(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
  }

  // The folder and its files can go: nothing holds them open.
  void ExpectFolderCanGo(const std::vector<std::string>& files) {
    for (const std::string& f : files) EXPECT_TRUE(DeleteFileA(f.c_str())) << f << " (error " << GetLastError() << ")";
    EXPECT_TRUE(RemoveDirectoryA(FDir.Path().c_str())) << "error " << GetLastError();
  }

  testkit::ScratchDir FDir{"kr_digest"};
};

// Bytes that differ from piece to piece, so that a piece read twice or
// skipped changes the digest.
std::vector<BYTE> Pattern(size_t size) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + i / TFileDigest::kPiece) & 0xFF);
  return bytes;
}

struct TSizeCase {
  const char* Name;
  size_t Size;
};

class FileDigestSizes : public FileDigestTest, public ::testing::WithParamInterface<TSizeCase> {};

// A file of any length has the digest of its bytes hashed in one go; a
// file of the same length whose last byte differs has another.
TEST_P(FileDigestSizes, IsTheDigestOfTheWholeFile) {
  const std::vector<BYTE> bytes = Pattern(GetParam().Size);
  std::vector<BYTE> other = bytes;
  if (!other.empty()) other.back() ^= 1;
  const std::string path = Write("a.bin", bytes);
  const std::string same = Write("same.bin", bytes);
  const std::string changed = Write("other.bin", other);
  TSha256 whole;
  TSha256Digest expected{};
  ASSERT_TRUE(whole.Add(bytes.data(), static_cast<DWORD>(bytes.size())) && whole.Finish(expected));

  TFileDigest digest = DigestOf(path);
  TFileDigest sameDigest = DigestOf(same);
  TFileDigest changedDigest = DigestOf(changed);
  EXPECT_EQ(digest.Length(), bytes.size());
  EXPECT_FALSE(digest.SameAs(sameDigest)) << "the same before either is read";
  size_t steps = 0;
  while (digest.Pending()) {
    digest.Step();
    ++steps;
  }
  // One step per piece and one to finish.
  EXPECT_EQ(steps, (bytes.size() + TFileDigest::kPiece - 1) / TFileDigest::kPiece + 1);
  sameDigest.Finish();
  changedDigest.Finish();
  ASSERT_TRUE(digest.Ready());
  EXPECT_EQ(Hex(digest.Digest()), Hex(expected));
  EXPECT_TRUE(digest.SameAs(sameDigest));
  EXPECT_EQ(digest.SameAs(changedDigest), bytes.empty());
  ExpectFolderCanGo({path, same, changed});
}

const TSizeCase kSizes[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OnePiece", TFileDigest::kPiece},
    {"PiecesAndABit", 3 * TFileDigest::kPiece + 7},
};

INSTANTIATE_TEST_SUITE_P(Each, FileDigestSizes, ::testing::ValuesIn(kSizes), CaseName());

// A read that fails (a handle without read access), a file shorter than
// the length given, or no hash from the system: no digest, the file closed.
TEST_F(FileDigestTest, FailsWithoutReadAccess) {
  const std::string path = Write("a.bin", Pattern(1000));
  TFileDigest digest = DigestOf(path, FILE_READ_ATTRIBUTES);
  digest.Finish();
  EXPECT_TRUE(digest.Failed());
  ExpectFolderCanGo({path});
}

TEST_F(FileDigestTest, FailsWhenTheFileIsShorterThanItsLength) {
  const std::string path = Write("a.bin", Pattern(1000));
  THandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  TFileDigest digest(std::move(file), 1001);
  digest.Finish();
  EXPECT_TRUE(digest.Failed());
  ExpectFolderCanGo({path});
}

TEST_F(FileDigestTest, FailsWithoutAHash) {
  const std::string path = Write("a.bin", Pattern(1000));
  const THiddenCrypto hidden(TCrypto::None);
  ASSERT_TRUE(hidden.Installed());
  TFileDigest digest = DigestOf(path);
  digest.Finish();
  EXPECT_TRUE(digest.Failed());
  ExpectFolderCanGo({path});
}

// ReadFile of this program, failing every call while it lives.
class TReadFault : public TFailingImport<TReadFault> {
public:
  TReadFault() : TFailingImport(TFailures::kEvery, "kernel32.dll", "ReadFile", &Read) {}

private:
  static BOOL WINAPI Read(HANDLE file, LPVOID into, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    if (FailThisCall()) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    return SystemFunction<decltype(&ReadFile)>("kernel32.dll", "ReadFile")(file, into, size, read, overlapped);
  }
};

// What OnFinished was called with.
class TReport : public TObject {
public:
  TReport() : FDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  void Finished(TObject*, std::uint32_t exitCode) {
    ExitCode = exitCode;
    (void)InterlockedIncrement(&FCalls);
    (void)SetEvent(FDone.get());
  }
  TProcessEvent Event() {
    static const TMethod<TReport, TObject*, std::uint32_t> finished(&TReport::Finished);
    return TProcessEvent(this, finished);
  }
  bool Wait() const { return WaitForSingleObject(FDone.get(), kTimeout) == WAIT_OBJECT_0; }
  LONG Calls() { return InterlockedCompareExchange(&FCalls, 0, 0); }

  std::uint32_t ExitCode = 0xDEADBEEF;

private:
  THandle FDone;
  volatile LONG FCalls = 0;
};

enum class TBreak { Nothing, Bcrypt, BothHashes, Reading };

struct TLaunchCase {
  const char* Name;
  TBreak Broken;
  bool CopyWaitedFor;
};

class LaunchWithoutDigest : public ::testing::TestWithParam<TLaunchCase> {
protected:
  void SetUp() override {
    testkit::ClearFakeSettings();
    ASSERT_FALSE(FDir.Path().empty());
    FRecord = FDir.Path() + "\\record.txt";
    ASSERT_TRUE(SetEnvironmentVariableA("KR_FAKE_RECORD", FRecord.c_str()));
  }
  void TearDown() override { testkit::ClearFakeSettings(); }

  testkit::ScratchDir FDir{"kr_launchdigest"};
  std::string FRecord;
};

// The fake uninstaller copies itself, ends with 7 at once, and its copy
// stays a second and a half.
TEST_P(LaunchWithoutDigest, WaitsForTheCopyOnlyWhenItsDigestCanBeHad) {
  const TLaunchCase& c = GetParam();
  ASSERT_TRUE(SetEnvironmentVariableA("KR_FAKE_COPIES", "1"));
  ASSERT_TRUE(SetEnvironmentVariableA("KR_FAKE_EXIT", "7"));
  ASSERT_TRUE(SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "1500"));
  TReport report;
  std::vector<FakeRun> atReport;
  {
    const THiddenCrypto hidden(c.Broken == TBreak::Bcrypt         ? TCrypto::CryptoApiOnly
                               : c.Broken == TBreak::BothHashes ? TCrypto::None
                                                                : TCrypto::Both);
    ASSERT_TRUE(hidden.Installed());
    std::unique_ptr<TReadFault> reads;
    if (c.Broken == TBreak::Reading) reads = std::make_unique<TReadFault>();
    TProcess process(nullptr);
    process.SetCommand("\"" + testkit::ProgramDir() + "fakeuninst.exe\"");
    process.SetWait(true);
    process.SetOnFinished(report.Event());
    (void)process.Execute();
    ASSERT_TRUE(report.Wait()) << "the launch was not reported";
    if (reads) {
      EXPECT_GT(reads->Failed(), 0) << "the image was not read";
    }
  }
  atReport = ReadFakeRecord(FRecord);
  // The copy's end, whenever it comes, before the next case.
  std::vector<FakeRun> seen;
  EXPECT_TRUE(testkit::WaitFor(
      [&] {
        seen = ReadFakeRecord(FRecord);
        return seen.size() == 2 && seen[1].ended;
      },
      kTimeout))
      << "the copy did not run to its end";
  EXPECT_EQ(report.Calls(), 1);
  EXPECT_EQ(report.ExitCode, 7u);
  ASSERT_FALSE(atReport.empty());
  EXPECT_TRUE(atReport[0].ended);
  const bool copyOver = atReport.size() == 2 && atReport[1].ended;
  EXPECT_EQ(copyOver, c.CopyWaitedFor) << (c.CopyWaitedFor ? "reported before the copy ended"
                                                            : "the copy was waited for");
  TErrorBoxWatch watch("", 500);
  Application->ProcessMessages();
  watch.Join();
  EXPECT_FALSE(watch.Found()) << "a box was shown";
}

const TLaunchCase kLaunchCases[] = {
    {"WithBcrypt", TBreak::Nothing, true},
    {"WithCryptoApiOnly", TBreak::Bcrypt, true},
    {"WithoutAHash", TBreak::BothHashes, false},
    {"WhenTheImageCannotBeRead", TBreak::Reading, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchWithoutDigest, ::testing::ValuesIn(kLaunchCases), CaseName());

}  // namespace
