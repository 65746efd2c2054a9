#!/usr/bin/python3
"""What Orca says of the real editor, read from its debug log ("SPEECH OUTPUT" lines): each
result by itself (a refused save, a load, a 999 refusal, a save, the same save again, a load of a
file another program holds, long loads finished or cancelled by every key, a long save
cancelled, a restore from the copies dialog), the copies' rows with their cells' meaning, the title,
level and file name in flat review, every field's number whole and each ammunition field's clip
count on focus, the hints, the information dialog's remarks once each (when it opens and in flat
review), the keyboard back in the window after each dialog, Ctrl+Z and Ctrl+Y in a field, the
copies dialog's differences (said as it opens, its table by Tab, a copy identical to the window),
the game rewriting the savegame shown, F5 over an edit and its question, and the file dialog from
the keyboard (each control by Tab, a folder typed, its list's rows, a savegame chosen there). Run by outils/captures/orca.sh, which makes the session (Xvfb,
a window manager, D-Bus, AT-SPI, speech to nowhere, a French locale) this expects. Prints one
line per check with what Orca said, and ends with the number of failures."""
import os
import re
import signal
import subprocess
import sys
import fcntl
import time

import pyatspi

from bus_atspi import application, focus, objet_focus

editeur, fabrique, dossier = sys.argv[1:4]
journal = os.path.join(dossier, "orca.log")
sauvegarde = os.path.join(dossier, "savegame.4")
autre = os.path.join(dossier, "autre", "savegame.4")
os.makedirs(os.path.dirname(autre))
for chemin in [sauvegarde, autre]:
    subprocess.run([fabrique, "--sauvegarde", chemin], check=True, timeout=20)
