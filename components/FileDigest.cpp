#include "components/FileDigest.h"

#include <utility>

TFileDigest::TFileDigest(THandle file, std::uint64_t length) noexcept
    : FFile(std::move(file)), FLength(length), FLeft(length) {
  if (!FFile) FState = TState::Failed;
}

void TFileDigest::Step() {
  if (FState != TState::Reading) return;
  if (!FHash) {
    FPiece = std::make_unique<BYTE[]>(kPiece);
    FHash = std::make_unique<TSha256>();
    if (!FHash->Valid()) {
      Settle(TState::Failed);
      return;
    }
  }
  if (FLeft == 0) {
    Settle(FHash->Finish(FDigest) ? TState::Ready : TState::Failed);
    return;
  }
  const DWORD want = FLeft < kPiece ? static_cast<DWORD>(FLeft) : kPiece;
  DWORD read = 0;
  if (!ReadFile(FFile.get(), FPiece.get(), want, &read, nullptr) || read == 0 || !FHash->Add(FPiece.get(), read)) {
    Settle(TState::Failed);
    return;
  }
  FLeft -= read;
}

void TFileDigest::Finish() {
  while (Pending()) Step();
}

bool TFileDigest::SameAs(const TFileDigest& other) const noexcept {
  return Ready() && other.Ready() && FLength == other.FLength && FDigest == other.FDigest;
}

void TFileDigest::Settle(TState state) noexcept {
  FState = state;
  // Nothing is kept open, so that the file can go: a copy of an
  // uninstaller deletes the original and its folder.
  FFile.reset();
  FHash.reset();
  FPiece.reset();
}
