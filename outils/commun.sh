# Shared by the set-up scripts: installs the Debian packages that are missing, then configures.
set -euo pipefail

racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

paquets_requis=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n fonts-liberation
  libgtest-dev libbenchmark-dev desktop-file-utils
)

installer_manquants() {
  local manquants=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
  done
  [ ${#manquants[@]} -eq 0 ] && return 0
  echo "Installation de : ${manquants[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${manquants[@]}"
}

configurer_et_construire() {
  local dossier=$1
  shift
  cmake -S "$racine" -B "$dossier" -G Ninja "$@" >/dev/null
  cmake --build "$dossier"
}
