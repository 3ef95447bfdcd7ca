// GoogleTest's own customisation point, found before its empty one. The
// toolchain's win32 thread model has no std::mutex or condition_variable,
// which GoogleTest's Notification is made of; this one is a Win32 event.
#pragma once

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  ~Notification() { (void)CloseHandle(event_); }

  void Notify() { (void)SetEvent(event_); }
  void WaitForNotification() { (void)WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing
