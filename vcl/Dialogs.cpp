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

// A call that makes the dialog failed: the question is not shown half-made.
// The calls checked are those that take memory or a device context from
// the system; the others cannot fail for the dialog's own windows.
[[noreturn]] void Fail(const char* call) {
  const DWORD error = GetLastError();
  throw Exception(std::string("Cannot make the message dialog: ") + call + " failed (error " +
                  IntToStr(error) + ")");
}

void Check(bool succeeded, const char* call) {
  if (!succeeded) Fail(call);
}

struct TDialogData {
  const std::string* Message = nullptr;
  std::string Caption;
  HICON Icon = nullptr;
  std::vector<const TButtonDef*> Buttons;
  // The button Enter presses while the focus is on none.
  WORD DefaultId = 0;
  TModalResult CancelResult = mrCancel;
  HFONT Font = nullptr;
  std::exception_ptr Error;
  HWND Window = nullptr;
  HWND FirstButton = nullptr;
  // Set only by a button, Esc or the close box: an answer the person gave.
  // Every answer is a result other than mrNone.
  TModalResult Result = mrNone;
};

void Answer(TDialogData& data, TModalResult result) {
  if (data.Result != mrNone) return;
  data.Result = result;
  // A click sent from another thread queues nothing: wake RunModal's loop
  // so that it sees the answer.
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

// The type's icon; none for mtCustom.
HICON IconOf(TMsgDlgType type) {
  LPCSTR name = nullptr;
  switch (type) {
    case mtWarning: name = IDI_EXCLAMATION; break;
    case mtError: name = IDI_HAND; break;
    case mtInformation: name = IDI_ASTERISK; break;
    case mtConfirmation: name = IDI_QUESTION; break;
    case mtCustom: return nullptr;
  }
  // Made from the system's resources at its first use, from the heap.
  HICON icon = LoadIconA(nullptr, name);
  Check(icon != nullptr, "LoadIconA");
  return icon;
}

// The message-box font of the system, made for this dialog; the GUI font
// when the system will not tell its message-box font (one older than the
// headers knows a smaller structure).
HFONT CreateMessageFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTA font{};
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMessageFont;
  else
    (void)GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // The GDI heap may be full.
  HFONT made = CreateFontIndirectA(&font);
  Check(made != nullptr, "CreateFontIndirectA");
  return made;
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

// Moving a window takes memory from the desktop heap.
void Place(HWND control, const TLayoutRect& r) {
  Check(SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE,
        "SetWindowPos");
}

// The text is copied into the desktop heap.
void SetText(HWND window, const char* text) { Check(SetWindowTextA(window, text) != FALSE, "SetWindowTextA"); }

void SetFont(HWND control, HFONT font) {
  (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The button Enter presses; the dialog manager gives it the default look.
void SetDefaultId(HWND dialog, WORD id) { (void)SendMessageA(dialog, DM_SETDEFID, id, 0); }

// What the geometry needs to know of the font, the text and the icon.
TDialogMetrics Measure(HWND dialog, const TDialogData& data) {
  // The system's cache of device contexts may be exhausted.
  TWindowDC dc(dialog);
  Check(static_cast<bool>(dc), "GetDC");
  TSelectObject selected(dc.get(), data.Font);

  TDialogMetrics m;
  // Dialog base units of the font, the way the dialog manager computes them.
  TEXTMETRICA metrics{};
  (void)GetTextMetricsA(dc.get(), &metrics);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  // The ANSI texts below are measured through a wide copy from the heap.
  Check(GetTextExtentPoint32A(dc.get(), kAlphabet, 52, &extent) != FALSE, "GetTextExtentPoint32A");
  m.BaseX = static_cast<int>((extent.cx / 26 + 1) / 2);
  m.BaseY = static_cast<int>(metrics.tmHeight);

  const std::string& message = *data.Message;
  RECT textRect{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
  const int drawn = DrawTextA(dc.get(), message.c_str(), static_cast<int>(message.size()), &textRect,
                              DT_CALCRECT | kTextFormat);
  // 0 is the height of nothing, and the failure (as for the extent above).
  Check(drawn != 0 || message.empty(), "DrawTextA");
  m.TextWidth = textRect.right - textRect.left;
  m.TextHeight = textRect.bottom - textRect.top;
  if (data.Icon != nullptr) {
    m.IconWidth = GetSystemMetrics(SM_CXICON);
    m.IconHeight = GetSystemMetrics(SM_CYICON);
  }
  m.ButtonCount = static_cast<int>(data.Buttons.size());
  return m;
}

void Apply(HWND dialog, TDialogData& data, const TDialogGeometry& g) {
  if (data.Icon != nullptr) {
    HWND icon = GetDlgItem(dialog, kIconId);
    (void)SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(data.Icon), 0);
    Place(icon, g.Icon);
  }
  HWND text = GetDlgItem(dialog, kTextId);
  SetFont(text, data.Font);
  SetText(text, data.Message->c_str());
  Place(text, g.Text);

  for (size_t i = 0; i < data.Buttons.size() && i < g.Buttons.size(); ++i) {
    HWND button = GetDlgItem(dialog, data.Buttons[i]->Id);
    SetFont(button, data.Font);
    SetText(button, data.Buttons[i]->Caption);
    Place(button, g.Buttons[i]);
    if (i == 0) data.FirstButton = button;
  }

  RECT frame{0, 0, g.ClientWidth, g.ClientHeight};
  const auto style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE));
  (void)AdjustWindowRectEx(&frame, style, FALSE, exStyle);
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
  // Before WM_INITDIALOG nothing is bound, and the messages go to the
  // dialog manager.
  auto* data = msg == WM_INITDIALOG ? reinterpret_cast<TDialogData*>(lParam)
                                    : reinterpret_cast<TDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (data == nullptr) return FALSE;
  try {
    switch (msg) {
      case WM_INITDIALOG:
        data->Window = dialog;
        (void)SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        Apply(dialog, *data, ComputeDialogGeometry(Measure(dialog, *data)));
        SetDefaultId(dialog, data->DefaultId);
        // Last, so that a window found by its caption is complete.
        SetText(dialog, data->Caption.c_str());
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

// Enter presses the focused button, however the focus got there. The
// dialog manager gives the default to a button that the keys focus, not to
// one that a mouse press focused, and Enter then presses the default: so
// the focused button is made the default, and the first one again when the
// focus is on another window. Without a focus on this thread (another
// program is active) no key comes, and the default stays as it is.
void DefaultFollowsFocus(HWND dialog, const TDialogData& data) {
  HWND focus = GetFocus();
  if (focus == nullptr) return;
  WORD want = data.DefaultId;
  for (const TButtonDef* def : data.Buttons)
    if (focus == GetDlgItem(dialog, def->Id)) want = def->Id;
  const LRESULT current = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(current) == DC_HASDEFID && LOWORD(current) == want) return;
  SetDefaultId(dialog, want);
}

// The dialog's own modal loop, where the system's message box uses
// DialogBoxIndirectParamA and EndDialog: that loop runs nothing of ours
// before a message is dispatched, so Enter would press the default rather
// than the focused button; and when it takes the quit message Wine ends the
// dialog with the default button's id, an answer nobody gave. This loop
// ends on an answer (taken from the dialog's record, never from a return
// value), on an error in the dialog procedure, when the dialog is destroyed
// (with its owner, say), or when it takes the quit message, which it posts
// again so that every loop around it ends too.
void RunModal(HWND dialog, TDialogData& data) {
  MSG msg;
  while (data.Result == mrNone && !data.Error && IsWindow(dialog)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // Before each message, so that Enter meets the focus as it is, unless
    // a message sent meanwhile has ended the dialog.
    if (IsWindow(dialog)) DefaultFollowsFocus(dialog, data);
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
  data.DefaultId = data.Buttons.front()->Id;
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

  const HWND owner = Application->ModalOwner();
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
  (void)SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(data.FirstButton), TRUE);
  (void)ShowWindow(dialog, SW_SHOWNORMAL);
  RunModal(dialog, data);
  // The owner first, so that the activation goes back to it rather than to
  // another program's window.
  if (ownerWasEnabled && IsWindow(owner)) (void)EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) (void)DestroyWindow(dialog);
  if (data.Error) std::rethrow_exception(data.Error);
  return data.Result;
}
