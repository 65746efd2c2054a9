"""What the screen-reader tests share: the editor's application on the AT-SPI bus, and the
object that has the keyboard focus."""
import time

import pyatspi


def application(processus, patienter=time.sleep):
    """The application of that process on the bus, looked for ten seconds at most; `patienter`
    waits between two looks (a script that records the bus's events runs its loop meanwhile)."""
    for _ in range(100):
        bureau = pyatspi.Registry.getDesktop(0)
        for i in range(bureau.childCount):
            app = bureau.getChildAtIndex(i)
            try:
                if app and app.get_process_id() == processus.pid:
                    return app
            except Exception:
                pass
        patienter(0.1)
    raise SystemExit("l'éditeur n'apparaît pas sur le bus AT-SPI")


def objet_focus(racine):
    """The object under racine (an application, a window) that has the keyboard focus, or None.
    A group that says it has the focus of one of its controls cannot take it itself: its
    controls are looked at. A list or a table that has the focus gives it to its current cell;
    the cells of one that has not are not looked at (each says it has the focus)."""
    def etats(o):
        try:
            return o.getState()
        except Exception:
            return None

    def chercher(o):
        for i in range(o.childCount):
            enfant = o.getChildAtIndex(i)
            e = etats(enfant) if enfant is not None else None
            if e is None:
                continue
            gere = e.contains(pyatspi.STATE_MANAGES_DESCENDANTS)
            if e.contains(pyatspi.STATE_FOCUSED) and e.contains(pyatspi.STATE_FOCUSABLE):
                return (chercher(enfant) if gere else None) or enfant
            if not gere:
                trouve = chercher(enfant)
                if trouve is not None:
                    return trouve
        return None
    return chercher(racine)


def focus(app):
    """The name of the object that has the keyboard focus, or None."""
    o = objet_focus(app)
    return o.name if o else None
