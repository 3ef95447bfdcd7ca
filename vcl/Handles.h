// Move-only owners of Win32 handles: each closes what it holds exactly once.
#pragma once

#include <windows.h>

// A kernel object handle (process, thread, event, file), closed with
// CloseHandle. Holds nullptr or INVALID_HANDLE_VALUE when empty; both are
// left alone on close, since the opening functions disagree on which one
// means failure.
class THandle {
public:
  explicit THandle(HANDLE handle = nullptr) noexcept : FHandle(handle) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : FHandle(other.release()) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~THandle() { reset(); }

  HANDLE get() const noexcept { return FHandle; }
  bool valid() const noexcept { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the current handle and returns the slot for an opening function.
  HANDLE* put() noexcept {
    reset();
    return &FHandle;
  }
  HANDLE release() noexcept {
    HANDLE handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) noexcept {
    if (valid()) (void)CloseHandle(FHandle);
    FHandle = handle;
  }

private:
  HANDLE FHandle;
};

// An open registry key, closed with RegCloseKey. The predefined roots
// (HKEY_LOCAL_MACHINE and friends) are never put in here.
class TRegKey {
public:
  explicit TRegKey(HKEY key = nullptr) noexcept : FKey(key) {}
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  TRegKey(TRegKey&& other) noexcept : FKey(other.release()) {}
  TRegKey& operator=(TRegKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~TRegKey() { reset(); }

  HKEY get() const noexcept { return FKey; }
  explicit operator bool() const noexcept { return FKey != nullptr; }

  // Closes the current key and returns the slot for RegOpenKeyExA and kin.
  HKEY* put() noexcept {
    reset();
    return &FKey;
  }
  HKEY release() noexcept {
    HKEY key = FKey;
    FKey = nullptr;
    return key;
  }
  void reset(HKEY key = nullptr) noexcept {
    if (FKey != nullptr) (void)RegCloseKey(FKey);
    FKey = key;
  }

private:
  HKEY FKey;
};
