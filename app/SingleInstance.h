// One removal at a time in a session, as the system's installer service
// runs one installation at a time.
#pragma once

// True when no other instance runs in this session; the claim holds until
// the process ends. Otherwise the running instance's window, or the
// question it asks, is brought to the front and the result is false: the
// caller then ends without asking or changing anything.
bool ClaimSingleInstance();
