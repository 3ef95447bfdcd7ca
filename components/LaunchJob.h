// The wait for a program and for the copies of itself that it starts.
//
// An uninstaller commonly copies itself to the temporary folder, starts the
// copy and ends at once, so that the copy can delete the original. Waiting
// for the first process alone would take that end for the uninstaller's.
// Each launch that is waited for therefore runs in a job object of its own,
// whose completion port names every process started in it; a process of
// the job whose image file has the program's length and SHA-256 digest,
// wherever it lies and whatever it is called, is a copy, and is waited for
// too. The program's file is read once, a piece at a time between looks at
// the program and the port, so that neither the memory nor the end of the
// wait depends on its size, and it is not held open once read. Other
// processes of the job (a browser the uninstaller opens at its end) are not
// waited for. The job ends no process and lets a process break away.
//
// A process started elevated through the consent prompt is not a child of
// the launch and is not in the job: such a copy is not waited for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Handles.h"
#include "components/FileDigest.h"

class TLaunchJob {
public:
  TLaunchJob() = default;
  TLaunchJob(const TLaunchJob&) = delete;
  TLaunchJob& operator=(const TLaunchJob&) = delete;

  // Makes the job and its port; false, and nothing made, when the system
  // gives neither. Throws std::bad_alloc without memory for an image's
  // path.
  bool Create();
  // Puts the program, created suspended, in the job. False when it cannot
  // be (a launcher in a job that allows no other job below it): the job is
  // then dropped and only the program is waited for.
  bool Assign(HANDLE program, DWORD programId);
  // Opens the program's image, to know its copies by; done while it is
  // still held, before it or a copy of it can delete or replace its file.
  // Its digest is taken during the wait. Without it no copy is known and
  // only the program is waited for.
  void OpenImage(HANDLE program) noexcept;

  // Waits for the program, then for every copy of it that the program or a
  // copy started; returns the program's exit code.
  std::uint32_t Wait(HANDLE program);
  // Waits only for the copies known so far, without looking for more: the
  // end of a wait that was cut short.
  void WaitForKnownCopies() noexcept;

private:
  // A process of the job: a copy once its image is told, has the program's
  // length, and both digests are ready and the same.
  struct TCandidate {
    THandle Process;
    // When the port named it.
    DWORD Since;
    // Empty until its image is told and opened.
    std::optional<TFileDigest> Digest;
  };

  // Each process the port names, once, becomes a candidate. False once the
  // port has said that no process of the job is left.
  bool LookAtNewProcesses();
  // One step for the first candidate: the program's digest, its image
  // told and opened, or one piece of its digest; once ready it becomes a
  // copy or is dropped, and so is one that has ended or is of another
  // length.
  void SettleCandidates();
  // Until one of the known copies ends, which then leaves the wait.
  void WaitForOneCopy() noexcept;

  THandle FJob;
  THandle FPort;
  DWORD FProgramId = 0;
  // Null when the image could not be opened; failed when it cannot be read.
  std::optional<TFileDigest> FImage;
  // Room for the path of an image, made with the job, so that nothing is
  // short of memory while the program is held.
  std::vector<wchar_t> FPath;
  std::vector<TCandidate> FCandidates;
  std::vector<THandle> FCopies;
};

// Waits for one process to end and returns its exit code.
std::uint32_t WaitForExit(HANDLE process);
