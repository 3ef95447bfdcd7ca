// TRegistry against the real registry: trees are built under a private key,
// deleted through the accessor and checked with plain Win32 calls. The
// Cp932 cases run in a prefix whose ANSI code page is 932
// (LANG=ja_JP.UTF-8), the Utf8 cases in one whose ANSI code page is UTF-8
// (LC_ALL=hi_IN.UTF-8).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "case_name.h"
#include "Handles.h"
#include "Registry.h"
#include "testkit.h"

namespace {

std::string TestKey() { return "Software\\KrTest" + std::to_string(GetCurrentProcessId()); }

using testkit::KeyExists;
using testkit::MakeRegistryLink;
using testkit::NameExists;
using testkit::OpenKeyPath;
using testkit::Widen;

// Creates path with a string and a number value and its default value.
// `view` may name a registry view (KEY_WOW64_64KEY).
void MakeKey(HKEY root, const std::string& path, REGSAM view = 0) {
  TRegKey key = OpenKeyPath(root, path, KEY_ALL_ACCESS | view, true);
  ASSERT_TRUE(key) << path;
  const std::string text = path.substr(0, 200);
  const BYTE* data = reinterpret_cast<const BYTE*>(text.c_str());
  const DWORD size = static_cast<DWORD>(text.size() + 1);
  DWORD number = size;
  ASSERT_EQ(RegSetValueExA(key.get(), "Path", 0, REG_SZ, data, size), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.get(), nullptr, 0, REG_SZ, data, size), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.get(), "Size", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number),
            ERROR_SUCCESS);
}

// Every key below path (path itself first) and every value in it, as
// "key" and "key|value" lines, in enumeration order.
void Collect(HKEY key, const std::string& path, std::vector<std::string>& out, REGSAM view = 0) {
  out.push_back(path);
  char name[16384];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    out.push_back(path + "|" + std::string(name, length));
  }
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    children.emplace_back(name, length);
  }
  for (const std::string& child : children) {
    TRegKey sub;
    if (RegOpenKeyExA(key, child.c_str(), 0, KEY_READ | view, sub.put()) == ERROR_SUCCESS)
      Collect(sub.get(), path + "\\" + child, out, view);
  }
}

std::vector<std::string> Snapshot(HKEY root, const std::string& path, REGSAM view = 0) {
  std::vector<std::string> out;
  TRegKey key = OpenKeyPath(root, path, KEY_READ | view, false);
  if (key) Collect(key.get(), path, out, view);
  return out;
}

// Cleanup only: removes whatever a test left below path.
void Wipe(HKEY base, const std::string& path, REGSAM view = 0) {
  {
    TRegKey key;
    if (RegOpenKeyExA(base, path.c_str(), 0, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS) return;
    // A name of 255 characters takes up to 765 bytes in UTF-8.
    char name[1024];
    std::vector<std::string> children;
    for (DWORD i = 0; RegEnumKeyA(key.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i)
      children.emplace_back(name);
    for (const std::string& child : children) Wipe(key.get(), child, view);
  }
  (void)RegDeleteKeyExA(base, path.c_str(), view, 0);
}

// The product's key, several levels deep, below a parent with a value of
// its own and next to a sibling that must stay.
const char* const kTargetTree[] = {
    "",
    "\\Settings",
    "\\Settings\\Window",
    "\\Settings\\Window\\Placement",
    "\\Settings\\Window\\Placement\\Monitor 1",
    "\\Settings\\Window\\Placement\\Monitor 1\\Deeper",
    "\\Settings\\Recent",
    "\\Licence",
    "\\Licence\\Seats",
    "\\Plug-ins\\Zeta",
    "\\Plug-ins\\Alpha\\Options",
    "\\Plug-ins\\Kestal40",
};
const char* const kSiblingTree[] = {"", "\\Cache", "\\Cache\\Thumbs"};

struct TDeleteCase {
  const char* Name;
  HKEY Root;
  // Given to OpenKey before the deletion, or nullptr; in both paths "@"
  // stands for the test key's path below the root.
  const char* OpenFirst;
  // Given to DeleteKey.
  const char* Path;
  // No sibling and no parent value: the parent is left empty.
  bool LoneKey;
};

std::string Expand(const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '@')
      out += TestKey();
    else
      out += *p;
  }
  return out;
}

