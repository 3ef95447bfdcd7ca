// Synchronisation for data that several threads touch: a critical section
// and the lock that holds it for one scope.
#pragma once

#include <windows.h>

// A critical section for data that several threads touch; held briefly.
class TCriticalSection {
public:
  TCriticalSection() noexcept { InitializeCriticalSection(&FSection); }
  ~TCriticalSection() { DeleteCriticalSection(&FSection); }
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() noexcept { EnterCriticalSection(&FSection); }
  void Leave() noexcept { LeaveCriticalSection(&FSection); }

private:
  CRITICAL_SECTION FSection;
};

// Holds a TCriticalSection for one scope.
class TLock {
public:
  explicit TLock(TCriticalSection& section) noexcept : FSection(section) { FSection.Enter(); }
  ~TLock() { FSection.Leave(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

private:
  TCriticalSection& FSection;
};
