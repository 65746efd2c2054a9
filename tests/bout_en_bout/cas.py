"""The end-to-end cases: each starts the real editor, uses one feature as a player does, and
checks what the windows show and what the files hold. Run by bout_en_bout.sh, which gives the
case's name, its folder and the programs:  cas.py NAME"""
import os
import re
import select
import signal
import subprocess
import sys
import time
import traceback

import pyatspi

import editeur
from editeur import (Echec, Editeur, attendre, boucle, cliquer, egal, montre, taper, texte_de,
                     touches, verifier)

DOSSIER = os.environ["CALVORNE_DOSSIER"]
JEU = os.path.join(DOSSIER, "jeu")

# What the fixture maker's savegame holds, in both its shapes, as the window shows it: every
# weapon but the grenade launcher and the harpoon owned, their ammunition read from the block
# (the shotgun's stored as six times its value), the others' from the level record; the clips
# beside each.
VALEURS = {
    "Label1": None, "Nom": "La Crypte du Temple", "Nniv": "4", "Nsav": "266",
    "Pi1": True, "Pis": True, "Uzi": True, "Fus": True, "M16": True, "gre": False, "Har": False,
    "Mpis": "200", "Muzi": "280", "Mfus": "10", "Mhar": "12", "mm16": "120", "Mgre": "6",
    "cpis": "10", "cuzi": "7", "cfus": "10", "charp": "12", "cm16": "6", "cgre": "3",
    "Mpt": "3", "Mgt": "2", "Mtor": "7",
}
# Where the file holds the save number (a 16-bit word) and the flares (a byte of the level
# record played last, the fourth, at 123 + 3 * 44).
POS_NUMERO = 75
POS_TORCHES = 123 + 3 * 44 + 17

LUE = "Sauvegarde lue."
MODIFIEE = "Sauvegarde modifiée."
RESTAUREE = "Copie de secours remise en place, sauvegarde relue."
QUESTION = "Modifications non enregistrées"
AVIS = "Le jeu a réécrit cette sauvegarde\u00a0: F5 pour la relire."
REFUS_CHANGE = "Le fichier a changé depuis sa lecture\u00a0: rechargez-le, rien n'a été écrit."

CAS = {}


def cas(fonction):
    CAS[fonction.__name__] = fonction
    return fonction


def sauvegarde(nom="savegame.4", forme="ecrite"):
    """A savegame made by the fixture maker in the game's folder of the case."""
    chemin = os.path.join(JEU, nom)
    subprocess.run([os.environ["CALVORNE_FABRIQUE"], "--sauvegarde", chemin, forme], check=True,
                   timeout=60)
    return chemin


def lire(chemin):
    with open(chemin, "rb") as f:
        return f.read()


def avec(octets, place, valeur, taille):
    return octets[:place] + valeur.to_bytes(taille, "little") + octets[place + taille:]


def differences(a, b):
    return [i for i in range(max(len(a), len(b))) if a[i:i + 1] != b[i:i + 1]]


# The editor's copies carry the hash of their bytes (16 hex digits) in their names:
# "savegame.4.bak.original-HASH", "savegame.4.bak.N-HASH". The suite shows them as HASH.
MARQUE = re.compile(r"(\.bak\.(?:original|[1-9][0-9]*)-)[0-9a-f]{16}$")


def contenu_du_jeu():
    return {MARQUE.sub(r"\1HASH", nom): lire(os.path.join(JEU, nom))
            for nom in sorted(os.listdir(JEU))}


def valeurs_montrees(ed):
    montrees = {}
    for nom in VALEURS:
        if nom in editeur.CASES:
            montrees[nom] = ed.cochee(nom)
        elif nom in editeur.CHAMPS:
            montrees[nom] = ed.champ(nom)
        else:
            montrees[nom] = ed.etiquette(nom)
    return montrees


def verifier_valeurs(ed, chemin, **autres):
    attendues = dict(VALEURS, Label1=chemin, **autres)
    montrees = valeurs_montrees(ed)
    ecarts = {n: (montrees[n], attendues[n]) for n in attendues if montrees[n] != attendues[n]}
    verifier(f"les {len(attendues)} valeurs montrées sont celles du fichier", not ecarts,
             "toutes" if not ecarts else f"(montré, attendu) : {ecarts}")


def ouvert_en_argument(chemin):
    """The editor started with a savegame on its command line, its information dialog closed
    and the savegame loaded."""
    ed = Editeur(DOSSIER, chemin)
    ed.fermer_infos()
    ed.attendre_etat(LUE)
    return ed


def repondre(ed, reponse, texte=None):
    """Answers the question about unsaved edits from the keyboard: Enter for the default,
    Escape for "Annuler", Tab to the button then Space for another. With texte, the question
    must say it."""
    question = ed.dialogue(QUESTION)
    ed.attendre_focus("Enregistrer", question)
    if texte is not None:
        dit = pyatspi.findDescendant(question, lambda o: o.name == texte)
        verifier(f"la question dit « {texte} »", dit is not None)
    if reponse == "Enregistrer":
        touches("Return")
    elif reponse == "Annuler":
        touches("Escape")
    else:
        for _ in range(6):
            if ed.focus(question) == reponse:
                break
            touches("Tab")
        egal("clavier sur la réponse", ed.focus(question), reponse)
        touches("space")


@cas
def infos_au_demarrage():
    ed = Editeur(DOSSIER)
    infos = ed.dialogue("Infos...")
    egal("la boîte d'informations, nommée", infos.name, "Infos...")
    verifier("la fenêtre principale montrée derrière elle", montre(ed.fenetre()))
    ed.attendre_focus("Je suis gentil", infos)
    egal("le clavier sur son bouton", ed.focus(infos), "Je suis gentil")
    touches("Return")
    ed.plus_de_dialogue()
    ed.attendre_focus("Nouvelle sauvegarde")
    egal("Entrée la ferme, le clavier dans la fenêtre principale", ed.focus(),
         "Nouvelle sauvegarde")
    touches("Tab")
    ed.attendre_focus("N° Sauvegarde")
    egal("Tab y passe au champ suivant", ed.focus(), "N° Sauvegarde")
    cliquer(ed.bouton("Button3"))
    egal("« Quitter » sans modification : fin, code 0", ed.code_de_sortie(), 0)