class TRegistryDelete : public ::testing::TestWithParam<TDeleteCase> {
protected:
  void SetUp() override {
    const TDeleteCase& c = GetParam();
    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    Sibling = Parent + "\\Kestal39";
    if (c.LoneKey) {
      TRegKey parent;
      ASSERT_EQ(RegCreateKeyExA(c.Root, Parent.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, parent.put(), nullptr),
                ERROR_SUCCESS);
    } else {
      ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Parent));
      for (const char* sub : kSiblingTree) ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Sibling + sub));
    }
    for (const char* sub : kTargetTree) ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Target + sub));
  }
  void TearDown() override { Wipe(GetParam().Root, TestKey()); }

  std::string Parent, Target, Sibling;
};

TEST_P(TRegistryDelete, RemovesTheKeyWithEverythingBelowAndNothingElse) {
  const TDeleteCase& c = GetParam();
  std::vector<std::string> parentBefore = Snapshot(c.Root, Parent);
  std::vector<std::string> siblingBefore = Snapshot(c.Root, Sibling);
  std::vector<std::string> targetBefore = Snapshot(c.Root, Target);
  ASSERT_EQ(targetBefore.size(), 4 * (sizeof kTargetTree / sizeof kTargetTree[0]) + 2)
      << "tree not built as planned";

  TRegistry reg;
  reg.SetRootKey(c.Root);
  HKEY opened = nullptr;
  if (c.OpenFirst != nullptr) {
    ASSERT_TRUE(reg.OpenKey(Expand(c.OpenFirst), false));
    opened = reg.CurrentKey();
    ASSERT_NE(opened, nullptr);
  }
  EXPECT_TRUE(reg.DeleteKey(Expand(c.Path)));

  for (const char* sub : kTargetTree) EXPECT_FALSE(KeyExists(c.Root, Target + sub)) << Target + sub;
  EXPECT_TRUE(Snapshot(c.Root, Target).empty());
  // The parent keeps everything but the deleted key, even when left empty.
  std::vector<std::string> parentExpected;
  for (const std::string& entry : parentBefore)
    if (entry.compare(0, Target.size(), Target) != 0) parentExpected.push_back(entry);
  EXPECT_EQ(Snapshot(c.Root, Parent), parentExpected);
  EXPECT_TRUE(KeyExists(c.Root, Parent));
  EXPECT_EQ(Snapshot(c.Root, Sibling), siblingBefore);
  // The current key is neither closed nor changed by a deletion.
  EXPECT_EQ(reg.CurrentKey(), opened);
  EXPECT_EQ(reg.RootKey(), c.Root);
}

const TDeleteCase kDeleteCases[] = {
    {"AbsoluteFromUserRoot", HKEY_CURRENT_USER, nullptr, "\\@\\Dovrane Ltd\\Kestal40", false},
    {"RelativeToUserRootWithNoKeyOpen", HKEY_CURRENT_USER, nullptr, "@\\Dovrane Ltd\\Kestal40", false},
    {"RelativeToTheOpenParent", HKEY_CURRENT_USER, "\\@\\Dovrane Ltd", "Kestal40", false},
    {"RelativeToAnOpenAncestor", HKEY_CURRENT_USER, "@", "Dovrane Ltd\\Kestal40", false},
    {"AbsoluteIgnoresTheOpenKey", HKEY_CURRENT_USER, "\\@\\Dovrane Ltd\\Kestal39",
     "\\@\\Dovrane Ltd\\Kestal40", false},
    {"LeavesTheEmptiedParent", HKEY_CURRENT_USER, nullptr, "\\@\\Dovrane Ltd\\Kestal40", true},
    {"AbsoluteFromMachineRoot", HKEY_LOCAL_MACHINE, nullptr, "\\@\\Dovrane Ltd\\Kestal40", false},
    {"RelativeToAnOpenMachineKey", HKEY_LOCAL_MACHINE, "\\@\\Dovrane Ltd", "Kestal40", false},
    {"LeavesTheEmptiedMachineParent", HKEY_LOCAL_MACHINE, nullptr, "\\@\\Dovrane Ltd\\Kestal40",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TRegistryDelete, ::testing::ValuesIn(kDeleteCases), CaseName());

// Paths that name no key, or no key below the base: the result is false
// and the whole test tree stays as it was.
struct TMissingCase {
  const char* Name;
  const char* OpenFirst;
  const char* Path;
};

class TRegistryMissing : public ::testing::TestWithParam<TMissingCase> {
protected:
  void SetUp() override {
    for (const char* sub : kTargetTree)
      ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, TestKey() + "\\Dovrane Ltd\\Kestal40" + sub));
  }
  void TearDown() override { Wipe(HKEY_CURRENT_USER, TestKey()); }
};

