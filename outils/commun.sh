# Shared by the set-up scripts: installs the Debian packages that are missing, then configures.
set -euo pipefail

racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

paquets_requis=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n fonts-liberation
  libgtest-dev libbenchmark-dev libxxhash-dev desktop-file-utils appstream strace
)
# What driving the real editor from outside needs (the end-to-end suite, the screen-reader
# check): an X server without a display and its cookie, keys and the mouse, a D-Bus session and
# its daemon, the AT-SPI bus and its Python bindings, the X protocol from Python (the close
# request a window manager sends).
paquets_pilotage=(xvfb xauth xdotool dbus-daemon at-spi2-core python3-gi python3-pyatspi
  python3-xlib)
# What the fuzz targets need besides (clang with libFuzzer and its sanitizers).
paquets_fuzz=(cmake ninja-build clang-16 libclang-rt-16-dev libxxhash-dev)
# What the Debian package and its checks need (dependencies found by dpkg-shlibdeps, lintian).
paquets_paquet=(dpkg-dev file lintian man-db)

installer_manquants() {
  local manquants=() p etat
  for p in "$@"; do
    etat=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$etat" = "install ok installed" ] || manquants+=("$p")
  done
  [ ${#manquants[@]} -eq 0 ] && return 0
  local root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Il manque ces paquets Debian : ${manquants[*]}" >&2
      echo "Sans sudo ici, installez-les en tant que root (par exemple après « su - »)," \
        "puis relancez cette commande :" >&2
      echo "  apt-get update && apt-get install --no-install-recommends ${manquants[*]}" >&2
      return 1
    fi
    root=(sudo)
  fi
  echo "Installation de : ${manquants[*]}"
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${manquants[@]}"
}

configurer_et_construire() {
  local dossier=$1
  shift
  cmake -S "$racine" -B "$dossier" -G Ninja "$@" >/dev/null
  cmake --build "$dossier"
}
