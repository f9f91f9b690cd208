; The Windows setup program: the x64 DLL for 64-bit Explorer and the x86 DLL
; for 32-bit programs on 64-bit Windows, the x86 DLL alone on 32-bit Windows,
; each registered by the regsvr32 of its own bitness; the marrowick command
; of the machine's build beside its DLL, its folder added to the user's PATH
; unless the user says no (/NOPATH in a silent install); and an uninstaller.
;
;   makensis /DVERSION=1.7.0 /DSTAGE=folder /DOUTFILE=setup.exe marrowick.nsi
;
; An option, off by default, gives recordings' property handler slot to the
; store that reads a later receiver's NAME.rec.inf; a silent install takes
; it with /LATERRECEIVERS:
;
;   setup.exe /S /LATERRECEIVERS
;
; STAGE holds x86\ and x64\, each with Marrowick.dll and marrowick.exe, and
; path-entry.exe.

Unicode true
!include LogicLib.nsh
!include x64.nsh
!include Library.nsh
!include FileFunc.nsh
!include Sections.nsh


!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE must be defined"
!endif

!define PRODUCT "Marrowick"
!define PUBLISHER "The Marrowick developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The DLLs are replaced whatever their versions, so that an install over any
; earlier one puts these files in place.
!define LIBRARY_IGNORE_VERSION

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller is signed as it is made, before it is packed.
  !uninstfinalize '"${SIGN}" "%1"'
!endif
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

ComponentText "Recordings of the later receivers keep their header in NAME.rec.inf beside them; \
Explorer shows it only through a handler that is given the file's path, which then runs inside Explorer \
and the search indexer without their usual isolation." "" ""
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Runs a regsvr32 silently on a DLL and leaves its exit code in $0.
!macro Regsvr32 Arguments Dll
  ExecWait '"$SYSDIR\regsvr32.exe" /s ${Arguments} "${Dll}"' $0
!macroend

; What a failed install leaves: nothing. Undoes every step this installer
; may have taken, in reverse order, whatever the state.
!macro UndoInstall
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/u" "$INSTDIR\x64\Marrowick.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
  !insertmacro Regsvr32 "/u" "$INSTDIR\x86\Marrowick.dll"
  Delete /REBOOTOK "$INSTDIR\x64\Marrowick.dll"
  Delete /REBOOTOK "$INSTDIR\x86\Marrowick.dll"
  Delete "$INSTDIR\x64\marrowick.exe"
  Delete "$INSTDIR\x86\marrowick.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend


; A failure is told in a message box, and, as silent installs show none, in
; %TEMP%\Marrowick-setup-error.txt; the installer then exits with 2.
Function Fail
  Exch $1
  DetailPrint "$1"
  FileOpen $2 "$TEMP\${PRODUCT}-setup-error.txt" w
  FileWrite $2 "$1$\r$\n"
  FileClose $2
  !insertmacro UndoInstall
  MessageBox MB_OK|MB_ICONSTOP "$1" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; Tells open Explorer windows that file types changed, so that they show the
; new property lists without a restart (SHCNE_ASSOCCHANGED, SHCNF_IDLIST).
!macro AssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

!macro Fail Message
  Push "${Message}"
  Call Fail
!macroend

Section "Marrowick" Handler
  SectionIn RO
  ; Files still loaded by a running Explorer are replaced at the next start.
  ${If} ${RunningX64}
    CreateDirectory "$INSTDIR\x64"
    !define LIBRARY_X64
    !insertmacro InstallLib DLL NOTSHARED REBOOT_NOTPROTECTED "${STAGE}\x64\Marrowick.dll" \
      "$INSTDIR\x64\Marrowick.dll" "$INSTDIR"
    !undef LIBRARY_X64
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "" "$INSTDIR\x64\Marrowick.dll"
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      !insertmacro Fail "Registering the 64-bit handler failed (regsvr32 exit code $0); nothing was installed."
    ${EndIf}
  ${EndIf}
  CreateDirectory "$INSTDIR\x86"
  !insertmacro InstallLib DLL NOTSHARED REBOOT_NOTPROTECTED "${STAGE}\x86\Marrowick.dll" \
    "$INSTDIR\x86\Marrowick.dll" "$INSTDIR"
  !insertmacro Regsvr32 "" "$INSTDIR\x86\Marrowick.dll"
  ${If} $0 != 0
    !insertmacro Fail "Registering the 32-bit handler failed (regsvr32 exit code $0); nothing was installed."
  ${EndIf}
  ; The command of the machine's own build, beside its DLL.
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "${STAGE}\x64\marrowick.exe"
  ${Else}
    SetOutPath "$INSTDIR\x86"
    File "${STAGE}\x86\marrowick.exe"
  ${EndIf}
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  !insertmacro AssociationsChanged
SectionEnd

