// The launcher's directory rule as a pure function, with and without the
// lead bytes of a double-byte code page. Built for Wine and natively.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "components/LaunchDirectory.h"

namespace {

// Code page 932 (Shift-JIS): lead bytes 0x81-0x9F and 0xE0-0xFC.
bool Cp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct TRuleCase {
  const char* Name;
  const char* Directory;
  const char* Plain;  // without lead bytes
  const char* Cp932;  // with code page 932's
};

class LaunchDirectory : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(LaunchDirectory, DropsOneBackslashThenOneSlash) {
  EXPECT_EQ(NormalizeDirectory(GetParam().Directory), GetParam().Plain);
  EXPECT_EQ(NormalizeDirectory(GetParam().Directory, &Cp932Lead), GetParam().Cp932);
}

// "\x95\x5C" is 表 and "\x83\x5C" is ソ in code page 932.
const TRuleCase kRuleCases[] = {
    {"Empty", "", "", ""},
    {"BlanksOnly", " \t\r\n", "", ""},
    {"Plain", "C:\\dir", "C:\\dir", "C:\\dir"},
    {"Backslash", "C:\\dir\\", "C:\\dir", "C:\\dir"},
    {"Slash", "C:\\dir/", "C:\\dir", "C:\\dir"},
    {"SlashThenBackslash", "C:\\dir/\\", "C:\\dir", "C:\\dir"},
    {"BackslashThenSlash", "C:\\dir\\/", "C:\\dir\\", "C:\\dir\\"},
    {"TwoBackslashes", "C:\\dir\\\\", "C:\\dir\\", "C:\\dir\\"},
    {"LoneBackslash", "\\", "", ""},
    {"LoneSlash", "/", "", ""},
    {"TwoLoneBackslashes", "\\\\", "\\", "\\"},
    {"DriveRoot", "C:\\", "C:\\", "C:\\"},
    {"DriveRootWithSlash", "C:/", "C:\\", "C:\\"},
    {"DriveRootWithSlashThenBackslash", "C:/\\", "C:\\", "C:\\"},
    {"DriveRootWithBackslashThenSlash", "C:\\/", "C:\\", "C:\\"},
    {"DriveRootTrimmed", " d:/ ", "d:\\", "d:\\"},
    {"BareDriveStays", "C:", "C:", "C:"},
    {"NotADriveLetter", "1:/", "1:", "1:"},
    {"TrailByte5C", "C:\\\x95\x5C", "C:\\\x95", "C:\\\x95\x5C"},
    {"TrailByte5CThenBackslash", "C:\\\x95\x5C\\", "C:\\\x95\x5C", "C:\\\x95\x5C"},
    {"TrailByte5CThenSlash", "C:\\\x83\x5C/", "C:\\\x83\x5C", "C:\\\x83\x5C"},
    {"TrailByte5CAlone", "\x95\x5C", "\x95", "\x95\x5C"},
    {"TrailByte5CAfterLeadAsTrail", "a\x81\x81\x5C", "a\x81\x81", "a\x81\x81"},
    {"LeadByteLast", "C:\\\x95", "C:\\\x95", "C:\\\x95"},
    {"HighSingleByteThenBackslash", "C:\\\xA0\\", "C:\\\xA0", "C:\\\xA0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchDirectory, ::testing::ValuesIn(kRuleCases), CaseName());

}  // namespace
