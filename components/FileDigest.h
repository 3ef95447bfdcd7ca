// The length and SHA-256 digest of a file, read a piece at a time, so that
// its reader can look at other things between pieces, and never holding
// more of the file than one piece.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "Handles.h"
#include "components/Sha256.h"

class TFileDigest {
public:
  // Hashes the first `length` bytes of `file`, open for reading at its
  // start; reads and allocates nothing yet.
  TFileDigest(THandle file, std::uint64_t length) noexcept;

  std::uint64_t Length() const noexcept { return FLength; }
  // Still being read: Step goes on.
  bool Pending() const noexcept { return FState == TState::Reading; }
  // Read whole and hashed.
  bool Ready() const noexcept { return FState == TState::Ready; }
  // Cannot be had: no hash from the system, or a read that failed or came
  // short of the length.
  bool Failed() const noexcept { return FState == TState::Failed; }

  // Reads and hashes the next piece; the file is closed once the digest is
  // ready or has failed. The first step begins the hash and throws
  // std::bad_alloc without memory for it and for a piece.
  void Step();
  // Reads to the end.
  void Finish();
  // The digest, once ready.
  const TSha256Digest& Digest() const noexcept { return FDigest; }
  // Both ready, of the same length and digest.
  bool SameAs(const TFileDigest& other) const noexcept;

  // The size of a piece.
  static constexpr DWORD kPiece = 65536;

private:
  enum class TState { Reading, Ready, Failed };

  void Settle(TState state) noexcept;

  THandle FFile;
  std::uint64_t FLength;
  std::uint64_t FLeft;
  std::unique_ptr<BYTE[]> FPiece;
  std::unique_ptr<TSha256> FHash;
  TSha256Digest FDigest{};
  TState FState = TState::Reading;
};
