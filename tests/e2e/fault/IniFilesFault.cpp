// Stands in for the profile reader in a test build of the program: reading
// fails the way an exhausted system would make it fail.
#include "IniFiles.h"

std::string TIniFile::ReadString(const std::string&, const std::string&, const std::string&) const {
  throw Exception("Not enough memory to read " + FileName() + ".");
}
