#!/usr/bin/env bash
# The keyboard-only path and what a screen reader reads, with the real editor under Xvfb, a
# D-Bus session and the AT-SPI bus. Argument: the build folder (default: build), built first if
# it holds no editor. Installs what it needs. The editor's saves keep their journals under a home
# of the run's own (outils/isoler).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../commun.sh"
installer_manquants "${paquets_pilotage[@]}"
construction=${1:-$racine/build}
if [ ! -x "$construction/calvorne-editeur" ] ||
  [ ! -x "$construction/outils/captures/calvorne-captures" ]; then
  installer_manquants "${paquets_requis[@]}"
  configurer_et_construire "$construction" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
construction=$(cd "$construction" && pwd)
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
# The editor's settings and state in the run's folder, not the account's.
mkdir -p "$dossier/maison" "$dossier/execution"
chmod 700 "$dossier/execution"
export HOME=$dossier/maison XDG_CONFIG_HOME=$dossier/maison/.config \
  XDG_STATE_HOME=$dossier/maison/.local/state XDG_DATA_HOME=$dossier/maison/.local/share \
  XDG_CACHE_HOME=$dossier/maison/.cache XDG_RUNTIME_DIR=$dossier/execution
export QT_QPA_PLATFORM=xcb
"$racine/outils/isoler" "$racine/outils/ecran-virtuel" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  /usr/bin/python3 "$0" "$1" "$2" "$3"' "$racine/outils/captures/lecteur_ecran.py" \
  "$construction/calvorne-editeur" "$construction/outils/captures/calvorne-captures" "$dossier"
