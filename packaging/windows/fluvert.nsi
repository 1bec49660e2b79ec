; The Windows installer of Fluvert (64-bit): the program and its DLLs under
; Program Files, a Start-menu shortcut that starts the program in the user's
; data folder, %LOCALAPPDATA%\Fluvert, so that mytunes.log and the journals
; are written there and never into Program Files, and the uninstaller in
; Windows' list of programs. /S installs and uninstalls silently.
;
; scripts/package-windows.sh makes it:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DFILES=files.nsh -DOUTFILE=setup.exe fluvert.nsi
; STAGE holds what is installed; FILES lists it for the uninstaller, which
; removes those files alone, so a folder chosen by mistake (Program Files
; itself) loses nothing else.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Fluvert"

Name "Fluvert ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Fluvert"
BrandingText "Fluvert ${VERSION}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString NeedsX64 ${LANG_ENGLISH} "This Fluvert is for 64-bit Windows. Take the 32-bit core build for a 32-bit Windows."
LangString NeedsX64 ${LANG_RUSSIAN} "Эта сборка Fluvert для 64-разрядной Windows. Для 32-разрядной Windows возьмите 32-разрядную сборку."
LangString DataFolder ${LANG_ENGLISH} "Fluvert data folder"
LangString DataFolder ${LANG_RUSSIAN} "Папка данных Fluvert"

; The shortcut, the data folder and the uninstaller's entry belong to the
; user who installs: the data folder is that user's.
Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "$(NeedsX64)" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext current
FunctionEnd

Section "Fluvert"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder of the shortcut is the one SetOutPath gave last.
  CreateDirectory "$LOCALAPPDATA\Fluvert"
  SetOutPath "$LOCALAPPDATA\Fluvert"
  CreateDirectory "$SMPROGRAMS\Fluvert"
  CreateShortcut "$SMPROGRAMS\Fluvert\Fluvert.lnk" "$INSTDIR\fluvert.exe"
  CreateShortcut "$SMPROGRAMS\Fluvert\$(DataFolder).lnk" "$LOCALAPPDATA\Fluvert"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Fluvert"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Fluvert developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\fluvert.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The data folder stays: it holds the operator's settings and journals.
Section "Uninstall"
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Fluvert\Fluvert.lnk"
  Delete "$SMPROGRAMS\Fluvert\$(DataFolder).lnk"
  RMDir "$SMPROGRAMS\Fluvert"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
