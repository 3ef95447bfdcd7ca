// A reuser of the library: sets the search order for DLLs as the program
// does at its start, makes the application window and deletes one file
// through TFileOperation, silently.
//
//   fileoprun [--without-setup] <file>
//
// --without-setup leaves the search order as the system has it, to show
// what planted DLLs it would take. Exit status: 0 when the shell reported
// success and the file is gone, 1 when not, 2 bad usage, 3 an exception.
#include <windows.h>

#include <cstring>
#include <exception>
#include <string>

#include "Forms.h"
#include "SystemLibraries.h"
#include "components/FileOp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool setup = true;
  int first = 1;
  if (__argc > 1 && std::strcmp(__argv[1], "--without-setup") == 0) {
    setup = false;
    first = 2;
  }
  if (__argc != first + 1) return 2;
  if (setup) UseSystemLibrariesOnly();
  try {
    Application->Initialize();
    TFileOperation operation(nullptr);
    operation.SetOperation(foDelete);
    operation.SetFlags(TFileOpFlags{fofNoConfirmation, fofSilent});
    operation.SetFilesFrom(__argv[first]);
    const bool done = operation.Execute();
    return done && GetFileAttributesA(__argv[first]) == INVALID_FILE_ATTRIBUTES ? 0 : 1;
  } catch (...) {
    return 3;
  }
}
