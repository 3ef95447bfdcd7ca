// One removal at a time in a session, as the system's installer service
// runs one installation at a time.
#pragma once

#include "Handles.h"

// The session's claim on the removal, held for the object's lifetime.
class TSingleInstance {
public:
  TSingleInstance();

  // False when another instance runs in this session: the caller then ends
  // without asking or changing anything. Without a mutex at all the
  // removal runs as if alone.
  bool Claimed() const noexcept { return FClaimed; }

  // Brings the running instance's window, or the question it asks, to the
  // front.
  static void ShowRunning();

private:
  THandle FMutex;
  bool FClaimed = true;
};