echecs = 0
lances = []  # the processes this script started, ended by their id at the end
PAROLE = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*[\[{]")
REMARQUES = ["N'oubliez pas de faire une copie", "loin d'être parfait", "en vert à côté",
             "tout premier programme", "questions, remarques"]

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


def lancer(commande, sortie=None, **options):
    """Starts a process of the run; what it writes goes to the file `sortie`, or nowhere."""
    flux = open(sortie, "wb") if sortie else subprocess.DEVNULL
    p = subprocess.Popen(commande, stdout=flux, stderr=subprocess.STDOUT if sortie else flux,
                         **options)
    if sortie:
        flux.close()
    lances.append(p)
    return p


def pourquoi_orca_se_tait(orca, sortie):
    """Why Orca said nothing: whether it ended (and how), the lines it wrote, and the errors of
    its debug log."""
    try:
        with open(sortie, encoding="utf-8", errors="replace") as f:
            lignes = [ligne.rstrip() for ligne in f if ligne.strip()]
    except OSError:
        lignes = []
    try:
        with open(journal, encoding="utf-8", errors="replace") as f:
            erreurs = [ligne.rstrip() for ligne in f if "ERROR" in ligne or "Traceback" in ligne]
    except OSError:
        erreurs = []
    if orca.poll() is not None:
        etat = f"Orca s'est arrêté de lui-même (code {orca.returncode})"
    else:
        etat = "Orca tourne mais n'a rien dit en 30 secondes"
    texte = [f"Orca ne parle pas : {etat}" +
             (", en écrivant :" if lignes else ", sans rien écrire.")]
    texte += ["  " + ligne for ligne in lignes[-20:]]
    # Its message, in any language, ends with the option that would kill the other one.
    if any("orca --replace" in ligne for ligne in lignes):
        texte.append("Un autre Orca de cet utilisateur tourne sur cette machine (Orca cherche "
                     "tout processus nommé « orca » du même utilisateur) et Orca n'en lance pas "
                     "un second : attendez qu'il finisse, ou lancez ce script où il a un espace "
                     "de processus à lui (unshare, en root ou avec les espaces de noms "
                     "utilisateur).")
    if erreurs:
        texte.append("Erreurs de son journal de débogage :")
        texte += ["  " + ligne for ligne in erreurs[-10:]]
    return "\n".join(texte)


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
        with open(journal, "rb") as f:
            f.seek(position)
            lignes = f.read().decode("utf-8", "replace").splitlines()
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
    subprocess.run(["xdotool", "type", "--delay", "60", texte], check=True, timeout=30)


def le_champ_montre(app, texte, delai=5):
    """Waits until the field that has the keyboard shows that text. Orca is asked about each key
    before the editor gets it, and its late answers can let a key typed after another through
    first (a Ctrl+S before the last digit): what follows the typing waits for the whole of it."""
    if attendre(lambda: valeur_du_focus(app) == texte, delai) is None:
        print(f"       (le champ montre {valeur_du_focus(app)!r}, pas {texte!r})")


def verifier(quoi, vrai, dits=None):
    global echecs
    print(("ok   " if vrai else "ÉCHEC") + " " + quoi)
    if dits is not None:
        print("       Orca : " + " | ".join(dits))
    if not vrai:
        echecs += 1


def combien(dits, texte):
    return sum(d.count(texte) for d in dits)


def entier(dits, nombre):
    """Whether the number is said whole: not followed nor preceded by another digit."""
    return any(re.search(r"(?<![0-9])" + re.escape(nombre) + r"(?![0-9])", d) for d in dits)


def aller_a(app, nom):
    """Tab until the control of that name has the focus (at most one round)."""
    for _ in range(25):
        if focus(app) == nom:
            return
        touches("Tab")
        time.sleep(0.1)


ENTREES_DE_PLUS = []


def fenetre(app, nom):
    """The window of that name the editor shows, or None."""
    for i in range(app.childCount):
        f = app.getChildAtIndex(i)
        try:
            if f is not None and f.name == nom and f.getState().contains(pyatspi.STATE_SHOWING):
                return f
        except Exception:
            pass
    return None


def dialogue_ouvert(app):
    return fenetre(app, "Ouvrir") is not None


def attendre(condition, delai):
    """Polls the condition until it holds (its value returned) or `delai` seconds pass (None)."""
    fin = time.time() + delai
    while time.time() < fin:
        valeur = condition()
        if valeur:
            return valeur
        time.sleep(0.05)
    return None


LECTURE, ECRITURE = "Lecture de la sauvegarde", "Écriture de la sauvegarde"
LUE = "Sauvegarde lue."


def dit(dits, *morceaux):
    """How many texts said hold every piece (Orca says a no-break space as a space or not)."""
    return sum(all(m in d.replace("\u00a0", " ") for m in morceaux) for d in dits)


def longue(app, action, titre, touche=None):
    """Runs the action (a load or a save) and waits for its progress window; with `touche`,
    presses it there once its "Annuler" button has the keyboard. Returns whether the window
    showed, whether it had closed by the end, and the time it closed."""
    montree = []

    def faire():
        action()
        f = attendre(lambda: fenetre(app, titre), 5)
        if f is None:
            return
        montree.append(f)
        if touche is not None:
            attendre(lambda: focus(f) == "Annuler", 5)
            touches(touche)
    debut = fin_du_journal()
    faire()
    fermee = attendre(lambda: fenetre(app, titre) is None, 30) if montree else None
    # What Orca said from the window's close on (its log read up to then, then later).
    apres = fin_du_journal()
    return bool(montree), bool(fermee), debut, apres


def charger_sans_attendre(app, chemin):
    """Ctrl+O, the path, Enter (again if the file dialog stays, without waiting for the load)."""
    touches("ctrl+o")
    time.sleep(1.2)
    touches("ctrl+a")
    ecouter(lambda: taper(chemin), delai=10, calme=0.6)
    touches("Return")
    if attendre(lambda: fenetre(app, LECTURE) or not dialogue_ouvert(app), 1.5) is None or \
            (dialogue_ouvert(app) and fenetre(app, LECTURE) is None):
        ENTREES_DE_PLUS.append(chemin)
        touches("Return")


def charger(chemin, app=None):
    """Ctrl+O, the whole path typed in the name field, Enter (again if the dialog stays: Enter
    then took the name completion list's choice)."""
    touches("ctrl+o")
    time.sleep(1.2)
    touches("ctrl+a")
    # Typed as a person types, then Orca left to finish saying it.
    ecouter(lambda: taper(chemin), delai=10, calme=0.6)
    touches("Return")
    if app is not None:
        time.sleep(0.8)
        if dialogue_ouvert(app):
            ENTREES_DE_PLUS.append(chemin)
            touches("Return")


def principal():
    lancer(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    time.sleep(1)
    lancer(["openbox", "--sm-disable"])
    time.sleep(1)
    sortie_orca = os.path.join(dossier, "orca-sortie.txt")
    orca = lancer([sys.executable, "-c", ORCA, journal, "-u", os.path.join(dossier, "orca")],
                  sortie=sortie_orca)
    if not ecouter(lambda: None, lambda d: len(d) > 0 or orca.poll() is not None, delai=30,
                   calme=0.5):
        raise SystemExit(pourquoi_orca_se_tait(orca, sortie_orca))
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")

    editeurs = []
    dits = ecouter(lambda: editeurs.append(lancer([editeur], env=env, cwd=dossier)),
                   "Je suis gentil", delai=20)
    verifier("les informations au démarrage : chaque remarque lue une fois",
             all(combien(dits, r) == 1 for r in REMARQUES), dits)
    app = application(editeurs[0])
    dits = ecouter(lambda: touches("Return"), "Nouvelle sauvegarde")
    verifier("Entrée : retour sur « Nouvelle sauvegarde »",
             focus(app) == "Nouvelle sauvegarde", dits)

    aucune = "Aucune sauvegarde chargée"
    dits = ecouter(lambda: touches("ctrl+s"), aucune)
    verifier("Ctrl+S avant chargement : le refus dit une fois", combien(dits, aucune) == 1, dits)

    dits = ecouter(lambda: charger(sauvegarde, app), "Sauvegarde lue.", delai=10)
    verifier("chargement : « Sauvegarde lue. » dit une fois",
             combien(dits, "Sauvegarde lue.") == 1, dits[-6:])
    verifier("clavier revenu sur « Nouvelle sauvegarde »", focus(app) == "Nouvelle sauvegarde",
             [repr(focus(app))])

    # Flat review, from the focus up to the top, then down to the bottom.
    def revue():
        touches("KP_Subtract")
        touches(*["KP_Home"] * 12)
        touches(*["KP_Page_Up"] * 16)
    dits = ecouter(revue, delai=20, calme=1.5)
    ecouter(lambda: touches("KP_Subtract"), delai=2, calme=0.5)
    verifier("revue à plat : le niveau (4)", any(re.search(r"Niveau\s*:?\s+4\b", d) for d in dits),
             dits)
    verifier("revue à plat : le nom du fichier", any(sauvegarde in d for d in dits))
    verifier("revue à plat : le titre", any("La Crypte du Temple" in d for d in dits))

    # Tab through every control: each field's number heard whole when it gets the focus, and
    # for ammunition the clip count shown beside it.
    entiers, champs, chargeurs, munitions = 0, 0, 0, 0
    for _ in range(21):
        dits = ecouter(lambda: touches("Tab"), delai=3, calme=0.6)
        o = objet_focus(app)
        if o is None or o.getRole() != pyatspi.ROLE_TEXT:
            continue
        champs += 1
        valeur = o.queryText().getText(0, -1)
        if valeur and entier(dits, valeur):
            entiers += 1
        else:
            print(f"       {o.name} ({valeur}) : " + " | ".join(dits))
        vert = pyatspi.findDescendant(
            app, lambda x: x.name == "Chargeurs " + o.name.replace("Munitions ", ""))
        if vert is None:
            continue
        munitions += 1
        nombre = vert.queryText().getText(0, -1)
        if nombre and any("Chargeurs" in d and entier([d], nombre) for d in dits):
            chargeurs += 1
        print(f"       {o.name} : " + " | ".join(dits))
    verifier(f"nombre entier à la prise du focus : {entiers} champ(s) sur {champs}",
             champs == 10 and entiers == champs)
    verifier(f"chargeurs dits à la prise du focus : {chargeurs} champ(s) de munitions sur "
             f"{munitions}", munitions == 6 and chargeurs == munitions)

    # The M16: 999 typed, the hint said; the line read whole; the save refused, said.
    aller_a(app, "Munitions M16")
    dits = ecouter(lambda: (touches("ctrl+a"), taper("999")), "Tapez 998", delai=5)
    verifier("indication de 999 dite en tapant", any("Tapez 998 ou 1001" in d for d in dits),
             dits)
    dits = ecouter(lambda: touches("KP_Up"), delai=3, calme=0.6)
    verifier("la ligne du champ lue entière (999)", entier(dits, "999"), dits)
    dits = ecouter(lambda: touches("ctrl+F1"), delai=3, calme=0.6)
    verifier("Ctrl+F1 : l'indication dite", any("Tapez 998 ou 1001" in d for d in dits), dits)
    refus = "Rien n'a été écrit"
    dits = ecouter(lambda: touches("ctrl+s"), refus)
    verifier("Ctrl+S avec 999 : le refus dit une fois", combien(dits, refus) == 1, dits)
    touches("ctrl+a")
    taper("998")
    le_champ_montre(app, "998")
    for fois in ["première", "deuxième"]:
        dits = ecouter(lambda: touches("ctrl+s"), "Sauvegarde modifiée.")
        verifier(f"Ctrl+S avec 998, {fois} fois : « Sauvegarde modifiée. » dit une fois",
                 combien(dits, "Sauvegarde modifiée.") == 1, dits)

    # The file dialog six times, two savegames in turn: the keyboard back each time, the load
    # said.
    revenus = 0
    for i in range(6):
        aller_a(app, "Nouvelle sauvegarde")
        chemin = autre if i % 2 == 0 else sauvegarde
        dits = ecouter(lambda: charger(chemin, app), "Sauvegarde lue.", delai=10)
        ici = focus(app)
        if ici == "Nouvelle sauvegarde" and combien(dits, "Sauvegarde lue.") == 1:
            revenus += 1
        else:
            print(f"       chargement {i + 1} : focus {ici!r} ; Orca : " + " | ".join(dits[-5:]))
    verifier(f"après la fenêtre de fichier, clavier revenu et chargement dit : {revenus} sur 6",
             revenus == 6)
    print(f"       (Entrée tapée deux fois, la liste de complétion ouverte : {len(ENTREES_DE_PLUS)})")

    dits = ecouter(lambda: touches("F1"), "Je suis gentil")
    verifier("F1 : chaque remarque lue une fois", all(combien(dits, r) == 1 for r in REMARQUES),
             dits)
    # Flat review from the button up to the top: each line read once on the way.
    dits = ecouter(lambda: (touches("KP_Subtract"), touches(*["KP_Home"] * 14)), delai=20,
                   calme=1.5)
    ecouter(lambda: touches("KP_Subtract"), delai=2, calme=0.5)
    verifier("revue à plat des informations : chaque remarque lue une fois",
             all(combien(dits, r) == 1 for r in REMARQUES), dits)
    # A bullet selected by a click (which Orca does not speak) is reached by Tab: its remark is
    # said with it.
    puce = pyatspi.findDescendant(app, lambda x: x.name == "Remarque 1")
    e = puce.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2),
                    "click", "1"], check=True, timeout=10)
    ecouter(lambda: touches("Tab"), "Je suis gentil", delai=3, calme=0.6)
    # (Entering the group box, Orca reads the remarks of the box first.)
    dits = ecouter(lambda: touches("shift+Tab"), REMARQUES[0], delai=3, calme=0.6)
    puce = [i for i, d in enumerate(dits) if "Remarque 1" in d][:1]
    verifier("la puce atteinte par Maj+Tab : sa remarque dite une fois avec elle",
             focus(app) == "Remarque 1" and puce and combien(dits[puce[0]:], REMARQUES[0]) == 1,
             dits)
    aller_a(app, "Je suis gentil")
    dits = ecouter(lambda: touches("Return"), "Nouvelle sauvegarde")
    verifier("Entrée : clavier revenu dans la fenêtre", focus(app) == "Nouvelle sauvegarde", dits)

    copies(app)
    annuler_retablir(app)
    differences(app)
    reecriture_et_relecture(app)
    dialogue_fichier(app)
    longues(app)


