#!/usr/bin/env bash
# What Orca really says, with the real editor: Orca runs headless (a private D-Bus session, the
# AT-SPI bus, speech-dispatcher and espeak-ng speaking to libao's null output, a French locale
# made for the run) under Xvfb and a window manager; the editor is driven from the keyboard
# (xdotool) and Orca's debug log gives each text it speaks. Argument: the build folder (default:
# build), built first (configured for RelWithDebInfo when it is new); a second one, a file where
# Orca's debug log is kept. Installs what it needs; every wait has a timeout, the whole run at
# most 8 minutes. The editor's saves keep their journals under a home of the run's own
# (outils/isoler).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"
installer_manquants "${paquets_requis[@]}" orca speech-dispatcher speech-dispatcher-espeak-ng \
  espeak-ng xvfb xauth xdotool at-spi2-core python3-pyatspi openbox locales dbus-daemon
construction=${1:-$racine/build}
if [ -f "$construction/CMakeCache.txt" ]; then
  cmake --build "$construction"
else
  configurer_et_construire "$construction" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
construction=$(cd "$construction" && pwd)
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT

# Everything of the run in its own folder: home, configuration, runtime folder, locale.
mkdir -p "$dossier/maison" "$dossier/config/speech-dispatcher" "$dossier/execution" \
  "$dossier/locales" "$dossier/orca"
chmod 700 "$dossier/execution"
localedef -i fr_FR -f UTF-8 "$dossier/locales/fr_FR.UTF-8" 2>/dev/null ||
  test -e "$dossier/locales/fr_FR.UTF-8/LC_CTYPE"
echo "default_driver=null" >"$dossier/maison/.libao"
cat >"$dossier/config/speech-dispatcher/speechd.conf" <<'CONF'
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "fr"
Include "/etc/speech-dispatcher/clients/*.conf"
CONF

# Orca will not start while another Orca of the same user runs anywhere on the machine (it looks
# for a process of that user named "orca"). When one does, the run gets a process namespace of
# its own where it can (as root, or through a user namespace): there it sees only its own
# processes, which all end with it.
isoler=()
if command -v pgrep >/dev/null && autre=$(pgrep -u "$(id -u)" -x orca); then
  for essai in "unshare --pid --fork --mount-proc" \
    "unshare --user --map-root-user --pid --fork --mount-proc"; do
    if $essai true 2>/dev/null; then
      read -ra isoler <<<"$essai"
      break
    fi
  done
  if [ ${#isoler[@]} -gt 0 ]; then
    echo "Un autre Orca tourne (processus ${autre//$'\n'/, }) : celui-ci tourne dans un espace" \
      "de processus à lui (${isoler[*]})."
  else
    echo "Un autre Orca tourne (processus ${autre//$'\n'/, }) et aucun espace de processus" \
      "à part n'est possible ici : Orca refusera de démarrer." >&2
  fi
fi
"${isoler[@]}" "$racine/outils/isoler" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dossier/maison" \
  XDG_CONFIG_HOME="$dossier/config" XDG_RUNTIME_DIR="$dossier/execution" \
  XDG_DATA_HOME="$dossier/maison/donnees" LOCPATH="$dossier/locales" LANG=fr_FR.UTF-8 \
  LC_ALL=fr_FR.UTF-8 LANGUAGE=fr \
  timeout -k 5 480 "$racine/outils/ecran-virtuel" dbus-run-session -- \
  /usr/bin/python3 "$racine/outils/captures/orca.py" "$construction/calvorne-editeur" \
  "$construction/outils/captures/calvorne-captures" "$dossier" && resultat=0 || resultat=$?
if [ -n "${2:-}" ]; then cp "$dossier/orca.log" "$2" || true; fi
exit "$resultat"
