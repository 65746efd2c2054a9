#pragma once

#include <QString>

class QLabel;

namespace calvorne::fenetres {

/// How a screen reader sees a label that shows a value.
enum class GenreValeur {
    Valeur, ///< a value of the file (title, level, clip count...): static text
    Etat,   ///< the status line: a status bar, whose every change is announced
};

/// Makes the label read as its caption (`nom`) followed by what it shows: the accessible
/// description and the text interface give the value, kept up to date by Montrer.
void ValeurAccessible(QLabel* etiquette, const QString& nom, GenreValeur genre);

/// Shows `affiche` in the label and gives `complet` (the whole value, when the label shows it
/// shortened) to assistive technologies. A value label tells them of a change; the status line
/// tells them of every text it is given, the same text again included, so that each result is
/// heard.
void Montrer(QLabel* etiquette, const QString& affiche, const QString& complet);
inline void Montrer(QLabel* etiquette, const QString& texte) {
    Montrer(etiquette, texte, texte);
}

} // namespace calvorne::fenetres
