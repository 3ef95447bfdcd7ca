#include "components/Sha256.h"

#include <utility>

#include "SystemLibraries.h"

namespace {

// Every provider's status of success.
constexpr NTSTATUS kSuccess = 0;

// CALG_SHA_256 (its ALG_SID_SHA_256 is 12), which the headers declare only
// for XP SP3 on, the first system whose AES provider has it.
constexpr ALG_ID kCalgSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

template <class F>
bool Bind(HMODULE module, const char* name, F& function) noexcept {
  // GetProcAddress gives a generic FARPROC; each export has the signature
  // it is bound to here.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

}  // namespace

TSha256::TSha256() noexcept {
  if (!BeginBcrypt()) (void)BeginCryptoApi();
}

TSha256::~TSha256() {
  if (FHash != nullptr) (void)FDestroyHash(FHash);
  if (FAlgorithm != nullptr) (void)FCloseAlgorithm(FAlgorithm, 0);
  if (FCryptHash != 0) (void)FCryptDestroyHash(FCryptHash);
  if (FProvider != 0) (void)FCryptReleaseContext(FProvider, 0);
}

bool TSha256::BeginBcrypt() noexcept {
  TModule library(LoadSystemLibrary("bcrypt.dll"));
  TBCryptOpenAlgorithmProvider openAlgorithm = nullptr;
  TBCryptGetProperty getProperty = nullptr;
  TBCryptCreateHash createHash = nullptr;
  if (!library || !Bind(library.get(), "BCryptOpenAlgorithmProvider", openAlgorithm) ||
      !Bind(library.get(), "BCryptGetProperty", getProperty) ||
      !Bind(library.get(), "BCryptCreateHash", createHash) || !Bind(library.get(), "BCryptHashData", FHashData) ||
      !Bind(library.get(), "BCryptFinishHash", FFinishHash) ||
      !Bind(library.get(), "BCryptDestroyHash", FDestroyHash) ||
      !Bind(library.get(), "BCryptCloseAlgorithmProvider", FCloseAlgorithm))
    return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (openAlgorithm(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != kSuccess) return false;
  // Windows 7 on keeps the hash object itself when given no memory for it.
  ULONG objectLength = 0;
  ULONG got = 0;
  const bool fits = getProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                sizeof objectLength, &got, 0) == kSuccess &&
                    objectLength <= sizeof FHashObject;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (createHash(algorithm, &hash, fits ? FHashObject : nullptr, fits ? objectLength : 0, nullptr, 0, 0) !=
      kSuccess) {
    (void)FCloseAlgorithm(algorithm, 0);
    return false;
  }
  FLibrary = std::move(library);
  FAlgorithm = algorithm;
  FHash = hash;
  return true;
}

bool TSha256::BeginCryptoApi() noexcept {
  TModule library(LoadSystemLibrary("advapi32.dll"));
  TCryptAcquireContextA acquireContext = nullptr;
  TCryptCreateHash createHash = nullptr;
  if (!library || !Bind(library.get(), "CryptAcquireContextA", acquireContext) ||
      !Bind(library.get(), "CryptCreateHash", createHash) ||
      !Bind(library.get(), "CryptHashData", FCryptHashData) ||
      !Bind(library.get(), "CryptGetHashParam", FCryptGetHashParam) ||
      !Bind(library.get(), "CryptDestroyHash", FCryptDestroyHash) ||
      !Bind(library.get(), "CryptReleaseContext", FCryptReleaseContext))
    return false;
  // The AES provider is the one with SHA-256 (XP from SP3); no key is used.
  HCRYPTPROV provider = 0;
  if (!acquireContext(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
  HCRYPTHASH hash = 0;
  if (!createHash(provider, kCalgSha256, 0, 0, &hash)) {
    (void)FCryptReleaseContext(provider, 0);
    return false;
  }
  FLibrary = std::move(library);
  FProvider = provider;
  FCryptHash = hash;
  return true;
}

bool TSha256::Add(const BYTE* data, DWORD size) noexcept {
  if (FHash != nullptr) return FHashData(FHash, const_cast<PUCHAR>(data), size, 0) == kSuccess;
  return FCryptHash != 0 && FCryptHashData(FCryptHash, data, size, 0);
}

bool TSha256::Finish(TSha256Digest& digest) noexcept {
  if (FHash != nullptr)
    return FFinishHash(FHash, digest.data(), static_cast<ULONG>(digest.size()), 0) == kSuccess;
  DWORD length = static_cast<DWORD>(digest.size());
  return FCryptHash != 0 && FCryptGetHashParam(FCryptHash, HP_HASHVAL, digest.data(), &length, 0) &&
         length == digest.size();
}
