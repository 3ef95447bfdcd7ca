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

// A GDI object (font, brush), deleted with DeleteObject.
template <class T>
class TGdiObject {
public:
  explicit TGdiObject(T object = nullptr) noexcept : FObject(object) {}
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  TGdiObject(TGdiObject&& other) noexcept : FObject(other.release()) {}
  TGdiObject& operator=(TGdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~TGdiObject() { reset(); }

  T get() const noexcept { return FObject; }
  explicit operator bool() const noexcept { return FObject != nullptr; }

  T release() noexcept {
    T object = FObject;
    FObject = nullptr;
    return object;
  }
  void reset(T object = nullptr) noexcept {
    if (FObject != nullptr) (void)DeleteObject(FObject);
    FObject = object;
  }

private:
  T FObject;
};

// The device context of a window, or of the screen for no window, released
// with ReleaseDC.
class TWindowDC {
public:
  explicit TWindowDC(HWND window) noexcept : FWindow(window), FDC(GetDC(window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (FDC != nullptr) (void)ReleaseDC(FWindow, FDC);
  }

  HDC get() const noexcept { return FDC; }
  explicit operator bool() const noexcept { return FDC != nullptr; }

private:
  HWND FWindow;
  HDC FDC;
};

// Selects a GDI object into a device context for one scope.
class TSelectObject {
public:
  TSelectObject(HDC dc, HGDIOBJ object) noexcept : FDC(dc), FOld(SelectObject(dc, object)) {}
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;
  ~TSelectObject() {
    if (FOld != nullptr) (void)SelectObject(FDC, FOld);
  }

private:
  HDC FDC;
  HGDIOBJ FOld;
};
