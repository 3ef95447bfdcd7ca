// The modal message dialog: caption and icon by type, the message wrapped
// in the system's message-box font, and a row of push buttons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Sets.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, in the order in which they stand from left to right.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };

using TMsgDlgButtons = TSet<TMsgDlgBtn, std::uint8_t>;

// Modal results: the IDOK... values of the buttons that give them.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Shows msg and returns the result of the button pressed. The first button
// is the default and has the focus; the arrow keys go round the buttons,
// and Enter presses the focused one, however the focus got there (the
// first one with the focus on none). The cancel button is Cancel,
// else No, else OK; Esc, the close box and the system menu's Close give its
// result (so mrNo for Yes/No), or mrCancel when there is none. Any other end
// of the dialog gives mrNone: the quit message taken by its loop (posted
// again, so that the loops around it end too), or the dialog destroyed with
// its owner. The dialog is centred on the screen and owned by Application->ModalOwner();
// the owner stays disabled while it is open, and the dialog takes no answer
// while a box over it has it disabled. A set without any of the four
// buttons means OK alone. helpCtx is accepted and not used: there is no
// help button. Throws Exception when the dialog cannot be made whole (its
// window, font, icon, texts or layout), having destroyed what it made
// before it was shown.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpCtx);

