; The per-user NSIS installer of the shell, built on Linux with makensis:
;
;   makensis -DPROGRAM=<stamped tavrin-desktop.exe> -DICON=<icon.ico>
;            -DLOADER=<WebView2Loader.dll> -DLOADER_LICENSE=<its LICENSE.txt>
;            -DLOADER_NOTICE=<its NOTICE.txt>
;            -DVERSION=1.4.0 -DVERSION4=1.4.0.0 -DPRODUCT=Tavrin
;            -DIDENTIFIER=com.tavrinco.desktop -DCOMPANY="Tavrin Co."
;            -DTOAST_ACTIVATOR_CLSID={...}
;            -DBOOTSTRAPPER_URL=<the WebView2 bootstrapper's link>
;            [-DBOOTSTRAPPER=<MicrosoftEdgeWebview2Setup.exe to carry inside>]
;            -DOUTFILE=<installer.exe> installer.nsi
;
; No elevation: everything goes below the user's own folders and HKCU.
; Command line (what the updater passes):
;   /S       silent (NSIS's own)
;   /P       passive: progress only, no questions, closes when done
;   /UPDATE  replace the program files only; the user's data and shortcuts stay
;   /R       start the program when done (with /S or /P)
;   /ARGS    everything after it, quoting kept, is the program's command line
; The browser runtime's loader, which the program finds beside itself, is
; installed with it, its licence and notices next to it.
; The program inside carries the packaging marker "NSS" (the release tool
; unpacks it to read it); the same marker text is in this installer's
; version record.
;
; Authenticode: with -DAUTHENTICODE_SIGN=<command>, makensis runs
; "<command> <file>" on the uninstaller before it is packed in and on the
; finished installer (the program comes signed by the build). Without it
; nothing is signed.
;
; The program needs the WebView2 runtime, part of Windows 11 but not of
; every Windows 10 (LTSC, Server, offline images). When it is missing, the
; Evergreen bootstrapper installs it for this user, without elevation
; ("Distribute your app and the WebView2 Runtime",
; https://learn.microsoft.com/microsoft-edge/webview2/concepts/distribution):
; the one given with BOOTSTRAPPER, else one downloaded from BOOTSTRAPPER_URL.
; If that fails nothing is installed: a message box says what is missing and
; where to get it; a silent installation writes that to standard error and
; ends with status 3.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifdef AUTHENTICODE_SIGN
  !uninstfinalize '${AUTHENTICODE_SIGN} "%1"' = 0
  !finalize '${AUTHENTICODE_SIGN} "%1"' = 0
!endif

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef TOAST_ACTIVATOR_CLSID | BOOTSTRAPPER_URL
  !error "TOAST_ACTIVATOR_CLSID and BOOTSTRAPPER_URL must be defined"
!endif

!define EXE "tavrin-desktop.exe"
!define LOADER_DLL "WebView2Loader.dll"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define RUNTIME_CLIENT_KEY "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define RUNTIME_MISSING_STATUS 3
!define ACTIVATOR_KEY "Software\Classes\CLSID\${TOAST_ACTIVATOR_CLSID}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier installation's folder wins, so an update replaces it in place.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
AutoCloseWindow false

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${COMPANY}"
VIAddVersionKey "PackagingMarker" "tavrin:installer-family=NSS"

Var Passive
Var Update
Var Relaunch
Var LaunchArgs

Page directory SkipUnlessInteractive
Page instfiles

; Sets $LaunchArgs to what follows the first "/ARGS" word of the
; installer's parameters, exactly as written (quotes and all).
Function ReadLaunchArgs
  ${GetParameters} $0
  StrLen $1 $0
  StrCpy $2 0
  StrCpy $LaunchArgs ""
  ${DoWhile} $2 < $1
    StrCpy $3 $0 5 $2
    ${If} $3 == "/ARGS"
      ; A whole word: at the start or after a space, and followed by a
      ; space or the end.
      IntOp $4 $2 - 1
      StrCpy $5 " "
      ${If} $2 > 0
        StrCpy $5 $0 1 $4
      ${EndIf}
      IntOp $6 $2 + 5
      StrCpy $7 $0 1 $6
      ${If} $5 == " "
      ${AndIf} $7 == " "
        IntOp $6 $6 + 1
        StrCpy $LaunchArgs $0 "" $6
        Return
      ${ElseIf} $5 == " "
      ${AndIf} $7 == ""
        Return
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

; Whether the word $R0 stands among the parameters before any "/ARGS".
; Result in $R1 ("1" or "").
Function HasFlag
  ${GetParameters} $0
  StrCpy $R1 ""
  ; Only the part before /ARGS: the program's own arguments are not ours.
  StrLen $1 $0
  StrCpy $2 0
  ${DoWhile} $2 < $1
    StrCpy $3 $0 6 $2
    ${If} $3 == " /ARGS"
      StrCpy $0 $0 $2
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 " $0 "
  StrLen $1 $0
  StrLen $4 $R0
  IntOp $4 $4 + 2
  StrCpy $2 0
  ${DoWhile} $2 < $1
    StrCpy $3 $0 $4 $2
    ${If} $3 == " $R0 "
      StrCpy $R1 "1"
      Return
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

Function .onInit
  StrCpy $R0 "/P"
  Call HasFlag
  StrCpy $Passive $R1
  StrCpy $R0 "/UPDATE"
  Call HasFlag
  StrCpy $Update $R1
  StrCpy $R0 "/R"
  Call HasFlag
  StrCpy $Relaunch $R1
  Call ReadLaunchArgs
  ${If} $Passive == "1"
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipUnlessInteractive
  ${If} $Passive == "1"
  ${OrIf} $Update == "1"
    Abort
  ${EndIf}
FunctionEnd

; The shell ends right after starting the installer; its files may still be
; held for a moment, so the old file $R0 is moved aside with a few retries.
Function MoveAside
  StrCpy $0 0
  ${DoWhile} $0 < 100
    ClearErrors
    Delete "$INSTDIR\$R0.old"
    ${IfNot} ${FileExists} "$INSTDIR\$R0"
      ${Break}
    ${EndIf}
    Rename "$INSTDIR\$R0" "$INSTDIR\$R0.old"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $0 $0 + 1
  ${Loop}
FunctionEnd

Function ReplaceProgram
  StrCpy $R0 "${EXE}"
  Call MoveAside
  File "/oname=${EXE}" "${PROGRAM}"
  StrCpy $R0 "${LOADER_DLL}"
  Call MoveAside
  File "/oname=${LOADER_DLL}" "${LOADER}"
  File "/oname=WebView2Loader-LICENSE.txt" "${LOADER_LICENSE}"
  File "/oname=WebView2Loader-NOTICE.txt" "${LOADER_NOTICE}"
  ; Deleted now or at the next reboot, if the old process still runs.
  Delete /REBOOTOK "$INSTDIR\${EXE}.old"
  Delete /REBOOTOK "$INSTDIR\${LOADER_DLL}.old"
FunctionEnd

; Gives the shortcut the application's AppUserModelID (the property
; System.AppUserModel.ID, {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3},5), which
; ties the program's toasts and taskbar button to it, and the program's toast
; activator (System.AppUserModel.ToastActivatorCLSID, the same set's 26):
; without it an unpackaged program's toasts leave the Action Center when
; they time out, and a click on one reaches nobody ("Send a local toast
; notification from a WRL C++ desktop app", learn.microsoft.com). NSIS has
; no command for these, so the shell link's own property store is written
; through COM.
Function SetShortcutAppId
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, g '{000214F9-0000-0000-C000-000000000046}', *p .r0) i .r9"
  ${If} $9 != 0
    Return
  ${EndIf}
  ; IPersistFile, Load(path, STGM_READWRITE)
  System::Call "$0->0(g '{0000010b-0000-0000-C000-000000000046}', *p .r1) i .r9"
  ${If} $9 == 0
    System::Call "$1->5(w '${SHORTCUT}', i 2) i .r9"
    ${If} $9 == 0
      ; IPropertyStore
      System::Call "$0->0(g '{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}', *p .r2) i .r9"
      ${If} $9 == 0
        System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 5) p .r3"
        System::Call "*(&w128 '${IDENTIFIER}') p .r4"
        ; PROPVARIANT { VT_LPWSTR = 31, 3 reserved words, the string }
        System::Call "*(&i2 31, &i2 0, &i2 0, &i2 0, p r4, p 0) p .r5"
        ; SetValue
        System::Call "$2->6(p r3, p r5) i .r9"
        System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 26) p .r6"
        System::Call "*(&g16 '${TOAST_ACTIVATOR_CLSID}') p .r7"
        ; PROPVARIANT { VT_CLSID = 72, 3 reserved words, the CLSID's address }
        System::Call "*(&i2 72, &i2 0, &i2 0, &i2 0, p r7, p 0) p .r8"
        ${If} $9 == 0
          System::Call "$2->6(p r6, p r8) i .r9"
        ${EndIf}
        ; Commit
        ${If} $9 == 0
          System::Call "$2->7() i .r9"
        ${EndIf}
        System::Call "$2->2()"
        System::Free $3
        System::Free $4
        System::Free $5
        System::Free $6
        System::Free $7
        System::Free $8
        ; Save(NULL, TRUE): back into the loaded file
        System::Call "$1->6(p 0, i 1) i .r9"
      ${EndIf}
    ${EndIf}
    System::Call "$1->2()"
  ${EndIf}
  System::Call "$0->2()"
FunctionEnd

; Whether the WebView2 runtime is installed, as the distribution page says
; to check: the "pv" value of the runtime's EdgeUpdate client key, per
; machine (the 32-bit registry view) or per user, is present and neither
; empty nor 0.0.0.0. Result in $R1 ("1" or "").
Function DetectRuntime
  StrCpy $R1 ""
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT_KEY}" "pv"
  ReadRegStr $1 HKCU "Software\${RUNTIME_CLIENT_KEY}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    StrCpy $R1 "1"
  ${ElseIf} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $R1 "1"
  ${EndIf}
