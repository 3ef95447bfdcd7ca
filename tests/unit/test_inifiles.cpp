// TIniFile over real files: one in the Windows directory, named without a
// directory, and one named by its full path elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "IniFiles.h"
#include "testkit.h"

namespace {

using testkit::TempDir;
using testkit::WindowsDir;

// Writes one known ini text to two places and reads it back through TIniFile::ReadString, once by
// bare name from the Windows directory and once by full path. Each read case runs against both
// copies, so the two ways of naming a file must give the same values. Separate tests cover a
// missing file and a file that is present only in the current directory. The process id in the
// names keeps test processes running side by side off each other's files, and the process needs
// write access to the Windows directory.
const std::string kPid = std::to_string(GetCurrentProcessId());
const std::string kBareName = "KrIni" + kPid + ".dat";
// Relies on TempDir() ending in a separator; WindowsDir() does not, so its users add one.
const std::string kFullPath = TempDir() + "KrIniFull" + kPid + ".dat";

// Repeats a to z, so a shorter pattern is always the beginning of a longer one. A value cut to
// 2047 characters can therefore be compared with Pattern(2047).
std::string Pattern(size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// ConfigLocation stands in two sections with different values, so a lookup that ignored the
// section would be noticed.
const char kContent[] =
    "[GeneralRegistry]\r\n"
    "ConfigLocation=C:\\Program Files\\Dovrane Ltd\\Kestal\\Config\\kestal.cfg\r\n"
    "Empty=\r\n"
    "Padded=   spaced value   \r\n"
    "Blanks  =  around equals\r\n"
    "Quoted=\"C:\\Program Files\\Kestal\\\"\r\n"
    "SingleQuoted='C:\\Kestal'\r\n"
    "OpenQuote=\"C:\\Kestal\r\n"
    "Inner=C:\\\"Kestal\"\\x\r\n"
    "Equals=a=b\r\n"
    "\r\n"
    "[Other]\r\n"
    "ConfigLocation=D:\\Elsewhere\\\r\n";

// 2047 characters is the longest value returned whole; the other two lengths lie just above that
// limit and far above it.
std::string Content() {
  return std::string(kContent) + "[Long]\r\n" + "Exact=" + Pattern(2047) + "\r\n" +
         "OneOver=" + Pattern(2048) + "\r\n" + "Far=" + Pattern(5000) + "\r\n";
}

// A failed ASSERT leaves only this function, so a caller that must stop too wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void WriteIni(const std::string& path) { ASSERT_TRUE(testkit::WriteTextFile(path, Content())) << path; }

struct TReadCase {
  const char* Name;
  const char* Section;
  const char* Ident;
  // Owns its text, unlike the pointers above, because the long values are computed.
  std::string Expected;
};

// An expected "<default>" means the lookup found nothing, as that text occurs nowhere in the file.
// The missing names differ from real ones by a single character.
const TReadCase kReadCases[] = {
    {"PresentKey", "GeneralRegistry", "ConfigLocation",
     "C:\\Program Files\\Dovrane Ltd\\Kestal\\Config\\kestal.cfg"},
    {"NamesIgnoreCase", "generalregistry", "CONFIGLOCATION",
     "C:\\Program Files\\Dovrane Ltd\\Kestal\\Config\\kestal.cfg"},
    {"MissingKey", "GeneralRegistry", "ConfigLocations", "<default>"},
    {"MissingSection", "General Registry", "ConfigLocation", "<default>"},
    {"KeyOfAnotherSection", "Other", "ConfigLocation", "D:\\Elsewhere\\"},
    // Present but empty is not missing: the default does not show.
    {"EmptyValue", "GeneralRegistry", "Empty", ""},
    {"BlanksAroundTheValue", "GeneralRegistry", "Padded", "spaced value"},
    {"BlanksAroundTheEqualsSign", "GeneralRegistry", "Blanks", "around equals"},
    {"EnclosingDoubleQuotesGo", "GeneralRegistry", "Quoted", "C:\\Program Files\\Kestal\\"},
    {"EnclosingSingleQuotesGo", "GeneralRegistry", "SingleQuoted", "C:\\Kestal"},
    {"UnmatchedQuoteStays", "GeneralRegistry", "OpenQuote", "\"C:\\Kestal"},
    {"InnerQuotesStay", "GeneralRegistry", "Inner", "C:\\\"Kestal\"\\x"},
    {"LaterEqualsSignsBelongToTheValue", "GeneralRegistry", "Equals", "a=b"},
    {"LongestValueWhole", "Long", "Exact", Pattern(2047)},
    {"OneCharacterTooLongIsCut", "Long", "OneOver", Pattern(2047)},
    {"FarTooLongIsCut", "Long", "Far", Pattern(2047)},
};

enum class TWhere { WindowsDirByName, FullPath };

class TIniFileRead : public ::testing::TestWithParam<std::tuple<TWhere, TReadCase>> {
protected:
  // Runs once for the whole suite, which is enough because the cases only read.
  static void SetUpTestSuite() {
    WriteIni(WindowsDir() + "\\" + kBareName);
    WriteIni(kFullPath);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(DeleteFileA((WindowsDir() + "\\" + kBareName).c_str()));
    EXPECT_TRUE(DeleteFileA(kFullPath.c_str()));
  }
};

TEST_P(TIniFileRead, GivesTheValueOrTheDefault) {
  const TWhere where = std::get<0>(GetParam());
  const TReadCase& c = std::get<1>(GetParam());
  TIniFile ini(where == TWhere::WindowsDirByName ? kBareName : kFullPath);
  const std::string value = ini.ReadString(c.Section, c.Ident, "<default>");
  EXPECT_EQ(value.size(), c.Expected.size());
  EXPECT_EQ(value, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TIniFileRead,
    ::testing::Combine(::testing::Values(TWhere::WindowsDirByName, TWhere::FullPath),
                       ::testing::ValuesIn(kReadCases)),
    [](const ::testing::TestParamInfo<std::tuple<TWhere, TReadCase>>& info) {
      // The prefix keeps the names unique, since each of the 16 cases appears twice, as in
      // ByName_EmptyValue and FullPath_EmptyValue.
      return std::string(std::get<0>(info.param) == TWhere::WindowsDirByName ? "ByName_"
                                                                             : "FullPath_") +
             std::get<1>(info.param).Name;
    });

TEST(TIniFile, MissingFileGivesTheDefault) {
  const std::string bare = "KrIniMissing" + kPid + ".dat";
  // Makes sure the default below is due to the missing file and not to a leftover.
  ASSERT_EQ(GetFileAttributesA((WindowsDir() + "\\" + bare).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(TIniFile(bare).ReadString("GeneralRegistry", "ConfigLocation", "<default>"),
            "<default>");
  EXPECT_EQ(TIniFile(TempDir() + bare).ReadString("GeneralRegistry", "ConfigLocation", ""), "");
}

TEST(TIniFile, NameWithoutDirectoryIsNotLookedForInTheCurrentDirectory) {
  const std::string name = "KrIniCwd" + kPid + ".dat";
  const std::string path = TempDir() + name;
  // Without the file, the first read would give the default for the wrong reason.
  ASSERT_NO_FATAL_FAILURE(WriteIni(path));
  char previous[MAX_PATH];
  // The current directory belongs to the whole process, so it is saved here and restored before
  // the values are checked.
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(TempDir().c_str()));
  const std::string value = TIniFile(name).ReadString("GeneralRegistry", "ConfigLocation", "<default>");
  const std::string relative =
      TIniFile(".\\" + name).ReadString("GeneralRegistry", "ConfigLocation", "<default>");
  (void)SetCurrentDirectoryA(previous);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(value, "<default>");
  // With a directory part the name is taken as it stands.
  EXPECT_EQ(relative, "C:\\Program Files\\Dovrane Ltd\\Kestal\\Config\\kestal.cfg");
}

}  // namespace
