// Where the library's DLLs come from: the search order set at the start,
// the preloads, and the loads of one DLL, also on a system that knows no
// search flags or has no SetDefaultDllDirectories (Windows 7 without its
// update), made so through this program's import table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "Handles.h"
#include "SystemLibraries.h"
#include "iat_patch.h"
#include "testkit.h"

namespace {

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n);
}

// Paths here are ASCII, and Windows compares them without case.
std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string SystemDir() { return testkit::ReadDir(&GetSystemDirectoryA); }

// The folder of a loaded DLL, in lower case.
std::string FolderOf(HMODULE module) {
  const std::string path = Lower(ModulePath(module));
  return path.substr(0, path.find_last_of('\\'));
}

TEST(SystemLibraries, ThePreloadsComeFromTheSystemDirectory) {
  UseSystemLibrariesOnly();
  for (const char* name : kSystemPreloads) {
    HMODULE module = GetModuleHandleA(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(FolderOf(module), Lower(SystemDir())) << name;
  }
}

// LoadLibraryExA as this program calls it: each call noted, and the search
// flags refused as Windows 7 without its update refuses them.
struct LoadCall {
  std::string name;
  DWORD flags;
};
std::vector<LoadCall> gLoads;
bool gRefuseFlags = false;

HMODULE WINAPI NotedLoad(LPCSTR name, HANDLE file, DWORD flags) {
  gLoads.push_back({name, flags});
  if (gRefuseFlags && (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  static const auto real = SystemFunction<decltype(&LoadLibraryExA)>("kernel32.dll", "LoadLibraryExA");
  return real(name, file, flags);
}

struct LoadCase {
  const char* name;
  bool refuseFlags;
  const char* library;
  bool loads;
  std::vector<LoadCall> calls;  // the calls LoadLibraryExA gets, in order
};

class LoadSystemLibraryCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSystemLibraryCase, SearchesTheSystemDirectoryOnly) {
  const TIatPatch patch("kernel32.dll", "LoadLibraryExA", &NotedLoad);
  ASSERT_TRUE(patch.Installed());
  gLoads.clear();
  gRefuseFlags = GetParam().refuseFlags;
  const TModule module(LoadSystemLibrary(GetParam().library));
  const DWORD error = GetLastError();
  gRefuseFlags = false;
  if (GetParam().loads) {
    ASSERT_TRUE(module) << "error " << error;
    EXPECT_EQ(FolderOf(module.get()), Lower(SystemDir()));
  } else {
    EXPECT_FALSE(module);
    EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
  }
  ASSERT_EQ(gLoads.size(), GetParam().calls.size());
  for (size_t i = 0; i < gLoads.size(); ++i) {
    std::string expected = GetParam().calls[i].name;
    if (expected.compare(0, 1, "\\") == 0) expected = SystemDir() + expected;
    EXPECT_EQ(Lower(gLoads[i].name), Lower(expected)) << i;
    EXPECT_EQ(gLoads[i].flags, GetParam().calls[i].flags) << i;
  }
}

// A name starting with a backslash stands for the file in the System
// directory.
INSTANTIATE_TEST_SUITE_P(
    Each, LoadSystemLibraryCase,
    ::testing::Values(
        LoadCase{"WithTheSearchFlag", false, "msimg32.dll", true, {{"msimg32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}},
        LoadCase{"ByFullPathWhereTheFlagIsRefused", true, "msimg32.dll", true,
                 {{"msimg32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}, {"\\msimg32.dll", LOAD_WITH_ALTERED_SEARCH_PATH}}},
        LoadCase{"MissingIsNotLookedForElsewhere", false, "kr-no-such-library.dll", false,
                 {{"kr-no-such-library.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}},
        LoadCase{"MissingByFullPathToo", true, "kr-no-such-library.dll", false,
                 {{"kr-no-such-library.dll", LOAD_LIBRARY_SEARCH_SYSTEM32},
                  {"\\kr-no-such-library.dll", LOAD_WITH_ALTERED_SEARCH_PATH}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Without SetDefaultDllDirectories in kernel32 (GetProcAddress finds none
// for it) the current directory is at least taken out of the search.
bool gHideDefaultDirectories = false;
// Found before any patch: SystemFunction itself calls GetProcAddress.
const auto gRealGetProcAddress = SystemFunction<decltype(&GetProcAddress)>("kernel32.dll", "GetProcAddress");
std::vector<std::string> gDllDirectories;
const auto gRealSetDllDirectory = SystemFunction<decltype(&SetDllDirectoryA)>("kernel32.dll", "SetDllDirectoryA");

FARPROC WINAPI HidingGetProcAddress(HMODULE module, LPCSTR name) {
  if (gHideDefaultDirectories && HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0 &&
      lstrcmpA(name, "SetDefaultDllDirectories") == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return gRealGetProcAddress(module, name);
}

BOOL WINAPI NotedSetDllDirectory(LPCSTR path) {
  gDllDirectories.push_back(path ? path : "<null>");
  return gRealSetDllDirectory(path);
}

struct SearchCase {
  const char* name;
  bool hideDefaultDirectories;
  std::vector<std::string> dllDirectories;  // what SetDllDirectoryA gets
};

class SearchOrder : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchOrder, IsNarrowedWithWhatTheSystemHas) {
  const TIatPatch lookup("kernel32.dll", "GetProcAddress", &HidingGetProcAddress);
  const TIatPatch directory("kernel32.dll", "SetDllDirectoryA", &NotedSetDllDirectory);
  ASSERT_TRUE(lookup.Installed());
  ASSERT_TRUE(directory.Installed());
  gDllDirectories.clear();
  gHideDefaultDirectories = GetParam().hideDefaultDirectories;
  UseSystemLibrariesOnly();
  gHideDefaultDirectories = false;
  EXPECT_EQ(gDllDirectories, GetParam().dllDirectories);
}

INSTANTIATE_TEST_SUITE_P(Each, SearchOrder,
                         ::testing::Values(SearchCase{"WithSetDefaultDllDirectories", false, {}},
                                           SearchCase{"WithoutIt", true, {""}}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
