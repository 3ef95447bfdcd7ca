// Reading the Windows and System directories: short and long.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "uRemoveMain95.h"

namespace {

// Stand-ins with the contract of GetWindowsDirectoryA: the length written,
// or, when the buffer is too small, the size needed with the NUL.
std::string gReported;
int gCalls = 0;

UINT WINAPI Report(LPSTR buffer, UINT size) {
  ++gCalls;
  if (gReported.size() + 1 > size) return static_cast<UINT>(gReported.size() + 1);
  std::memcpy(buffer, gReported.c_str(), gReported.size() + 1);
  return static_cast<UINT>(gReported.size());
}

struct DirCase {
  const char* name;
  std::string reported;
  int calls;
};

class SystemDirectory : public ::testing::TestWithParam<DirCase> {};

TEST_P(SystemDirectory, IsReadWhole) {
  gReported = GetParam().reported;
  gCalls = 0;
  EXPECT_EQ(ReadSystemDirectory(&Report), GetParam().reported);
  EXPECT_EQ(gCalls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemDirectory,
    ::testing::Values(DirCase{"Usual", "C:\\WINDOWS", 1},
                      DirCase{"Longest254", "C:\\" + std::string(251, 'w'), 1},
                      // 255 characters and more no longer fit with their NUL.
                      DirCase{"Exactly255", "C:\\" + std::string(252, 'w'), 2},
                      DirCase{"Long", "C:\\" + std::string(600, 'w'), 2}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

TEST(SystemDirectories, AsTheSystemReportsThem) {
  char windows[MAX_PATH] = {}, system[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(GetWindowsDir(), windows);
  EXPECT_EQ(GetSystemDir(), system);
}

}  // namespace
