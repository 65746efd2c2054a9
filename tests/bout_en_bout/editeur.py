"""The real editor, started as a player starts it and driven from outside: its windows read
through AT-SPI, keys and the mouse through xdotool, the window closed as a window manager asks
it (WM_DELETE_WINDOW). Every wait polls with a deadline; a wait that runs out raises Echec."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib
from Xlib import X, display, protocol

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "outils", "captures"))
from bus_atspi import application, objet_focus  # noqa: E402

TITRE = "Editeur de sauvegarde pour Calvorne"

# The editor's controls as a screen reader names them, by the names of ui/editf.ui.
CHAMPS = {
    "Nsav": "N° Sauvegarde", "Mpis": "Munitions Pistolets automatiques",
    "Muzi": "Munitions Uzis", "Mfus": "Munitions Fusil", "Mhar": "Munitions Harpon",
    "mm16": "Munitions M16", "Mgre": "Grenades", "Mpt": "Petites Trousses",
    "Mgt": "Grandes Trousses", "Mtor": "Torches",
}
CASES = {
    "Pi1": "Pistolets Simples", "Pis": "Pistolets Automatiques", "Uzi": "Uzis",
    "Fus": "Fusil", "M16": "M16", "gre": "Lance Grenades", "Har": "Harpon",
}
ETIQUETTES = {
    "Label1": "Fichier chargé", "Nom": "Titre", "Nniv": "Niveau",
    "cpis": "Chargeurs Pistolets automatiques", "cuzi": "Chargeurs Uzis",
    "cfus": "Chargeurs Fusil", "charp": "Chargeurs Harpon", "cm16": "Chargeurs M16",
    "cgre": "Chargeurs Grenades", "etat": "État",
}
BOUTONS = {"Button1": "Nouvelle sauvegarde", "Button2": "Sauver Paramètres",
           "Button3": "Quitter", "Button4": "Infos"}


class Echec(Exception):
    """A check that failed, or a wait that ran out."""


def applications_du_bus():
    """Each application on the AT-SPI bus, by name and process."""
    bureau = pyatspi.Registry.getDesktop(0)
    vues = []
    for i in range(bureau.childCount):
        try:
            app = bureau.getChildAtIndex(i)
            vues.append(f"{app.name} ({app.get_process_id()})")
        except Exception as erreur:
            vues.append(f"? ({erreur})")
    return vues


def boucle(secondes):
    """Lets the bus's events in for that long (the AT-SPI library keeps its cache with them)."""
    fin = time.monotonic() + secondes
    contexte = GLib.MainContext.default()
    while True:
        while contexte.pending():
            contexte.iteration(False)
        if time.monotonic() >= fin:
            return
        time.sleep(0.02)


def attendre(condition, quoi, delai=5.0):
    """The first true value of condition(), polled until the deadline; Echec(quoi) after it."""
    fin = time.monotonic() + delai
    while True:
        for ed in Editeur.lances:
            if ed.processus.poll() is not None and not ed.fin_attendue:
                ed.fin_attendue = True
                raise Echec(f"{quoi} : l'éditeur s'est terminé (code {ed.processus.returncode})")
        try:
            valeur = condition()
        except Exception:  # an object that went away between two looks
            valeur = None
        if valeur:
            return valeur
        if time.monotonic() >= fin:
            raise Echec(f"{quoi} (après {delai:g} s)")
        boucle(0.03)


def verifier(quoi, vrai, detail=""):
    print(("ok    " if vrai else "ÉCHEC ") + quoi + (f" : {detail}" if detail != "" else ""),
          flush=True)
    if not vrai:
        raise Echec(quoi + (f" : {detail}" if detail != "" else ""))


def resume(valeur, attendu=None):
    """A value as a check prints it: bytes by their size and where they differ from what was
    expected, not whole."""
    if isinstance(valeur, bytes):
        texte = f"<{len(valeur)} octets"
        if isinstance(attendu, bytes) and attendu != valeur:
            places = [i for i in range(max(len(valeur), len(attendu)))
                      if valeur[i:i + 1] != attendu[i:i + 1]]
            texte += f", autres qu'attendu aux places {places[:12]}"
        return texte + ">"
    if isinstance(valeur, dict):
        return "{" + ", ".join(f"{k!r}: {resume(v, (attendu or {}).get(k))}"
                               for k, v in valeur.items()) + "}"
    return repr(valeur)


