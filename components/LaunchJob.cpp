#include "components/LaunchJob.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Between two looks at processes whose wait has failed.
constexpr DWORD kExitPollMs = 50;

// The longest path the system gives, in characters.
constexpr DWORD kMaxPath = 32768;

// Compared a piece at a time, without a second copy of the file in memory.
constexpr DWORD kPiece = 16384;

// QueryFullProcessImageNameW, from Vista on; without it no copy is known
// and the program alone is waited for, as on XP.
using TQueryImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

TQueryImageName QueryImageName() {
  // GetProcAddress gives a generic FARPROC; the export has this signature.
  static const auto query = reinterpret_cast<TQueryImageName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW")));
  return query;
}

// The image file of a process, open for reading; empty when it cannot be
// told or opened. In Unicode, as a temporary folder under a profile may
// have a name the ANSI code page cannot spell.
THandle OpenImage(HANDLE process) {
  const TQueryImageName query = QueryImageName();
  if (!query) return THandle();
  std::vector<wchar_t> path(kMaxPath);
  DWORD length = kMaxPath;
  if (!query(process, 0, path.data(), &length)) return THandle();
  // Shared in every way, so that the uninstaller may still delete or
  // rename it while it is read.
  return THandle(CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ReadAll(HANDLE file, char* into, DWORD size) {
  while (size > 0) {
    DWORD read = 0;
    if (!ReadFile(file, into, size, &read, nullptr) || read == 0) return false;
    into += read;
    size -= read;
  }
  return true;
}

// The index of a process that has ended, among the first ones up to the
// most a wait takes.
size_t WaitForAny(const std::vector<THandle>& processes) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  for (; count < MAXIMUM_WAIT_OBJECTS && count < processes.size(); ++count) handles[count] = processes[count].get();
  for (;;) {
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (result - WAIT_OBJECT_0 < count) return result - WAIT_OBJECT_0;
    // As for the program: meanwhile the exit codes are looked at.
    for (DWORD i = 0; i < count; ++i) {
      DWORD code = 0;
      if (GetExitCodeProcess(handles[i], &code) && code != STILL_ACTIVE) return i;
    }
    Sleep(kExitPollMs);
  }
}

}  // namespace

std::uint32_t WaitForExit(HANDLE process) {
  // A wait that fails would report a program that still runs if taken for
  // its end: the wait is tried again, and meanwhile the exit code is looked
  // at until it is no longer STILL_ACTIVE.
  DWORD code = 0;
  while (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return code;
    Sleep(kExitPollMs);
  }
  // Ended; an exit code that cannot be read is reported as 0. A program may
  // end with STILL_ACTIVE's value itself, which is then reported as it is.
  code = 0;
  (void)GetExitCodeProcess(process, &code);
  return static_cast<std::uint32_t>(code);
}

bool TLaunchJob::Create() {
  THandle job(CreateJobObjectA(nullptr, nullptr));
  if (!job) return false;
  // No limit but this one: a process may still start one of its own outside
  // the job, and closing the job ends nothing.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return false;
  THandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return false;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job.get();
  association.CompletionPort = port.get();
  if (!SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association))
    return false;
  FJob = std::move(job);
  FPort = std::move(port);
  return true;
}

bool TLaunchJob::Assign(HANDLE program, DWORD programId) {
  FProgramId = programId;
  if (FJob && AssignProcessToJobObject(FJob.get(), program)) return true;
  FPort.reset();
  FJob.reset();
  return false;
}

void TLaunchJob::ReadImage(HANDLE program) {
  if (!FJob) return;
  const THandle file = OpenImage(program);
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart >= MAXDWORD) return;
  FImage.resize(static_cast<size_t>(size.QuadPart));
  if (!ReadAll(file.get(), FImage.data(), static_cast<DWORD>(FImage.size()))) FImage.clear();
}

std::uint32_t TLaunchJob::Wait(HANDLE program) {
  const std::uint32_t exitCode = WaitForExit(program);
  if (!FPort) return exitCode;
  for (;;) {
    // The port names each process as it is started, in order: once a
    // process has ended, the copies it started are named there already.
    // When none is left, the copies known have ended too.
    if (!LookAtNewProcesses() || FCopies.empty()) return exitCode;
    WaitForOneCopy();
  }
}

void TLaunchJob::WaitForKnownCopies() noexcept {
  while (!FCopies.empty()) WaitForOneCopy();
}

void TLaunchJob::WaitForOneCopy() noexcept {
  const size_t ended = WaitForAny(FCopies);
  FCopies.erase(FCopies.begin() + static_cast<std::ptrdiff_t>(ended));
}

bool TLaunchJob::LookAtNewProcesses() {
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED data = nullptr;
  while (GetQueuedCompletionStatus(FPort.get(), &message, &key, &data, 0)) {
    if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return false;
    if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
    const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
    if (id == FProgramId) continue;
    // One that has ended already and is gone needs no wait. A process of
    // the job runs as the program the launcher started, so the full query
    // right is granted; Wine's IsProcessInJob wants no less.
    THandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process) continue;
    // Its id may have gone to another process since: only one of the job
    // is of this launch.
    BOOL inJob = FALSE;
    if (!IsProcessInJob(process.get(), FJob.get(), &inJob) || !inJob) continue;
    if (IsCopy(process.get())) FCopies.push_back(std::move(process));
  }
  return true;
}

bool TLaunchJob::IsCopy(HANDLE process) {
  if (FImage.empty()) return false;
  const THandle file = OpenImage(process);
  return file && SameBytes(file.get());
}

bool TLaunchJob::SameBytes(HANDLE file) const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || static_cast<ULONGLONG>(size.QuadPart) != FImage.size()) return false;
  char piece[kPiece];
  for (size_t at = 0; at < FImage.size();) {
    const DWORD n = static_cast<DWORD>(FImage.size() - at < kPiece ? FImage.size() - at : kPiece);
    if (!ReadAll(file, piece, n) || std::memcmp(piece, FImage.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}
