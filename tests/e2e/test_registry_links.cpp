// The product's key as a user may leave it: a registry link below it (or in
// its place) that points at a key outside the product, and subkeys named
// outside the ANSI code page. The real program removes the link and the
// product's key, and leaves the link's target whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Handles.h"
#include "removal_fixture.h"
#include "testkit.h"

namespace e2e {
namespace {

// The key the links point at, with subkeys and values. It is made in the
// 64-bit view, which \Registry\Machine\Software names from a link under
// WoW64 as well; a 32-bit prefix has that one view only.
const char kVictimKey[] = "Software\\KrVictim";
const wchar_t kVictimTarget[] = L"\\Registry\\Machine\\Software\\KrVictim";
constexpr REGSAM kVictimView = KEY_WOW64_64KEY;

// Every key and value below path, as testkit::ListKey lists them.
std::set<std::string> Tree(HKEY root, const std::string& path, REGSAM view) {
  std::set<std::string> entries;
  testkit::ListKey(root, "", path, view, true, entries);
  return entries;
}

// Removes a plain tree of ASCII names, so a link can take its place.
void DeleteTree(HKEY base, const std::string& path, REGSAM view) {
  {
    TRegKey key;
    if (RegOpenKeyExA(base, path.c_str(), 0, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS) return;
    char name[256];
    std::vector<std::string> children;
    for (DWORD i = 0; RegEnumKeyA(key.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i) children.emplace_back(name);
    for (const std::string& child : children) DeleteTree(key.get(), child, view);
  }
  ASSERT_EQ(RegDeleteKeyExA(base, path.c_str(), view, 0), ERROR_SUCCESS) << path;
}

// A link at path in the program's view, its parent there already.
void MakeLink(HKEY root, const std::string& path) {
  ASSERT_EQ(testkit::MakeRegistryLink(root, path, kVictimTarget, kProgramView), ERROR_SUCCESS) << path;
}

struct LinkCase {
  const char* name;
  HKEY root;
  const char* link;  // below the product's key; "" for the key itself
};

class LinkedKey : public Removal, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedKey, GoesAsALinkAndItsTargetStaysWhole) {
  const LinkCase& c = GetParam();
  install.Create();
  CreateKeyTree(HKEY_LOCAL_MACHINE, kVictimKey, 2, kVictimView);
  const std::string link = std::string(kProductKey) + c.link;
  ASSERT_NO_FATAL_FAILURE(DeleteTree(c.root, link, kProgramView));
  ASSERT_NO_FATAL_FAILURE(MakeLink(c.root, link));
  // Followed, the link shows the victim's values.
  ASSERT_TRUE(ValueExists(c.root, link + "\\Level2\\Level1", "Version"));
  const std::set<std::string> victim = Tree(HKEY_LOCAL_MACHINE, kVictimKey, kVictimView);
  ASSERT_EQ(victim.size(), 15u) << "victim not built as planned";

  AcceptRemoval(kDemoArgs);

  EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, kVictimKey, kVictimView), victim);
  EXPECT_FALSE(testkit::NameExists(c.root, link, kProgramView)) << "the link stays";
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    EXPECT_FALSE(testkit::NameExists(root, kProductKey, kProgramView))
        << (root == c.root ? "the linked root" : "the other root");
  ExpectEverythingRemoved();
}

const LinkCase kLinkCases[] = {
    {"UserSubkey", HKEY_CURRENT_USER, "\\Level3"},
    {"UserDeepSubkey", HKEY_CURRENT_USER, "\\Level3\\Level2"},
    {"UserProductKey", HKEY_CURRENT_USER, ""},
    {"MachineSubkey", HKEY_LOCAL_MACHINE, "\\Level3"},
    {"MachineProductKey", HKEY_LOCAL_MACHINE, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkedKey, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Below the product's key under both roots, several levels deep; on the
// prefix's code page 1252 the Cyrillic and Korean names cannot be spelt.
const wchar_t* const kWideNames[] = {
    L"\\Profiles\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C",  // Профиль
    L"\\Profiles\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C\\\x041E\x043A\x043D\x043E\\\x0420\x0430\x0437\x043C"
    L"\x0435\x0440",                                       // \Окно\Размер
    L"\\Profiles\\\xD504\xB85C\xD544\\\xC124\xC815",       // 프로필\설정
    L"\\\x0422\x0435\x043C\x044B",                         // Темы
};

TEST_F(Removal, SubkeysNamedOutsideTheCodePageGoWithTheKey) {
  install.Create();
  size_t unspellable = 0;
  for (const wchar_t* name : kWideNames) {
    BOOL lost = FALSE;
    char bytes[256];
    (void)WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, bytes, sizeof bytes, nullptr, &lost);
    if (lost) ++unspellable;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      TRegKey key;
      ASSERT_EQ(RegCreateKeyExW(root, (testkit::Widen(kProductKey) + name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS | kProgramView, nullptr, key.put(), nullptr),
                ERROR_SUCCESS);
    }
  }
  ASSERT_EQ(unspellable, sizeof kWideNames / sizeof kWideNames[0])
      << "code page " << GetACP() << " spells the names: nothing to show here";

  AcceptRemoval(kDemoArgs);

  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* name : kWideNames) {
      TRegKey key;
      const std::wstring path = testkit::Widen(kProductKey) + name;
      EXPECT_NE(RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | kProgramView, key.put()), ERROR_SUCCESS)
          << "a subkey stays";
    }
    EXPECT_FALSE(KeyExists(root, std::string(kProductKey) + "\\Profiles"));
  }
  ExpectEverythingRemoved();
}

}  // namespace
}  // namespace e2e
