// The question answered from the keyboard, with keys typed through the
// system's input queue into the real program, some after the mouse has
// moved the focus without a click. What removes and what does not is what
// the system's own MessageBoxA(MB_YESNO) answers to the same input, asked
// in this test's process in the same run. Last, the question ended by the
// quit message instead of a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe.h"
#include "removal_fixture.h"

namespace e2e {
namespace {

using probe::InputStep;
using probe::TypedKey;

constexpr DWORD kTypingMs = 10000;  // only against hangs

struct KeysCase {
  const char* name;
  std::vector<InputStep> keys;
};

// The system's box for the question, answered with `keys`; 0 when the keys
// did not reach it or did not end it.
int BoxAnswer(const std::vector<InputStep>& keys, probe::Typing& typed) {
  testkit::TestThread driver([&] {
    HWND box = probe::WaitTop("Warning", "#32770", kTypingMs, GetCurrentProcessId(), true);
    if (box == nullptr) return;
    typed = probe::PlayAndWaitGone(box, "&Yes", keys, kTypingMs);
    if (!typed.ended) (void)PostMessageA(box, WM_CLOSE, 0, 0);
  });
  const int answer =
      MessageBoxA(nullptr, testkit::kConfirmationText, "Warning", MB_YESNO | MB_ICONEXCLAMATION);
  driver.Join();
  return typed.ended ? answer : 0;
}

// Wine's box keeps IDOK as its dialog's default id and returns it when
// Enter meets a button the mouse focused, which the dialog manager did not
// make the default; Windows' box presses the focused button. Space after
// the same input tells which button that is.
int SystemAnswer(const std::vector<InputStep>& keys, probe::Typing& typed) {
  const int answer = BoxAnswer(keys, typed);
  return answer == IDOK ? BoxAnswer(probe::SpaceForLastEnter(keys), typed) : answer;
}

class Keyboard : public Removal, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(Keyboard, RemovesWhenTheSystemBoxWouldAnswerYes) {
  const std::vector<InputStep>& keys = GetParam().keys;
  probe::Typing oracleTyping;
  const int oracle = SystemAnswer(keys, oracleTyping);
  ASSERT_TRUE(oracleTyping.foreground) << "the system box never became the foreground window";
  ASSERT_NE(oracle, 0) << "the keys did not end the system box";

  install.Create();
  Start(kDemoArgs);
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  const probe::Typing typed = probe::PlayAndWaitGone(dialog, "&Yes", keys, kTypingMs);
  ASSERT_TRUE(typed.foreground) << "the question never became the foreground window";
  ASSERT_TRUE(typed.focused) << "the focus is not on Yes";
  ASSERT_TRUE(typed.typed) << "SendInput refused the input, or the question did not take a mouse step";
  EXPECT_TRUE(typed.ended) << "the keys did not end the question";
  EXPECT_EQ(WaitExit(), 0u);
  // Wine's box answers Esc with IDCANCEL; anything but Yes declines.
  if (oracle == IDYES) {
    EXPECT_EQ(Runs().size(), 1u);
    ExpectEverythingRemoved();
  } else {
    ExpectNothingTouched();
  }
}

const TypedKey kLeft{VK_LEFT}, kRight{VK_RIGHT}, kTab{VK_TAB}, kShiftTab{VK_TAB, true}, kEnter{VK_RETURN},
    kSpace{VK_SPACE}, kY{'Y'}, kAltN{'N', false, true};
// Pressed on "&No" and released off it, which is no click, or still held.
const InputStep kOntoNo{InputStep::kOnto, "&No"}, kOff{InputStep::kOff}, kPress{InputStep::kPress},
    kRelease{InputStep::kRelease};

INSTANTIATE_TEST_SUITE_P(
    Sequences, Keyboard,
    ::testing::Values(KeysCase{"LeftEnter", {kLeft, kEnter}}, KeysCase{"LeftLeftEnter", {kLeft, kLeft, kEnter}},
                      KeysCase{"RightEnter", {kRight, kEnter}}, KeysCase{"ShiftTabEnter", {kShiftTab, kEnter}},
                      KeysCase{"TabSpace", {kTab, kSpace}}, KeysCase{"Y", {kY}}, KeysCase{"AltN", {kAltN}},
                      KeysCase{"PressNoDragOffEnter", {kOntoNo, kPress, kOff, kRelease, kEnter}},
                      KeysCase{"PressNoHoldEnter", {kOntoNo, kPress, kEnter, kOff, kRelease}},
                      KeysCase{"PressNoDragOffTabEnter", {kOntoNo, kPress, kOff, kRelease, kTab, kEnter}}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

// The quit message that the question's loop takes is no answer: the
// program ends, as the loops around the question take it too, and nothing
// is read, run or deleted.
TEST_F(Removal, QuitMessageWhileAskingEndsTheProgramAndRemovesNothing) {
  install.Create();
  Start(kDemoArgs);
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(PostThreadMessageA(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 0, 0));
  EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
  ExpectNothingTouched();
}

}  // namespace
}  // namespace e2e