TEST_P(TRegistryMissing, ReturnsFalseAndTouchesNothing) {
  const TMissingCase& c = GetParam();
  std::vector<std::string> before = Snapshot(HKEY_CURRENT_USER, TestKey());
  ASSERT_FALSE(before.empty());

  TRegistry reg;
  if (c.OpenFirst != nullptr) {
    ASSERT_TRUE(reg.OpenKey(Expand(c.OpenFirst), false));
  }
  EXPECT_FALSE(reg.DeleteKey(Expand(c.Path)));
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, TestKey()), before);
}

const TMissingCase kMissingCases[] = {
    {"MissingKey", nullptr, "\\@\\Dovrane Ltd\\Kestal41"},
    {"MissingParent", nullptr, "\\@\\Nobody Ltd\\Kestal40"},
    {"MissingBelowTheOpenKey", "\\@\\Dovrane Ltd", "Kestal41"},
    // The relative path exists only from the root, not from the open key.
    {"RelativeNotFromTheRoot", "\\@\\Dovrane Ltd", "@\\Dovrane Ltd\\Kestal40"},
    // An empty path would name the open key itself.
    {"EmptyPathWithAKeyOpen", "\\@\\Dovrane Ltd\\Kestal40", ""},
    {"LoneBackslashWithAKeyOpen", "\\@\\Dovrane Ltd\\Kestal40", "\\"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TRegistryMissing, ::testing::ValuesIn(kMissingCases), CaseName());

class TRegistryTest : public ::testing::Test {
protected:
  void TearDown() override {
    Wipe(HKEY_CURRENT_USER, TestKey());
    Wipe(HKEY_LOCAL_MACHINE, TestKey());
  }
};

TEST_F(TRegistryTest, StartsAtTheUserRootWithNoKeyOpen) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(TRegistryTest, EmptyAbsolutePathDoesNotEmptyTheRoot) {
  // The root is a private key here, so a faulty accessor can only wipe the
  // test's own tree.
  const std::string base = TestKey() + "\\Root";
  ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, base + "\\Child"));
  TRegKey root;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, KEY_ALL_ACCESS, root.put()),
            ERROR_SUCCESS);
  std::vector<std::string> before = Snapshot(HKEY_CURRENT_USER, base);
  {
    TRegistry reg;
    reg.SetRootKey(root.get());
    EXPECT_FALSE(reg.DeleteKey("\\"));
    EXPECT_FALSE(reg.DeleteKey(""));
  }
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, base), before);
}

TEST_F(TRegistryTest, SettingAnotherRootClosesTheOpenKey) {
  ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, TestKey()));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + TestKey(), false));
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_NE(reg.CurrentKey(), nullptr) << "same root: the key stays open";
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  // A relative path now starts from the new root again.
  EXPECT_FALSE(reg.DeleteKey(TestKey()));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TestKey()));
}

TEST_F(TRegistryTest, OpenKeyCreatesOnlyWhenAsked) {
  TRegistry reg;
  const std::string path = "\\" + TestKey() + "\\Made\\Here";
  EXPECT_FALSE(reg.OpenKey(path, false));
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path.substr(1)));
  EXPECT_TRUE(reg.OpenKey(path, true));
  EXPECT_NE(reg.CurrentKey(), nullptr);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path.substr(1)));
  reg.CloseKey();
}

TEST_F(TRegistryTest, ManySubkeysWithLongNames) {
  // 300 subkeys with names up to the registry's limit of 255 characters,
  // every tenth with children of its own.
  const std::string target = TestKey() + "\\Dovrane Ltd\\Kestal40";
  ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, TestKey() + "\\Dovrane Ltd"));
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string index = std::to_string(i);
    names.push_back(index + std::string(static_cast<size_t>(200 + i % 56) - index.size(), 'k'));
    ASSERT_EQ(names.back().size(), static_cast<size_t>(200 + i % 56));
    ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, target + "\\" + names.back()));
    if (i % 10 == 0) {
      ASSERT_NO_FATAL_FAILURE(
          MakeKey(HKEY_CURRENT_USER, target + "\\" + names.back() + "\\" + std::string(255, 'z')));
    }
  }
  ASSERT_EQ(Snapshot(HKEY_CURRENT_USER, target).size(), 1u + 4u * (300 + 30));

  TRegistry reg;
  EXPECT_TRUE(reg.DeleteKey("\\" + target));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, target));
  for (const std::string& name : names)
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, target + "\\" + name)) << name.substr(0, 8);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TestKey() + "\\Dovrane Ltd"));
}