FunctionEnd

; Writes $R0 and a line end to standard error, when the installer has one.
Function WriteStdErr
  System::Call "kernel32::GetStdHandle(i -12) p .r0"
  ${If} $0 P<> 0
  ${AndIf} $0 P<> -1
    StrCpy $1 "$R0$\n"
    ; As UTF-8 (CP_UTF8), the text's length in bytes first.
    System::Call "kernel32::WideCharToMultiByte(i 65001, i 0, w r1, i -1, p 0, i 0, p 0, p 0) i .r2"
    ${If} $2 > 1
      System::Alloc $2
      Pop $3
      System::Call "kernel32::WideCharToMultiByte(i 65001, i 0, w r1, i -1, p r3, i r2, p 0, p 0)"
      IntOp $2 $2 - 1
      System::Call "kernel32::WriteFile(p r0, p r3, i r2, *i 0, p 0)"
      System::Free $3
    ${EndIf}
  ${EndIf}
FunctionEnd

; Nothing was installed because the runtime is missing; $R2 says why the
; bootstrapper did not help.
Function RuntimeMissing
  StrCpy $R0 "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer and could not be installed ($R2). Install the Evergreen WebView2 Runtime from ${RUNTIME_PAGE} and run this installer again."
  ${If} ${Silent}
    Call WriteStdErr
  ${EndIf}
  ; /SD: a silent installation shows no box.
  MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
  SetErrorLevel ${RUNTIME_MISSING_STATUS}
  Quit
