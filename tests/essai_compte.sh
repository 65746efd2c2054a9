#!/usr/bin/env bash
# The check that the account's own files of the program are left as they were (outils/commun.sh,
# garder_compte_intact) sees every kind of change, wherever the program may write: under the home
# the account entry names while $HOME names another, under $HOME, under the XDG folders; an
# absent folder made; a byte changed with the times put back; a mode; a time; a file removed. It
# takes no read for a change, and the script it guards keeps its own failure. Run through
# outils/isoler: the account's home is then a folder of the run's own.
#   tests/essai_compte.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../outils/commun.sh"
compte=$(getent passwd "$(id -u)" | cut -d: -f6)
# Its files are made and removed: never those of a real account's home.
case "$compte" in
*/calvorne-maison.*) ;;
*)
  echo "le compte a pour maison $compte : à lancer par outils/isoler, qui lui en donne une à lui" >&2
  exit 2
  ;;
esac
ici=$(mktemp -d)
trap 'rm -rf "$ici"' EXIT
export HOME=$ici/maison XDG_STATE_HOME=$ici/etat XDG_DATA_HOME=$ici/donnees \
  XDG_CONFIG_HOME=$ici/config
echecs=0

# The files as a player who has used the editor has them, in each place.
preparer() {
  rm -rf "${compte:?}/.local" "${compte:?}/.config" "${ici:?}"/*
  mkdir -p "$compte/.local/state/calvorne-editeur/journaux" "$compte/.config" \
    "$HOME/.local/share/calvorne-editeur" \
    "$XDG_CONFIG_HOME/calvorne-editeur" "$XDG_DATA_HOME/calvorne-editeur/copies"
  printf 'journal' >"$compte/.local/state/calvorne-editeur/journaux/0123.journal"
  printf 'copie' >"$HOME/.local/share/calvorne-editeur/savegame.1.bak"
  printf 'copie' >"$XDG_DATA_HOME/calvorne-editeur/copies/savegame.2.bak"
  printf '[ouverture]\n' >"$XDG_CONFIG_HOME/calvorne-editeur/calvorne-editeur.ini"
  printf '[FileDialog]\n' >"$XDG_CONFIG_HOME/QtProject.conf"
  touch -d '2020-01-01 12:00' "$compte/.local/state/calvorne-editeur/journaux/0123.journal"
}

# Each case: what it changes, and a path that the report of the change must name.
cas=(
  "$compte/.local/state/calvorne-editeur/journaux/0123.journal|printf 'JOURNAL' >\"\$c\"; touch -d '2020-01-01 12:00' \"\$c\""
  "$compte/.local/state/calvorne-editeur/journaux/0123.journal|chmod 666 \"\$c\""
  "$compte/.local/state/calvorne-editeur/journaux/0123.journal|touch \"\$c\""
  "$compte/.local/state/calvorne-editeur/journaux/0123.journal|rm \"\$c\""
  "$compte/.local/state/calvorne-editeur/journaux/.savegame.1.calvorne-abc123|touch \"\$c\""
  "$compte/.local/share/calvorne-editeur|mkdir -p \"\$c/copies\""
  "$compte/.config/calvorne-editeur|mkdir -p \"\$c\"; touch \"\$c/calvorne-editeur.ini\""
  "$compte/.config/QtProject.conf|mkdir -p \"\${c%/*}\"; touch \"\$c\""
  "$HOME/.local/share/calvorne-editeur/savegame.1.bak|printf 'autre' >\"\$c\""
  "$HOME/.local/state/calvorne-editeur|mkdir -p \"\$c\""
  "$XDG_STATE_HOME/calvorne-editeur|mkdir -p \"\$c/journaux\""
  "$XDG_DATA_HOME/calvorne-editeur/copies/savegame.2.bak|ln -sf /etc/passwd \"\$c\""
  "$XDG_CONFIG_HOME/calvorne-editeur/calvorne-editeur.ini|printf 'x' >>\"\$c\""
  "$XDG_CONFIG_HOME/QtProject.conf|chmod 600 \"\$c\""
)
for un in "${cas[@]}"; do
  c=${un%%|*}
  changement=${un#*|}
  preparer
  avant=$(empreinte_du_compte)
  sleep 0.01 # a change made now has another time than the files made just before
  eval "$changement"
  apres=$(empreinte_du_compte)
  if [ "$avant" = "$apres" ]; then
    echo "ÉCHEC : changement non vu : $changement (c=$c)" >&2
    echecs=$((echecs + 1))
  elif ! grep -qF -- "$c" <(diff <(printf '%s\n' "$avant") <(printf '%s\n' "$apres")); then
    echo "ÉCHEC : changement vu sans nommer $c : $changement" >&2
    echecs=$((echecs + 1))
  fi
done

# Reading every file, and listing every folder, is no change.
preparer
avant=$(empreinte_du_compte)
sleep 0.01
find "$compte/.local" "$compte/.config" "$ici" -type f -exec cat {} + >/dev/null
find "$compte/.local" "$compte/.config" "$ici" -type d -exec ls -la {} + >/dev/null
if [ "$(empreinte_du_compte)" != "$avant" ]; then
  echo "ÉCHEC : une lecture prise pour un changement" >&2
  echecs=$((echecs + 1))
fi

# A guarded script: a change makes it fail, naming the file; without one, it ends with its own
# code.
garde() {
  bash -c 'source "$1"; garder_compte_intact; eval "$2"' garde \
    "$(dirname "${BASH_SOURCE[0]}")/../outils/commun.sh" "$1"
}
preparer
code=0
sortie=$(garde "touch '$compte/.local/state/calvorne-editeur/nouveau'; exit 0" 2>&1) || code=$?
if [ "$code" -ne 1 ] || ! grep -qF "$compte/.local/state/calvorne-editeur/nouveau" <<<"$sortie"; then
  echo "ÉCHEC : script gardé qui change un fichier du compte : code $code, « $sortie »" >&2
  echecs=$((echecs + 1))
fi
for attendu in 0 3; do
  code=0
  sortie=$(garde "cat '$compte/.local/state/calvorne-editeur/journaux/0123.journal'; exit $attendu" \
    2>&1) || code=$?
  if [ "$code" -ne "$attendu" ] || grep -q ÉCHEC <<<"$sortie"; then
    echo "ÉCHEC : script gardé qui finit par $attendu sans rien changer : code $code, « $sortie »" >&2
    echecs=$((echecs + 1))
  fi
done

if [ "$echecs" -gt 0 ]; then
  echo "$echecs échec(s)" >&2
  exit 1
fi
echo "Empreinte du compte : ${#cas[@]} changements vus et nommés, aucune lecture prise pour un changement"