TEST_F(TRegistryTest, DeepChain) {
  const std::string parent = TestKey() + "\\Dovrane Ltd";
  std::string path = parent + "\\Kestal40";
  for (int depth = 0; depth < 40; ++depth) path += "\\Level" + std::to_string(depth);
  ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, path));
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, path));

  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.DeleteKey("\\" + parent + "\\Kestal40"));
  EXPECT_TRUE(Snapshot(HKEY_CURRENT_USER, parent + "\\Kestal40").empty());
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, parent), std::vector<std::string>{parent});
}

// Subkeys named in Shift-JIS take twice as many bytes as characters; in
// several the second byte of a character is 0x5C, the backslash.
const char* const kJapaneseTree[] = {
    "\\\x95\x5C\x8E\xA6",                                  // 表示
    "\\\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67",       // 表示\ソフト
    "\\\x90\xDD\x92\xE8",                                  // 設定
    "\\\x97\x5C\x92\xE8\x95\x5C",                          // 予定表
    "\\\x83\x76\x83\x8D\x83\x74\x83\x40\x83\x43\x83\x8B",  // プロファイル
    "\\\x83\x76\x83\x8D\x83\x74\x83\x40\x83\x43\x83\x8B\\\x95\x5C",  // プロファイル\表
    "\\Plain",
};

class Cp932Registry : public ::testing::TestWithParam<HKEY> {
protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is " << GetACP()
                              << ", not 932: this case runs under LANG=ja_JP.UTF-8, whose locale "
                                 "script/test generates";
    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    ASSERT_NO_FATAL_FAILURE(MakeKey(GetParam(), Parent + "\\Kestal39"));
    // Whole paths: the ANSI calls convert them in code page 932, where
    // 0x95 0x5C is one character, not a name and a separator.
    for (const char* sub : kJapaneseTree) {
      TRegKey key;
      ASSERT_EQ(RegCreateKeyExA(GetParam(), (Target + sub).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                ERROR_SUCCESS)
          << sub;
    }
  }
  void TearDown() override { Wipe(GetParam(), TestKey()); }

  bool Exists(const std::string& path) const {
    TRegKey key;
    return RegOpenKeyExA(GetParam(), path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }

  std::string Parent, Target;
};

TEST_P(Cp932Registry, DeletesSubkeysNamedInDoubleByteCharacters) {
  for (const char* sub : kJapaneseTree) ASSERT_TRUE(Exists(Target + sub)) << "tree not built: " << sub;
  // Each name is one key, none split at its 0x5C.
  ASSERT_EQ(Snapshot(GetParam(), Target).size(), 1u + sizeof kJapaneseTree / sizeof kJapaneseTree[0]);

  TRegistry reg;
  reg.SetRootKey(GetParam());
  EXPECT_TRUE(reg.DeleteKey("\\" + Target));
  for (const char* sub : kJapaneseTree) EXPECT_FALSE(Exists(Target + sub)) << sub;
  EXPECT_FALSE(Exists(Target));
  EXPECT_TRUE(Exists(Parent + "\\Kestal39"));
}

INSTANTIATE_TEST_SUITE_P(Roots, Cp932Registry, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY>& info) {
                           return std::string(info.param == HKEY_CURRENT_USER ? "User" : "Machine");
                         });

// The longest subkey name the ANSI code page allows: 255 characters, each
// of the most bytes one character takes there. In UTF-8 that is three: a
// character of four bytes is two in the registry's count.
struct TLongestNameCase {
  const char* Name;
  UINT CodePage;  // 0: the plain run's single-byte code page
  const char* Character;
};

const TLongestNameCase kLongestNameCases[] = {
    {"SingleByte", 0, "k"},
    {"Cp932", 932, "\x95\x5C"},            // 表, its second byte a backslash
    {"Utf8", CP_UTF8, "\xE8\xA1\xA8"},     // 表
};

