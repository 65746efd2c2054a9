#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace calvorne::fenetres {

/// How a screen reader sees a label that shows a value.
enum class GenreValeur {
    Valeur, ///< a value of the file (title, level, clip count...): static text
    Etat,   ///< the status line: a status bar, whose every change is announced
};

/// Gives the program's controls the accessible interfaces screen readers need (line edits whose
/// text is one run of attributes, the result announcements, the value labels). Called once, before
/// any window is made.
void InstallerAccessibilite();

/// Makes the label read as its caption (`nom`) followed by what it shows: the accessible
/// description and the text interface give the value, kept up to date by Montrer. Each character
/// of the value has its place on the screen, so that a screen reader's review reads it.
void ValeurAccessible(QLabel* etiquette, const QString& nom, GenreValeur genre);

/// Makes the label read as its own text, tied to no control (not even the group box around it):
/// screen readers read such labels with their window when it opens.
void TexteLibre(QLabel* etiquette);

/// Shows `affiche` in the label and gives `complet` (the whole value, when the label shows it
/// shortened) to assistive technologies. A value label tells them of a change; the status line
/// tells them of every text it is given, the same text again included, so that each result is
/// heard.
void Montrer(QLabel* etiquette, const QString& affiche, const QString& complet);
inline void Montrer(QLabel* etiquette, const QString& texte) {
    Montrer(etiquette, texte, texte);
}

/// Has screen readers speak `message` by itself, whatever has the focus: a notification of the
/// window of `source` is shown with it, half a second later (once the window is active,
/// for at most three seconds), after what came with the result. Each call is heard, the same
/// message again included, except the same message given again with no key pressed, click or
/// drop in between (one result that the window shows twice); messages given while one waits are
/// shown together, in their order, each once, except that a message takes the place of the one
/// its source gave with no key pressed, click or drop in between (one operation's earlier status,
/// no longer shown), and of those that waited while a dialog was over the window. Nothing is said
/// while the window is hidden, and what waited when it was put away is dropped.
void Annoncer(QWidget* source, const QString& message);

/// What the window of `fenetre` is given to say next is a new result, heard even if it is the
/// message given last with nothing done since (the game saving the file again, told again).
void NouveauResultat(QWidget* fenetre);

/// Gives the keyboard back to `controle`, in `fenetre`, after a dialog closed: the window is
/// asked to be the active one, and whenever it is not, or the keyboard is not in it, during the
/// next two seconds (until it has kept it for half a second, or another dialog opens) it is asked
/// again. A window system that has already given the window the focus but told it while the
/// dialog was still up (Qt then kept the keyboard in the dialog) is believed. Where the user
/// moves the keyboard inside the window stays theirs.
void RendreLeClavier(QWidget* fenetre, QWidget* controle);

/// The notification object that Annoncer shows in this window, if it has shown one.
[[nodiscard]] QWidget* ObjetAnnonce(QWidget* fenetre);

} // namespace calvorne::fenetres
