// A second application object in the place of the program's, for one case
// or one suite: forms, Close and the dialogs use it, and the program's
// object, untouched, comes back at the end. A case that creates a main form
// or ends a loop does so on a stand-in, so that no later case finds them.
#pragma once

#include "Forms.h"

class TApplicationStandIn {
public:
  TApplicationStandIn() : FSaved(Application) { Application = &App; }
  ~TApplicationStandIn() { Application = FSaved; }
  TApplicationStandIn(const TApplicationStandIn&) = delete;
  TApplicationStandIn& operator=(const TApplicationStandIn&) = delete;

  TApplication App{nullptr};

private:
  TApplication* FSaved;
};