class LongestName : public ::testing::TestWithParam<TLongestNameCase> {
protected:
  void SetUp() override {
    const TLongestNameCase& c = GetParam();
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    if (c.CodePage == 0) {
      ASSERT_EQ(info.MaxCharSize, 1u) << "the plain run has a single-byte code page, not " << GetACP();
    } else if (c.CodePage == 932) {
      ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is " << GetACP()
                                << ", not 932: this case runs under LANG=ja_JP.UTF-8";
    } else if (GetACP() != c.CodePage) {
      // Wine takes UTF-8 for a locale without an ANSI code page of its own;
      // one that did not could not run this case.
      GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not " << c.CodePage
                   << ": this Wine gave none under LC_ALL=hi_IN.UTF-8";
    }
    for (int i = 0; i < 255; ++i) Long += c.Character;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Long.data(), static_cast<int>(Long.size()),
                                  nullptr, 0),
              255)
        << "not 255 characters in code page " << GetACP();

    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, Parent + "\\Kestal39"));
    ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, Target + "\\Plain"));
    // One name at a time below the target: a whole path this long is more
    // than Wine's ANSI calls convert.
    TRegKey target = OpenKeyPath(HKEY_CURRENT_USER, Target, KEY_ALL_ACCESS, false);
    ASSERT_TRUE(target);
    TRegKey child, grandchild;
    ASSERT_EQ(RegCreateKeyExA(target.get(), Long.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(child.get(), Long.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, grandchild.put(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { Wipe(HKEY_CURRENT_USER, TestKey()); }

  std::string Long, Parent, Target;
};

TEST_P(LongestName, DeletesTheKeyWithASubkeyOfTheLongestName) {
  // The name comes back whole from enumeration, as a subkey of its own.
  const std::vector<std::string> before = Snapshot(HKEY_CURRENT_USER, Target);
  ASSERT_EQ(before.size(), 1u + 4u + 2u) << "tree not built as planned";
  ASSERT_NE(std::find(before.begin(), before.end(), Target + "\\" + Long + "\\" + Long), before.end());

  TRegistry reg;
  EXPECT_TRUE(reg.DeleteKey("\\" + Target));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Target));
  EXPECT_EQ(Snapshot(HKEY_CURRENT_USER, Parent + "\\Kestal39").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(CodePages, LongestName, ::testing::ValuesIn(kLongestNameCases), CaseName());

// A key whose own security grants everyone reading and DELETE only, as a
// machine key does for a user without the rights: KEY_ALL_ACCESS is
// refused, the key's own deletion is not.
constexpr char kReadAndDelete[] = "D:P(A;;KRSD;;;WD)";
constexpr char kEverything[] = "D:P(A;;KA;;;WD)";

LONG SetKeyDacl(HKEY root, const std::string& path, const char* sddl) {
  TRegKey key = OpenKeyPath(root, path, WRITE_DAC, false);
  if (!key) return ERROR_FILE_NOT_FOUND;
  const TLocalMemory sd = testkit::SecurityDescriptor(sddl);
  if (!sd) return static_cast<LONG>(GetLastError());
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, sd.get());
}

DWORD SubkeyCount(HKEY root, const std::string& path) {
  TRegKey key = OpenKeyPath(root, path, KEY_READ, false);
  DWORD count = 0;
  if (!key || RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return count;
}

struct TRefusedCase {
  const char* Name;
  HKEY Root;
  // Below the product's key ("" for the key itself): the key that refuses
  // full access.
  const char* Refused;
  bool Deleted;  // DeleteKey's result
  // What is left of kTargetTree, besides the refused key's own tree.
  std::vector<const char*> Left;
};

class KeyWithoutFullAccess : public ::testing::TestWithParam<TRefusedCase> {
protected:
  void SetUp() override {
    const TRefusedCase& c = GetParam();
    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    Refused = Target + c.Refused;
    for (const char* sub : kSiblingTree) ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Parent + "\\Kestal39" + sub));
    for (const char* sub : kTargetTree) ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Target + sub));
    ASSERT_EQ(SetKeyDacl(c.Root, Refused, kReadAndDelete), ERROR_SUCCESS);
    restricted = true;
    TRegKey probe;
    if (RegOpenKeyExA(c.Root, Refused.c_str(), 0, KEY_ALL_ACCESS, probe.put()) == ERROR_SUCCESS)
      GTEST_SKIP() << "a key whose security grants reading only still opens with full access here";
    ASSERT_TRUE(KeyExists(c.Root, Refused)) << "the refused key does not open for reading";
  }
  void TearDown() override {
    // The key's owner may always change its security.
    if (restricted) (void)SetKeyDacl(GetParam().Root, Refused, kEverything);
    Wipe(GetParam().Root, TestKey());
  }

  std::string Parent, Target, Refused;
  bool restricted = false;
};

