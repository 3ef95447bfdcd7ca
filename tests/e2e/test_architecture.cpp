// The prefix each run names, and what a 64-bit Windows means for the
// removal: the program is 32-bit, so under WoW64 it removes the applet from
// the 32-bit System directory and the key from the 32-bit registry view,
// and leaves the 64-bit ones alone.
#include <gtest/gtest.h>

#include "removal_fixture.h"

namespace e2e {
namespace {

TEST(Prefix, IsOfTheArchitectureTheRunNames) {
  const std::string arch = NamedArchitecture();
  ASSERT_TRUE(arch == "win32" || arch == "win64") << "KR_WINEARCH is \"" << arch << "\"";
  EXPECT_EQ(UnderWow64(), arch == "win64");
  if (UnderWow64()) {
    EXPECT_EQ(SystemDir(), WindowsDir() + "\\syswow64");
  } else {
    EXPECT_EQ(SystemDir(), WindowsDir() + "\\system32");
  }
}

TEST_F(Removal, UnderWow64TheSixtyFourBitKeyAndSystemDirectoryStay) {
  if (!UnderWow64()) GTEST_SKIP() << "a 32-bit prefix has one registry view and one System directory";
  install.Create();
  // The fake installation went where a 32-bit setup puts it.
  const std::string nativeApplet = NativeSystemDir() + "\\KestalApplet.cpl";
  ASSERT_FALSE(FileExists(nativeApplet));
  ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY));
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  // The same names in the 64-bit places, which are not the product's.
  WriteTextFileOrFail(nativeApplet, "a 64-bit applet");
  CreateKeyTree(HKEY_LOCAL_MACHINE, kProductKey, 1, KEY_WOW64_64KEY);

  AcceptRemoval(kDemoArgs);
  ExpectEverythingRemoved();
  EXPECT_TRUE(FileExists(nativeApplet));
  EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kProductKey, "Version", KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\Level1", KEY_WOW64_64KEY));
}

}  // namespace
}  // namespace e2e
