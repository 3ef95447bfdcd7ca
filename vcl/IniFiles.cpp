/*
 * Reads one value per call through the profile API into a stack buffer and builds the string from
 * the returned length.
 */
#include "IniFiles.h"

#include <windows.h>

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  char buffer[2048];
  DWORD length = GetPrivateProfileStringA(section.c_str(), ident.c_str(), def.c_str(), buffer,
                                          sizeof buffer, FFileName.c_str());
  return std::string(buffer, length);
}
