// The application's error box, watched for from a thread of its own while
// the test's thread runs the code that opens it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "Forms.h"
#include "probe.h"
#include "testkit.h"

// Waits up to timeoutMs for a box of this process with the application's
// title, notes whether it shows `text`, on which thread it runs and who
// owns it, and answers it with OK. What it noted is read after Join (or
// the end of its scope).
class TErrorBoxWatch {
public:
  TErrorBoxWatch(std::string text, DWORD timeoutMs)
      : FText(std::move(text)), FTimeout(timeoutMs), FThread([this] { Run(); }) {}
  ~TErrorBoxWatch() { Join(); }
  TErrorBoxWatch(const TErrorBoxWatch&) = delete;
  TErrorBoxWatch& operator=(const TErrorBoxWatch&) = delete;

  void Join() { FThread.Join(); }
  // A box came and was answered.
  bool Found() const { return FFound; }
  bool HasText() const { return FHasText; }
  DWORD BoxThread() const { return FBoxThread; }
  HWND Owner() const { return FOwner; }

private:
  void Run() {
    HWND box = probe::WaitTop(Application->Title(), "#32770", FTimeout, GetCurrentProcessId(), true);
    if (!box) return;
    FBoxThread = GetWindowThreadProcessId(box, nullptr);
    FOwner = GetWindow(box, GW_OWNER);
    FHasText = probe::FindChild(box, "Static", FText) != nullptr;
    FFound = probe::ClickButton(box, "OK");
  }

  const std::string FText;
  const DWORD FTimeout;
  std::atomic<bool> FFound{false};
  std::atomic<bool> FHasText{false};
  std::atomic<DWORD> FBoxThread{0};
  std::atomic<HWND> FOwner{nullptr};
  // Last: the thread starts once everything it writes is made.
  testkit::TestThread FThread;
};