FunctionEnd

; Before any file: without the runtime the program cannot start (it ends
; with status 101, and being a windowed program it shows nothing).
Section "-WebView2 runtime"
  Call DetectRuntime
  ${If} $R1 == "1"
    Return
  ${EndIf}
  InitPluginsDir
  StrCpy $R3 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
!ifdef BOOTSTRAPPER
  File "/oname=$R3" "${BOOTSTRAPPER}"
!else
  DetailPrint "Downloading the Microsoft Edge WebView2 Runtime..."
  ; NSISdl speaks no https; urlmon does, through the system's proxy.
  System::Call "urlmon::URLDownloadToFileW(p 0, w '${BOOTSTRAPPER_URL}', w R3, i 0, p 0) i .r0"
  ${If} $0 != 0
    IntFmt $0 "0x%08X" $0
    StrCpy $R2 "its download from ${BOOTSTRAPPER_URL} failed with $0"
    Call RuntimeMissing
  ${EndIf}
!endif
  DetailPrint "Installing the Microsoft Edge WebView2 Runtime..."
  ; Per user without elevation, its own interface hidden: the progress is ours.
  ClearErrors
  ExecWait '"$R3" /silent /install' $0
  ${If} ${Errors}
    StrCpy $R2 "its installer could not be started"
    Call RuntimeMissing
  ${ElseIf} $0 != 0
    StrCpy $R2 "its installer ended with status $0"
    Call RuntimeMissing
  ${EndIf}
  Delete "$R3"
SectionEnd

Section "Program"
  SetOutPath "$INSTDIR"
  Call ReplaceProgram
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; An update leaves the shortcut as the user has it.
  ${If} $Update != "1"
  ${OrIfNot} ${FileExists} "${SHORTCUT}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
    Call SetShortcutAppId
  ${EndIf}

  ; The shortcut's toast activator: a click on a toast makes COM start the
  ; program (or reach the running one), which serves this class.
  WriteRegStr HKCU "${ACTIVATOR_KEY}" "" "${PRODUCT}"
  WriteRegStr HKCU "${ACTIVATOR_KEY}\LocalServer32" "" '"$INSTDIR\${EXE}" -ToastActivated'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $Relaunch == "1"
    ${If} ${Silent}
    ${OrIf} $Passive == "1"
      Exec '"$INSTDIR\${EXE}" $LaunchArgs'
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${LOADER_DLL}"
  Delete "$INSTDIR\${LOADER_DLL}.old"
  Delete "$INSTDIR\WebView2Loader-LICENSE.txt"
  Delete "$INSTDIR\WebView2Loader-NOTICE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${ACTIVATOR_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only if empty: whatever the user keeps there stays.
  RMDir "$INSTDIR"
SectionEnd
