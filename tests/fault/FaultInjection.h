// The fault build's switch: which call into Windows, or which allocation,
// fails in this run (see FaultChoice.h for the variables).
#pragma once

namespace fault {

// Reads KR_FAULT and replaces the named import of this program by a hook
// that fails at the chosen call. False when KR_FAULT names nothing this
// build can fail, or a function the program does not import.
bool ArmFault();

// For the replaced operator new: true when this allocation is the one that
// fails.
bool AllocationFails();

// Append "<what> <function>#<index>", or a whole line, to KR_FAULT_RECORD;
// neither allocates.
void Record(const char* what, const char* function, long index);
void RecordLine(const char* line, unsigned long length);

}  // namespace fault
