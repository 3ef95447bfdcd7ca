// versioninfo: prints what Windows reads from a program's version resource
// and manifest, as the file's properties show them, one line each:
//
//   versioninfo <program> <string value>...
//
//   FILEVERSION=a.b.c.d
//   PRODUCTVERSION=a.b.c.d
//   <value>=<text>          from the first translation's string table
//   manifest=<text>         resource 1 of type RT_MANIFEST
//
// Exit status: 0 when all were found, 1 when one was not, 2 bad usage.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintVersion(const char* name, DWORD high, DWORD low) {
  std::printf("%s=%u.%u.%u.%u\n", name, unsigned{HIWORD(high)}, unsigned{LOWORD(high)}, unsigned{HIWORD(low)},
              unsigned{LOWORD(low)});
}

bool PrintManifest(const char* program) {
  const HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool found = false;
  if (const HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const HGLOBAL data = LoadResource(module, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (bytes) {
      std::string text(static_cast<const char*>(bytes), SizeofResource(module, info));
      for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
      std::printf("manifest=%s\n", text.c_str());
      found = true;
    }
  }
  FreeLibrary(module);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* program = argv[1];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  if (size == 0) {
    std::printf("no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(program, 0, size, block.data())) return 1;

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return 1;
  PrintVersion("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  PrintVersion("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  struct Translation {
    WORD Language;
    WORD CodePage;
  };
  Translation* translation = nullptr;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < sizeof(Translation))
    return 1;
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->Language,
                  translation->CodePage, argv[i]);
    char* text = nullptr;
    if (VerQueryValueA(block.data(), path, reinterpret_cast<void**>(&text), &length) && text) {
      std::printf("%s=%s\n", argv[i], text);
    } else {
      std::printf("%s: missing\n", argv[i]);
      status = 1;
    }
  }
  if (!PrintManifest(program)) {
    std::printf("manifest: missing\n");
    status = 1;
  }
  return status;
}