TEST_P(KeyWithoutFullAccess, ItsSubkeysStayAndItsOwnDeletionIsStillTried) {
  const TRefusedCase& c = GetParam();
  const std::vector<std::string> refusedBefore = Snapshot(c.Root, Refused);
  const DWORD refusedSubkeys = SubkeyCount(c.Root, Refused);
  const std::vector<std::string> siblingBefore = Snapshot(c.Root, Parent + "\\Kestal39");
  ASSERT_FALSE(refusedBefore.empty());

  TRegistry reg;
  reg.SetRootKey(c.Root);
  EXPECT_EQ(reg.DeleteKey("\\" + Target), c.Deleted);

  // The refused key is never opened, so nothing below it goes; with no
  // subkeys it goes itself, through its own deletion.
  if (refusedSubkeys == 0)
    EXPECT_FALSE(KeyExists(c.Root, Refused));
  else
    EXPECT_EQ(Snapshot(c.Root, Refused), refusedBefore);
  for (const char* sub : kTargetTree) {
    const std::string path = Target + sub;
    const bool inRefused = path.compare(0, Refused.size(), Refused) == 0 &&
                           (path.size() == Refused.size() || path[Refused.size()] == '\\');
    if (inRefused) continue;
    const bool left = std::find_if(c.Left.begin(), c.Left.end(), [&](const char* l) {
                        return Target + l == path;
                      }) != c.Left.end();
    EXPECT_EQ(KeyExists(c.Root, path), left) << path;
  }
  EXPECT_EQ(Snapshot(c.Root, Parent + "\\Kestal39"), siblingBefore);
  EXPECT_TRUE(KeyExists(c.Root, Parent));
}

const TRefusedCase kRefusedCases[] = {
    // A user without the rights to the product's key: none of it goes.
    {"TheProductKey", HKEY_LOCAL_MACHINE, "", false, {}},
    {"TheUsersProductKey", HKEY_CURRENT_USER, "", false, {}},
    // The refused key and what is above it stay; the rest goes.
    {"KeyWithSubkeys", HKEY_LOCAL_MACHINE, "\\Settings\\Window", false, {"", "\\Settings"}},
    {"LeafKey", HKEY_LOCAL_MACHINE, "\\Licence\\Seats", true, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyWithoutFullAccess, ::testing::ValuesIn(kRefusedCases), CaseName());

// Registry links. A user may write below the product's key under
// HKEY_CURRENT_USER and make a link there to any key; the elevated removal
// must delete the link itself and leave its target whole.
using TNtDeleteKey = LONG(NTAPI*)(HANDLE);

// Deletes a link, or a key without subkeys, as itself: the test's own
// cleanup, which must not go through the code under test.
void DeleteAsIs(HKEY root, const std::wstring& path) {
  const auto ntDeleteKey = reinterpret_cast<TNtDeleteKey>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
  TRegKey key;
  if (ntDeleteKey &&
      RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, key.put()) == ERROR_SUCCESS)
    (void)ntDeleteKey(key.get());
}

// Whether the key at path is a link, seen without following it.
bool IsLink(HKEY root, const std::string& path) {
  TRegKey key;
  if (RegOpenKeyExW(root, Widen(path).c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return false;
  DWORD type = REG_NONE;
  return RegQueryValueExW(key.get(), L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_LINK;
}

// The string value "Path" of the key at path, the link followed.
std::string PathValue(HKEY root, const std::string& path, REGSAM view = 0) {
  TRegKey key = OpenKeyPath(root, path, KEY_READ | view, false);
  char text[512] = {};
  DWORD size = sizeof text - 1;
  if (!key || RegQueryValueExA(key.get(), "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
                  ERROR_SUCCESS)
    return std::string();
  return text;
}

// The key a link points at: outside the product, under HKEY_LOCAL_MACHINE,
// with subkeys and values. It lives in the 64-bit view, which the link's
// \Registry\Machine\Software names under WoW64 too; a 32-bit prefix has
// that one view only.
std::string VictimKey() { return "Software\\KrVictim" + std::to_string(GetCurrentProcessId()); }
const char* const kVictimTree[] = {"", "\\Settings", "\\Settings\\Inner", "\\Settings\\Inner\\Deepest", "\\Other"};

struct TLinkCase {
  const char* Name;
  HKEY Root;
  // Below the product's key: the link ("" for the product's key itself).
  const char* Link;
};

class RegistryLink : public ::testing::TestWithParam<TLinkCase> {
protected:
  void SetUp() override {
    const TLinkCase& c = GetParam();
    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    Link = Target + c.Link;
    for (const char* sub : kVictimTree) ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_LOCAL_MACHINE, VictimKey() + sub, KEY_WOW64_64KEY));
    for (const char* sub : kSiblingTree) ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Parent + "\\Kestal39" + sub));
    // The product's tree, but for the link's place and what would be below it.
    for (const char* sub : kTargetTree) {
      const std::string path = Target + sub;
      if (path.compare(0, Link.size(), Link) == 0 && (path.size() == Link.size() || path[Link.size()] == '\\'))
        continue;
      ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, path));
    }
    made = true;
    ASSERT_EQ(MakeRegistryLink(c.Root, Link, L"\\Registry\\Machine\\" + Widen(VictimKey())), ERROR_SUCCESS);
    ASSERT_TRUE(IsLink(c.Root, Link));
    // A plain open follows it to the victim.
    ASSERT_EQ(PathValue(c.Root, Link), VictimKey());
  }
  void TearDown() override {
    if (made) {
      DeleteAsIs(GetParam().Root, Widen(Link));
      Wipe(GetParam().Root, TestKey());
      Wipe(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY);
    }
  }

  std::string Parent, Target, Link;
  bool made = false;
};

