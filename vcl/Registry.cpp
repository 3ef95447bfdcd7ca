#include "Registry.h"

#include <vector>

namespace {

bool DeleteKeyTree(HKEY base, const std::string& path, REGSAM access) {
  {
    TRegKey key;
    if (RegOpenKeyExA(base, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS) {
      DWORD subKeys = 0;
      DWORD maxSubKeyLen = 0;
      if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<char> name(maxSubKeyLen + 1);
        // From the last index down, so that each deletion leaves the indices
        // still to come in place.
        for (DWORD index = subKeys; index-- > 0;) {
          DWORD length = static_cast<DWORD>(name.size());
          if (RegEnumKeyExA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS)
            (void)DeleteKeyTree(key.get(), std::string(name.data(), length), access);
        }
      }
    }
  }
  // Tried even when the key could not be opened: RegDeleteKeyA needs no
  // access to the key itself, only to its parent.
  return RegDeleteKeyA(base, path.c_str()) == ERROR_SUCCESS;
}

}  // namespace

void TRegistry::SetRootKey(HKEY rootKey) {
  if (rootKey == FRootKey) return;
  CloseKey();
  FRootKey = rootKey;
}

HKEY TRegistry::BaseKey(const std::string& key, std::string& path) const {
  if (!key.empty() && key.front() == '\\') {
    path = key.substr(1);
    return FRootKey;
  }
  path = key;
  return FCurrentKey ? FCurrentKey.get() : FRootKey;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string path;
  HKEY base = BaseKey(key, path);
  TRegKey opened;
  LONG status;
  if (canCreate)
    status = RegCreateKeyExA(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess,
                             nullptr, opened.put(), nullptr);
  else
    status = RegOpenKeyExA(base, path.c_str(), 0, FAccess, opened.put());
  if (status != ERROR_SUCCESS) return false;
  FCurrentKey = std::move(opened);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::string path;
  HKEY base = BaseKey(key, path);
  // An empty path would name the base key itself and empty it, which for a
  // root key means the whole hive.
  if (path.empty()) return false;
  return DeleteKeyTree(base, path, FAccess);
}
