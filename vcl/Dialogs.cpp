#include "Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "Application.h"
#include "Classes.h"
#include "DialogLayout.h"
#include "Form.h"
#include "Handles.h"
#include "SysUtils.h"

namespace {

// The ids that the system's own message box gives its icon and text.
constexpr WORD kIconId = 20;
constexpr WORD kTextId = 0xFFFF;

struct TButtonDef {
  TMsgDlgBtn Button;
  const char* Caption;
  WORD Id;
};

constexpr TButtonDef kButtons[] = {
    {mbYes, "&Yes", IDYES},
    {mbNo, "&No", IDNO},
    {mbOK, "OK", IDOK},
    {mbCancel, "Cancel", IDCANCEL},
};

// Text measured and drawn alike, so the static wraps where we measured.
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

struct TDialogData {
  const std::string* Message = nullptr;
  std::string Caption;
  HICON Icon = nullptr;
  std::vector<const TButtonDef*> Buttons;
  TModalResult CancelResult = mrCancel;
  HFONT Font = nullptr;
  std::exception_ptr Error;
  HWND Window = nullptr;
  // Set only by a button, Esc or the close box: an answer the person gave.
  // Every answer is a result other than mrNone.
  TModalResult Result = mrNone;
};

void Answer(TDialogData& data, TModalResult result) {
  if (data.Result != mrNone) return;
  data.Result = result;
  // A click sent from another thread queues nothing: wake the loop, as
  // EndDialog does.
  (void)PostMessageA(data.Window, WM_NULL, 0, 0);
}

std::string CaptionOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
  }
  return Application->Title();
}

HICON IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return LoadIconA(nullptr, IDI_EXCLAMATION);
    case mtError: return LoadIconA(nullptr, IDI_HAND);
    case mtInformation: return LoadIconA(nullptr, IDI_ASTERISK);
    case mtConfirmation: return LoadIconA(nullptr, IDI_QUESTION);
    case mtCustom: break;
  }
  return nullptr;
}

// The message-box font of the system, made for this dialog.
HFONT CreateMessageFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    return CreateFontIndirectA(&metrics.lfMessageFont);
  LOGFONTA fallback{};
  if (GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof fallback, &fallback) == 0) return nullptr;
  return CreateFontIndirectA(&fallback);
}

// An in-memory dialog template. Positions and texts are left empty: the
// dialog procedure lays everything out in pixels from the font, and sets
// the byte-string texts itself, so nothing goes through a wide conversion.
class TTemplate {
public:
  TTemplate(DWORD style, WORD items) {
    Dword(style);
    Dword(0);  // extended style
    Word(items);
    for (int i = 0; i < 4; ++i) Word(0);  // x, y, cx, cy
    Word(0);                              // no menu
    Word(0);                              // the dialog class
    Word(0);                              // empty title
  }

