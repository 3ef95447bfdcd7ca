// Registry accessor: a root key, at most one open key, and deletion of a
// key together with everything below it, whatever its subkeys are named.
// The deletion follows no registry link: a link met on the way is removed
// itself, its target stays.
#pragma once

#include <windows.h>

#include <string>

#include "Object.h"
#include "Handles.h"

class TRegistry : public TObject {
public:
  // Keys are opened with KEY_ALL_ACCESS below HKEY_CURRENT_USER; no key is
  // open.
  TRegistry() = default;
  // The open key, if any, is closed by its holder FCurrentKey.
  ~TRegistry() override = default;

  HKEY RootKey() const noexcept { return FRootKey; }
  // The open key belongs to the old root, so it is closed.
  void SetRootKey(HKEY rootKey);

  // The open key, or nullptr.
  HKEY CurrentKey() const noexcept { return FCurrentKey.get(); }

  // Opens key (created when canCreate) and makes it the current key; the
  // previous one is closed on success only. Paths follow DeleteKey's rule.
  [[nodiscard]] bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey() noexcept { FCurrentKey.reset(); }

  // Deletes key with all its subkeys and values. A leading backslash makes
  // the path absolute from the root key; otherwise it is taken from the
  // current key if one is open, else from the root key. A subkey that
  // cannot be opened or deleted is left and the rest is still tried; the
  // result says whether key itself went. An empty path ("" or "\\") is
  // refused and touches nothing, and so is one that ends in a backslash.
  // The path's last name, and every key below it, that is a registry link
  // is deleted as a link and never followed; a link among the names above
  // it refuses the deletion, which then touches nothing.
  [[nodiscard]] bool DeleteKey(const std::string& key);

private:
  // The key a path starts from, and the path without its leading backslash.
  HKEY BaseKey(const std::string& key, std::string& path) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  TRegKey FCurrentKey;
  REGSAM FAccess = KEY_ALL_ACCESS;
};