def copies(app):
    """The copies dialog of the savegame last loaded (its saves made copies): its explanation
    and the selected row at opening, each row's cells with their meaning, one result after a
    restore."""
    restauree = "Copie de secours remise en place, sauvegarde relue."
    explication = "la plus récente en premier"
    # One more copy (the first save after a load copies the savegame first): two rows at least.
    aller_a(app, "Munitions M16")
    touches("ctrl+a")
    taper("997")
    le_champ_montre(app, "997")
    ecouter(lambda: touches("ctrl+s"), "Sauvegarde modifiée.")
    dits = ecouter(lambda: touches("ctrl+r"), explication, delai=8)
    boite = fenetre(app, "Copies de sauvegarde")
    liste = boite and pyatspi.findDescendant(boite, lambda o: o.name == "Copies gardées")
    if liste:
        table = liste.queryTable()
        print("       lignes : " + " | ".join(table.getAccessibleAt(r, 0).name
                                             for r in range(table.nRows)))
    verifier("Ctrl+R : l'explication des copies dite à l'ouverture",
             boite is not None and dit(dits, explication) >= 1, dits)
    verifier("Ctrl+R : la ligne choisie dite à l'ouverture, avec le sens de ses cellules",
             dit(dits, "Copie", "sauvegarde n°", "niveau") >= 1, dits)
    dits = ecouter(lambda: touches("Down"), "niveau", delai=4)
    verifier("Bas : la ligne suivante dite avec le sens de ses cellules",
             dit(dits, "sauvegarde n°") >= 1 and dit(dits, "niveau") >= 1, dits)
    # Enter restores; the question comes only with edits not saved (there are none).
    dits = ecouter(lambda: touches("Return"), restauree, delai=10, calme=1.5)
    question = [app.getChildAtIndex(i).name for i in range(app.childCount)
                if app.getChildAtIndex(i).getState().contains(pyatspi.STATE_SHOWING)]
    verifier("Entrée : la copie remise en place, un seul résultat dit",
             dit(dits, restauree) == 1 and dit(dits, "Sauvegarde modifiée") == 0 and
             dit(dits, LUE) == 0, dits + [f"(fenêtres : {question})"])