TEST_P(RegistryLink, IsDeletedItselfAndItsTargetStaysWhole) {
  const TLinkCase& c = GetParam();
  const std::vector<std::string> victimBefore = Snapshot(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY);
  ASSERT_EQ(victimBefore.size(), 4 * (sizeof kVictimTree / sizeof kVictimTree[0])) << "victim not built as planned";
  const std::vector<std::string> siblingBefore = Snapshot(c.Root, Parent + "\\Kestal39");

  TRegistry reg;
  reg.SetRootKey(c.Root);
  EXPECT_TRUE(reg.DeleteKey("\\" + Target));

  EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY), victimBefore);
  EXPECT_FALSE(NameExists(c.Root, Link)) << "the link stays";
  EXPECT_FALSE(NameExists(c.Root, Target)) << "the product's key stays";
  EXPECT_TRUE(KeyExists(c.Root, Parent));
  EXPECT_EQ(Snapshot(c.Root, Parent + "\\Kestal39"), siblingBefore);
}

const TLinkCase kLinkCases[] = {
    {"UserSubkey", HKEY_CURRENT_USER, "\\Settings"},
    {"UserDeepSubkey", HKEY_CURRENT_USER, "\\Settings\\Window\\Placement"},
    {"UserProductKey", HKEY_CURRENT_USER, ""},
    {"MachineSubkey", HKEY_LOCAL_MACHINE, "\\Settings"},
    {"MachineDeepSubkey", HKEY_LOCAL_MACHINE, "\\Settings\\Window\\Placement"},
    {"MachineProductKey", HKEY_LOCAL_MACHINE, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryLink, ::testing::ValuesIn(kLinkCases), CaseName());

// A link above the product's key, in place of "Dovrane Ltd", leads to a
// tree that is not the product's, even where it holds a key of the same
// name: the deletion refuses it and leaves everything where it was.
class RegistryParentLink : public ::testing::TestWithParam<HKEY> {
protected:
  void SetUp() override {
    for (const char* sub : {"", "\\Kestal40", "\\Kestal40\\Settings", "\\Other"})
      ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_LOCAL_MACHINE, VictimKey() + sub, KEY_WOW64_64KEY));
    ASSERT_NO_FATAL_FAILURE(MakeKey(GetParam(), TestKey()));
    made = true;
    Link = TestKey() + "\\Dovrane Ltd";
    ASSERT_EQ(MakeRegistryLink(GetParam(), Link, L"\\Registry\\Machine\\" + Widen(VictimKey())), ERROR_SUCCESS);
    // A plain open of the product's path follows it to the victim's key.
    ASSERT_EQ(PathValue(GetParam(), Link + "\\Kestal40"), VictimKey() + "\\Kestal40");
  }
  void TearDown() override {
    if (!made) return;
    DeleteAsIs(GetParam(), Widen(Link));
    Wipe(GetParam(), TestKey());
    Wipe(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY);
  }

  std::string Link;
  bool made = false;
};

TEST_P(RegistryParentLink, IsRefusedAndNothingBehindItGoes) {
  const std::vector<std::string> victimBefore = Snapshot(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY);
  ASSERT_EQ(victimBefore.size(), 16u) << "victim not built as planned";

  TRegistry reg;
  reg.SetRootKey(GetParam());
  EXPECT_FALSE(reg.DeleteKey("\\" + Link + "\\Kestal40"));

  EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE, VictimKey(), KEY_WOW64_64KEY), victimBefore);
  EXPECT_TRUE(IsLink(GetParam(), Link)) << "a link that is not the product's key went";
}

INSTANTIATE_TEST_SUITE_P(Roots, RegistryParentLink, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY>& info) {
                           return std::string(info.param == HKEY_CURRENT_USER ? "User" : "Machine");
                         });

TEST_F(TRegistryTest, PathEndingInABackslashIsRefusedAndItsParentStays) {
  ASSERT_NO_FATAL_FAILURE(MakeKey(HKEY_CURRENT_USER, TestKey() + "\\Kestal40\\Settings"));
  TRegistry reg;
  EXPECT_FALSE(reg.DeleteKey("\\" + TestKey() + "\\Kestal40\\"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TestKey() + "\\Kestal40\\Settings"));
}

