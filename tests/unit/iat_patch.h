// Import-address-table patch of the test program itself: for the life of a
// TIatPatch, the slot through which this executable calls one imported
// function holds a replacement instead. The program's units are linked into
// the test program, so their calls into Windows go through that slot and
// meet the replacement's failure for real; the DLLs' calls among themselves
// do not. Breaks when the function is not imported by name (bound by
// GetProcAddress, or by ordinal): Installed() is then false.
#pragma once

#include <windows.h>

class TIatPatch {
public:
  // dll as the import table names it, e.g. "kernel32.dll" (any case);
  // replacement a function of the same type and calling convention.
  template <class F>
  TIatPatch(const char* dll, const char* function, F* replacement) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0 && FSlot == nullptr; ++desc) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
      if (desc->OriginalFirstThunk == 0) continue;  // names not kept
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0) {
          FSlot = &slots->u1.Function;
          break;
        }
      }
    }
    if (FSlot == nullptr) return;
    FOriginal = *FSlot;
    Write(static_cast<TSlot>(reinterpret_cast<ULONG_PTR>(replacement)));
  }
  ~TIatPatch() {
    if (FSlot != nullptr) Write(FOriginal);
  }
  TIatPatch(const TIatPatch&) = delete;
  TIatPatch& operator=(const TIatPatch&) = delete;

  bool Installed() const noexcept { return FSlot != nullptr; }

  // The function the slot held, for a replacement that passes calls on.
  template <class F>
  F Original() const noexcept {
    return reinterpret_cast<F>(static_cast<ULONG_PTR>(FOriginal));
  }

private:
  using TSlot = decltype(IMAGE_THUNK_DATA{}.u1.Function);

  void Write(TSlot target) {
    DWORD old = 0;
    if (!VirtualProtect(FSlot, sizeof *FSlot, PAGE_READWRITE, &old)) return;
    // One aligned pointer-sized store: a thread calling through the slot sees
    // the old target or the new, never half of each.
    *FSlot = target;
    (void)VirtualProtect(FSlot, sizeof *FSlot, old, &old);
  }

  TSlot* FSlot = nullptr;
  TSlot FOriginal = 0;
};

// The system's own function, reached past this program's import table and
// any patch of it: what a replacement calls for the calls it lets through.
template <class F>
F SystemFunction(const char* dll, const char* function) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(dll), function)));
}

// How many more calls a replacement is to fail: a count, or every call
// (kEvery). Safe to use from any thread.
class TFailures {
public:
  static constexpr LONG kEvery = -1;
  explicit TFailures(LONG calls) : FLeft(calls) {}

  // True when this call is to fail; it is then counted.
  bool Take() {
    for (;;) {
      const LONG left = InterlockedCompareExchange(&FLeft, 0, 0);
      if (left == 0) return false;
      if (left == kEvery || InterlockedCompareExchange(&FLeft, left - 1, left) == left) {
        (void)InterlockedIncrement(&FTaken);
        return true;
      }
    }
  }
  // The calls failed so far.
  LONG Taken() { return InterlockedCompareExchange(&FTaken, 0, 0); }

private:
  volatile LONG FLeft;
  volatile LONG FTaken = 0;
};

// A patch of one import whose replacement fails the calls a TFailures
// picks, for as long as it lives. Self derives from it and holds the
// replacement, a static function that asks FailThisCall() and passes the
// other calls to SystemFunction.
template <class Self>
class TFailingImport {
public:
  template <class F>
  TFailingImport(LONG calls, const char* dll, const char* function, F* replacement)
      : FFailures(calls), FPatch(dll, function, replacement) {
    Current() = &FFailures;
  }
  ~TFailingImport() { Current() = nullptr; }
  TFailingImport(const TFailingImport&) = delete;
  TFailingImport& operator=(const TFailingImport&) = delete;

  bool Installed() const noexcept { return FPatch.Installed(); }
  LONG Failed() { return FFailures.Taken(); }

protected:
  static bool FailThisCall() {
    TFailures* failures = Current();
    return failures != nullptr && failures->Take();
  }

private:
  static TFailures*& Current() {
    static TFailures* current = nullptr;
    return current;
  }

  TFailures FFailures;
  TIatPatch FPatch;
};