def valeur_du_focus(app):
    o = objet_focus(app)
    try:
        return o.queryText().getText(0, -1) if o is not None else None
    except Exception:
        return None


def taper_dans(app, nom, texte):
    """That text typed over the field of that name, Orca left to finish saying it."""
    aller_a(app, nom)
    touches("ctrl+a")
    ecouter(lambda: taper(texte), delai=3, calme=0.6)
    le_champ_montre(app, texte)


def annuler_retablir(app):
    """Ctrl+Z and Ctrl+Y in the field just typed in: the value put back, what changed said once;
    with nothing left to undo, "Rien à annuler."."""
    taper_dans(app, "Torches", "9")
    for touche, texte, valeur in [("ctrl+z", "Annulé : Torches, 7.", "7"),
                                  ("ctrl+y", "Rétabli : Torches, 9.", "9"),
                                  ("ctrl+z", "Annulé : Torches, 7.", "7"),
                                  ("ctrl+z", "Rien à annuler.", "7")]:
        dits = ecouter(lambda: touches(touche), lambda d: dit(d, texte) > 0, delai=5)
        ici, champ = focus(app), valeur_du_focus(app)
        verifier(f"{touche} dans « Torches » : « {texte} » dit une fois, {valeur} dans le champ",
                 dit(dits, texte) == 1 and ici == "Torches" and champ == valeur,
                 dits + [f"(clavier sur {ici!r}, champ {champ!r})"])