Section /o "Recordings of the later receivers (NAME.rec.inf)" LaterReceivers
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/n /i:later-receivers" "$INSTDIR\x64\Marrowick.dll"
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      !insertmacro Fail "Choosing the later receivers' handler failed (64-bit regsvr32 exit code $0); nothing was installed."
    ${EndIf}
  ${EndIf}
  !insertmacro Regsvr32 "/n /i:later-receivers" "$INSTDIR\x86\Marrowick.dll"
  ${If} $0 != 0
    !insertmacro Fail "Choosing the later receivers' handler failed (32-bit regsvr32 exit code $0); nothing was installed."
  ${EndIf}
  !insertmacro AssociationsChanged
SectionEnd

; The command's folder at the end of the user's PATH, unless it is there;
; the uninstaller takes out what this added and nothing else. The PATH is
; read and written whole by path-entry.exe (installer/path_entry.cpp): the
; installer's own strings would cut a long one.
!macro PathEntry Arguments
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path-entry.exe" "${STAGE}\path-entry.exe"
  ExecWait '"$PLUGINSDIR\path-entry.exe" ${Arguments}' $0
!macroend

Section "The marrowick command on your PATH" OnPath
  ${If} ${RunningX64}
    StrCpy $1 "$INSTDIR\x64"
  ${Else}
    StrCpy $1 "$INSTDIR\x86"
  ${EndIf}
  !insertmacro PathEntry 'add "$1"'
  ${If} $0 == 0
  ${OrIf} $0 == 3
    WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$1"
    ${If} $0 == 3
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadePath" 1
    ${EndIf}
  ${ElseIf} $0 != 1
    DetailPrint "Adding $1 to your PATH failed (path-entry exit code $0): run marrowick by its full path."
  ${EndIf}
SectionEnd

; After the sections, whose flags it sets.
Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LATERRECEIVERS" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${LaterReceivers} ${SF_SELECTED}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOPATH" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${OnPath} 0
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; Unregisters both DLLs and removes every file, folder and key the installer
; made; what the DLLs' own unregistration keeps on purpose stays.
Section "Uninstall"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $1 != ""
    ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "MadePath"
    ${If} $2 == 1
      !insertmacro PathEntry 'remove "$1" --made'
    ${Else}
      !insertmacro PathEntry 'remove "$1"'
    ${EndIf}
    ${If} $0 == 2
      DetailPrint "Taking $1 out of your PATH failed: remove it there yourself."
    ${EndIf}
  ${EndIf}
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/u" "$INSTDIR\x64\Marrowick.dll"
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      DetailPrint "Unregistering the 64-bit handler failed (regsvr32 exit code $0)."
      SetErrorLevel 2
    ${EndIf}
    !define LIBRARY_X64
    !insertmacro UnInstallLib DLL NOTSHARED REBOOT_NOTPROTECTED "$INSTDIR\x64\Marrowick.dll"
    !undef LIBRARY_X64
  ${EndIf}
  !insertmacro Regsvr32 "/u" "$INSTDIR\x86\Marrowick.dll"
  ${If} $0 != 0
    DetailPrint "Unregistering the 32-bit handler failed (regsvr32 exit code $0)."
    SetErrorLevel 2
  ${EndIf}
  !insertmacro UnInstallLib DLL NOTSHARED REBOOT_NOTPROTECTED "$INSTDIR\x86\Marrowick.dll"
  Delete "$INSTDIR\x64\marrowick.exe"
  Delete "$INSTDIR\x86\marrowick.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  !insertmacro AssociationsChanged
SectionEnd