@cas
def ouverture_par_dialogue():
    chemin = sauvegarde(forme="exemple")
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    ed.ouvrir_par_dialogue(chemin)
    ed.attendre_etat(LUE)
    ed.plus_de_dialogue()
    ed.attendre_focus("Nouvelle sauvegarde")
    verifier_valeurs(ed, chemin)
    verifier("rien de modifié (titre sans « * »)", not ed.modifiee(), ed.titre())


@cas
def ouverture_par_dossiers():
    """The game's folder typed in the file dialog, Enter; then, in its list, by the keyboard
    only, a folder entered and the savegame in it chosen."""
    os.makedirs(os.path.join(JEU, "campagne"), exist_ok=True)
    chemin = sauvegarde(os.path.join("campagne", "savegame.4"), forme="exemple")
    sauvegarde("savegame.1", forme="exemple")
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    touches("ctrl+o")
    boite = ed.dialogue("Ouvrir")
    ed.attendre_focus("Nom du fichier", boite)
    dossier = pyatspi.findDescendant(
        boite, lambda o: o.name == "Dossier" and o.getRole() == pyatspi.ROLE_TEXT)
    verifier("le champ « Dossier » de la boîte", dossier is not None)
    liste = pyatspi.findDescendant(boite, lambda o: o.name == "Fichiers" and
                                   o.getRole() == pyatspi.ROLE_LIST)
    verifier("la liste « Fichiers » de la boîte", liste is not None)

    def lignes():
        return [liste.getChildAtIndex(i).name for i in range(liste.childCount)]

    taper(JEU)
    touches("Return")
    attendre(lambda: texte_de(dossier) == JEU and "campagne" in lignes(),
             "la boîte dans le dossier tapé, lu")
    egal("les dossiers d'abord, puis les sauvegardes", lignes(), ["campagne", "savegame.1"])
    verifier("la boîte reste ouverte", montre(boite))
    # Shift+Tab from the name field reaches the list, on its first row.
    touches("shift+Tab")
    ed.attendre_focus("campagne", boite)
    touches("Return")
    attendre(lambda: texte_de(dossier) == os.path.join(JEU, "campagne") and
             lignes() == ["savegame.4"], "la boîte dans « campagne », lu")
    ed.attendre_focus("savegame.4", boite)
    touches("Return")
    ed.attendre_etat(LUE)
    ed.plus_de_dialogue()
    ed.attendre_focus("Nouvelle sauvegarde")
    verifier_valeurs(ed, chemin)


def boite_ouverture(ed):
    """Ctrl+O: the file dialog, its folder field, its list and its state line."""
    touches("ctrl+o")
    boite = ed.dialogue("Ouvrir")
    ed.attendre_focus("Nom du fichier", boite)

    def trouver(nom, role):
        o = pyatspi.findDescendant(boite, lambda o: o.name == nom and o.getRole() == role)
        verifier(f"« {nom} » dans la boîte", o is not None)
        return o
    return (boite, trouver("Dossier", pyatspi.ROLE_TEXT), trouver("Fichiers", pyatspi.ROLE_LIST),
            trouver("État du dossier", pyatspi.ROLE_LABEL))


def lignes_de(liste):
    return [liste.getChildAtIndex(i).name for i in range(liste.childCount)]


@cas
def ouverture_noms_latin1():
    """A folder named in Latin-1 (an old archive) in the game's folder: listed readably as a
    folder, entered from the keyboard, and the savegame in it chosen and loaded."""
    dossier = os.path.join(JEU.encode(), b"caf\xe9")
    os.mkdir(dossier)
    subprocess.run([os.environ["CALVORNE_FABRIQUE"], "--sauvegarde",
                    os.path.join(dossier, b"savegame.4"), "exemple"], check=True, timeout=60)
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    boite, chemin, liste, _ = boite_ouverture(ed)
    taper(JEU)
    touches("Return")
    attendre(lambda: texte_de(chemin) == JEU and lignes_de(liste) == ["café"],
             "la boîte dans le dossier du jeu, « café » listé")
    egal("« café » dit comme un dossier", liste.getChildAtIndex(0).description, "Dossier")
    touches("shift+Tab")
    ed.attendre_focus("café", boite)
    touches("Return")
    attendre(lambda: lignes_de(liste) == ["savegame.4"], "la boîte dans « café », lu")
    ed.attendre_focus("savegame.4", boite)
    touches("Return")
    ed.attendre_etat(LUE)
    ed.plus_de_dialogue()
    verifier_valeurs(ed, os.path.join(JEU, "café", "savegame.4"))


@cas
def ouverture_saisies():
    """Paths typed in the file dialog's name field: a name between quotes is the name; a folder
    typed with its final "/" that is not there, or a file so typed, is said so in the dialog,
    which stays open where it was."""
    chemin = sauvegarde(forme="exemple")
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    boite, dossier, liste, etat = boite_ouverture(ed)
    taper(JEU)
    touches("Return")
    attendre(lambda: texte_de(dossier) == JEU and lignes_de(liste) == ["savegame.4"],
             "la boîte dans le dossier du jeu")
    for tape, dit in [("manque/", "Ce dossier n'existe pas."),
                      ("savegame.4/", f"« {chemin} » n'est pas un dossier.")]:
        taper(tape)
        touches("Return")
        attendre(lambda: etat.description == dit, f"« {tape} » : « {dit} » sous la liste")
        egal(f"« {tape} » : la boîte ouverte, dans le dossier du jeu",
             (montre(boite), texte_de(dossier), lignes_de(liste)), (True, JEU, ["savegame.4"]))
        touches("ctrl+a")
    taper('"savegame.4"')
    touches("Return")
    ed.attendre_etat(LUE)
    ed.plus_de_dialogue()
    verifier_valeurs(ed, chemin)


@cas
def ouverture_en_argument():
    chemin = sauvegarde(forme="exemple")
    ed = Editeur(DOSSIER, chemin)
    ed.attendre_focus("Je suis gentil", ed.dialogue("Infos..."))
    boucle(0.3)
    egal("rien de lu tant que la boîte d'informations est ouverte", ed.etiquette("Label1"), "")
    touches("Return")
    ed.attendre_etat(LUE)
    verifier_valeurs(ed, chemin)