def differences(app):
    """The copies dialog with the window's values not those of the copies: what the selected copy
    would change, said as the dialog opens; its table reached by Tab, each cell with what it is;
    a copy identical to the window said so."""
    explication = "la plus récente en premier"
    taper_dans(app, "Torches", "9")
    dits = ecouter(lambda: touches("ctrl+r"), explication, delai=8)
    verifier("Ctrl+R, Torches à 9 : ce que la copie choisie changerait dit à l'ouverture",
             dit(dits, "différence", "Torches 9, dans la copie 7") >= 1, dits)
    dits = ecouter(lambda: touches("Tab"), delai=4, calme=0.8)
    ici = focus(app)
    # Its first row: the first value that differs, whatever it is.
    verifier("Tab : la table des différences, sa première ligne dite avec le sens des cellules",
             dit(dits, "Différences avec la fenêtre") >= 1 and
             any(d.startswith("maintenant ") for d in dits) and
             any(d.startswith("dans la copie ") for d in dits), dits + [f"(clavier sur {ici!r})"])
    dits = ecouter(lambda: touches("Down"), "Torches", delai=3, calme=0.8)
    verifier("Bas : la ligne des torches dite avec le sens des cellules",
             dit(dits, "Torches") >= 1 and dit(dits, "maintenant 9") >= 1 and
             dit(dits, "dans la copie 7") >= 1, dits)
    ecouter(lambda: touches("Escape"), "Torches", delai=4)
    attendre(lambda: fenetre(app, "Copies de sauvegarde") is None, 5)
    # Typed back as the original holds it: that copy is what the window shows.
    taper_dans(app, "Torches", "7")
    ecouter(lambda: touches("ctrl+r"), explication, delai=8)
    identique = "Cette copie est identique à la sauvegarde."
    dits = ecouter(lambda: touches("End"), identique, delai=4)
    verifier("Fin : la copie originale, identique à la fenêtre, dite telle",
             dit(dits, "Copie originale") >= 1 and dit(dits, identique) >= 1, dits)
    ecouter(lambda: touches("Escape"), "Torches", delai=4)
    attendre(lambda: fenetre(app, "Copies de sauvegarde") is None, 5)


