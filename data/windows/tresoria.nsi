; The Windows installer: tresoria.exe under Program Files, a Start-menu
; entry with the program's icon, "Tresoria" in the installing user's "Send
; To" menu, and an uninstaller that removes exactly those. The user's store folder (%LOCALAPPDATA%\Tresoria) is theirs and is
; never touched; the uninstaller first says how many files are still in the
; vault. Built by `make package-windows`, which passes EXE, ICON,
; VERSION and OUTFILE.
Unicode true
; A 64-bit installer: the default x86 one would need 32-bit Wine to test.
Target amd64-unicode

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tresoria"

Name "Tresoria"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tresoria"
RequestExecutionLevel admin
Icon "${ICON}"
UninstallIcon "${ICON}"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Tresoria"
VIAddVersionKey "CompanyName" "Ambervane Corporation"
VIAddVersionKey "FileDescription" "Tresoria Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright 1998 Ambervane Corporation"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tresoria"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=tresoria.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Tresoria.lnk" "$INSTDIR\tresoria.exe" "" "$INSTDIR\tresoria.exe" 0
  ; Send To is the user's own folder: the files chosen there go to the
  ; program as its arguments, and nothing there needs elevation.
  SetShellVarContext current
  CreateShortcut "$SENDTO\Tresoria.lnk" "$INSTDIR\tresoria.exe" "" "$INSTDIR\tresoria.exe" 0
  SetShellVarContext all
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tresoria"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ambervane Corporation"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tresoria.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The lines of the user's vault index that hold a name, on the stack. A
; line longer than one read comes in pieces, so a line counts where it ends.
Function un.CountVaultFiles
  Push $0
  Push $1
  Push $2
  Push $R0
  Push $R1
  Push $R2
  StrCpy $R0 0  ; lines counted
  StrCpy $R1 0  ; whether the line read so far holds more than its end
  ClearErrors
  FileOpen $0 "$LOCALAPPDATA\Tresoria\vault.dat" r
  IfErrors count_done
count_read:
  ClearErrors
  FileRead $0 $1
  IfErrors count_end
  StrCpy $2 $1 1 -1
count_trim:
  StrCpy $R2 $1 1 -1
  StrCmp $R2 "$\n" +2
  StrCmp $R2 "$\r" 0 +3
  StrCpy $1 $1 -1
  Goto count_trim
  StrCmp $1 "" +2
  StrCpy $R1 1
  StrCmp $2 "$\n" 0 count_read
  IntOp $R0 $R0 + $R1
  StrCpy $R1 0
  Goto count_read
count_end:
  IntOp $R0 $R0 + $R1
  FileClose $0
count_done:
  StrCpy $0 $R0
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Files still in the vault stay scrambled once the program is gone: the
; user is told how many before anything is removed, and may stop. A silent
; uninstall goes on.
Function un.onInit
  Call un.CountVaultFiles
  Pop $0
  StrCmp $0 0 done
  StrCmp $0 1 0 +3
  StrCpy $1 "1 file is still in the Vault (listed in $LOCALAPPDATA\Tresoria\vault.dat). It stays scrambled after Tresoria is uninstalled: take it out with Tresoria first to get its contents back."
  Goto ask
  StrCpy $1 "$0 files are still in the Vault (listed in $LOCALAPPDATA\Tresoria\vault.dat). They stay scrambled after Tresoria is uninstalled: take them out with Tresoria first to get their contents back."
ask:
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$1$\n$\nUninstall Tresoria anyway?" /SD IDYES IDYES done
  Abort
done:
FunctionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tresoria.lnk"
  SetShellVarContext current
  Delete "$SENDTO\Tresoria.lnk"
  SetShellVarContext all
  Delete "$INSTDIR\tresoria.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything a user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
