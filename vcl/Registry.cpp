#include "Registry.h"

#include <algorithm>
#include <vector>

namespace {

// The most bytes a subkey name can take in the ANSI code page, with its
// null: 255 characters of the code page's widest (two bytes in a
// double-byte code page, up to four in UTF-8). Four when the code page
// cannot be asked, the widest of any.
size_t MostNameBytes() {
  CPINFO info{};
  const UINT widest = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 4;
  return 255 * size_t{widest} + 1;
}

// The name of subkey index, or false when there is none. The buffer grows
// on ERROR_MORE_DATA: RegQueryInfoKeyA counts the longest name in
// characters, and outside a single-byte code page a character takes more
// than one byte.
bool SubKeyName(HKEY key, DWORD index, std::vector<char>& buffer, std::string& name) {
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG status = RegEnumKeyExA(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) {
      name.assign(buffer.data(), length);
      return true;
    }
    if (status != ERROR_MORE_DATA) return false;
    const size_t most = MostNameBytes();
    if (buffer.size() >= most) return false;
    buffer.resize(std::min(buffer.size() * 2, most));
  }
}

bool DeleteKeyTree(HKEY base, const std::string& path, REGSAM access) {
  {
    TRegKey key;
    if (RegOpenKeyExA(base, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS) {
      DWORD subKeys = 0;
      DWORD maxSubKeyLen = 0;
      if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<char> buffer(maxSubKeyLen + 1);
        std::string name;
        // From the last index down, so that each deletion leaves the indices
        // still to come in place.
        for (DWORD index = subKeys; index-- > 0;)
          if (SubKeyName(key.get(), index, buffer, name)) (void)DeleteKeyTree(key.get(), name, access);
      }
    }
  }
  // Tried even when the key could not be opened: RegDeleteKeyA asks only
  // for DELETE on the key, which may be granted where full access is not.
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