@cas
def ouverture_par_depot():
    chemin = sauvegarde(forme="exemple")
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    # Another program drags the file (a file manager's way: a file URL) from its own window,
    # pressed with the mouse and moved onto the editor's window, where the button is released.
    source = subprocess.Popen(
        [os.environ["CALVORNE_GLISSER"], chemin],
        env=dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
        stdout=subprocess.PIPE, stderr=open(os.path.join(DOSSIER, "glisser.stderr"), "wb"))
    try:
        fenetre = attendre(lambda: editeur.application(source, boucle).getChildAtIndex(0),
                           "fenêtre de la source du glisser", 10)
        attendre(lambda: montre(fenetre), "source du glisser montrée")
        (x0, y0) = editeur.centre(fenetre)
        (x1, y1) = editeur.centre(ed.controle("Titre", pyatspi.ROLE_LABEL))
        editeur.xdotool("mousemove", "--sync", str(x0), str(y0))
        editeur.xdotool("mousedown", "1")
        boucle(0.1)
        for pas in range(1, 11):
            editeur.xdotool("mousemove", "--sync", str(x0 + (x1 - x0) * pas // 10),
                            str(y0 + (y1 - y0) * pas // 10))
            boucle(0.03)
        editeur.xdotool("mouseup", "1")
        pret = select.select([source.stdout], [], [], 5)[0]
        sortie = source.stdout.readline().decode(errors="replace").strip() if pret else None
        egal("la source : dépôt accepté en copie", sortie, "copie")
        ed.attendre_etat(LUE)
        verifier_valeurs(ed, chemin)
    finally:
        source.kill()
        source.wait()


@cas
def enregistrement():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Nsav", "4660")
    verifier("modification marquée dans le titre", ed.modifiee(), ed.titre())
    touches("ctrl+s")
    ed.attendre_etat(MODIFIEE)
    apres = lire(chemin)
    egal("octets changés : ceux du numéro de sauvegarde seuls", differences(avant, apres),
         [POS_NUMERO, POS_NUMERO + 1])
    egal("4660 écrit en petit-boutiste", apres, avec(avant, POS_NUMERO, 4660, 2))
    egal("la copie gardée avant : l'original", contenu_du_jeu(),
         {"savegame.4": apres, "savegame.4.bak.original-HASH": avant})
    verifier("plus de modification dans le titre", not ed.modifiee(), ed.titre())


@cas
def refus_999():
    chemin = sauvegarde()
    avant = contenu_du_jeu()
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("mm16", "999")
    touches("ctrl+s")
    ed.attendre_etat("Rien n'a été écrit\u00a0: Munitions M16 (999), nombre réservé par le "
                     "jeu\u202f; tapez 998 ou 1001.")
    egal("le dossier du jeu tel qu'avant (ni écriture, ni copie)", contenu_du_jeu(), avant)
    egal("999 reste montré", ed.champ("mm16"), "999")


@cas
def fichier_change():
    chemin = sauvegarde()
    ed = ouvert_en_argument(chemin)
    # Another program rewrites the file in place, the same size, another save number.
    reecrit = avec(lire(chemin), POS_NUMERO, 300, 2)
    with open(chemin, "r+b") as f:
        f.write(reecrit)
    ed.ecrire_champ("Mtor", "9")
    touches("ctrl+s")
    ed.attendre_etat("Le fichier a changé depuis sa lecture\u00a0: rechargez-le, rien n'a été "
                     "écrit.")
    egal("le fichier tel que l'autre programme l'a écrit, sans copie", contenu_du_jeu(),
         {"savegame.4": reecrit})


@cas
def question_meme_sauvegarde_apres_refus():
    chemin = sauvegarde()
    ed = ouvert_en_argument(chemin)
    reecrit = avec(lire(chemin), POS_NUMERO, 300, 2)
    with open(chemin, "r+b") as f:
        f.write(reecrit)
    ed.ecrire_champ("Mtor", "9")
    touches("ctrl+s")
    ed.attendre_etat("Le fichier a changé depuis sa lecture\u00a0: rechargez-le, rien n'a été "
                     "écrit.")
    # "Rechargez-le": the same file chosen again would drop the edit; the question comes first.
    ed.ouvrir_par_dialogue(chemin)
    repondre(ed, "Annuler", "Enregistrer les modifications de «\u00a0savegame.4\u00a0» avant "
             "de le recharger\u00a0?")
    ed.plus_de_dialogue()
    egal("« Annuler » : la modification toujours montrée", (ed.champ("Mtor"), ed.modifiee()),
         ("9", True))
    egal("« Annuler » : le fichier tel que l'autre programme l'a écrit", lire(chemin), reecrit)
    ed.ouvrir_par_dialogue(chemin)
    repondre(ed, "Ne pas enregistrer")
    attendre(lambda: ed.etat() == LUE and ed.champ("Nsav") == "300", "la sauvegarde relue")
    verifier_valeurs(ed, chemin, Nsav="300")
    verifier("rien de modifié", not ed.modifiee(), ed.titre())
    egal("le fichier tel que l'autre programme l'a écrit", contenu_du_jeu(),
         {"savegame.4": reecrit})


@cas
def meme_sauvegarde_inchangee():
    """A name mistyped, then the loaded savegame chosen again, unchanged: the edit stays, and
    the status line tells of the file kept, not of the failure before."""
    chemin = sauvegarde()
    ed = ouvert_en_argument(chemin)
    annonces = Annonces()
    ed.ecrire_champ("Mtor", "9")
    ed.ouvrir_par_dialogue(os.path.join(JEU, "savegame.44"))
    ed.attendre_etat("Fichier introuvable\u00a0: vérifiez son nom et son dossier.")
    ed.ouvrir_par_dialogue(chemin)
    ed.attendre_etat("Sauvegarde déjà chargée, inchangée sur le disque.")
    annonces.attendre("Sauvegarde déjà chargée, inchangée sur le disque.")
    egal("la modification toujours montrée", (ed.champ("Mtor"), ed.modifiee()), ("9", True))


@cas
def question_quitter():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Mtor", "9")
    cliquer(ed.bouton("Button3"))
    repondre(ed, "Annuler", "Enregistrer les modifications de «\u00a0savegame.4\u00a0» avant "
             "de quitter\u00a0?")
    ed.plus_de_dialogue()
    verifier("« Annuler » : l'éditeur tourne", ed.tourne())
    egal("la modification toujours montrée", (ed.champ("Mtor"), ed.modifiee()), ("9", True))
    cliquer(ed.bouton("Button3"))
    repondre(ed, "Ne pas enregistrer")
    egal("« Ne pas enregistrer » : fin, code 0", ed.code_de_sortie(), 0)
    egal("le dossier du jeu tel qu'avant", contenu_du_jeu(), {"savegame.4": avant})


@cas
def question_fermeture():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Mtor", "9")
    ed.fermer_fenetre()
    repondre(ed, "Enregistrer")
    egal("« Enregistrer » : fin, code 0", ed.code_de_sortie(), 0)
    egal("la modification enregistrée, une copie de l'original gardée", contenu_du_jeu(),
         {"savegame.4": avec(avant, POS_TORCHES, 9, 1), "savegame.4.bak.original-HASH": avant})


@cas
def question_autre_sauvegarde():
    chemin = sauvegarde()
    avant = lire(chemin)
    autre = os.path.join(JEU, "savegame.5")
    with open(autre, "wb") as f:
        f.write(avec(avant, POS_NUMERO, 300, 2))
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Mtor", "9")
    ed.ouvrir_par_dialogue(autre)
    repondre(ed, "Enregistrer", "Enregistrer les modifications de «\u00a0savegame.4\u00a0» avant "
             "d'ouvrir «\u00a0savegame.5\u00a0»\u00a0?")
    attendre(lambda: ed.etiquette("Label1") == autre and ed.etat() == LUE,
             "l'autre sauvegarde lue")
    verifier_valeurs(ed, autre, Nsav="300")
    egal("la modification enregistrée dans la première", lire(chemin),
         avec(avant, POS_TORCHES, 9, 1))


class Annonces:
    """What the editor's notifications say as they show: Orca speaks a notification when told
    that it shows (object:state-changed:showing)."""

    def __init__(self):
        self.dites = []
        pyatspi.Registry.registerEventListener(self._montree, "object:state-changed:showing")

    def _montree(self, evenement):
        try:
            if evenement.detail1 == 1 and evenement.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                self.dites.append(evenement.source.name)
        except Exception:
            pass

    def attendre(self, attendu):
        try:
            # Said with those given just before it, if any, in one notification.
            attendre(lambda: any(dite == attendu or dite.endswith(" " + attendu)
                                 for dite in self.dites), f"annonce « {attendu} »")
        except Echec as e:
            raise Echec(f"{e}, entendu : {self.dites}")
        verifier(f"annoncé « {attendu} »", True, self.dites)
        self.dites.clear()


@cas
def annuler_retablir():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    annonces = Annonces()
    ed.ecrire_champ("Muzi", "80")
    attendre(lambda: ed.etiquette("cuzi") == "2", "80 munitions d'Uzis : 2 chargeurs")
    ed.ecrire_champ("Mtor", "9")
    verifier("modification marquée dans le titre", ed.modifiee(), ed.titre())
    # Ctrl+Z in the field being typed in: the window's history, not the field's own undo.
    touches("ctrl+z")
    attendre(lambda: ed.champ("Mtor") == "7", "Ctrl+Z : les torches du fichier")
    annonces.attendre("Annulé\u00a0: Torches, 7.")
    touches("ctrl+z")
    attendre(lambda: ed.champ("Muzi") == "280", "Ctrl+Z : les munitions d'Uzis du fichier")
    ed.attendre_focus(editeur.CHAMPS["Muzi"])
    egal("le clavier dans le champ rétabli", ed.focus(), editeur.CHAMPS["Muzi"])
    egal("ses chargeurs recomptés", ed.etiquette("cuzi"), "7")
    verifier_valeurs(ed, chemin)
    verifier("plus de modification dans le titre", not ed.modifiee(), ed.titre())
    touches("ctrl+y")
    attendre(lambda: ed.champ("Muzi") == "80" and ed.etiquette("cuzi") == "2", "Ctrl+Y : 80")
    touches("ctrl+shift+z")
    attendre(lambda: ed.champ("Mtor") == "9", "Ctrl+Maj+Z : 9 torches")
    annonces.attendre("Rétabli\u00a0: Torches, 9.")
    verifier("modification marquée de nouveau", ed.modifiee(), ed.titre())
    egal("rien d'écrit", contenu_du_jeu(), {"savegame.4": avant})


@cas
def revenir_a_la_sauvegarde():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    annonces = Annonces()
    ed.ecrire_champ("Mtor", "9")
    # The game saves meanwhile; the notice says to press F5.
    reecrit = avec(avant, POS_NUMERO, 300, 2)
    with open(chemin, "r+b") as f:
        f.write(reecrit)
    ed.attendre_etat(AVIS)
    touches("F5")
    repondre(ed, "Annuler", "Enregistrer les modifications de «\u00a0savegame.4\u00a0» avant "
             "de revenir à la sauvegarde\u00a0?")
    ed.plus_de_dialogue()
    egal("« Annuler » : la modification toujours montrée", (ed.champ("Mtor"), ed.modifiee()),
         ("9", True))
    touches("F5")
    repondre(ed, "Ne pas enregistrer")
    ed.plus_de_dialogue()
    attendre(lambda: ed.champ("Mtor") == "7" and ed.etat() == LUE, "la sauvegarde relue")
    verifier_valeurs(ed, chemin, Nsav="300")
    verifier("rien de modifié", not ed.modifiee(), ed.titre())
    egal("le dossier du jeu tel que le jeu l'a écrit", contenu_du_jeu(), {"savegame.4": reecrit})
    touches("ctrl+z")
    annonces.attendre("Rien à annuler.")
    egal("rien à annuler dans la sauvegarde relue", ed.champ("Mtor"), "7")


def copies(ed):
    """Ctrl+R: the list of kept copies, each row's cells (date, number, level, title)."""
    touches("ctrl+r")
    boite = ed.dialogue("Copies de sauvegarde")
    liste = attendre(lambda: pyatspi.findDescendant(boite, lambda o: o.name == "Copies gardées"),
                     "liste des copies")
    table = liste.queryTable()
    lignes = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
              for r in range(table.nRows)]
    if lignes:
        ed.attendre_focus(lignes[0][0], boite)  # the newest copy's row has the keyboard
    return boite, lignes


@cas
def question_restauration():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Nsav", "300")
    touches("ctrl+s")
    ed.attendre_etat(MODIFIEE)
    ed.ecrire_champ("Mtor", "9")
    boite, lignes = copies(ed)
    egal("une copie, l'original", [ligne[1:] for ligne in lignes],
         [["sauvegarde n°\u00a0266", "niveau 4", "«\u00a0La Crypte du Temple\u00a0»"]])
    touches("Return")
    repondre(ed, "Ne pas enregistrer")
    ed.attendre_etat(RESTAUREE)
    egal("la copie remise en place", lire(chemin), avant)
    verifier_valeurs(ed, chemin)
    verifier("rien de modifié", not ed.modifiee(), ed.titre())


@cas
def copies_restaurer():
    chemin = sauvegarde()
    avant = lire(chemin)
    # A copy is kept before the first save after each load: two runs, a save each.
    for numero in ["300", "400"]:
        ed = ouvert_en_argument(chemin)
        ed.ecrire_champ("Nsav", numero)
        touches("ctrl+s")
        ed.attendre_etat(MODIFIEE)
        if numero == "300":
            cliquer(ed.bouton("Button3"))
            egal("« Quitter » après l'enregistrement : fin, code 0", ed.code_de_sortie(), 0)
    egal("deux copies gardées : l'original, puis la version 300", contenu_du_jeu(),
         {"savegame.4": avec(avant, POS_NUMERO, 400, 2), "savegame.4.bak.original-HASH": avant,
          "savegame.4.bak.1-HASH": avec(avant, POS_NUMERO, 300, 2)})
    boite, lignes = copies(ed)
    # Each cell read as what it is: the save number told from the level.
    egal("la liste, la plus récente en premier", [ligne[1:] for ligne in lignes],
         [["sauvegarde n°\u00a0300", "niveau 4", "«\u00a0La Crypte du Temple\u00a0»"],
          ["sauvegarde n°\u00a0266", "niveau 4", "«\u00a0La Crypte du Temple\u00a0»"]])
    date = r"[0-3][0-9]/[01][0-9]/[0-9]{4} à [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
    verifier("chaque copie datée, l'original marqué",
             [re.fullmatch("Copie du " + date, ligne[0]) is not None for ligne in lignes[:-1]] +
             [re.fullmatch("Copie originale du " + date, lignes[-1][0]) is not None] ==
             [True, True],
             [ligne[0] for ligne in lignes])
    touches("Down")
    ed.attendre_focus(lignes[1][0], boite)
    touches("Return")
    ed.attendre_etat(RESTAUREE)
    ed.plus_de_dialogue()
    egal("les octets de la copie remis dans la sauvegarde", lire(chemin), avant)
    verifier_valeurs(ed, chemin)


@cas
def sauvegarde_reecrite():
    chemin = sauvegarde()
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Mtor", "9")
    # The game saves while the editor shows the file: in place, then by a new file renamed over
    # it. Each is told within a second; nothing is read or written, the edit stays.
    for numero, maniere in [(300, "en place"), (301, "par renommage")]:
        reecrit = avec(lire(chemin), POS_NUMERO, numero, 2)
        debut = time.monotonic()
        if maniere == "en place":
            with open(chemin, "r+b") as f:
                f.write(reecrit)
        else:
            with open(chemin + ".tmp", "wb") as f:
                f.write(reecrit)
            os.replace(chemin + ".tmp", chemin)
        attendre(lambda: ed.etat() == AVIS, f"l'avis, sauvegarde réécrite {maniere}", 1.0)
        print(f"       avis en {time.monotonic() - debut:.2f} s ({maniere})", flush=True)
        egal("la modification et les valeurs lues d'abord toujours montrées",
             (ed.champ("Mtor"), ed.modifiee(), ed.champ("Nsav")), ("9", True, "266"))
        egal("le fichier tel que le jeu l'a écrit, rien d'autre", contenu_du_jeu(),
             {"savegame.4": reecrit})
        # A save over the game's is refused, as before.
        touches("ctrl+s")
        ed.attendre_etat(REFUS_CHANGE)
        egal("le refus n'a rien écrit", lire(chemin), reecrit)
    boucle(1.0)
    egal("un avis par changement : l'état reste au refus", ed.etat(), REFUS_CHANGE)


@cas
def sauvegarde_dans_un_autre_dossier():
    """The game's folder renamed (a backup tool, the player), and the game saving again in a new
    folder at its path: each save told, and F5 reads the new one."""
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    annonces = Annonces()
    os.rename(JEU, JEU + ".vieux")
    os.mkdir(JEU)
    for numero in (300, 301):
        with open(chemin, "wb") as f:
            f.write(avec(avant, POS_NUMERO, numero, 2))
        ed.attendre_etat(AVIS, 1.0)
        annonces.attendre(AVIS)
        egal("les valeurs lues d'abord toujours montrées", ed.champ("Nsav"), "266")
        # A save over the game's is refused; the status says so until the next save of the game.
        touches("ctrl+s")
        ed.attendre_etat(REFUS_CHANGE)
        annonces.attendre(REFUS_CHANGE)
    touches("F5")
    attendre(lambda: ed.champ("Nsav") == "301" and ed.etat() == LUE, "F5 : la sauvegarde relue")
    verifier_valeurs(ed, chemin, Nsav="301")
    egal("l'ancien dossier tel qu'il était", lire(os.path.join(JEU + ".vieux", "savegame.4")),
         avant)


def ecarts(boite):
    """The cells of the table of differences under the list of copies, as read."""
    table = attendre(lambda: pyatspi.findDescendant(
        boite, lambda o: o.name == "Différences avec la fenêtre"), "table des différences")
    t = table.queryTable()
    return [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]


@cas
def copies_differences():
    chemin = sauvegarde()
    avant = lire(chemin)
    ed = ouvert_en_argument(chemin)
    ed.ecrire_champ("Nsav", "300")
    touches("ctrl+s")
    ed.attendre_etat(MODIFIEE)
    ed.ecrire_champ("Mtor", "9")
    boite, lignes = copies(ed)
    egal("une copie, l'original", len(lignes), 1)
    egal("ce que la copie changerait : valeur, maintenant, dans la copie", ecarts(boite),
         [["N° Sauvegarde", "maintenant 300", "dans la copie 266"],
          ["Torches", "maintenant 9", "dans la copie 7"]])
    dit = ("2 différences\u00a0: N° Sauvegarde 300, dans la copie 266\u202f; Torches 9, dans la "
           "copie 7.")
    verifier("dit avec la fenêtre", boite.description.endswith(dit), boite.description)
    touches("Escape")
    ed.plus_de_dialogue()
    # Typed back as the copy holds them: nothing shown would change, nothing is asked.
    ed.ecrire_champ("Nsav", "266")
    ed.ecrire_champ("Mtor", "7")
    verifier("des modifications non enregistrées", ed.modifiee(), ed.titre())
    boite, lignes = copies(ed)
    identique = "Cette copie est identique à la sauvegarde."
    egal("la copie identique à la fenêtre", [ligne[0] for ligne in ecarts(boite)], [identique])
    touches("Return")
    ed.attendre_etat(RESTAUREE)
    ed.plus_de_dialogue()
    egal("la copie remise sans question", lire(chemin), avant)
    verifier_valeurs(ed, chemin)


@cas
def chargement_long_annule():
    # 3 GiB of real bytes without marker, read whole before being refused: more than a second
    # here (about 2.2 GB/s); the progress window shows after a third of a second.
    # CALVORNE_GRAND_MIO sets another size.
    chemin = sauvegarde()
    ed = ouvert_en_argument(chemin)
    gros = os.path.join(os.environ["CALVORNE_GRAND"], "savegame.9")
    try:
        debut = time.monotonic()
        subprocess.run([os.environ["CALVORNE_FABRIQUE"], "--sauvegarde", gros,
                        "sans-repere:" + os.environ.get("CALVORNE_GRAND_MIO", "3072")],
                       check=True, timeout=60)
        print(f"       fichier de {os.path.getsize(gros) >> 20} Mio écrit en "
              f"{time.monotonic() - debut:.1f} s", flush=True)
        ed.ouvrir_par_dialogue(gros)
        debut = time.monotonic()
        progression = ed.dialogue("Lecture de la sauvegarde", delai=10)
        montree = time.monotonic() - debut
        annuler = pyatspi.findDescendant(
            progression, lambda o: o.name == "Annuler" and o.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        verifier("la fenêtre de progression, avec « Annuler »", annuler is not None,
                 f"montrée {montree:.2f} s après Entrée")
        ed.attendre_focus("Annuler", progression)
        touches("Escape")
        ed.attendre_etat("Chargement annulé\u00a0: rien n'a changé.")
        print(f"       annulé {time.monotonic() - debut:.2f} s après Entrée", flush=True)
        ed.plus_de_dialogue()
        verifier_valeurs(ed, chemin)
    finally:
        if os.path.exists(gros):
            os.remove(gros)


@cas
def quitter_pendant_un_chargement():
    # The same long load as above, twice: "Quitter" clicked, then the window closed as its
    # close button does, each while the progress window shows; the editor ends at once, each
    # time (nothing under the progress window may swallow them).
    chemin = sauvegarde()
    avant = lire(chemin)
    gros = os.path.join(os.environ["CALVORNE_GRAND"], "savegame.9")
    try:
        subprocess.run([os.environ["CALVORNE_FABRIQUE"], "--sauvegarde", gros,
                        "sans-repere:" + os.environ.get("CALVORNE_GRAND_MIO", "3072")],
                       check=True, timeout=60)
        for geste in ("« Quitter » cliqué", "la fenêtre fermée"):
            ed = ouvert_en_argument(chemin)
            ed.ouvrir_par_dialogue(gros)
            progression = ed.dialogue("Lecture de la sauvegarde", delai=10)
            quitter = ed.bouton("Button3")
            verifier("le chargement encore en cours", montre(progression))
            debut = time.monotonic()
            if geste.startswith("«"):
                cliquer(quitter)
            else:
                ed.fermer_fenetre()
            egal(f"{geste} pendant le chargement : fin, code 0", ed.code_de_sortie(delai=3), 0)
            duree = time.monotonic() - debut
            verifier(f"{geste} : l'éditeur parti en moins de 0,5 s", duree < 0.5,
                     f"{duree:.2f} s")
            print(f"       {geste} : parti en {duree:.2f} s", flush=True)
        egal("la sauvegarde telle qu'avant", lire(chemin), avant)
    finally:
        if os.path.exists(gros):
            os.remove(gros)


class Passe(Exception):
    """A case this system cannot run (skipped: exit code 77), with why, in French."""


class Partage:
    """A share that stops answering (calvorne-partage): the folder source served read-only at
    point, in the case's mount namespace. figer() makes it read no more request: every call into
    it from then on waits, unanswered, as on a network share that hangs (a wait that a fatal
    signal ends). With fige_a_l_ouverture it stops by itself at the first open of a file, that
    open taken and never answered (a wait that nothing but the share's end ends). Ended by the
    case's runner whatever happens, before the editors: every call it holds then returns."""

    lances = []

    def __init__(self, source, point, fige_a_l_ouverture=False):
        os.makedirs(point, exist_ok=True)
        self.point = point
        self.journal = open(os.path.join(DOSSIER, "partage.stderr"), "ab")
        self.processus = subprocess.Popen(
            [os.environ["CALVORNE_PARTAGE"], *(["--fige-a-l-ouverture"] if fige_a_l_ouverture
                                               else []), source, point],
            stdout=subprocess.PIPE, stderr=self.journal)
        Partage.lances.append(self)
        self._lu = b""
        ligne = self._ligne(5.0)
        if ligne != "prêt":
            try:
                code = self.processus.wait(timeout=2)
            except subprocess.TimeoutExpired:
                code = None
            with open(self.journal.name, "rb") as f:
                raison = f.read().decode(errors="replace").strip()
            if code == 77:
                raise Passe(f"pas de partage FUSE de test ici : {raison}")
            raise Echec(f"le partage n'a pas démarré (code {code}) : {raison}")

    def _ligne(self, delai):
        """The next line the server prints, within the delay; None after it."""
        fin = time.monotonic() + delai
        while b"\n" not in self._lu:
            reste = fin - time.monotonic()
            if reste <= 0 or not select.select([self.processus.stdout], [], [], reste)[0]:
                return None
            morceau = os.read(self.processus.stdout.fileno(), 4096)
            if not morceau:
                return None
            self._lu += morceau
        ligne, self._lu = self._lu.split(b"\n", 1)
        return ligne.decode(errors="replace")

    def attendre_fige(self, delai=5.0):
        ligne = self._ligne(delai)
        if ligne != "figé":
            raise Echec(f"le partage ne dit pas qu'il ne répond plus (après {delai:g} s : {ligne!r})")

    def figer(self):
        """From now on, the share answers nothing."""
        self.processus.send_signal(signal.SIGUSR1)
        self.attendre_fige()

    def arreter(self):
        if self.processus.poll() is None:
            self.processus.terminate()
            try:
                self.processus.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.processus.kill()  # its end ends the connection all the same
                self.processus.wait()
        self.journal.close()


def partage(fige_a_l_ouverture=False):
    """The game's folder (JEU) served as a share at DOSSIER/partage."""
    return Partage(JEU, os.path.join(DOSSIER, "partage"), fige_a_l_ouverture)


def pire_attente(appels, duree):
    """Each call made in turn, again and again for that long, as a screen reader asks a window:
    the longest any took to be answered. A window that does not answer fails the call after
    AT-SPI's own timeout (under a second): Echec."""
    pire = 0.0
    fin = time.monotonic() + duree
    while time.monotonic() < fin:
        for quoi, appel in appels:
            debut = time.monotonic()
            try:
                appel()
            except Exception as erreur:
                raise Echec(f"{quoi} : pas de réponse en {time.monotonic() - debut:.2f} s "
                            f"({erreur})")
            pire = max(pire, time.monotonic() - debut)
        boucle(0.05)
    return pire


# An AT-SPI call answered within that time: the window answers.
REPOND = 0.3


@cas
def partage_fige_dialogue():
    """The file dialog while a share stops answering: a folder on it, then a file on it, typed
    and confirmed; the window and the dialog answer all along, Escape closes the dialog, and a
    savegame elsewhere opens."""
    os.makedirs(os.path.join(JEU, "campagne"), exist_ok=True)
    sauvegarde(os.path.join("campagne", "savegame.5"))
    sauvegarde("savegame.4")
    ailleurs = os.path.join(DOSSIER, "maison", "savegame.1")
    subprocess.run([os.environ["CALVORNE_FABRIQUE"], "--sauvegarde", ailleurs, "ecrite"],
                   check=True, timeout=60)
    share = partage()
    ed = Editeur(DOSSIER)
    ed.fermer_infos()
    touches("ctrl+o")
    boite = ed.dialogue("Ouvrir")
    ed.attendre_focus("Nom du fichier", boite)

    def trouver(nom, role):
        o = pyatspi.findDescendant(boite, lambda o: o.name == nom and o.getRole() == role)
        verifier(f"« {nom} » dans la boîte", o is not None)
        return o
    nom = trouver("Nom du fichier", pyatspi.ROLE_TEXT)
    dossier = trouver("Dossier", pyatspi.ROLE_TEXT)
    etat_boite = trouver("État du dossier", pyatspi.ROLE_LABEL)
    liste = trouver("Fichiers", pyatspi.ROLE_LIST)

    def lignes():
        return [liste.getChildAtIndex(i).name for i in range(liste.childCount)]

    # The share answers: its folder listed through it.
    taper(share.point)
    touches("Return")
    attendre(lambda: texte_de(dossier) == share.point and lignes() == ["campagne", "savegame.4"],
             "la boîte dans le dossier du partage, lu")
    share.figer()
    appels = [("la fenêtre principale (sa ligne d'état)", ed.etat),
              ("la boîte (son champ du nom)", lambda: texte_de(nom)),
              ("la boîte (la place de sa liste)",
               lambda: liste.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))]
    pires = []
    for quoi, chemin in [("un dossier", os.path.join(share.point, "campagne")),
                         ("un fichier", os.path.join(share.point, "campagne", "savegame.5"))]:
        touches("ctrl+a")
        taper(chemin)
        attendre(lambda: texte_de(nom) == chemin, f"le chemin d'{quoi} du partage tapé")
        touches("Return")
        attendre(lambda: etat_boite.description.startswith("Vérification de"),
                 f"la boîte vérifie le chemin d'{quoi}")
        pire = pire_attente(appels, 1.5)
        pires.append(pire)
        verifier(f"{quoi} du partage figé confirmé : la fenêtre et la boîte répondent en moins "
                 f"de {REPOND:g} s", pire < REPOND, f"au plus {pire * 1000:.0f} ms")
        egal("la boîte ouverte, rien de chargé", (montre(boite), ed.etiquette("Label1")),
             (True, ""))
    print(f"       attente la plus longue : {max(pires) * 1000:.0f} ms", flush=True)
    touches("Escape")
    ed.plus_de_dialogue(delai=2.0)
    ed.attendre_focus("Nouvelle sauvegarde", delai=2.0)
    # It opens again in the share's folder, which it cannot read; a path typed elsewhere opens.
    ed.ouvrir_par_dialogue(ailleurs)
    ed.attendre_etat(LUE)
    ed.plus_de_dialogue()
    verifier_valeurs(ed, ailleurs)


def fenetres_x(pid):
    """The viewable X windows of that process."""
    ecran = editeur.display.Display()
    try:
        marque = ecran.intern_atom("_NET_WM_PID")
        vues = []
        for fenetre in ecran.screen().root.query_tree().children:
            propriete = fenetre.get_full_property(marque, editeur.X.AnyPropertyType)
            if propriete and propriete.value[0] == pid and \
                    fenetre.get_attributes().map_state == editeur.X.IsViewable:
                vues.append(fenetre)
        return vues
    finally:
        ecran.close()


def etats_des_fils(pid):
    """Each thread of that process, with its state as the system tells it (R, S, D, Z...)."""
    etats = {}
    for fil in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{fil}/stat") as f:
                etats[int(fil)] = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            pass
    return etats


def quitter_ou_fermer(ed, geste):
    debut = time.monotonic()
    if geste.startswith("«"):
        cliquer(ed.bouton("Button3"))
    else:
        ed.fermer_fenetre()
    return debut


@cas
def partage_fige_chargement():
    """A savegame on a share that stops answering: the load hangs, its progress window shows;
    "Quitter", or the window closed, ends the editor at once. Loaded from the share first, then
    the share frozen and the savegame read again (F5: the open hangs in the share); then chosen
    in the file dialog of a share that stops at its open."""
    # In a build with the sanitizers, the leak check at the end stops every thread first, and
    # waits for ever for one that a share holds: not made here (the other cases make it).
    os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                        "detect_leaks=0"]))
    chemin_jeu = sauvegarde()
    avant = lire(chemin_jeu)
    share = partage()
    chemin = os.path.join(share.point, "savegame.4")
    for geste in ("« Quitter » cliqué", "la fenêtre fermée"):
        ed = Editeur(DOSSIER)
        ed.fermer_infos()
        ed.ouvrir_par_dialogue(chemin)
        ed.attendre_etat(LUE)
        ed.plus_de_dialogue()
        verifier_valeurs(ed, chemin)
        share.figer()
        touches("F5")
        progression = ed.dialogue("Lecture de la sauvegarde", delai=3)
        verifier("F5 sur le partage figé : la fenêtre de progression", montre(progression))
        boucle(0.5)
        verifier("la relecture toujours en cours", montre(progression))
        debut = quitter_ou_fermer(ed, geste)
        egal(f"{geste} pendant la relecture figée : fin, code 0", ed.code_de_sortie(delai=3), 0)
        duree = time.monotonic() - debut
        verifier(f"{geste} : l'éditeur parti en moins de 0,5 s", duree < 0.5, f"{duree:.2f} s")
        print(f"       {geste} : parti en {duree:.2f} s", flush=True)
        share.arreter()
        share = partage()
    # The share takes the open and never answers it: the kernel then holds that call until the
    # share ends, and the process it is in with it. The editor's windows go at once all the
    # same, its window's thread ended.
    share.arreter()
    share = partage(fige_a_l_ouverture=True)
    for geste in ("« Quitter » cliqué", "la fenêtre fermée"):
        ed = Editeur(DOSSIER)
        ed.fermer_infos()
        ed.ouvrir_par_dialogue(chemin)
        share.attendre_fige()
        progression = ed.dialogue("Lecture de la sauvegarde", delai=3)
        verifier("l'ouverture prise par le partage : la fenêtre de progression",
                 montre(progression))
        debut = quitter_ou_fermer(ed, geste)
        attendre(lambda: not fenetres_x(ed.processus.pid) and
                 etats_des_fils(ed.processus.pid).get(ed.processus.pid) == "Z",
                 f"{geste} : les fenêtres parties, le fil de la fenêtre fini", 3.0)
        duree = time.monotonic() - debut
        verifier(f"{geste} : les fenêtres parties en moins de 0,5 s", duree < 0.5,
                 f"{duree:.2f} s")
        fils = etats_des_fils(ed.processus.pid)
        print(f"       {geste} : fenêtres parties en {duree:.2f} s ; fils restants {fils}",
              flush=True)
        egal("le fil pris dans le partage retient le processus jusqu'à la fin du partage",
             ed.tourne(), True)
        share.arreter()
        egal("le partage fini : fin, code 0", ed.code_de_sortie(delai=3), 0)
        share = partage(fige_a_l_ouverture=True)
    egal("la sauvegarde telle qu'avant", lire(chemin_jeu), avant)


