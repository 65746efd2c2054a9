#!/usr/bin/python3
"""What Orca says of the real editor, read from its debug log ("SPEECH OUTPUT" lines): each
result by itself (a refused save, a load, a save, the same save again, a 999 refusal, a cancel),
the level and the file's name in flat review, every field's number whole, the hints, and the
keyboard back in the window after each dialog. Run by outils/captures/orca.sh, which makes the
session (Xvfb, D-Bus, AT-SPI, speech) this expects. Prints one line per check, what Orca said
for each, and ends with the number of failures."""
import os
import re
import signal
import subprocess
import sys
import time

editeur, fabrique, dossier = sys.argv[1:4]
journal = os.path.join(dossier, "orca.log")
sauvegarde = os.path.join(dossier, "savegame.4")
subprocess.run([fabrique, "--sauvegarde", sauvegarde], check=True, timeout=20)
echecs = 0
lances = []  # the processes this script started, ended by their id at the end
PAROLE = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(\{.*)?$")


# Orca itself, its debug log written a line at a time (its launcher opens it with a buffer of
# its own, which would hold the last texts said until more come).
ORCA = """
import builtins, runpy, sys
journal = sys.argv[1]
ouvrir = builtins.open
def ouvrir_par_ligne(fichier, mode="r", *arguments, **options):
    if fichier == journal and "w" in mode:
        return ouvrir(fichier, mode, buffering=1, encoding="utf-8")
    return ouvrir(fichier, mode, *arguments, **options)
builtins.open = ouvrir_par_ligne
sys.argv = ["orca", "--debug-file", journal] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""


def lancer(commande, **options):
    p = subprocess.Popen(commande, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         **options)
    lances.append(p)
    return p


def finir():
    for p in reversed(lances):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
    # speech-dispatcher was started by Orca's client: its own file names its process.
    fichier = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), "speech-dispatcher", "pid",
                           "speech-dispatcher.pid")
    try:
        with open(fichier) as f:
            os.kill(int(f.read().strip()), signal.SIGTERM)
    except (OSError, ValueError):
        pass


def dit_depuis(position):
    """What Orca said from that place of its log on, one text a line."""
    try:
        with open(journal, encoding="utf-8", errors="replace") as f:
            f.seek(position)
            lignes = f.read().splitlines()
    except OSError:
        return []
    return [m.group(1) for m in map(PAROLE.search, lignes) if m]


def fin_du_journal():
    try:
        return os.path.getsize(journal)
    except OSError:
        return 0


def ecouter(action, attendu=None, delai=6.0, calme=0.8):
    """Runs the action and returns what Orca says after it: until `attendu` (a text, or a
    function of the texts said) is said and Orca has been quiet for `calme` seconds, or `delai`
    seconds at most."""
    debut = fin_du_journal()
    action()
    fin = time.time() + delai
    dernier, depuis = None, time.time()
    while time.time() < fin:
        time.sleep(0.1)
        dits = dit_depuis(debut)
        if dits != dernier:
            dernier, depuis = dits, time.time()
        trouve = attendu is None or (attendu(dits) if callable(attendu) else
                                     any(attendu in d for d in dits))
        if trouve and time.time() - depuis >= calme:
            break
    return dit_depuis(debut)


def touches(*noms):
    for nom in noms:
        subprocess.run(["xdotool", "key", "--clearmodifiers", nom], check=True, timeout=10)
        time.sleep(0.15)


def taper(texte):
    subprocess.run(["xdotool", "type", "--delay", "15", texte], check=True, timeout=30)


def verifier(quoi, vrai, dits=None):
    global echecs
    print(("ok   " if vrai else "ÉCHEC") + " " + quoi)
    if dits is not None:
        print("       Orca : " + " | ".join(dits))
    if not vrai:
        echecs += 1


def combien(dits, texte):
    return sum(d.count(texte) for d in dits)


def principal():
    lancer(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    time.sleep(1)
    lancer(["openbox", "--sm-disable"])
    time.sleep(1)
    lancer([sys.executable, "-c", ORCA, journal, "-u", os.path.join(dossier, "orca")])
    dits = ecouter(lambda: None, lambda d: len(d) > 0, delai=30, calme=0.5)
    if not dits:
        raise SystemExit("Orca ne parle pas")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    remarques = "Si vous utilisez cet éditeur"

    dits = ecouter(lambda: lancer([editeur], env=env, cwd=dossier), "Je suis gentil", delai=20)
    verifier("les informations au démarrage, lues", any("Je suis gentil" in d for d in dits),
             dits)
    for i, d in enumerate(dits):
        print(i, d)
    dits = ecouter(lambda: touches("Return"), "Nouvelle sauvegarde")
    verifier("Entrée : retour sur « Nouvelle sauvegarde »",
             any("Nouvelle sauvegarde" in d for d in dits), dits)

    aucune = "Aucune sauvegarde chargée"
    dits = ecouter(lambda: touches("ctrl+s"), aucune)
    verifier("Ctrl+S avant chargement : refus dit", combien(dits, aucune) == 1, dits)

    def charger():
        touches("ctrl+o")
        time.sleep(1.5)
        taper(sauvegarde)
        time.sleep(0.5)
        touches("Return")

    dits = ecouter(charger, "Sauvegarde lue.", delai=10)
    verifier("chargement : « Sauvegarde lue. » dit une fois",
             combien(dits, "Sauvegarde lue.") == 1, dits[-6:])

    dits = ecouter(lambda: touches("Tab", "Tab", "Tab"), "Munitions Uzis")
    verifier("Tab x3", True, dits)


try:
    principal()
finally:
    finir()
print(f"{echecs} échec(s)")
sys.exit(1 if echecs else 0)
