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
; Exit status: 0 installed; 3 the WebView2 runtime is missing (below); 4 the
; program's files could not be replaced (in use), the installed version
; kept; 5 the product is installed here by its Windows Installer package; 2
; cancelled or failed otherwise (NSIS's own). The uninstaller ends with 6
; when the program runs or its files could not be removed.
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
!include "WordFunc.nsh"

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
; A file that cannot be written ends the installation (a silent one would
; otherwise skip it and report success).
AllowSkipFiles off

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
  Call RefuseOtherFamily
FunctionEnd

Function SkipUnlessInteractive
  ${If} $Passive == "1"
  ${OrIf} $Update == "1"
    Abort
  ${EndIf}
FunctionEnd

!define FILES_IN_USE_STATUS 4
!define OTHER_FAMILY_STATUS 5
!define UNINSTALL_BLOCKED_STATUS 6
; The Windows Installer package of the same product (its UpgradeCode).
!define MSI_UPGRADE_CODE "{6F1B8C52-3A0E-4D7B-9C2E-71A4B5D0E913}"
; Held by the running program for its whole life (the Windows layer).
!define INSTANCE_MUTEX "Local\${IDENTIFIER}"

Var ExeSwapped
Var LoaderSwapped
Var ExeAside
Var LoaderAside

; Puts "$R0.new" in place of $R0, the old file kept as "$R0.old" until
; the new one is in. The shell ends right after starting the installer and
; its files may still be held for a moment, so this retries for a while.
; A running program's image can be renamed but not overwritten or deleted.
; $R1: "1" when the new file is in place; $R2: "1" when an old file was
; moved aside.
Function SwapIn
  StrCpy $R1 ""
  StrCpy $R2 ""
  StrCpy $0 0
  ${DoWhile} $0 < 100
    ; An earlier update's .old may still run; then it cannot go.
    Delete "$INSTDIR\$R0.old"
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\$R0"
      Rename "$INSTDIR\$R0" "$INSTDIR\$R0.old"
      ${IfNot} ${Errors}
        StrCpy $R2 "1"
      ${EndIf}
    ${EndIf}
    ${IfNot} ${Errors}
      Rename "$INSTDIR\$R0.new" "$INSTDIR\$R0"
      ${IfNot} ${Errors}
        StrCpy $R1 "1"
        Return
      ${EndIf}
      ${If} $R2 == "1"
        Rename "$INSTDIR\$R0.old" "$INSTDIR\$R0"
        StrCpy $R2 ""
      ${EndIf}
    ${EndIf}
    Sleep 100
    IntOp $0 $0 + 1
  ${Loop}
FunctionEnd

; Undoes SwapIn for $R0: $R1 "1" when its new file is in place, $R2 "1"
; when the old one was moved aside.
Function SwapBack
  ${If} $R1 == "1"
    Delete "$INSTDIR\$R0"
    ${If} $R2 == "1"
      Rename "$INSTDIR\$R0.old" "$INSTDIR\$R0"
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\$R0.new"
FunctionEnd

; Whatever this installer swapped goes back, so the program in place is the
; one that was installed.
Function RestoreFiles
  StrCpy $R0 "${EXE}"
  StrCpy $R1 $ExeSwapped
  StrCpy $R2 $ExeAside
  Call SwapBack
  StrCpy $R0 "${LOADER_DLL}"
  StrCpy $R1 $LoaderSwapped
  StrCpy $R2 $LoaderAside
  Call SwapBack
  StrCpy $ExeSwapped ""
  StrCpy $LoaderSwapped ""
FunctionEnd

; Under /R (silent or passive) the program is started with its arguments
; whatever happened: the shell ended to let this installer run.
Function RelaunchInPlace
  ${If} $Relaunch == "1"
    ${If} ${Silent}
    ${OrIf} $Passive == "1"
      ${If} ${FileExists} "$INSTDIR\${EXE}"
        Exec '"$INSTDIR\${EXE}" $LaunchArgs'
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; The new files are written beside the old ones and swapped in by rename;
; if one cannot be swapped in, the old files are put back and nothing else
; (version, uninstaller) is touched.
Function ReplaceProgram
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\${LOADER_DLL}.new"
  File "/oname=${EXE}.new" "${PROGRAM}"
  File "/oname=${LOADER_DLL}.new" "${LOADER}"
  StrCpy $R0 "${EXE}"
  Call SwapIn
  StrCpy $ExeSwapped $R1
  StrCpy $ExeAside $R2
  ${If} $ExeSwapped == "1"
    StrCpy $R0 "${LOADER_DLL}"
    Call SwapIn
    StrCpy $LoaderSwapped $R1
    StrCpy $LoaderAside $R2
  ${EndIf}
  ${If} $ExeSwapped != "1"
  ${OrIf} $LoaderSwapped != "1"
    Call FilesInUse
  ${EndIf}
  File "/oname=WebView2Loader-LICENSE.txt" "${LOADER_LICENSE}"
  File "/oname=WebView2Loader-NOTICE.txt" "${LOADER_NOTICE}"
  ; Deleted now or at the next reboot, if the old process still runs.
  Delete /REBOOTOK "$INSTDIR\${EXE}.old"
  Delete /REBOOTOK "$INSTDIR\${LOADER_DLL}.old"
FunctionEnd

Function FilesInUse
  Call RestoreFiles
  StrCpy $R0 "${PRODUCT} could not be updated: its files in $INSTDIR are in use by another program. The installed version was kept. Close every ${PRODUCT} window and run this installer again."
  ${If} ${Silent}
    Call WriteStdErr
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
  SetErrorLevel ${FILES_IN_USE_STATUS}
  Call RelaunchInPlace
  Quit
FunctionEnd

; A file could not be written (and was not retried) or the user cancelled.
Function .onInstFailed
  Call RestoreFiles
  Call RelaunchInPlace
FunctionEnd

Function .onUserAbort
  Call RelaunchInPlace
FunctionEnd

; Both installers put the program in the same folder and shortcut; one
; product installed by the other family is refused, not taken over (its
; uninstall entry and repairs would point at files it no longer owns).
Function RefuseOtherFamily
  StrCpy $1 "${MSI_UPGRADE_CODE}"
  StrCpy $0 ""
  StrCpy $2 "unknown"
  System::Call "msi::MsiEnumRelatedProductsW(w r1, i 0, i 0, w .r0) i .r2"
  ; ERROR_SUCCESS: a product of that upgrade code is installed.
  ${If} $2 == 0
    StrCpy $R0 "${PRODUCT} is already installed on this computer by its Windows Installer package (MSI). Update it with the MSI package, or uninstall it first, then run this installer again. Nothing was installed."
    ${If} ${Silent}
      Call WriteStdErr
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
    SetErrorLevel ${OTHER_FAMILY_STATUS}
    Quit
  ${EndIf}
FunctionEnd

; Whether $R0 is the name of a folder the updater makes for a package of
; ours: "<product>-<version>-updater-" and six letters or digits. $R1: "1"
; or "".
Function IsUpdateFolderName
  StrCpy $R1 ""
  StrLen $1 $R0
  StrLen $2 "${PRODUCT}-"
  IntOp $3 $2 + 16
  ${If} $1 <= $3
    Return
  ${EndIf}
  StrCpy $4 $R0 $2
  StrCpy $5 $R0 9 -15
  StrCpy $6 $R0 "" -6
  ${If} $4 S== "${PRODUCT}-"
  ${AndIf} $5 S== "-updater-"
    ${StrFilter} $6 "12" "" "" $7
    ${If} $7 S== $6
      StrCpy $R1 "1"
    ${EndIf}
  ${EndIf}
FunctionEnd

; After a successful installation: the updater's earlier folders (each
; holds the package of an update already installed) go, but not the one
; this installer runs from. Only the files directly inside and then the
; folder itself when empty: nothing is followed through a link, and the
; user's temporary folder is the user's own.
Function RemoveEarlierUpdateFolders
  ${GetFileName} "$EXEDIR" $8
  FindFirst $9 $R0 "$TEMP\${PRODUCT}-*-updater-*"
  ${DoWhile} $R0 != ""
    Call IsUpdateFolderName
    ${If} $R1 == "1"
    ${AndIf} $R0 != $8
      StrCpy $R2 "$TEMP\$R0"
      ; FILE_ATTRIBUTE_DIRECTORY without FILE_ATTRIBUTE_REPARSE_POINT
      StrCpy $0 -1
      System::Call "kernel32::GetFileAttributesW(w R2) i .r0"
      IntOp $1 $0 & 0x410
      ${If} $0 <> -1
      ${AndIf} $1 = 0x10
        Delete "$R2\*.*"
        RMDir "$R2"
      ${EndIf}
    ${EndIf}
    FindNext $9 $R0
  ${Loop}
  FindClose $9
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
  ; Every path goes through a register: the System plugin quotes literals
  ; with ', which a user's folder may hold. $9 is reset before each call,
  ; so a call that did not run is never read as a success.
  StrCpy $R5 "${SHORTCUT}"
  StrCpy $9 "error"
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, g '{000214F9-0000-0000-C000-000000000046}', *p .r0) i .r9"
  ${If} $9 != 0
    Return
  ${EndIf}
  ; IPersistFile, Load(path, STGM_READWRITE)
  StrCpy $9 "error"
  System::Call "$0->0(g '{0000010b-0000-0000-C000-000000000046}', *p .r1) i .r9"
  ${If} $9 == 0
    StrCpy $9 "error"
    System::Call "$1->5(w R5, i 2) i .r9"
    ${If} $9 == 0
      ; IPropertyStore
      StrCpy $9 "error"
      System::Call "$0->0(g '{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}', *p .r2) i .r9"
      ${If} $9 == 0
        StrCpy $R6 "${IDENTIFIER}"
        System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 5) p .r3"
        System::Call "*(&w128 R6) p .r4"
        ; PROPVARIANT { VT_LPWSTR = 31, 3 reserved words, the string }
        System::Call "*(&i2 31, &i2 0, &i2 0, &i2 0, p r4, p 0) p .r5"
        ; SetValue
        StrCpy $9 "error"
        System::Call "$2->6(p r3, p r5) i .r9"
        System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 26) p .r6"
        System::Call "*(&g16 '${TOAST_ACTIVATOR_CLSID}') p .r7"
        ; PROPVARIANT { VT_CLSID = 72, 3 reserved words, the CLSID's address }
        System::Call "*(&i2 72, &i2 0, &i2 0, &i2 0, p r7, p 0) p .r8"
        ${If} $9 == 0
          StrCpy $9 "error"
          System::Call "$2->6(p r6, p r8) i .r9"
        ${EndIf}
        ; Commit
        ${If} $9 == 0
          StrCpy $9 "error"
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
        ${If} $9 == 0
          System::Call "$1->6(p 0, i 1) i .r9"
        ${EndIf}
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
!macro WRITE_STD_ERR UN
Function ${UN}WriteStdErr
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
!macroend
!insertmacro WRITE_STD_ERR ""
!insertmacro WRITE_STD_ERR "un."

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

  ; An update leaves the shortcut as the user has it, but gives it the
  ; application's identity if an older installer did not.
  ${If} $Update != "1"
  ${OrIfNot} ${FileExists} "${SHORTCUT}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  ${EndIf}
  Call SetShortcutAppId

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

  Call RemoveEarlierUpdateFolders
  Call RelaunchInPlace
SectionEnd

; Whether the program runs: it holds its named mutex while it does. $R1:
; "1" or "".
Function un.IsRunning
  StrCpy $R1 ""
  StrCpy $1 "${INSTANCE_MUTEX}"
  StrCpy $0 0
  ; SYNCHRONIZE
  System::Call "kernel32::OpenMutexW(i 0x00100000, i 0, w r1) p .r0"
  ${If} $0 P<> 0
    System::Call "kernel32::CloseHandle(p r0)"
    StrCpy $R1 "1"
  ${EndIf}
FunctionEnd

; A running program's files cannot be removed: the user is asked to close
; it first; a silent uninstallation removes nothing and says why.
Function un.onInit
  again:
  Call un.IsRunning
  StrCmp $R1 "1" 0 done
  StrCpy $R0 "${PRODUCT} is running. Close every ${PRODUCT} window, then choose Retry to uninstall it."
  ${If} ${Silent}
    StrCpy $R0 "${PRODUCT} is running, so it was not uninstalled. Close every ${PRODUCT} window and uninstall it again."
    Call un.WriteStdErr
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0" /SD IDCANCEL IDRETRY again
  SetErrorLevel ${UNINSTALL_BLOCKED_STATUS}
  Quit
  done:
FunctionEnd

; Whether any program file is still there. $R1: "1" or "".
Function un.ProgramFilesLeft
  StrCpy $R1 ""
  ${If} ${FileExists} "$INSTDIR\${EXE}"
  ${OrIf} ${FileExists} "$INSTDIR\${EXE}.old"
  ${OrIf} ${FileExists} "$INSTDIR\${LOADER_DLL}"
  ${OrIf} ${FileExists} "$INSTDIR\${LOADER_DLL}.old"
    StrCpy $R1 "1"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${LOADER_DLL}"
  Delete "$INSTDIR\${LOADER_DLL}.old"
  ; Started since the question, or held by another program: the
  ; installation stays registered, so it can be uninstalled later.
  Call un.ProgramFilesLeft
  ${If} $R1 == "1"
    StrCpy $R0 "Some files of ${PRODUCT} in $INSTDIR are in use and could not be removed. Close every ${PRODUCT} window and uninstall it again."
    ${If} ${Silent}
      Call un.WriteStdErr
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
    SetErrorLevel ${UNINSTALL_BLOCKED_STATUS}
    Quit
  ${EndIf}
  Delete "$INSTDIR\WebView2Loader-LICENSE.txt"
  Delete "$INSTDIR\WebView2Loader-NOTICE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${ACTIVATOR_KEY}"
  ; Only if empty: whatever the user keeps there stays.
  RMDir "$INSTDIR"
  ; Last, with the files gone.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
