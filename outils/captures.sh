#!/usr/bin/env bash
# Starts the editor under Xvfb with a savegame made for the purpose, and writes screenshots of the
# main window and of the information dialog into docs/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
installer_manquants "${paquets_requis[@]}" xvfb xauth
configurer_et_construire "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$racine/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$racine/build/outils/captures/calvorne-captures" "$racine/docs"
echo "Captures : $racine/docs/editeur.png, $racine/docs/infos.png"
