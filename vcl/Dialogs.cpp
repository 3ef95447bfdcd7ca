#include "Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Classes.h"
#include "Forms.h"
#include "Handles.h"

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
};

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

void Place(HWND control, int x, int y, int width, int height) {
  (void)SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Layout(HWND dialog, const TDialogData& data) {
  TWindowDC dc(dialog);
  TSelectObject selected(dc.get(), data.Font);

  // Dialog base units of the font, the way the dialog manager computes them.
  TEXTMETRICA metrics{};
  (void)GetTextMetricsA(dc.get(), &metrics);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  (void)GetTextExtentPoint32A(dc.get(), kAlphabet, 52, &extent);
  const int baseX = std::max(1, static_cast<int>((extent.cx / 26 + 1) / 2));
  const int baseY = std::max(1, static_cast<int>(metrics.tmHeight));
  auto dluX = [baseX](int n) { return MulDiv(n, baseX, 4); };
  auto dluY = [baseY](int n) { return MulDiv(n, baseY, 8); };

  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const std::string& message = *data.Message;
  RECT textRect{0, 0, screenWidth / 2, 0};
  (void)DrawTextA(dc.get(), message.c_str(), static_cast<int>(message.size()), &textRect,
                  DT_CALCRECT | kTextFormat);
  const int textWidth = textRect.right - textRect.left;
  const int textHeight = textRect.bottom - textRect.top;

  const int marginX = dluX(7);
  const int marginY = dluY(7);
  const int iconWidth = data.Icon != nullptr ? GetSystemMetrics(SM_CXICON) : 0;
  const int iconHeight = data.Icon != nullptr ? GetSystemMetrics(SM_CYICON) : 0;
  const int iconGap = data.Icon != nullptr ? dluX(10) : 0;
  const int buttonWidth = dluX(50);
  const int buttonHeight = dluY(14);
  const int buttonGap = dluX(4);
  const int count = static_cast<int>(data.Buttons.size());
  const int rowWidth = count * buttonWidth + (count - 1) * buttonGap;

  const int textLeft = marginX + iconWidth + iconGap;
  const int contentHeight = std::max(iconHeight, textHeight);
  // A short text stands level with the middle of the icon.
  const int textTop = marginY + (contentHeight - textHeight) / 2;
  const int buttonTop = marginY + contentHeight + dluY(7);
  const int clientWidth = std::max(textLeft + textWidth + marginX, rowWidth + 2 * marginX);
  const int clientHeight = buttonTop + buttonHeight + marginY;

  if (HWND icon = GetDlgItem(dialog, kIconId)) {
    (void)SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(data.Icon), 0);
    Place(icon, marginX, marginY, iconWidth, iconHeight);
  }
  HWND text = GetDlgItem(dialog, kTextId);
  (void)SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(data.Font), FALSE);
  (void)SetWindowTextA(text, message.c_str());
  Place(text, textLeft, textTop, textWidth, textHeight);

  int x = (clientWidth - rowWidth) / 2;
  for (const TButtonDef* def : data.Buttons) {
    HWND button = GetDlgItem(dialog, def->Id);
    (void)SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(data.Font), FALSE);
    (void)SetWindowTextA(button, def->Caption);
    Place(button, x, buttonTop, buttonWidth, buttonHeight);
    x += buttonWidth + buttonGap;
  }

  RECT frame{0, 0, clientWidth, clientHeight};
  (void)AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  Place(dialog, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height);
}

bool IsOurButton(const TDialogData& data, int id) {
  return std::any_of(data.Buttons.begin(), data.Buttons.end(),
                     [id](const TButtonDef* def) { return def->Id == id; });
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) (void)SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* data = reinterpret_cast<TDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (data == nullptr) return FALSE;
  try {
    switch (msg) {
      case WM_INITDIALOG:
        Layout(dialog, *data);
        (void)SendMessageA(dialog, DM_SETDEFID, data->Buttons.front()->Id, 0);
        // Last, so that a window found by its caption is complete.
        (void)SetWindowTextA(dialog, data->Caption.c_str());
        // The default button is the first tab stop: the dialog manager's
        // own choice of focus lands on it.
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Esc arrives as IDCANCEL whether or not a button has that id.
        if (id == IDCANCEL)
          (void)EndDialog(dialog, data->CancelResult);
        else if (HIWORD(wParam) == BN_CLICKED && IsOurButton(*data, id))
          (void)EndDialog(dialog, id);
        else
          return FALSE;
        return TRUE;
      }
      case WM_CLOSE:
        // The close box and the system menu's Close decline like Esc.
        (void)EndDialog(dialog, data->CancelResult);
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    data->Error = std::current_exception();
    (void)EndDialog(dialog, mrNone);
    return TRUE;
  }
}

}  // namespace

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpCtx) {
  (void)helpCtx;  // no help button
  if (buttons.Empty()) buttons += mbOK;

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
  TTemplate dlg(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME,
                static_cast<WORD>(1 + (hasIcon ? 1 : 0) + data.Buttons.size()));
  if (hasIcon) dlg.Item(WS_CHILD | WS_VISIBLE | SS_ICON, kIconId, kStaticAtom);
  dlg.Item(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kTextId, kStaticAtom);
  bool first = true;
  for (const TButtonDef* def : data.Buttons) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    style |= first ? static_cast<DWORD>(WS_GROUP | BS_DEFPUSHBUTTON) : static_cast<DWORD>(BS_PUSHBUTTON);
    dlg.Item(style, def->Id, kButtonAtom);
    first = false;
  }

  // The active window is the owner: the dialog manager disables it while
  // the dialog is open and enables it again before returning.
  INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dlg.get(), GetActiveWindow(),
                                           DialogProc, reinterpret_cast<LPARAM>(&data));
  if (data.Error) std::rethrow_exception(data.Error);
  if (result == -1)
    throw Exception("Cannot create the message dialog (error " + std::to_string(GetLastError()) + ")");
  return result;  // the id of the button, or the cancel result
}
