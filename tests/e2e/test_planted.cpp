// DLLs of system names planted beside the program and in its current
// directory, with the search order Windows has for them (planted.h): the
// program and a file operation of its library take none of them, and do
// their work as usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planted.h"
#include "removal_fixture.h"

namespace e2e {
namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class Planted : public Removal {
protected:
  void SetUp() override {
    currentDir = "C:\\KrPlanted\\Start";
    Removal::SetUp();
    MakeDirs(programDir);
    DeleteFileA(planted::kRecord);
    const std::string dll = ToolsDir() + "\\planted.dll";
    ASSERT_TRUE(planted::Plant(dll, programDir)) << programDir;
    ASSERT_TRUE(planted::Plant(dll, currentDir)) << currentDir;
    for (const char* exe : {"KestalRemove.exe", "fileoprun.exe"}) ASSERT_TRUE(planted::NativeFirst(exe)) << exe;
  }

  // Copies a program of the build beside the planted DLLs.
  std::string CopyBeside(const std::string& from) const {
    const std::string name = from.substr(from.find_last_of('\\') + 1);
    const std::string to = programDir + "\\" + name;
    EXPECT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from;
    return to;
  }

  std::string programDir = "C:\\KrPlanted\\Program";
};

TEST_F(Planted, TheProgramTakesNoneAndRemovesAsUsual) {
  install.Create();
  process = Launch(CopyBeside(BuildDir() + "\\KestalRemove.exe"), kDemoArgs);
  ASSERT_NE(process.Process.get(), nullptr);
  Answer("&Yes");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
  EXPECT_TRUE(planted::Loads().empty()) << Join(planted::Loads());
}

// The same planted DLLs for a reuser of the library that runs a delete:
// with the program's set-up of the search order it takes none; without it,
// it takes some, which shows the planting works here at all.
struct FileOpCase {
  const char* name;
  const char* option;
  bool setup;
};

class PlantedFileOp : public Planted, public ::testing::WithParamInterface<FileOpCase> {};

TEST_P(PlantedFileOp, TakesThePlantedDllsOnlyWithoutTheSetup) {
  const std::string victim = "C:\\KrPlanted\\victim.txt";
  WriteTextFileOrFail(victim, "to be deleted");
  testkit::TChildProcess run = Launch(CopyBeside(ToolsDir() + "\\fileoprun.exe"),
                                   std::string(GetParam().option) + "\"" + victim + "\"");
  ASSERT_TRUE(run);
  const bool ended = WaitForSingleObject(run.Process.get(), kPromptExitMs) == WAIT_OBJECT_0;
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(run.Process.get(), &code);
  End(run);
  ASSERT_TRUE(ended) << "fileoprun did not end";
  const std::vector<std::string> loads = planted::Loads();
  if (GetParam().setup) {
    EXPECT_TRUE(loads.empty()) << Join(loads);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileExists(victim));
  } else {
    EXPECT_FALSE(loads.empty()) << "no planted DLL was taken without the set-up";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PlantedFileOp,
                         ::testing::Values(FileOpCase{"WithTheSetup", "", true},
                                           FileOpCase{"WithoutTheSetup", "--without-setup ", false}),
                         [](const ::testing::TestParamInfo<FileOpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