# What a build with the sanitizers writes when it finds a fault (the fault does not always end
# the program).
RAPPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def main():
    nom = sys.argv[1]
    if nom not in CAS:
        print(f"cas inconnu : {nom} ({', '.join(CAS)})", file=sys.stderr)
        return 2
    debut = time.monotonic()
    echec = None
    try:
        CAS[nom]()
    except Passe as e:
        print(f"{nom} : passé, {e}", file=sys.stderr, flush=True)
        for share in Partage.lances:
            share.arreter()
        for ed in Editeur.lances:
            ed.arreter()
        return 77
    except Echec as e:
        echec = str(e)
    except Exception:
        echec = traceback.format_exc()
    # A share first: a call it holds keeps the editor it is in until the share ends.
    for share in Partage.lances:
        share.arreter()
    fenetres = {}
    for ed in Editeur.lances:
        try:
            fenetres[ed] = ed.fenetres_montrees()
        except Exception:
            pass
        ed.arreter()
    for ed in Editeur.lances:
        with open(ed.journal.name, "rb") as f:
            trace = f.read().decode(errors="replace").strip()
        rapport = next((r for r in RAPPORTS if r in trace), None)
        if rapport and echec is None:
            echec = f"l'éditeur signale une faute ({rapport})"
        if echec is not None:
            print(f"  éditeur {ed.processus.pid}, lancé {time.monotonic() - ed.debut:.1f} s plus "
                  f"tôt, code de sortie {ed.processus.returncode}")
            if ed in fenetres:
                print(f"  fenêtres montrées : {fenetres[ed]}")
            print("  sortie d'erreur de l'éditeur :\n    " + trace.replace("\n", "\n    "))
    if echec is not None:
        if Partage.lances:
            with open(Partage.lances[0].journal.name, "rb") as f:
                trace = f.read().decode(errors="replace").strip()
            if trace:
                print("  sortie d'erreur du partage :\n    " + trace.replace("\n", "\n    "))
        print(f"ÉCHEC de {nom} : {echec}", flush=True)
        return 1
    print(f"{nom} : réussi en {time.monotonic() - debut:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
