#!/usr/bin/env bash
# The keyboard-only path and what a screen reader reads, with the real editor under Xvfb, a
# D-Bus session and the AT-SPI bus. Argument: the build folder (default: build).
set -euo pipefail
racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
construction=$(cd "${1:-$racine/build}" && pwd)
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  /usr/bin/python3 "$0" "$1" "$2" "$3"' "$racine/outils/captures/lecteur_ecran.py" \
  "$construction/calvorne-editeur" "$construction/outils/captures/calvorne-captures" "$dossier"
