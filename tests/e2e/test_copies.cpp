// An uninstaller that copies itself, starts the copy and ends: the removal
// waits for the copies' end before it deletes anything, and not for
// another program the uninstaller leaves running.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "removal_fixture.h"
#include "testkit.h"

namespace e2e {
namespace {

// The fake uninstaller copies itself to the temporary folder under another
// name, as many times over as the case says; the last copy stays a second.
class Copies : public Removal, public ::testing::WithParamInterface<DWORD> {};

TEST_P(Copies, NothingIsDeletedBeforeTheLastCopyEnds) {
  install.Create();
  SetEnvironmentVariableA("KR_FAKE_COPIES", std::to_string(GetParam()).c_str());
  SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "1000");
  AcceptRemoval(kDemoArgs);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), GetParam() + 1) << "a copy had not started when the removal ended";
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_TRUE(runs[i].ended) << "the removal ended before this run";
    for (const std::string& f : LeftoverFiles()) {
      ASSERT_EQ(runs[i].existsEnd.count(f), 1u) << f;
      EXPECT_TRUE(runs[i].existsEnd.at(f)) << "deleted while it ran: " << f;
    }
    if (i > 0) {
      EXPECT_NE(runs[i].cmdline.find("\\Un.exe"), std::string::npos) << runs[i].cmdline;
    }
  }
  ExpectEverythingRemoved();
}

INSTANTIATE_TEST_SUITE_P(Made, Copies, ::testing::Values(1u, 2u), [](const ::testing::TestParamInfo<DWORD>& p) {
  return p.param == 1 ? std::string("RenamedCopy") : std::string("ChainOfTwoCopies");
});

// A program that is not a copy (a browser or a help page, say) is not
// waited for: the removal ends while it still runs, and leaves it running.
TEST_F(Removal, AnotherProgramTheUninstallerStartsIsNotWaitedFor) {
  install.Create();
  const std::string other = "\"" + ToolsDir() + "\\lingerer.exe\" 30000";
  SetEnvironmentVariableA("KR_FAKE_START", other.c_str());
  AcceptRemoval(kDemoArgs);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].started.size(), 1u);
  ASSERT_NE(runs[0].started[0], 0u) << "the other program did not start";
  const testkit::TLeftRunning lingerer(runs[0].started[0]);
  EXPECT_TRUE(lingerer.Running()) << "the removal ended only after the other program, or ended it";
  EXPECT_TRUE(runs[0].ended);
  ExpectEverythingRemoved();
}

// The key=value lines of a file.
std::map<std::string, std::string> ReadValues(const std::string& path) {
  std::map<std::string, std::string> values;
  for (const std::string& line : testkit::ReadLines(path)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A real uninstaller made by NSIS (tests/e2e/kestal_setup.nsi): its copy in
// the temporary folder does the work after the first process has ended.
TEST_F(Removal, NsisUninstallerIsWaitedForUntilItsCopyEnds) {
  const std::string setup = ToolsDir() + "\\kestal_setup.exe";
  // The suite's machine has NSIS (script/test installs it): a missing
  // setup is a build that lost its case, not a case to pass over.
  ASSERT_TRUE(FileExists(setup)) << "no " << setup << ": install nsis and configure the build again";
  const std::string folder = "C:\\Program Files\\Kestal";
  const std::string record = "C:\\kr-nsis-record.txt";
  DeleteFileA(record.c_str());
  install.uninstaller.clear();
  install.Create();
  testkit::TChildProcess writer = Launch(setup, "/S /D=" + folder);
  ASSERT_TRUE(writer);
  ASSERT_EQ(WaitForSingleObject(writer.Process.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  End(writer);
  ASSERT_TRUE(FileExists(folder + "\\Uninst.exe")) << "the setup wrote no uninstaller";
  SetEnvironmentVariableA("KR_NSIS_RECORD", record.c_str());

  AcceptRemoval("\"" + folder + "\\Uninst.exe\" /S");
  // Read as the removal ended: the copy had written it by then.
  const std::map<std::string, std::string> seen = ReadValues(record);
  ASSERT_FALSE(seen.empty()) << "the uninstaller's copy had not ended when the removal did";
  EXPECT_NE(seen.at("exe").find("\\~nsu"), std::string::npos) << "not run from a copy: " << seen.at("exe");
  EXPECT_EQ(seen.at("ini"), "1") << "Kestal.ini was deleted while the copy ran";
  EXPECT_EQ(seen.at("hkcu"), "4.0") << "the key was deleted while the copy ran";
  EXPECT_FALSE(FileExists(folder + "\\Uninst.exe")) << "the copy did not finish its work";
  EXPECT_FALSE(FileExists(folder)) << "the uninstaller's folder stayed: its file was held open";
  ExpectEverythingRemoved();
}

}  // namespace
}  // namespace e2e
