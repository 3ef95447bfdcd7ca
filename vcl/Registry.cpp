#include "Registry.h"

#include <vector>

namespace {

// Deletes the key its handle stands for. A key opened with
// REG_OPTION_OPEN_LINK is the link itself, so a link goes and its target
// stays; RegDeleteKey opens the name again and would follow the link.
using TNtDeleteKey = LONG(NTAPI*)(HANDLE);

// ntdll is mapped into every process, so nothing is loaded here. Null
// where ntdll has no such export.
TNtDeleteKey BindNtDeleteKey() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // GetProcAddress gives a generic FARPROC; the export has this signature.
  return reinterpret_cast<TNtDeleteKey>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDeleteKey")));
}

// The path in UTF-16; every byte string converts. Below it every name is
// read and given back in UTF-16, so a subkey named outside the ANSI code
// page is reached as well.
std::wstring Widen(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  (void)MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

// A key opened with REG_OPTION_OPEN_LINK is a link when it carries its
// target as this value of type REG_LINK.
bool IsLink(HKEY key) {
  DWORD type = REG_NONE;
  return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_LINK;
}

bool DeleteKeyTree(HKEY base, const std::wstring& path, REGSAM access, TNtDeleteKey ntDeleteKey);

void DeleteSubKeys(HKEY key, REGSAM access, TNtDeleteKey ntDeleteKey) {
  DWORD subKeys = 0;
  DWORD maxSubKeyLen = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return;
  // Counted in UTF-16 units, as RegEnumKeyExW gives the names.
  std::vector<wchar_t> buffer(maxSubKeyLen + 1);
  // From the last index down, so that each deletion leaves the indices
  // still to come in place.
  for (DWORD index = subKeys; index-- > 0;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
      (void)DeleteKeyTree(key, std::wstring(buffer.data(), length), access, ntDeleteKey);
  }
}

bool DeleteKeyTree(HKEY base, const std::wstring& path, REGSAM access, TNtDeleteKey ntDeleteKey) {
  TRegKey key;
  if (RegOpenKeyExW(base, path.c_str(), REG_OPTION_OPEN_LINK, access, key.put()) == ERROR_SUCCESS) {
    // A link's subkeys are its target's: it is never descended.
    if (!IsLink(key.get())) DeleteSubKeys(key.get(), access, ntDeleteKey);
  } else {
    // DELETE alone may be granted where full access is not: a key without
    // subkeys then still goes.
    if (RegOpenKeyExW(base, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, key.put()) != ERROR_SUCCESS) return false;
  }
  // A key that still has subkeys is refused.
  return ntDeleteKey(key.get()) >= 0;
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
  const std::wstring widePath = Widen(path);
  const TNtDeleteKey ntDeleteKey = BindNtDeleteKey();
  if (!ntDeleteKey) return false;
  // The keys above the one deleted are walked one name at a time, each
  // opened as itself from the handle of the one before: a link anywhere on
  // the way would lead the deletion into a tree that is not the key's, so
  // it is refused, and nothing can be swapped in between look and use.
  TRegKey parent;
  std::wstring::size_type start = 0;
  for (std::wstring::size_type slash; (slash = widePath.find(L'\\', start)) != std::wstring::npos;
       start = slash + 1) {
    TRegKey next;
    const std::wstring name = widePath.substr(start, slash - start);
    if (RegOpenKeyExW(parent ? parent.get() : base, name.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE,
                      next.put()) != ERROR_SUCCESS ||
        IsLink(next.get()))
      return false;
    parent = std::move(next);
  }
  // A path that ends in a backslash names no key below its parent, which
  // must not be taken for it.
  if (start == widePath.size()) return false;
  return DeleteKeyTree(parent ? parent.get() : base, widePath.substr(start), FAccess, ntDeleteKey);
}
