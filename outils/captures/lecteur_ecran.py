#!/usr/bin/python3
"""Drives the real editor from the keyboard (xdotool) and reads it as a screen reader does
(AT-SPI): the value labels and the status line before a load, after a load, an edit and saves,
the events that carry each result, where the keyboard focus is, and that "Quitter" ends the
editor by Space and by Enter. Run under Xvfb with a D-Bus session and the AT-SPI bus:
  outils/captures/lecteur_ecran.sh build
Prints one line per check and ends with the number of failures."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from bus_atspi import application, focus

editeur, fabrique, dossier = sys.argv[1:4]
sauvegarde = os.path.join(dossier, "savegame.4")
subprocess.run([fabrique, "--sauvegarde", sauvegarde], check=True)
TITRE = "Editeur de sauvegarde pour Calvorne"
echecs = 0
annonces = []


def noter(evenement):
    try:
        if evenement.source.name == "État":
            annonces.append(str(evenement.any_data))
    except Exception:
        pass


pyatspi.Registry.registerEventListener(noter, "object:text-changed:insert")


def attendre(secondes=0.6):
    fin = time.time() + secondes
    contexte = GLib.MainContext.default()
    while time.time() < fin:
        while contexte.pending():
            contexte.iteration(False)
        time.sleep(0.02)


def touches(*noms):
    for nom in noms:
        subprocess.run(["xdotool", "key", "--clearmodifiers", nom], check=True)
        attendre(0.25)


def taper(texte):
    subprocess.run(["xdotool", "type", "--delay", "20", texte], check=True)
    attendre(0.3)


def verifier(quoi, vrai, detail=""):
    global echecs
    print(("ok   " if vrai else "ÉCHEC") + " " + quoi + (" : " + detail if detail else ""))
    if not vrai:
        echecs += 1


def trouver(racine, nom, role=None):
    resultat = pyatspi.findDescendant(
        racine, lambda o: o.name == nom and (role is None or o.getRole() == role))
    return resultat


def lu(app, nom):
    """What a screen reader gets of a value label: name, description, text interface."""
    o = trouver(app, nom)
    if o is None:
        return None
    try:
        t = o.queryText()
        texte = t.getText(0, t.characterCount)
    except NotImplementedError:
        texte = None
    return (o.description, texte)


def lancer():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    p = subprocess.Popen([editeur], env=env, cwd=dossier)
    app = application(p, attendre)
    attendre(1.0)
    touches("Return")  # "Je suis gentil" has the focus in the information dialog
    return p, app


p, app = lancer()
verifier("fenêtre principale nommée", trouver(app, TITRE, pyatspi.ROLE_FRAME) is not None)
for nom, attendu in [("Titre", ""), ("Niveau", ""), ("Fichier chargé", ""),
                     ("État", "Pas de sauvegarde en cours")]:
    valeur = lu(app, nom)
    verifier(f"avant chargement, « {nom} »", valeur == (attendu, attendu), repr(valeur))
etat = trouver(app, "État")
verifier("la ligne d'état est une barre d'état", etat.getRole() == pyatspi.ROLE_STATUS_BAR,
         etat.getRoleName())

annonces.clear()
touches("ctrl+s")
verifier("Ctrl+S avant chargement annoncé", annonces[-1:] == [lu(app, "État")[0]],
         repr(annonces[-1:]))

# Ctrl+O, the whole path typed, Enter.
touches("ctrl+o")
attendre(1.0)
taper(sauvegarde)
annonces.clear()
touches("Return")
attendre(1.0)
verifier("chargement annoncé", annonces[-1:] == ["Sauvegarde lue."], repr(annonces[-1:]))
verifier("plus de fenêtre de dialogue ni de liste",
         all(not app.getChildAtIndex(i).getState().contains(pyatspi.STATE_SHOWING)
             for i in range(app.childCount) if app.getChildAtIndex(i).name != TITRE))
verifier("clavier revenu sur « Nouvelle sauvegarde »", focus(app) == "Nouvelle sauvegarde",
         repr(focus(app)))
for nom, attendu in [("Titre", "La Crypte du Temple"), ("Niveau", "4"),
                     ("Fichier chargé", sauvegarde), ("Chargeurs Uzis", "7"),
                     ("État", "Sauvegarde lue.")]:
    valeur = lu(app, nom)
    verifier(f"après chargement, « {nom} »", valeur == (attendu, attendu), repr(valeur))

# Tab to "Munitions Uzis" (the numbers come first: N° Sauvegarde, the automatic pistols'
# ammunition, the Uzis'), type 80.
touches("Tab", "Tab", "Tab")
verifier("Tab mène à « Munitions Uzis »", focus(app) == "Munitions Uzis", repr(focus(app)))
touches("ctrl+a")
taper("80")
verifier("après la saisie, « Chargeurs Uzis »", lu(app, "Chargeurs Uzis") == ("2", "2"),
         repr(lu(app, "Chargeurs Uzis")))
uzis = trouver(app, "Munitions Uzis", pyatspi.ROLE_TEXT)
verifier("le nombre de chargeurs, description du champ", uzis.description == "Chargeurs\u00a0: 2",
         repr(uzis.description))

# 999 for the M16 (owned): refused and announced; 998: saved and announced, twice.
m16 = trouver(app, "Munitions M16", pyatspi.ROLE_TEXT)
m16.queryEditableText().setTextContents("999")
attendre()
verifier("indication de « Munitions M16 » lue", "998 ou 1001" in m16.description,
         m16.description)
for texte, attendu in [("999", None), ("998", "Sauvegarde modifiée."),
                       ("998", "Sauvegarde modifiée.")]:
    m16.queryEditableText().setTextContents(texte)
    attendre()
    annonces.clear()
    touches("ctrl+s")
    attendu = attendu or lu(app, "État")[0]
    verifier(f"Ctrl+S avec {texte} annoncé", annonces[-1:] == [attendu] and
             lu(app, "État") == (attendu, attendu), repr(annonces[-1:]))

touches("F1")
attendre(0.5)
verifier("F1 montre les informations", trouver(app, "Je suis gentil") is not None and
         trouver(app, "Je suis gentil").getState().contains(pyatspi.STATE_SHOWING))
touches("Return")
attendre(0.5)
verifier("Entrée les ferme, clavier dans la fenêtre", focus(app) is not None, repr(focus(app)))

# "Quitter": Tab from where the keyboard is until it reaches it, then Space (then Enter).
for touche in ["space", "Return"]:
    if p.poll() is not None:
        p, app = lancer()
    for _ in range(25):
        if focus(app) == "Quitter":
            break
        touches("Tab")
    verifier(f"Tab atteint « Quitter » ({touche})", focus(app) == "Quitter", repr(focus(app)))
    touches(touche)
    try:
        code = p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        code = None
        p.kill()
    verifier(f"« Quitter » par {touche} ferme l'éditeur, code 0", code == 0, repr(code))

print(f"{echecs} échec(s)")
sys.exit(1 if echecs else 0)
