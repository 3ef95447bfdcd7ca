#include "CommonControls.h"

#include <windows.h>

#include <commctrl.h>

#include "SystemLibraries.h"

// Not imported: comctl32's start-up registers its classes and loads the
// theme library, a cost the start would pay before the first window.
void InitThemedControls() {
  static const bool initialised = [] {
    HMODULE comctl = LoadSystemLibrary("comctl32.dll");
    if (!comctl) return false;
    using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // GetProcAddress gives a generic FARPROC; the export has this signature.
    auto init = reinterpret_cast<TInitCommonControlsEx>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (!init) return false;
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    return init(&icc) != FALSE;
  }();
  (void)initialised;  // a failure leaves the plain controls, which still work
}