def egal(quoi, obtenu, attendu):
    detail = resume(obtenu, attendu)
    if obtenu != attendu:
        detail += ", attendu " + resume(attendu)
    verifier(quoi, obtenu == attendu, detail)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=10)


def touches(*noms):
    """Each key pressed and released in turn, as typed on the keyboard."""
    for nom in noms:
        xdotool("key", "--clearmodifiers", nom)
        boucle(0.05)


def taper(texte):
    xdotool("type", "--delay", "15", texte)
    boucle(0.05)


def montre(o):
    try:
        return o.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def centre(o):
    zone = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return zone.x + zone.width // 2, zone.y + zone.height // 2


def cliquer(o):
    """A click of the mouse's left button in the middle of the object."""
    x, y = centre(o)
    xdotool("mousemove", str(x), str(y), "click", "1")
    boucle(0.05)


def texte_de(o):
    t = o.queryText()
    return t.getText(0, t.characterCount)


class Editeur:
    """One run of calvorne-editeur, with its arguments, in the case's folder."""

    lances = []  # every run started, ended by the case's runner whatever happens

    def __init__(self, dossier, *arguments):
        self.fin_attendue = False
        self.dossier = dossier
        self.journal = open(os.path.join(dossier, "editeur.stderr"), "ab")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1")
        self.processus = subprocess.Popen([os.environ["CALVORNE_EDITEUR"], *arguments], env=env,
                                          cwd=dossier, stdout=self.journal,
                                          stderr=self.journal)
        Editeur.lances.append(self)
        self.debut = time.monotonic()
        try:
            self.app = application(self.processus, boucle)
        except SystemExit as absent:
            raise Echec(f"{absent} (sur le bus : {applications_du_bus()})")
        self._controles = None

    # What the main window shows.
    def fenetre(self):
        return attendre(lambda: self._enfant(TITRE, pyatspi.ROLE_FRAME),
                        "fenêtre principale sur le bus")

    def _enfant(self, nom, role=None):
        """A window of the application (a child of it) by its name, if it shows."""
        for i in range(self.app.childCount):
            o = self.app.getChildAtIndex(i)
            if o is not None and (nom is None or o.name.startswith(nom)) and \
                    (role is None or o.getRole() == role) and montre(o):
                return o
        return None

    def dialogue(self, nom, delai=5.0):
        """A dialog that shows, once it shows (its name starts with nom)."""
        return attendre(lambda: self._enfant(nom, pyatspi.ROLE_DIALOG) or
                        self._enfant(nom, pyatspi.ROLE_FILE_CHOOSER) or
                        self._enfant(nom, pyatspi.ROLE_ALERT),
                        f"fenêtre « {nom} » montrée", delai)

    def fenetres_montrees(self):
        noms = []
        for i in range(self.app.childCount):
            o = self.app.getChildAtIndex(i)
            if o is not None and montre(o):
                noms.append(o.name)
        return noms

    def plus_de_dialogue(self, delai=5.0):
        attendre(lambda: self.fenetres_montrees() == [TITRE],
                 "plus aucune fenêtre que la principale", delai)

    def controles(self):
        """Every control of the main window by (name, role), looked up once."""
        if self._controles is None:
            tout = {}

            def parcourir(o):
                for i in range(o.childCount):
                    c = o.getChildAtIndex(i)
                    if c is not None:
                        tout.setdefault((c.name, c.getRole()), c)
                        parcourir(c)
            parcourir(self.fenetre())
            self._controles = tout
        return self._controles

    def controle(self, nom, role):
        o = self.controles().get((nom, role))
        if o is None:
            raise Echec(f"pas de « {nom} » ({role}) dans la fenêtre principale")
        return o

    def champ(self, nom):
        """The text of an edit, by its name in ui/editf.ui."""
        return texte_de(self.controle(CHAMPS[nom], pyatspi.ROLE_TEXT))

    def cochee(self, nom):
        return self.controle(CASES[nom], pyatspi.ROLE_CHECK_BOX).getState().contains(
            pyatspi.STATE_CHECKED)

    def etiquette(self, nom):
        """What a value label shows, as a screen reader reads it (its text)."""
        role = pyatspi.ROLE_STATUS_BAR if nom == "etat" else pyatspi.ROLE_LABEL
        return texte_de(self.controle(ETIQUETTES[nom], role))

    def etat(self):
        return self.etiquette("etat")

    def bouton(self, nom):
        return self.controle(BOUTONS[nom], pyatspi.ROLE_PUSH_BUTTON)

    def attendre_etat(self, attendu, delai=5.0):
        attendre(lambda: self.etat() == attendu, f"état « {attendu} »", delai)
        egal("ligne d'état", self.etat(), attendu)

    def focus(self, racine=None):
        o = objet_focus(racine or self.app)
        return o.name if o is not None else None

    def attendre_focus(self, nom, racine=None, delai=5.0):
        attendre(lambda: self.focus(racine) == nom, f"clavier sur « {nom} »", delai)

    def ecrire_champ(self, nom, texte):
        """Tab to the edit until it has the keyboard, then its whole text replaced by typing."""
        cible = CHAMPS[nom]
        for _ in range(30):
            if self.focus() == cible:
                break
            touches("Tab")
        egal(f"clavier sur « {cible} »", self.focus(), cible)
        touches("ctrl+a")
        taper(texte)
        attendre(lambda: self.champ(nom) == texte, f"« {cible} » montre {texte}")

    def ouvrir_par_dialogue(self, chemin):
        """Ctrl+O, the whole path typed in the file dialog's name field, Enter."""
        touches("ctrl+o")
        boite = self.dialogue("Ouvrir")
        attendre(lambda: montre(boite) and self.focus(boite) is not None,
                 "clavier dans la boîte d'ouverture")
        taper(chemin)
        touches("Return")

    def fermer_infos(self):
        """The information dialog shown at start, closed by Enter; then the keyboard in the
        main window, where it was."""
        infos = self.dialogue("Infos...")
        self.attendre_focus("Je suis gentil", infos)
        touches("Return")
        self.plus_de_dialogue()
        self.attendre_focus("Nouvelle sauvegarde")

    # Ending.
    def _fenetre_x(self, ecran):
        """The main window's X window: the viewable one of this process that bears its title."""
        pid = ecran.intern_atom("_NET_WM_PID")
        for fenetre in ecran.screen().root.query_tree().children:
            propriete = fenetre.get_full_property(pid, X.AnyPropertyType)
            if propriete and propriete.value[0] == self.processus.pid and \
                    fenetre.get_attributes().map_state == X.IsViewable and \
                    self._titre_x(ecran, fenetre).startswith(TITRE):
                return fenetre
        raise Echec("fenêtre X de l'éditeur introuvable")

    @staticmethod
    def _titre_x(ecran, fenetre):
        nom = fenetre.get_full_property(ecran.intern_atom("_NET_WM_NAME"),
                                        ecran.intern_atom("UTF8_STRING"))
        return nom.value.decode() if nom else ""

    def titre(self):
        """The main window's title, as the window system shows it."""
        ecran = display.Display()
        try:
            return self._titre_x(ecran, self._fenetre_x(ecran))
        finally:
            ecran.close()

    def modifiee(self):
        """Whether the title marks unsaved edits ("*", as the desktop does)."""
        return self.titre().endswith("*")

    def fermer_fenetre(self):
        """Closes the main window as a window manager does for its close button: the
        WM_DELETE_WINDOW message of the window's WM_PROTOCOLS."""
        ecran = display.Display()
        try:
            fenetre = self._fenetre_x(ecran)
            fenetre.send_event(protocol.event.ClientMessage(
                window=fenetre, client_type=ecran.intern_atom("WM_PROTOCOLS"),
                data=(32, [ecran.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])))
            ecran.sync()
        finally:
            ecran.close()

    def code_de_sortie(self, delai=5.0):
        """The exit code once the program has ended; Echec if it still runs after delai."""
        self.fin_attendue = True
        try:
            return self.processus.wait(timeout=delai)
        except subprocess.TimeoutExpired:
            raise Echec(f"l'éditeur tourne encore après {delai:g} s")

    def tourne(self):
        return self.processus.poll() is None

    def arreter(self):
        if self.processus.poll() is None:
            self.processus.kill()
            self.processus.wait()
        self.journal.close()
