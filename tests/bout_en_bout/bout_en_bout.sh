#!/usr/bin/env bash
# One case of the end-to-end suite (cas.py): the real editor under Xvfb, with a D-Bus session of
# its own and the AT-SPI bus, in a folder of its own that holds its HOME and XDG folders and the
# game's folder, removed at the end.
#   bout_en_bout.sh CASE EDITOR FIXTURE_MAKER DRAG_SOURCE SHARE ROOT
# ROOT holds one folder a case (the build's, on /dev/shm where there is one).
set -euo pipefail
cas=$1
export CALVORNE_EDITEUR=$2 CALVORNE_FABRIQUE=$3 CALVORNE_GLISSER=$4 CALVORNE_PARTAGE=$5
ici=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

manquants=()
for outil in Xvfb:xvfb xauth:xauth xdotool:xdotool dbus-run-session:dbus \
  /usr/libexec/at-spi-bus-launcher:at-spi2-core; do
  command -v "${outil%%:*}" >/dev/null || manquants+=("${outil##*:}")
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || manquants+=(python3-pyatspi)
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || manquants+=(python3-xlib)
if [ ${#manquants[@]} -gt 0 ]; then
  echo "Il manque de quoi piloter l'éditeur : ${manquants[*]} (./outils/essayer les installe ;" \
    "sinon : apt-get install --no-install-recommends ${manquants[*]})" >&2
  exit 1
fi

dossier=$6/$cas
rm -rf "$dossier"
trap 'rm -rf "$dossier"' EXIT
mkdir -p "$dossier"/{maison,configuration,etat,donnees,cache,execution,jeu,grand}
chmod 700 "$dossier/execution"
export HOME=$dossier/maison XDG_CONFIG_HOME=$dossier/configuration XDG_STATE_HOME=$dossier/etat \
  XDG_DATA_HOME=$dossier/donnees XDG_CACHE_HOME=$dossier/cache \
  XDG_RUNTIME_DIR=$dossier/execution CALVORNE_DOSSIER=$dossier CALVORNE_GRAND=$dossier/grand
# Nothing of a desktop the suite may be started from: its accessibility bus, its scale, its style.
unset AT_SPI_BUS_ADDRESS QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_STYLE_OVERRIDE
# An X server of the case's own, its display chosen by the server (cases run side by side).
"$ici/../../outils/ecran-virtuel" dbus-run-session -- \
  /usr/bin/python3 -B "$ici/cas.py" "$cas" 2> >(grep -v -e 'Failed to set fd limit' \
  -e 'Activating service name' -e 'Successfully activated service' \
  -e 'SpiRegistry daemon is running' >&2)
