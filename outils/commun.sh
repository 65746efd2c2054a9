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

# The account's own files of this program: its state (journals), its data (kept copies) and its
# settings (the program's own, and the file Qt's file dialog keeps its history in), under the
# home folder the account entry names (where the editor keeps its journals whatever $HOME says),
# under $HOME, and under the XDG folders the environment names. One path a line, each once.
# ~/.cache/calvorne-editeur is not among them: only the Qt for Windows build (outils/qt-windows)
# goes there, never the program.
fichiers_du_compte() {
  local maisons=() m
  m=$(getent passwd "$(id -u)" | cut -d: -f6) || true
  [ -n "$m" ] && maisons+=("$m")
  [ -n "${HOME:-}" ] && maisons+=("$HOME")
  for m in "${maisons[@]}"; do
    printf '%s\n' "$m/.local/state/calvorne-editeur" "$m/.local/share/calvorne-editeur" \
      "$m/.config/calvorne-editeur" "$m/.config/QtProject.conf"
  done
  [ -n "${XDG_STATE_HOME:-}" ] && printf '%s\n' "$XDG_STATE_HOME/calvorne-editeur"
  [ -n "${XDG_DATA_HOME:-}" ] && printf '%s\n' "$XDG_DATA_HOME/calvorne-editeur"
  [ -n "${XDG_CONFIG_HOME:-}" ] &&
    printf '%s\n' "$XDG_CONFIG_HOME/calvorne-editeur" "$XDG_CONFIG_HOME/QtProject.conf"
  return 0
}

# What those files are: for each, that it is absent, or, for it and everything in it, its name,
# type, mode, owner and group, size, modification and status change times, a link's target and
# a file's SHA-256. (Access times are left out: reading changes them.)
empreinte_du_compte() {
  local chemin
  fichiers_du_compte | awk '!vu[$0]++' | while IFS= read -r chemin; do
    if [ ! -e "$chemin" ] && [ ! -L "$chemin" ]; then
      printf 'absent\t%s\n' "$chemin"
      continue
    fi
    # What cannot be read is said in the fingerprint, as it is.
    find "$chemin" -printf '%p\t%y\t%#m\t%U:%G\t%s\t%T@\t%C@\t%l\n' 2>&1 |
      LC_ALL=C sort || true
    find "$chemin" -type f -exec sha256sum {} + 2>&1 | LC_ALL=C sort || true
  done
  return 0
}

# Takes the account's fingerprint now and checks it again when the script ends, however it ends:
# if it differs, says what changed and ends with a failure. For a script that sets no EXIT trap
# of its own.
garder_compte_intact() {
  empreinte_avant=$(empreinte_du_compte)
  trap verifier_compte_intact EXIT
}

verifier_compte_intact() {
  local code=$? apres
  apres=$(empreinte_du_compte)
  if [ "$apres" != "$empreinte_avant" ]; then
    echo "ÉCHEC : les fichiers du compte ont changé (ceux de ce programme, hors de tout essai) :" >&2
    diff --old-line-format='  avant : %L' --new-line-format='  après : %L' \
      --unchanged-line-format='' <(printf '%s\n' "$empreinte_avant") <(printf '%s\n' "$apres") >&2 ||
      true
    exit 1
  fi
  exit "$code"
}
