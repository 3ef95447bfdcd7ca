#include "Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "Application.h"
#include "Classes.h"
#include "CommonControls.h"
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
[[noreturn]] void Fail(const char* call) {
  const DWORD error = GetLastError();
  throw Exception(std::string("Cannot make the message dialog: ") + call + " failed (error " +
                  IntToStr(error) + ")");
}

void Check(bool succeeded, const char* call) {
  if (!succeeded) Fail(call);
}

// GetWindowLongA, whose 0 is also a value: only the error code tells.
LONG WindowLong(HWND window, int index) {
  SetLastError(0);
  const LONG value = GetWindowLongA(window, index);
  Check(value != 0 || GetLastError() == 0, "GetWindowLongA");
  return value;
}

// A metric of the screen or the icon, none of which is 0.
int Metric(int index) {
  const int value = GetSystemMetrics(index);
  Check(value > 0, "GetSystemMetrics");
  return value;
}

HWND Item(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  Check(item != nullptr, "GetDlgItem");
  return item;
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
  HICON icon = LoadIconA(nullptr, name);
  Check(icon != nullptr, "LoadIconA");
  return icon;
}

// The message-box font of the system, made for this dialog; the GUI font
// when the system will not tell its message-box font.
HFONT CreateMessageFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTA font{};
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMessageFont;
  else
    Check(GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) != 0, "GetObjectA");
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

void Place(HWND control, const TLayoutRect& r) {
  Check(SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE,
        "SetWindowPos");
}

void SetText(HWND window, const char* text) { Check(SetWindowTextA(window, text) != FALSE, "SetWindowTextA"); }

// WM_SETFONT answers nothing: the font read back tells.
void SetFont(HWND control, HFONT font) {
  (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  Check(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)) == font, "SendMessageA(WM_SETFONT)");
}

// The button Enter presses; the dialog manager gives it the default look.
void SetDefaultId(HWND dialog, WORD id) {
  Check(SendMessageA(dialog, DM_SETDEFID, id, 0) != 0, "SendMessageA(DM_SETDEFID)");
}

// What the geometry needs to know of the font, the text and the icon.
TDialogMetrics Measure(HWND dialog, const TDialogData& data) {
  TWindowDC dc(dialog);
  Check(static_cast<bool>(dc), "GetDC");
  TSelectObject selected(dc.get(), data.Font);
  Check(static_cast<bool>(selected), "SelectObject");

  TDialogMetrics m;
  // Dialog base units of the font, the way the dialog manager computes them.
  TEXTMETRICA metrics{};
  Check(GetTextMetricsA(dc.get(), &metrics) != FALSE, "GetTextMetricsA");
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  Check(GetTextExtentPoint32A(dc.get(), kAlphabet, 52, &extent) != FALSE, "GetTextExtentPoint32A");
  m.BaseX = static_cast<int>((extent.cx / 26 + 1) / 2);
  m.BaseY = static_cast<int>(metrics.tmHeight);

  const std::string& message = *data.Message;
  RECT textRect{0, 0, Metric(SM_CXSCREEN) / 2, 0};
  const int drawn = DrawTextA(dc.get(), message.c_str(), static_cast<int>(message.size()), &textRect,
                              DT_CALCRECT | kTextFormat);
  // 0 is the height of nothing, and the failure.
  Check(drawn != 0 || message.empty(), "DrawTextA");
  m.TextWidth = textRect.right - textRect.left;
  m.TextHeight = textRect.bottom - textRect.top;
  if (data.Icon != nullptr) {
    m.IconWidth = Metric(SM_CXICON);
    m.IconHeight = Metric(SM_CYICON);
  }
  m.ButtonCount = static_cast<int>(data.Buttons.size());
  return m;
}

void Apply(HWND dialog, TDialogData& data, const TDialogGeometry& g) {
  if (data.Icon != nullptr) {
    HWND icon = Item(dialog, kIconId);
    (void)SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(data.Icon), 0);
    Check(reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0)) == data.Icon, "SendMessageA(STM_SETICON)");
    Place(icon, g.Icon);
  }
  HWND text = Item(dialog, kTextId);
  SetFont(text, data.Font);
  SetText(text, data.Message->c_str());
  Place(text, g.Text);

  for (size_t i = 0; i < data.Buttons.size() && i < g.Buttons.size(); ++i) {
    HWND button = Item(dialog, data.Buttons[i]->Id);
    SetFont(button, data.Font);
    SetText(button, data.Buttons[i]->Caption);
    Place(button, g.Buttons[i]);
    if (i == 0) data.FirstButton = button;
  }

  RECT frame{0, 0, g.ClientWidth, g.ClientHeight};
  const LONG style = WindowLong(dialog, GWL_STYLE);
  const LONG exStyle = WindowLong(dialog, GWL_EXSTYLE);
  Check(AdjustWindowRectEx(&frame, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(exStyle)) != FALSE,
        "AdjustWindowRectEx");
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  Place(dialog, {CentredOrigin(Metric(SM_CXSCREEN), width), CentredOrigin(Metric(SM_CYSCREEN), height), width,
                 height});
}

bool IsOurButton(const TDialogData& data, int id) {
  return std::any_of(data.Buttons.begin(), data.Buttons.end(),
                     [id](const TButtonDef* def) { return def->Id == id; });
}

// Binds the dialog's record in one of its two places. The previous value
// is 0: only the error code tells a failure.
void Bind(HWND dialog, int index, LPARAM record) {
  SetLastError(0);
  Check(SetWindowLongPtrA(dialog, index, record) != 0 || GetLastError() == 0, "SetWindowLongPtrA");
}

// The record bound to the dialog. The read may fail, as documented, and a
// click lost then would leave the question waiting for an answer already
// given: the record is bound in a second place as well.
TDialogData* BoundData(HWND dialog) {
  SetLastError(ERROR_SUCCESS);
  const LONG_PTR data = GetWindowLongPtrA(dialog, DWLP_USER);
  if (data != 0 || GetLastError() == ERROR_SUCCESS) return reinterpret_cast<TDialogData*>(data);
  return reinterpret_cast<TDialogData*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG nothing is bound, and the messages go to the
  // dialog manager.
  auto* data = msg == WM_INITDIALOG ? reinterpret_cast<TDialogData*>(lParam) : BoundData(dialog);
  if (data == nullptr) return FALSE;
  try {
    switch (msg) {
      case WM_INITDIALOG:
        data->Window = dialog;
        Bind(dialog, DWLP_USER, lParam);
        Bind(dialog, GWLP_USERDATA, lParam);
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
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (got == -1) return;
    // Before each message, so that Enter meets the focus as it is, unless
    // a message sent meanwhile has ended the dialog. An error ends the
    // loop after this message, and MessageDlg throws whatever it answered.
    if (IsWindow(dialog)) {
      try {
        DefaultFollowsFocus(dialog, data);
      } catch (...) {
        data.Error = std::current_exception();
      }
    }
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
