// The application object: the hidden window that owns every form and
// bears the taskbar button, and the message loop. Nothing here makes a
// window before Application->Initialize(), which the program calls first in
// WinMain; an exception from another thread reaches the error box through
// PostException.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "Classes.h"
#include "CustomForm.h"
#include "ErrorBox.h"

class TApplication : public TComponent {
public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Start-up: the icon, the title and the application window. Called once
  // before any form is created; a second call does nothing.
  void Initialize();
  // Creates a form owned by the application, assigns it to ref, and loads
  // it with LoadForm; ref is null again when the form could not be loaded.
  template <class F>
  void CreateForm(F*& ref) {
    F* form = new F(this);
    ref = form;
    if (!LoadForm(form)) ref = nullptr;
  }
  // Loads a form the application owns from its resource and makes the
  // first one loaded the main form. A form that cannot be loaded is
  // deleted and reported in the error box: false.
  bool LoadForm(TCustomForm* form);
  // Shows the main form and runs the message loop until terminated; without
  // a main form there is nothing to run. Before it returns, it shows the
  // exceptions of other threads still waiting: posted ones the loop did not
  // reach and those that could not be posted.
  void Run();
  // Dispatches every message waiting in the queue, then returns.
  void ProcessMessages();
  // Posts the quit message; whichever loop takes it ends the application.
  void Terminate();
  bool Terminated() const noexcept { return FTerminated; }
  // The taskbar button's minimise: the forms go with the application window
  // and come back when it is restored, as Windows does for owned windows.
  void Minimize();
  // The error box with the application's title, over whatever box is open
  // (the question, say), which it then disables.
  void ShowException(const std::exception* e);
  // Called for an exception caught at a Win32 callback boundary.
  void HandleException();
  // From any thread: the exception is shown in the error box on the
  // application window's thread, by a posted message, so the caller never
  // waits for that thread. False when no message could be posted (no
  // window, or a full queue): the exception is then kept, and Run shows it
  // before it returns. One that comes after Run has returned is not shown.
  bool PostException(std::exception_ptr exception);

  // The hidden application window: owner of every form, bearer of the
  // taskbar button and its title.
  HWND Handle() const noexcept { return FHandle; }
  TCustomForm* MainForm() const noexcept { return FMainForm; }
  const std::string& Title() const noexcept { return FTitle; }
  HICON Icon() const noexcept { return FIcon; }
  // The small icon the system made from Icon() for the application's
  // class; null before Initialize.
  HICON SmallIcon() const noexcept { return FSmallIcon; }
  // The owner of a modal box opened now on this thread: the topmost
  // visible, enabled window of the main form's family (a box already open
  // over it, or the form itself), so the one below stays disabled; the
  // application window when no main form is shown. Another window that
  // happens to be active is never taken.
  HWND ModalOwner() const;

private:
  bool ProcessMessage(MSG& msg);
  void ShowHeldException(const std::exception_ptr& exception);
  void ShowLeftExceptions();
  static LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  // The window that activation of the application window passes on to:
  // the main form, or the dialog it is disabled for.
  HWND ActivePopup() const;
  void FormsMinimized(bool minimized);

  HWND FHandle = nullptr;
  HICON FIcon = nullptr;
  HICON FSmallIcon = nullptr;
  TCustomForm* FMainForm = nullptr;
  std::string FTitle;
  bool FTerminated = false;
  bool FFormsHidden = false;
  TExceptionHandOff FExceptions;
};

extern TApplication* Application;
