// SHA-256 from the system's own cryptography: bcrypt.dll (Vista on), loaded
// from System32 when a hash is begun, or CryptoAPI of advapi32 where bcrypt
// is missing. Both are bound at run time, so that a system without either
// still runs the program; it then has no hash to give.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <array>

#include "Handles.h"

using TSha256Digest = std::array<BYTE, 32>;

class TSha256 {
public:
  // Begins a hash; Valid() is false when neither provider gives one.
  TSha256() noexcept;
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  bool Valid() const noexcept { return FHash != nullptr || FCryptHash != 0; }
  // False when the provider refuses the data; the hash is then of no use.
  bool Add(const BYTE* data, DWORD size) noexcept;
  // The digest of all the data added; false when the provider refuses.
  bool Finish(TSha256Digest& digest) noexcept;

private:
  bool BeginBcrypt() noexcept;
  bool BeginCryptoApi() noexcept;

  using TBCryptOpenAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using TBCryptGetProperty = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
  using TBCryptCreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR,
                                              ULONG, ULONG);
  using TBCryptHashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using TBCryptFinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using TBCryptDestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
  using TBCryptCloseAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
  using TCryptAcquireContextA = BOOL(WINAPI*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
  using TCryptCreateHash = BOOL(WINAPI*)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*);
  using TCryptHashData = BOOL(WINAPI*)(HCRYPTHASH, const BYTE*, DWORD, DWORD);
  using TCryptGetHashParam = BOOL(WINAPI*)(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD);
  using TCryptDestroyHash = BOOL(WINAPI*)(HCRYPTHASH);
  using TCryptReleaseContext = BOOL(WINAPI*)(HCRYPTPROV, DWORD);

  TModule FLibrary;
  // bcrypt's hash, and the memory Vista wants for it from its caller.
  TBCryptHashData FHashData = nullptr;
  TBCryptFinishHash FFinishHash = nullptr;
  TBCryptDestroyHash FDestroyHash = nullptr;
  TBCryptCloseAlgorithmProvider FCloseAlgorithm = nullptr;
  BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
  BCRYPT_HASH_HANDLE FHash = nullptr;
  alignas(8) UCHAR FHashObject[512];
  // CryptoAPI's.
  TCryptHashData FCryptHashData = nullptr;
  TCryptGetHashParam FCryptGetHashParam = nullptr;
  TCryptDestroyHash FCryptDestroyHash = nullptr;
  TCryptReleaseContext FCryptReleaseContext = nullptr;
  HCRYPTPROV FProvider = 0;
  HCRYPTHASH FCryptHash = 0;
};
