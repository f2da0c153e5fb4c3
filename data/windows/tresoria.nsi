; The Windows installer: tresoria.exe under Program Files, a Start-menu
; entry with the program's icon, and an uninstaller that removes exactly
; those. The user's store folder (%LOCALAPPDATA%\Tresoria) is theirs and is
; never touched. Built by `make package-windows`, which passes EXE, ICON,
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tresoria"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ambervane Corporation"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tresoria.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tresoria.lnk"
  Delete "$INSTDIR\tresoria.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything a user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
