// Profile reader: values of an INI file, read through the system's profile
// functions.
#pragma once

#include <string>

#include "Object.h"

class TIniFile : public TObject {
public:
  // A name without a directory is looked for in the Windows directory.
  explicit TIniFile(const std::string& fileName) : FFileName(fileName) {}

  const std::string& FileName() const noexcept { return FFileName; }

  // The value of ident in section, or def when the file, the section or the
  // key is missing. At most 2047 characters: a longer value is cut.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;

private:
  std::string FFileName;
};
