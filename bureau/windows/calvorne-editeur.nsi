; The editor's installer for Windows, in French: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\calvorne-editeur, with a Start-menu entry, an uninstaller listed in
; "Applications et fonctionnalités", and the editor offered by "Ouvrir avec" for savegame.0 to
; savegame.99. Made by ./outils/windows with:
;   makensis -DVERSION=... -DSOURCE=<folder of the zip's files> -DFICHIERS=<list> -DSORTIE=<exe>
; FICHIERS is an include written by that script: one File line a file (with its SetOutPath) and,
; for the uninstaller, one Delete line a file, so that it removes what it installed and nothing
; else.

; A 64-bit installer, like the program: it runs where the program runs, Wine without its 32-bit
; part included. -DCIBLE=x86-unicode makes a 32-bit one, for an NSIS that has no 64-bit stubs
; (the one for Windows from its makers).
!ifndef CIBLE
  !define CIBLE amd64-unicode
!endif
Target ${CIBLE}
!include "MUI2.nsh"

!define NOM "Éditeur de sauvegarde pour Calvorne"
!define PROGRAMME "calvorne-editeur.exe"
!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\calvorne-editeur"
!define TYPE_SAUVEGARDE "CalvorneEditeur.Sauvegarde"

Name "${NOM}"
OutFile "${SORTIE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\calvorne-editeur"
InstallDirRegKey HKCU "Software\calvorne-editeur" "Dossier"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${NOM}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de l'${NOM}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "Calvorne editor developers"

; The installer and the uninstaller bear the editor's icon too (beside this script).
!define MUI_ICON "calvorne-editeur.ico"
!define MUI_UNICON "calvorne-editeur.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAMME}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Section "Éditeur" SecEditeur
  SectionIn RO
  SetShellVarContext current
  !define INSTALLER
  !include "${FICHIERS}"
  !undef INSTALLER
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\desinstaller.exe"
  WriteRegStr HKCU "Software\calvorne-editeur" "Dossier" "$INSTDIR"

  CreateShortCut "$SMPROGRAMS\${NOM}.lnk" "$INSTDIR\${PROGRAMME}"

  ; "Ouvrir avec": the program itself, and a file type that the savegames' extensions list
  ; among their choices (without taking the place of their usual program).
  WriteRegStr HKCU "Software\Classes\Applications\${PROGRAMME}" "FriendlyAppName" "${NOM}"
  WriteRegStr HKCU "Software\Classes\Applications\${PROGRAMME}\shell\open\command" "" \
    '"$INSTDIR\${PROGRAMME}" "%1"'
  WriteRegStr HKCU "Software\Classes\${TYPE_SAUVEGARDE}" "" "Sauvegarde de Calvorne"
  WriteRegStr HKCU "Software\Classes\${TYPE_SAUVEGARDE}\shell\open\command" "" \
    '"$INSTDIR\${PROGRAMME}" "%1"'
  StrCpy $0 0
  boucle_extensions:
    WriteRegStr HKCU "Software\Classes\.$0\OpenWithProgids" "${TYPE_SAUVEGARDE}" ""
    IntOp $0 $0 + 1
    IntCmp $0 100 0 boucle_extensions 0

  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayName" "${NOM}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "Publisher" "Calvorne editor developers"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayIcon" "$INSTDIR\${PROGRAMME}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "QuietUninstallString" '"$INSTDIR\desinstaller.exe" /S'
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoModify" 1
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !define DESINSTALLER
  !include "${FICHIERS}"
  !undef DESINSTALLER
  Delete "$INSTDIR\desinstaller.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NOM}.lnk"

  StrCpy $0 0
  boucle_extensions:
    DeleteRegValue HKCU "Software\Classes\.$0\OpenWithProgids" "${TYPE_SAUVEGARDE}"
    DeleteRegKey /ifempty HKCU "Software\Classes\.$0\OpenWithProgids"
    DeleteRegKey /ifempty HKCU "Software\Classes\.$0"
    IntOp $0 $0 + 1
    IntCmp $0 100 0 boucle_extensions 0
  DeleteRegKey HKCU "Software\Classes\${TYPE_SAUVEGARDE}"
  DeleteRegKey HKCU "Software\Classes\Applications\${PROGRAMME}"
  DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
  DeleteRegKey HKCU "Software\calvorne-editeur"
SectionEnd