def reecriture_et_relecture(app):
    """The game rewrites the savegame shown, with an edit in it: the notice said once, the
    keyboard left where it was; then F5, its question read with its buttons, "Ne pas enregistrer",
    and the result said once."""
    avis = "Le jeu a réécrit cette sauvegarde : F5 pour la relire."
    taper_dans(app, "Torches", "9")

    def ecrire():
        with open(sauvegarde, "r+b") as f:
            f.seek(75)  # the save number, a 16-bit word
            f.write((300).to_bytes(2, "little"))
    dits = ecouter(ecrire, lambda d: dit(d, avis) > 0, delai=8, calme=2.5)
    ici, champ = focus(app), valeur_du_focus(app)
    verifier("le jeu réécrit la sauvegarde : l'avis dit une fois, le clavier resté dans "
             "« Torches » avec 9", dit(dits, avis) == 1 and ici == "Torches" and champ == "9",
             dits + [f"(clavier sur {ici!r}, champ {champ!r})"])

    texte = "avant de revenir à la sauvegarde"
    dits = ecouter(lambda: touches("F5"), lambda d: dit(d, texte) > 0 and dit(d, "bouton") > 0,
                   delai=6, calme=1.0)
    question = fenetre(app, "Modifications non enregistrées")
    boutons = [b for b in ["Enregistrer", "Ne pas enregistrer", "Annuler"] if dit(dits, b)]
    verifier("F5 après une modification : la question lue, son bouton « Enregistrer »",
             question is not None and dit(dits, "Enregistrer les modifications de", texte) >= 1
             and dit(dits, "Enregistrer bouton") >= 1, dits + [f"(boutons dits : {boutons})"])
    parcours = []
    for _ in range(4):
        if focus(app) == "Ne pas enregistrer":
            break
        parcours += ecouter(lambda: touches("Tab"), "bouton", delai=3, calme=0.6)
    verifier("Tab jusqu'à « Ne pas enregistrer » : chaque bouton dit",
             focus(app) == "Ne pas enregistrer" and dit(parcours, "Ne pas enregistrer") >= 1,
             parcours)
    dits = ecouter(lambda: touches("space"), lambda d: dit(d, LUE) > 0, delai=10, calme=1.5)
    verifier("« Ne pas enregistrer » : « Sauvegarde lue. » dit une fois, 7 torches de nouveau",
             dit(dits, LUE) == 1 and dit(dits, avis) == 0 and
             fenetre(app, "Modifications non enregistrées") is None, dits)


