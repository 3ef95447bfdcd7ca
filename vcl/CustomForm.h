// What the application object needs of its main form: showing it, closing
// it, and its window. Below both, so that the application knows forms only
// through this and forms may call on the application.
#pragma once

#include "Controls.h"

class TCustomForm : public TWinControl {
public:
  using TWinControl::TWinControl;

  virtual void Show() = 0;
  // Closing the main form ends the application.
  virtual void Close() = 0;
};
