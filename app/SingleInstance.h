// One removal at a time in a session, as the system's installer service
// runs one installation at a time.
#pragma once

#include "Handles.h"

// The session's claim on the removal, held for the object's lifetime: a
// named mutex owned by the thread that made the object, which also
// destroys it. Should that thread end first, Windows gives the mutex up.
class TSingleInstance {
public:
  // Claims the removal, or opens the claim of the instance that holds it.
  TSingleInstance();
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // False while another instance holds the claim, also one of another
  // token in the session (an elevation with another administrator's
  // credentials), whose mutex this one may not open. Without a mutex at
  // all the removal runs as if alone.
  bool Claimed() const noexcept { return FClaimed; }

  // For an instance without the claim: waits until the running one has a
  // window, and brings it, or the question it asks, to the front (false:
  // the caller ends without asking or changing anything), or until the
  // running one ends before that (true: the claim is this one's now, and it
  // runs as the only one). A claim this one may not even wait for is taken
  // as held; its window is looked for a few seconds.
  bool WaitForClaim();

private:
  THandle FMutex;
  bool FClaimed = true;
};
