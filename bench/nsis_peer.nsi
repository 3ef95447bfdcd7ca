; The same job as an NSIS installer would do it: a window, one question,
; the uninstaller run and waited for, four files and two keys deleted.
; makensis -DUNINST=<the uninstaller inside the prefix> -DOUTFILE=<the .exe>
Unicode false
Name "Kestal"
; MessageBox takes the installer's caption; the window adds ": Installing".
Caption "Warning"
OutFile "${OUTFILE}"
RequestExecutionLevel user
ShowInstDetails nevershow
AutoCloseWindow true
Page instfiles

Section
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "You are about to remove Kestal from your machine...$\r$\rAre you sure you want to continue ?" IDYES remove
  Quit
remove:
  SetOutPath "$PROGRAMFILES\Kestal"
  ExecWait '"${UNINST}" /bench'
  Delete "$WINDIR\Kestal.ini"
  Delete "$WINDIR\KestalProfiles.dat"
  Delete "$WINDIR\KESTALSETUP.INI"
  Delete "$SYSDIR\KestalApplet.cpl"
  DeleteRegKey HKLM "Software\Dovrane Ltd\Kestal40"
  DeleteRegKey HKCU "Software\Dovrane Ltd\Kestal40"
SectionEnd
