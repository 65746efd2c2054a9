#!/usr/bin/env bash
# Starts the editor under Xvfb with a savegame made for the purpose, writes screenshots of the
# main window (once its load has ended) and of the information dialog into docs/, and ends.
# With an argument, that window manager (installed if missing, e.g. openbox) runs in the X
# server first: the pictures and the end are the same with one or without.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
gestionnaire=${1:-}
installer_manquants "${paquets_requis[@]}" xvfb xauth ${gestionnaire:+"$gestionnaire"}
configurer_et_construire "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$racine/docs"
# The program ends by itself within 30 s, pictures written or not; the timeout is the last
# resort should the X server itself hang.
QT_QPA_PLATFORM=xcb timeout 120 "$racine/outils/ecran-virtuel" bash -c '
  if [ -n "$1" ]; then "$1" & sleep 1; fi
  exec "$2" "$3"' captures "$gestionnaire" \
  "$racine/build/outils/captures/calvorne-captures" "$racine/docs"
echo "Captures : $racine/docs/editeur.png, $racine/docs/infos.png"
