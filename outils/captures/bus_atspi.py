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


def objet_focus(app):
    """The object of the application that has the keyboard focus, or None."""
    def a_le_focus(o):
        try:
            return o.getState().contains(pyatspi.STATE_FOCUSED)
        except Exception:
            return False
    return pyatspi.findDescendant(app, a_le_focus)


def focus(app):
    """The name of the object that has the keyboard focus, or None."""
    o = objet_focus(app)
    return o.name if o else None
