// What the application object calls on a form: loading it, showing it,
// closing it, and its window. Below both, so that the application knows
// forms only through this and forms may call on the application.
#pragma once

#include "Controls.h"

class TCustomForm : public TWinControl {
public:
  using TWinControl::TWinControl;

  // Reads the form description stored as a resource named after the class
  // in capitals, and makes the form's window.
  void LoadFromResource();
  // Shows the window as it stands.
  virtual void Show();
  // Closing the main form ends the application.
  virtual void Close() = 0;
};
