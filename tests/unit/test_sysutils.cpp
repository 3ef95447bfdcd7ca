/*
 * Runs the string helpers of SysUtils.h over tables of inputs and expected results: picking one
 * argument out of a command line, cutting a path back to its directory, trimming, writing integers
 * and comparing text. The two larger tables are parameterised suites, so each row runs and fails
 * under its own name. The smaller ones are loops inside one test, whose failure message carries
 * the input. Each call works on its arguments alone, so a new row can go anywhere in its table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "SysUtils.h"

namespace {

// Index 0 is the program itself and 1 the first argument. An empty expected text means there is no
// such argument, which ParamStrOf answers with an empty string.
struct ArgCase {
  const char* name;
  std::string commandLine;
  int index;
  std::string expected;
};

class ArgumentRule : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentRule, SplitsLikeTheProgramSeesIt) {
  const ArgCase& c = GetParam();
  EXPECT_EQ(ParamStrOf(c.commandLine.c_str(), c.index), c.expected);
}

// Far longer than MAX_PATH (260), so an argument collected in a path-sized buffer would come back
// cut.
const std::string kLong(5000, 'a');

// A quote only switches quoting on or off and is dropped, so a"b c"d is one argument, ab cd, and e
// is the next. A backslash does not protect a quote: in "a\"b c the second quote closes, b joins
// on, and the result is a\b, where the C runtime's rules would give a"b c. Literals such as "\x01"
// "a" are split because a hex escape would otherwise take the following a as a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRule,
    ::testing::Values(
        ArgCase{"Program", "\"C:\\Kestal Dir\\KestalRemove.exe\" a b", 0, "C:\\Kestal Dir\\KestalRemove.exe"},
        ArgCase{"First", "prog a b", 1, "a"},
        ArgCase{"Second", "prog a b", 2, "b"},
        ArgCase{"ThirdIsNeverPartOfSecond", "prog a b c", 2, "b"},
        ArgCase{"QuotedPathLosesQuotes", "prog \"C:\\Program Files\\un.exe\" /u", 1, "C:\\Program Files\\un.exe"},
        ArgCase{"QuotedSecondLosesQuotes", "prog un.exe \"C:\\My Files\\x.log\"", 2, "C:\\My Files\\x.log"},
        ArgCase{"EmptyPairSkipped", "prog \"\" a b", 1, "a"},
        ArgCase{"SeveralEmptyPairsSkipped", "prog \"\"\"\"  \"\" a", 1, "a"},
        ArgCase{"QuotedAndUnquotedJoin", "prog a\"b c\"d e", 1, "ab cd"},
        ArgCase{"QuoteRunsToEnd", "prog \"open to the end", 1, "open to the end"},
        ArgCase{"TabsSeparate", "prog\ta\t\tb", 2, "b"},
        ArgCase{"ControlCharactersSeparate", "prog\x01" "a\x1f" "b", 2, "b"},
        ArgCase{"ControlCharacterInsideQuotesKept", "prog \"a\tb\"", 1, "a\tb"},
        ArgCase{"BytesAbove127Ordinary", "prog \xe9t\xe9 \xff", 1, "\xe9t\xe9"},
        ArgCase{"Byte255Ordinary", "prog \xe9t\xe9 \xff", 2, "\xff"},
        ArgCase{"BackslashIsNoEscape", "prog \"a\\\"b c", 1, "a\\b"},
        ArgCase{"MissingSecond", "prog only", 2, ""},
        ArgCase{"NoArguments", "prog", 1, ""},
        ArgCase{"TrailingEmptyPairIsNoArgument", "prog \"\"", 1, ""},
        ArgCase{"CountingStopsAtEmpty", "prog \"", 2, ""},
        ArgCase{"LongArgumentKeptWhole", "prog " + kLong + " x", 1, kLong},
        ArgCase{"ArgumentAfterLongOne", "prog " + kLong + " x", 2, "x"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// test_systemdirs.cpp has a DirCase with other members; the unnamed namespaces keep the two types
// apart.
struct DirCase {
  const char* name;
  std::string value;
  std::string expected;
};

class DirectoryPart : public ::testing::TestWithParam<DirCase> {};

TEST_P(DirectoryPart, UpToLastBackslashOrColon) {
  EXPECT_EQ(ExtractFilePath(GetParam().value), GetParam().expected);
}

// The separator found last stays in the result, and without one the result is empty. In
// C:/Kestal/Config the colon is the last separator, so only C: is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryPart,
    ::testing::Values(DirCase{"EndsInBackslash", "C:\\Kestal\\Config\\", "C:\\Kestal\\Config\\"},
                      DirCase{"NamesAFile", "C:\\Kestal\\Config\\kestal.cfg", "C:\\Kestal\\Config\\"},
                      DirCase{"NoSeparator", "Config", ""},
                      DirCase{"Empty", "", ""},
                      DirCase{"DriveAndName", "C:Config", "C:"},
                      DirCase{"ForwardSlashesAreNoSeparators", "C:/Kestal/Config", "C:"},
                      DirCase{"SlashesOnly", "Kestal/Config", ""},
                      DirCase{"UncPath", "\\\\server\\share\\file", "\\\\server\\share\\"},
                      DirCase{"BlanksKept", "  C:\\Kestal Dir\\x  ", "  C:\\Kestal Dir\\"},
                      DirCase{"HighBytesOrdinary", "C:\\\xe9t\xe9\\f", "C:\\\xe9t\xe9\\"}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

// Passed in as the lead byte test, so the double-byte cases do not depend on the code page of the
// machine.
bool ShiftJisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

TEST(DirectoryPartDoubleByte, TrailByteBackslashIsNoSeparator) {
  // 0x83 0x5C is one double-byte character whose second byte is a backslash.
  const std::string value = "C:\\Kestal\\\x83\x5c";
  EXPECT_EQ(ExtractFilePath(value, &ShiftJisLead), "C:\\Kestal\\");
  // Without that lead byte test the final 0x5C counts as a separator, and since it is the last
  // byte the whole value comes back.
  EXPECT_EQ(ExtractFilePath(value), value);
}

TEST(DirectoryPartDoubleByte, LeadByteAtEndIsOrdinary) {
  // The lead byte has no second byte to skip; the scan has to stop at the end and still find the
  // backslash before it.
  EXPECT_EQ(ExtractFilePath("C:\\a\\\x83", &ShiftJisLead), "C:\\a\\");
}

struct TrimCase {
  std::string in, out;
};

TEST(Trim, RemovesBlanksAndControlBytesOnly) {
  // 0xA0 is the no-break space in Windows-1252 and has to stay. Where char is signed it is
  // negative, so a comparison with a blank that does not go through unsigned char would strip it.
  const TrimCase cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  C:\\x  ", "C:\\x"},
      {"\x01" "a\x1f", "a"},
      {"\xa0" "a\xa0", "\xa0" "a\xa0"},
      {"a b", "a b"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(Trim(c.in), c.out) << "input: " << c.in;
}

TEST(IntToStr, WritesDecimalLikeToString) {
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  const std::int64_t cases[] = {0,          1,          -1,         9,         10,        -10,
                                42,         2147483647, -2147483647 - 1,     4294967295LL,
                                INT64_MAX,  INT64_MIN,  1000000007, -99999};
  for (std::int64_t n : cases) EXPECT_EQ(IntToStr(n), std::to_string(n)) << "value " << std::to_string(n);
  // The smallest values have no positive counterpart, so negating them before taking digits would
  // overflow. They are compared with literals too, independently of std::to_string.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

TEST(SameText, FoldsAsciiCaseOnly) {
  EXPECT_TRUE(SameText("TLabel", "tlabel"));
  EXPECT_FALSE(SameText("TLabel", "TLabel1"));
  // These are the small and capital e acute of Windows-1252, which stay different.
  EXPECT_FALSE(SameText("\xe9", "\xc9"));
}

}  // namespace