// Subkeys whose names the ANSI code page cannot spell, several levels
// deep, next to a plain one. On 1252 the Cyrillic and Korean names are
// outside it, on 932 the Korean and the accented Latin ones.
const wchar_t* const kWideTree[] = {
    L"\\Profiles",
    L"\\Profiles\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C",                                     // Профиль
    L"\\Profiles\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C\\\x041E\x043A\x043D\x043E",           // \Окно
    L"\\Profiles\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C\\\x041E\x043A\x043D\x043E\\\x0420\x0430\x0437\x043C\x0435\x0440",  // \Размер
    L"\\Profiles\\\xD504\xB85C\xD544",                                                             // 프로필
    L"\\Profiles\\\xD504\xB85C\xD544\\\xC124\xC815",                                               // \설정
    L"\\Profiles\\Caf\x00E9",                                                                      // Café
    L"\\Profiles\\Caf\x00E9\\Cr\x00E8me\\Br\x00FBl\x00E9\x0065",                                    // \Crème\Brûlée
    L"\\Plain",
};

struct TWideCase {
  const char* Name;
  HKEY Root;
  UINT CodePage;  // the run's ANSI code page
};

class WideNames : public ::testing::TestWithParam<TWideCase> {
protected:
  void SetUp() override {
    const TWideCase& c = GetParam();
    ASSERT_EQ(GetACP(), c.CodePage) << "the ANSI code page is " << GetACP() << ", not " << c.CodePage
                                    << (c.CodePage == 932 ? ": this case runs under LANG=ja_JP.UTF-8" : "");
    Parent = TestKey() + "\\Dovrane Ltd";
    Target = Parent + "\\Kestal40";
    ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Parent + "\\Kestal39"));
    ASSERT_NO_FATAL_FAILURE(MakeKey(c.Root, Target));
    for (const wchar_t* sub : kWideTree) {
      TRegKey key;
      ASSERT_EQ(RegCreateKeyExW(c.Root, (Widen(Target) + sub).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExW(key.get(), L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(sub),
                               static_cast<DWORD>((wcslen(sub) + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
  }
  void TearDown() override { WipeWide(GetParam().Root, Widen(TestKey())); }

  // Cleanup by wide names, which the ANSI Wipe cannot reach.
  static void WipeWide(HKEY base, const std::wstring& path) {
    {
      TRegKey key;
      if (RegOpenKeyExW(base, path.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
      wchar_t name[256];
      std::vector<std::wstring> children;
      for (DWORD i = 0; RegEnumKeyW(key.get(), i, name, 256) == ERROR_SUCCESS; ++i) children.emplace_back(name);
      for (const std::wstring& child : children) WipeWide(key.get(), child);
    }
    (void)RegDeleteKeyW(base, path.c_str());
  }

  bool Exists(const std::wstring& path) const {
    TRegKey key;
    return RegOpenKeyExW(GetParam().Root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }

  std::string Parent, Target;
};

TEST_P(WideNames, AllGoWhateverTheCodePage) {
  size_t unspellable = 0;
  for (const wchar_t* sub : kWideTree) {
    ASSERT_TRUE(Exists(Widen(Target) + sub)) << "tree not built";
    BOOL lost = FALSE;
    char bytes[256];
    (void)WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, sub, -1, bytes, sizeof bytes, nullptr, &lost);
    if (lost) ++unspellable;
  }
  ASSERT_GE(unspellable, 2u) << "code page " << GetACP() << " spells the names: nothing to show here";

  TRegistry reg;
  reg.SetRootKey(GetParam().Root);
  EXPECT_TRUE(reg.DeleteKey("\\" + Target));
  for (const wchar_t* sub : kWideTree) EXPECT_FALSE(Exists(Widen(Target) + sub)) << "a subkey stays";
  EXPECT_FALSE(Exists(Widen(Target)));
  EXPECT_TRUE(KeyExists(GetParam().Root, Parent + "\\Kestal39"));
}

const TWideCase kWideCases[] = {
    {"User", HKEY_CURRENT_USER, 1252},
    {"Machine", HKEY_LOCAL_MACHINE, 1252},
    {"Cp932User", HKEY_CURRENT_USER, 932},
    {"Cp932Machine", HKEY_LOCAL_MACHINE, 932},
};

INSTANTIATE_TEST_SUITE_P(Cases, WideNames, ::testing::ValuesIn(kWideCases), CaseName());

}  // namespace
