// Move-only owners of Win32 handles: each closes what it holds exactly once.
#pragma once

#include <windows.h>

// Owns one handle of a kind that Traits describes: its type, which values
// are empty, and how it is closed.
template <class Traits>
class TOwner {
public:
  using T = typename Traits::Type;

  explicit TOwner(T handle = nullptr) noexcept : FHandle(handle) {}
  TOwner(const TOwner&) = delete;
  TOwner& operator=(const TOwner&) = delete;
  TOwner(TOwner&& other) noexcept : FHandle(other.release()) {}
  TOwner& operator=(TOwner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~TOwner() { reset(); }

  T get() const noexcept { return FHandle; }
  bool valid() const noexcept { return Traits::Valid(FHandle); }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the current handle and returns the slot for an opening function.
  T* put() noexcept {
    reset();
    return &FHandle;
  }
  T release() noexcept {
    T handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  void reset(T handle = nullptr) noexcept {
    if (valid()) Traits::Close(FHandle);
    FHandle = handle;
  }

private:
  T FHandle;
};

// A kernel object handle (process, thread, event, file). Both nullptr and
// INVALID_HANDLE_VALUE count as empty, since the opening functions disagree
// on which one means failure.
struct TKernelHandleTraits {
  using Type = HANDLE;
  static bool Valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { (void)CloseHandle(h); }
};
using THandle = TOwner<TKernelHandleTraits>;

// An open registry key. The predefined roots (HKEY_LOCAL_MACHINE and
// friends) are never put in here.
struct TRegKeyTraits {
  using Type = HKEY;
  static bool Valid(HKEY k) noexcept { return k != nullptr; }
  static void Close(HKEY k) noexcept { (void)RegCloseKey(k); }
};
using TRegKey = TOwner<TRegKeyTraits>;

// A search that FindFirstFile began, ended with FindClose; its failure is
// INVALID_HANDLE_VALUE.
struct TFindTraits {
  using Type = HANDLE;
  static bool Valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { (void)FindClose(h); }
};
using TFindHandle = TOwner<TFindTraits>;

// A module that LoadLibrary (or LoadLibraryEx) loaded, freed with
// FreeLibrary. GetModuleHandle's modules are not loaded by the caller and
// are never put in here.
struct TModuleTraits {
  using Type = HMODULE;
  static bool Valid(HMODULE m) noexcept { return m != nullptr; }
  static void Close(HMODULE m) noexcept { (void)FreeLibrary(m); }
};
using TModule = TOwner<TModuleTraits>;

// Memory that a call allocated for its caller to free with LocalFree (a
// security descriptor made from its text, say).
struct TLocalTraits {
  using Type = HLOCAL;
  static bool Valid(HLOCAL m) noexcept { return m != nullptr; }
  static void Close(HLOCAL m) noexcept { (void)LocalFree(m); }
};
using TLocalMemory = TOwner<TLocalTraits>;

// A GDI object (font, brush).
template <class G>
struct TGdiTraits {
  using Type = G;
  static bool Valid(G g) noexcept { return g != nullptr; }
  static void Close(G g) noexcept { (void)DeleteObject(g); }
};
template <class G>
using TGdiObject = TOwner<TGdiTraits<G>>;

// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
struct TMemoryDCTraits {
  using Type = HDC;
  static bool Valid(HDC dc) noexcept { return dc != nullptr; }
  static void Close(HDC dc) noexcept { (void)DeleteDC(dc); }
};
using TMemoryDC = TOwner<TMemoryDCTraits>;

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

// Selects a GDI object into a device context for one scope. Nothing is
// selected for an object that could not be made (a font when the GDI heap
// is full), and nothing is put back then.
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
