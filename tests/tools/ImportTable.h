// The slots of this program's import address table, through which its own
// code (and the units linked into it) calls imported functions. Pointing a
// slot at a function of the same signature replaces that function for every
// such call; the DLLs' calls among themselves do not go through it. Used by
// the fault build and by the unit tests that make one call fail.
#pragma once

#include <windows.h>

#include <cstring>

namespace fault {

using TImportSlot = decltype(IMAGE_THUNK_DATA{}.u1.Function);

// Calls visit(TImportSlot*) for each slot through which this program calls
// `function`, imported by name from `dll` as the table names it (any case),
// or from any DLL when `dll` is null, until visit returns false. A function
// bound by ordinal, or reached through GetProcAddress, has no slot here.
template <class Visit>
void ForEachImportSlot(const char* dll, const char* function, Visit visit) {
  auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       desc->Name != 0; ++desc) {
    if (dll != nullptr && lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
    // The names: GNU ld always writes this table beside the slots.
    if (desc->OriginalFirstThunk == 0) continue;
    const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      if (!visit(&slot->u1.Function)) return;
    }
  }
}

// Puts `target` in the slot, and what it held in `previous`; false, the
// slot unchanged, when its page cannot be made writable.
inline bool SetImportSlot(TImportSlot* slot, TImportSlot target, TImportSlot* previous = nullptr) {
  DWORD protection = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
  if (previous != nullptr) *previous = *slot;
  // One aligned pointer-sized store: a thread calling through the slot sees
  // the old target or the new, never half of each.
  *slot = target;
  (void)VirtualProtect(slot, sizeof *slot, protection, &protection);
  return true;
}

template <class F>
TImportSlot SlotValue(F* function) {
  return static_cast<TImportSlot>(reinterpret_cast<ULONG_PTR>(function));
}

// For the life of a TIatPatch, the first slot through which this program
// calls one function of one DLL holds a replacement instead. Installed() is
// false when the function has no slot (see ForEachImportSlot).
class TIatPatch {
public:
  // dll as the import table names it, e.g. "kernel32.dll" (any case);
  // replacement a function of the same type and calling convention.
  template <class F>
  TIatPatch(const char* dll, const char* function, F* replacement) {
    ForEachImportSlot(dll, function, [&](TImportSlot* slot) {
      if (SetImportSlot(slot, SlotValue(replacement), &FOriginal)) FSlot = slot;
      return false;
    });
  }
  ~TIatPatch() {
    if (FSlot != nullptr) (void)SetImportSlot(FSlot, FOriginal);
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
  TImportSlot* FSlot = nullptr;
  TImportSlot FOriginal = 0;
};

}  // namespace fault
