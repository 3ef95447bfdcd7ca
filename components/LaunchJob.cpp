#include "components/LaunchJob.h"

#include <cstddef>
#include <utility>

namespace {

// The longest path the system gives, in characters.
constexpr DWORD kMaxPath = 32768;

// QueryFullProcessImageNameW, from Vista on; without it no copy is known
// and the program alone is waited for, as on XP.
using TQueryImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

TQueryImageName QueryImageName() {
  // GetProcAddress gives a generic FARPROC; the export has this signature.
  static const auto query = reinterpret_cast<TQueryImageName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW")));
  return query;
}

// Under Wine the port names a process before its start-up has told the
// system its image, for some milliseconds; Windows knows it from the
// creation on. Until it is told the process is asked again, a pause at a
// time, for at most this long.
constexpr DWORD kImageNameWaitMs = 5000;
constexpr DWORD kImageNamePauseMs = 1;

// The full path of a process's image file; false when it cannot be told
// (yet). In Unicode, as a temporary folder under a profile may have a name
// the ANSI code page cannot spell.
bool ImageName(HANDLE process, std::vector<wchar_t>& path) {
  const TQueryImageName query = QueryImageName();
  DWORD size = static_cast<DWORD>(path.size());
  return query && query(process, 0, path.data(), &size);
}

// The file at a path ImageName gave, open for reading, and its length;
// empty when it cannot be opened.
THandle OpenImageFile(const std::vector<wchar_t>& path, std::uint64_t& length) {
  // Shared in every way, so that the uninstaller may still delete or
  // rename it while it is read.
  THandle file(CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return THandle();
  // Open for reading: its size can be had.
  LARGE_INTEGER sizeOfFile{};
  (void)GetFileSizeEx(file.get(), &sizeOfFile);
  length = static_cast<std::uint64_t>(sizeOfFile.QuadPart);
  return file;
}

// The index of a process that has ended, among the first ones up to the
// most a wait takes. Our own handles with SYNCHRONIZE: the wait cannot fail.
size_t WaitForAny(const std::vector<THandle>& processes) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  for (; count < MAXIMUM_WAIT_OBJECTS && count < processes.size(); ++count) handles[count] = processes[count].get();
  return WaitForMultipleObjects(count, handles, FALSE, INFINITE) - WAIT_OBJECT_0;
}

}  // namespace

std::uint32_t WaitForExit(HANDLE process) {
  // A process handle of our own, with all access: the wait cannot fail.
  (void)WaitForSingleObject(process, INFINITE);
  // A program may end with STILL_ACTIVE's value itself, which is then
  // reported as it is.
  DWORD code = 0;
  (void)GetExitCodeProcess(process, &code);
  return static_cast<std::uint32_t>(code);
}

bool TLaunchJob::Create() {
  FPath.resize(kMaxPath);
  THandle job(CreateJobObjectA(nullptr, nullptr));
  if (!job) return false;
  // No limit but this one: a process may still start one of its own outside
  // the job, and closing the job ends nothing.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  // Our own new job, with all access: its limits and its one port are set.
  (void)SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  THandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return false;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job.get();
  association.CompletionPort = port.get();
  (void)SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                sizeof association);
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

void TLaunchJob::OpenImage(HANDLE program) noexcept {
  if (!FJob) return;
  if (!ImageName(program, FPath)) return;
  std::uint64_t length = 0;
  THandle file = OpenImageFile(FPath, length);
  if (file) FImage.emplace(std::move(file), length);
}

std::uint32_t TLaunchJob::Wait(HANDLE program) {
  // The program's digest is taken while it runs, with a look at it between
  // pieces: its end is not kept waiting for the rest of a large file.
  while (FImage && FImage->Pending() && WaitForSingleObject(program, 0) == WAIT_TIMEOUT) FImage->Step();
  const std::uint32_t exitCode = WaitForExit(program);
  if (!FPort) return exitCode;
  for (;;) {
    // The port names each process as it is started, in order: once a
    // process has ended, the copies it started are named there already.
    // When none is left, the copies known have ended too.
    if (!LookAtNewProcesses()) return exitCode;
    if (!FCandidates.empty()) {
      SettleCandidates();
      continue;
    }
    if (FCopies.empty()) return exitCode;
    WaitForOneCopy();
  }
}

void TLaunchJob::SettleCandidates() {
  // One that has ended needs no wait, whatever it was.
  for (auto it = FCandidates.begin(); it != FCandidates.end();)
    it = WaitForSingleObject(it->Process.get(), 0) == WAIT_OBJECT_0 ? FCandidates.erase(it) : it + 1;
  if (FCandidates.empty()) return;
  if (FImage->Pending()) {
    FImage->Step();
    return;
  }
  TCandidate& first = FCandidates.front();
  if (!first.Digest) {
    if (!ImageName(first.Process.get(), FPath)) {
      if (GetTickCount() - first.Since < kImageNameWaitMs) {
        (void)WaitForSingleObject(first.Process.get(), kImageNamePauseMs);
        return;
      }
      FCandidates.erase(FCandidates.begin());
      return;
    }
    // The length first: a process of another length (a browser) is no
    // copy, and its file is not read.
    std::uint64_t length = 0;
    THandle file = OpenImageFile(FPath, length);
    if (!file || length != FImage->Length()) {
      FCandidates.erase(FCandidates.begin());
      return;
    }
    first.Digest.emplace(std::move(file), length);
  }
  // Without the program's digest no candidate is a copy.
  if (FImage->Ready()) {
    first.Digest->Step();
    if (first.Digest->Pending()) return;
  }
  if (first.Digest->SameAs(*FImage)) FCopies.push_back(std::move(first.Process));
  FCandidates.erase(FCandidates.begin());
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
    if (id == FProgramId || !FImage || FImage->Failed()) continue;
    // One that has ended already and is gone needs no wait. A process of
    // the job runs as the program the launcher started, so the full query
    // right is granted; Wine's IsProcessInJob wants no less.
    THandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process) continue;
    // Its id may have gone to another process since: only one of the job
    // is of this launch.
    BOOL inJob = FALSE;
    (void)IsProcessInJob(process.get(), FJob.get(), &inJob);  // both handles ours, with the rights it needs
    if (!inJob) continue;
    FCandidates.push_back(TCandidate{std::move(process), GetTickCount(), std::nullopt});
  }
  return true;
}
