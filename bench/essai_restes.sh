#!/usr/bin/env bash
# The benchmark leaves none of its files behind: not when a signal ends it in the middle of a
# case (SIGTERM, SIGINT), not when a case cannot set itself up (skipped, saying why); and a run
# removes what an earlier one killed with SIGKILL left, and only that: named with the mark, this
# user's, its process gone. Its temporary folder and its tmpfs folder are the test's own.
#   bench/essai_restes.sh BUILD/bench/calvorne-mesures
set -euo pipefail
mesures=$1
ici=$(mktemp -d)
trap 'rm -rf "$ici"' EXIT
export TMPDIR=$ici/tmp CALVORNE_BANC_SHM=$ici/shm QT_QPA_PLATFORM=offscreen
mkdir -p "$TMPDIR" "$CALVORNE_BANC_SHM"
echecs=0
echec() {
  echo "ÉCHEC : $*" >&2
  echecs=$((echecs + 1))
}
restes_de() { find "$TMPDIR" "$CALVORNE_BANC_SHM" -maxdepth 1 -name "calvorne-banc-$1-*"; }

# Leftovers of a process that has ended, and things that are not ours to take.
true &
mort=$!
wait "$mort"
mkdir "$TMPDIR/calvorne-banc-$mort-123"
echo x >"$TMPDIR/calvorne-banc-$mort-123/savegame.1"
echo x >"$CALVORNE_BANC_SHM/calvorne-banc-$mort-sans-repere"
echo x >"$CALVORNE_BANC_SHM/calvorne-banc-$$-vivant"  # this shell's: alive
echo x >"$CALVORNE_BANC_SHM/cible"
ln -s cible "$CALVORNE_BANC_SHM/calvorne-banc-$mort-lien"  # a link: never ours
echo x >"$CALVORNE_BANC_SHM/calvorne-$mort-autre"  # another mark
"$mesures" --benchmark_list_tests=true >/dev/null 2>"$ici/balayage.txt"
[ -z "$(restes_de "$mort" | grep -v -- -lien)" ] || echec "restes d'un processus fini gardés : $(restes_de "$mort")"
for garde in "calvorne-banc-$$-vivant" cible "calvorne-banc-$mort-lien" "calvorne-$mort-autre"; do
  [ -e "$CALVORNE_BANC_SHM/$garde" ] || [ -L "$CALVORNE_BANC_SHM/$garde" ] ||
    echec "$garde supprimé, qui n'était pas un reste"
done
grep -q "reste d'une mesure interrompue supprimé" "$ici/balayage.txt" ||
  echec "le nettoyage ne dit pas ce qu'il a supprimé"
rm -f "$CALVORNE_BANC_SHM"/*

# A signal in the middle of a case that holds a file in each folder.
# (Job control on: a job started in the background then gets SIGINT as a foreground one does.)
for signal in TERM INT; do
  set -m
  "$mesures" --benchmark_filter='Ecrivain/tmpfs_16MiB' >/dev/null 2>&1 &
  pid=$!
  set +m
  for _ in $(seq 200); do
    [ -e "$CALVORNE_BANC_SHM/calvorne-banc-$pid-ecrivain.sav" ] && break
    sleep 0.05
  done
  [ -e "$CALVORNE_BANC_SHM/calvorne-banc-$pid-ecrivain.sav" ] || echec "SIG$signal : le cas n'a pas commencé"
  kill -"$signal" "$pid"
  statut=0
  wait "$pid" || statut=$?
  [ "$statut" -gt 128 ] || echec "SIG$signal : fin $statut, pas par le signal"
  [ -z "$(restes_de "$pid")" ] || echec "SIG$signal : restes $(restes_de "$pid")"
done

# A case that cannot set itself up (no 4 EiB file outside tmpfs): skipped, said, nothing left.
sortie=$("$mesures" --benchmark_filter=Creux4EiBSansRepere 2>&1) || echec "le cas sauté fait échouer la mesure"
grep -q "le système de fichiers refuse cette taille" <<<"$sortie" || echec "le cas sauté ne dit pas pourquoi : $sortie"
[ -z "$(find "$TMPDIR" "$CALVORNE_BANC_SHM" -mindepth 1)" ] || echec "restes après la fin : $(find "$TMPDIR" "$CALVORNE_BANC_SHM" -mindepth 1)"

if [ "$echecs" -gt 0 ]; then
  echo "$echecs échec(s)" >&2
  exit 1
fi
echo "Mesures : aucun reste (signaux, cas sauté, restes d'un processus tué)"