def dialogue_fichier(app):
    """The file dialog from the keyboard: what is said as it opens, each control reached by Tab,
    a folder typed then Enter, the rows of its list, and a savegame chosen in it."""
    choix = os.path.join(dossier, "choix")
    os.makedirs(os.path.join(choix, "campagne"))
    for nom in ["savegame.1", os.path.join("campagne", "savegame.4")]:
        subprocess.run([fabrique, "--sauvegarde", os.path.join(choix, nom)], check=True,
                       timeout=20)
    aller_a(app, "Nouvelle sauvegarde")
    dits = ecouter(lambda: touches("ctrl+o"), "Nom du fichier", delai=6, calme=1.0)
    verifier("Ctrl+O : la boîte « Ouvrir » et son champ « Nom du fichier » dits",
             dialogue_ouvert(app) and dit(dits, "Ouvrir") >= 1 and
             dit(dits, "Nom du fichier") >= 1 and focus(app) == "Nom du fichier", dits)
    vus = {}
    for _ in range(10):
        dits = ecouter(lambda: touches("Tab"), delai=3, calme=0.8)
        ici = focus(app)
        print(f"       Tab → {ici!r} : " + " | ".join(dits))
        if ici == "Nom du fichier":
            break
        vus.setdefault(ici, dits)
    tout = [d for dits in vus.values() for d in dits]
    manquants = [nom for nom in ["Type de fichier : liste déroulante", "Ouvrir bouton",
                                 "Dossier : texte", "Dossier parent bouton", "Fichiers."]
                 if dit(tout, nom) == 0]
    liste = [nom for nom, dits in vus.items() if dit(dits, "Fichiers.")]
    verifier("Tab : « Type de fichier », « Ouvrir », « Dossier », « Dossier parent », la liste "
             "« Fichiers » et sa ligne dits, puis le nom de nouveau",
             not manquants and focus(app) == "Nom du fichier" and len(liste) == 1 and
             dit(vus[liste[0]], liste[0]) >= 1 and
             (dit(vus[liste[0]], "Dossier.") or dit(vus[liste[0]], "Fichier.")),
             [f"(manquent : {manquants}, liste : {liste})"])
    touches("ctrl+a")
    ecouter(lambda: taper(choix), delai=10, calme=0.6)
    dits = ecouter(lambda: touches("Return"), "1 fichier", delai=5, calme=1.0)
    verifier("le dossier tapé, Entrée : ce qu'il contient dit une fois",
             dit(dits, "Dossier « " + choix + " » : 1 dossier, 1 fichier.") == 1, dits)
    dits = ecouter(lambda: touches("shift+Tab"), "campagne", delai=4, calme=0.8)
    verifier("Maj+Tab : la liste, sa première ligne « campagne » dite dossier",
             focus(app) == "campagne" and dit(dits, "campagne.") >= 1 and
             dit(dits, "Dossier.") >= 1, dits)
    dits = ecouter(lambda: touches("Down"), "savegame.1", delai=4, calme=0.8)
    verifier("Bas : « savegame.1 » dite fichier",
             focus(app) == "savegame.1" and dit(dits, "Fichier") >= 1, dits)
    touches("Up")
    dits = ecouter(lambda: touches("Return"), "savegame.4", delai=5, calme=1.0)
    verifier("Entrée sur « campagne » : son contenu dit, la ligne « savegame.4 » fichier",
             focus(app) == "savegame.4" and dit(dits, "savegame.4") >= 1 and
             dit(dits, "Fichier") >= 1, dits)
    dits = ecouter(lambda: touches("Return"), LUE, delai=10, calme=1.5)
    verifier("Entrée sur « savegame.4 » : « Sauvegarde lue. » dit une fois, le clavier revenu",
             dit(dits, LUE) == 1 and not dialogue_ouvert(app) and
             focus(app) == "Nouvelle sauvegarde", dits[-6:] + [f"(clavier sur {focus(app)!r})"])