  void Item(DWORD style, WORD id, WORD classAtom) {
    while (FData.size() % 2 != 0) Word(0);  // DWORD alignment
    Dword(style);
    Dword(0);
    for (int i = 0; i < 4; ++i) Word(0);
    Word(id);
    Word(0xFFFF);
    Word(classAtom);
    Word(0);  // empty title
    Word(0);  // no creation data
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

private:
  void Word(WORD value) { FData.push_back(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }

  // new[] storage is aligned for any scalar, so the start is DWORD-aligned.
  std::vector<WORD> FData;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;

void Place(HWND control, const TLayoutRect& r) {
  (void)SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the geometry needs to know of the font, the text and the icon.
TDialogMetrics Measure(HWND dialog, const TDialogData& data) {
  TWindowDC dc(dialog);
  TSelectObject selected(dc.get(), data.Font);

  TDialogMetrics m;
  // Dialog base units of the font, the way the dialog manager computes them.
  TEXTMETRICA metrics{};
  (void)GetTextMetricsA(dc.get(), &metrics);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  (void)GetTextExtentPoint32A(dc.get(), kAlphabet, 52, &extent);
  m.BaseX = static_cast<int>((extent.cx / 26 + 1) / 2);
  m.BaseY = static_cast<int>(metrics.tmHeight);

  const std::string& message = *data.Message;
  RECT textRect{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
  (void)DrawTextA(dc.get(), message.c_str(), static_cast<int>(message.size()), &textRect,
                  DT_CALCRECT | kTextFormat);
  m.TextWidth = textRect.right - textRect.left;
  m.TextHeight = textRect.bottom - textRect.top;
  if (data.Icon != nullptr) {
    m.IconWidth = GetSystemMetrics(SM_CXICON);
    m.IconHeight = GetSystemMetrics(SM_CYICON);
  }
  m.ButtonCount = static_cast<int>(data.Buttons.size());
  return m;
}

void Apply(HWND dialog, const TDialogData& data, const TDialogGeometry& g) {
  if (HWND icon = GetDlgItem(dialog, kIconId)) {
    (void)SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(data.Icon), 0);
    Place(icon, g.Icon);
  }
  HWND text = GetDlgItem(dialog, kTextId);
  (void)SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(data.Font), FALSE);
  (void)SetWindowTextA(text, data.Message->c_str());
  Place(text, g.Text);

  for (size_t i = 0; i < data.Buttons.size() && i < g.Buttons.size(); ++i) {
    HWND button = GetDlgItem(dialog, data.Buttons[i]->Id);
    (void)SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(data.Font), FALSE);
    (void)SetWindowTextA(button, data.Buttons[i]->Caption);
    Place(button, g.Buttons[i]);
  }

  RECT frame{0, 0, g.ClientWidth, g.ClientHeight};
  (void)AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  Place(dialog, {CentredOrigin(GetSystemMetrics(SM_CXSCREEN), width),
                 CentredOrigin(GetSystemMetrics(SM_CYSCREEN), height), width, height});
}

bool IsOurButton(const TDialogData& data, int id) {
  return std::any_of(data.Buttons.begin(), data.Buttons.end(),
                     [id](const TButtonDef* def) { return def->Id == id; });
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    (void)SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    reinterpret_cast<TDialogData*>(lParam)->Window = dialog;
  }
  auto* data = reinterpret_cast<TDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (data == nullptr) return FALSE;
  try {
    switch (msg) {
      case WM_INITDIALOG:
        Apply(dialog, *data, ComputeDialogGeometry(Measure(dialog, *data)));
        (void)SendMessageA(dialog, DM_SETDEFID, data->Buttons.front()->Id, 0);
        // Last, so that a window found by its caption is complete.
        (void)SetWindowTextA(dialog, data->Caption.c_str());
        // The default button is the first tab stop: the dialog manager's
        // own choice of focus lands on it.
        return TRUE;
      case WM_COMMAND: {
        // Disabled under a box opened over it: a click that still reaches
        // a button (Wine delivers BM_CLICK to it) is no answer.
        if (!IsWindowEnabled(dialog)) return TRUE;
        const int id = LOWORD(wParam);
        // Esc arrives as IDCANCEL whether or not a button has that id.
        if (id == IDCANCEL)
          Answer(*data, data->CancelResult);
        else if (HIWORD(wParam) == BN_CLICKED && IsOurButton(*data, id))
          Answer(*data, id);
        else
          return FALSE;
        return TRUE;
      }
      case WM_CLOSE:
        // The close box and the system menu's Close decline like Esc.
        if (IsWindowEnabled(dialog)) Answer(*data, data->CancelResult);
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    if (!data->Error) data->Error = std::current_exception();
    return TRUE;
  }
}

bool OwnedBy(HWND window, HWND owner) {
  for (HWND w = window; w != nullptr; w = GetWindow(w, GW_OWNER))
    if (w == owner) return true;
  return false;
}

struct TOwnerSearch {
  HWND Base;
  HWND Found;
};

// Top-level windows come in z-order, and an owned window stands above its
// owner: the first one that takes input is the topmost box of the family.
BOOL CALLBACK FindTopmostEnabled(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<TOwnerSearch*>(param);
  if (!IsWindowVisible(window) || !IsWindowEnabled(window) || !OwnedBy(window, search.Base)) return TRUE;
  search.Found = window;
  return FALSE;
}

// The dialog's own modal loop. It ends on an answer, on an error in the
// dialog procedure, when the dialog is destroyed (with its owner, say), or
// when it takes the quit message, which it posts again so that every loop
// around it ends too.
void RunModal(HWND dialog, const TDialogData& data) {
  MSG msg;
  while (data.Result == mrNone && !data.Error && IsWindow(dialog)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (got == -1) return;
    if (!IsDialogMessageA(dialog, &msg)) {
      (void)TranslateMessage(&msg);
      (void)DispatchMessageA(&msg);
    }
  }
}

bool HasKnownButton(TMsgDlgButtons buttons) {
  return std::any_of(std::begin(kButtons), std::end(kButtons),
                     [buttons](const TButtonDef& def) { return buttons.Contains(def.Button); });
}

}  // namespace

HWND ModalOwner() {
  HWND base = Application->Handle();
  TForm* main = Application->MainForm();
  if (main != nullptr && main->HandleAllocated() && IsWindowVisible(main->WindowHandle()))
    base = main->WindowHandle();
  if (base == nullptr) return nullptr;
  TOwnerSearch search{base, nullptr};
  (void)EnumThreadWindows(GetCurrentThreadId(), FindTopmostEnabled, reinterpret_cast<LPARAM>(&search));
  return search.Found != nullptr ? search.Found : base;
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpCtx) {
  (void)helpCtx;  // no help button
  if (!HasKnownButton(buttons)) buttons = {mbOK};

  TDialogData data;
  data.Message = &msg;
  data.Caption = CaptionOf(type);
  data.Icon = IconOf(type);
  for (const TButtonDef& def : kButtons)
    if (buttons.Contains(def.Button)) data.Buttons.push_back(&def);
  if (buttons.Contains(mbCancel))
    data.CancelResult = mrCancel;
  else if (buttons.Contains(mbNo))
    data.CancelResult = mrNo;
  else if (buttons.Contains(mbOK))
    data.CancelResult = mrOk;

  TGdiObject<HFONT> font(CreateMessageFont());
  data.Font = font.get();

  const bool hasIcon = data.Icon != nullptr;
  // Shown by RunModal's caller once the owner is disabled.
  TTemplate dlg(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                static_cast<WORD>(1 + (hasIcon ? 1 : 0) + data.Buttons.size()));
  // The system's message box: the buttons are one group, closed by the
  // text after them, so the arrow keys go round the buttons only.
  if (hasIcon) dlg.Item(WS_CHILD | WS_VISIBLE | SS_ICON, kIconId, kStaticAtom);
  bool first = true;
  for (const TButtonDef* def : data.Buttons) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    style |= first ? static_cast<DWORD>(WS_GROUP | BS_DEFPUSHBUTTON) : static_cast<DWORD>(BS_PUSHBUTTON);
    dlg.Item(style, def->Id, kButtonAtom);
    first = false;
  }
  dlg.Item(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, kTextId, kStaticAtom);

  const HWND owner = ModalOwner();
  InitThemedControls();
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dlg.get(), owner, DialogProc,
                                           reinterpret_cast<LPARAM>(&data));
  if (data.Error) {
    if (dialog != nullptr) (void)DestroyWindow(dialog);
    std::rethrow_exception(data.Error);
  }
  if (dialog == nullptr)
    throw Exception("Cannot create the message dialog (error " + IntToStr(GetLastError()) + ")");

  // EnableWindow answers whether the owner was disabled already.
  const bool ownerWasEnabled = owner != nullptr && !EnableWindow(owner, FALSE);
  // The focus first, so that showing is the dialog's last activation.
  (void)SendMessageA(dialog, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(dialog, data.Buttons.front()->Id)), TRUE);
  (void)ShowWindow(dialog, SW_SHOWNORMAL);
  RunModal(dialog, data);
  // The owner first, so that the activation goes back to it rather than to
  // another program's window.
  if (ownerWasEnabled && IsWindow(owner)) (void)EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) (void)DestroyWindow(dialog);
  if (data.Error) std::rethrow_exception(data.Error);
  return data.Result;
}
