; A setup that only writes a real NSIS uninstaller to its folder:
;   makensis -DOUTFILE=<the .exe> kestal_setup.nsi
;   kestal_setup.exe /S /D=<folder>      (writes <folder>\Uninst.exe)
; Like every uninstaller NSIS makes, Uninst.exe copies itself to the
; temporary folder, starts the copy and ends at once; the copy does the
; work. Here the copy records, when it ends, whether the product's
; Kestal.ini and its key under HKEY_CURRENT_USER are still there, in the
; file that KR_NSIS_RECORD names, and then deletes the uninstaller and its
; folder, which goes only if nothing holds the uninstaller open.
Unicode false
Name "Kestal"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
SilentUnInstall silent
InstallDir "$PROGRAMFILES\Kestal"

Section
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninst.exe"
SectionEnd

Section "Uninstall"
  ReadEnvStr $0 KR_NSIS_RECORD
  StrCpy $1 0
  IfFileExists "$WINDIR\Kestal.ini" 0 +2
    StrCpy $1 1
  ReadRegStr $2 HKCU "Software\Dovrane Ltd\Kestal40" "Version"
  Delete "$INSTDIR\Uninst.exe"
  RMDir "$INSTDIR"
  StrCmp $0 "" done
  FileOpen $3 $0 w
  FileWrite $3 "exe=$EXEPATH$\r$\n"
  FileWrite $3 "ini=$1$\r$\n"
  FileWrite $3 "hkcu=$2$\r$\n"
  FileClose $3
done:
SectionEnd