def longues(app):
    """Loads and a save long enough for their progress window: each result said by itself,
    finished or cancelled (Escape, Enter, Space on "Annuler", Alt+F4), and a load of a file
    another program holds locked."""
    annule = ("Chargement annulé", "rien n'a changé")
    # Another program holds the file: the editor refuses it and says why.
    tenu = os.path.join(dossier, "tenu", "savegame.4")
    os.makedirs(os.path.dirname(tenu))
    subprocess.run([fabrique, "--sauvegarde", tenu], check=True, timeout=20)
    with open(tenu, "rb") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        aller_a(app, "Nouvelle sauvegarde")
        dits = ecouter(lambda: charger(tenu, app), "autre programme", delai=10)
        fcntl.flock(f, fcntl.LOCK_UN)
    verifier("un fichier tenu par un autre programme : le refus dit une fois",
             dit(dits, "Un autre programme enregistre ce fichier", "réessayez") == 1, dits[-6:])

    grande = os.path.join(dossier, "grande", "savegame.4")
    os.makedirs(os.path.dirname(grande))
    debut = time.monotonic()
    subprocess.run([fabrique, "--sauvegarde", grande, "grande:" +
                    os.environ.get("CALVORNE_GRAND_MIO", "8192")], check=True, timeout=90)
    print(f"       sauvegarde de {os.path.getsize(grande) >> 20} Mio écrite en "
          f"{time.monotonic() - debut:.1f} s", flush=True)

    for touche, nom in [("Escape", "Échap"), ("Return", "Entrée sur « Annuler »"),
                        ("space", "Espace sur « Annuler »"), ("alt+F4", "Alt+F4")]:
        aller_a(app, "Nouvelle sauvegarde")
        montree, fermee, debut, apres = longue(app, lambda: charger_sans_attendre(app, grande),
                                               LECTURE, touche)
        ecouter(lambda: None, lambda d: dit(d, *annule) > 0, delai=6)
        dits, ensuite = dit_depuis(debut), dit_depuis(apres)
        if not montree or not fermee:
            print(f"       fenêtre « {LECTURE} » : {'montrée' if montree else 'jamais vue'}, "
                  f"{'fermée' if fermee else 'restée ouverte'}")
        verifier(f"chargement long annulé par {nom} : « Chargement annulé : rien n'a changé. » "
                 "dit une fois", montree and fermee and dit(dits, *annule) == 1 and
                 dit(dits, LUE) == 0, dits[-6:])

    aller_a(app, "Nouvelle sauvegarde")
    montree, fermee, debut, apres = longue(app, lambda: charger_sans_attendre(app, grande),
                                           LECTURE)
    ecouter(lambda: None, lambda d: dit(d, LUE) > 0, delai=6)
    dits, ensuite = dit_depuis(debut), dit_depuis(apres)
    verifier("chargement long mené à bout : « Sauvegarde lue. » dit une fois, la fenêtre fermée",
             montree and fermee and dit(dits, LUE) == 1 and dit(ensuite, LUE) == 1, dits[-6:])

    # The first save after a load copies the savegame first: the copy of the big one lasts.
    ecrit = ("Enregistrement annulé", "rien n'a été écrit")
    montree, fermee, debut, apres = longue(app, lambda: touches("ctrl+s"), ECRITURE, "Escape")
    ecouter(lambda: None, lambda d: dit(d, *ecrit) > 0, delai=10)
    dits = dit_depuis(debut)
    verifier("enregistrement long annulé par Échap : « Enregistrement annulé : rien n'a été "
             "écrit. » dit une fois", montree and fermee and dit(dits, *ecrit) == 1 and
             dit(dits, "Sauvegarde modifiée") == 0, dits[-6:])


try:
    principal()
finally:
    finir()
print(f"{echecs} échec(s)")
sys.exit(1 if echecs else 0)
