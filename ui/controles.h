#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "format/champs.h"
#include "format/valeurs.h"

class QAccessibleInterface;
class QFontMetrics;
class QLineEdit;
class QMimeData;
class QObject;

// What the main window's controls show besides the values themselves: the names a screen reader
// gives them, the hints of the edits, what a drop brings.
namespace calvorne::fenetres {

/// The caption beside each edit, whose text (without its colon) is the edit's accessible name.
inline constexpr std::pair<const char*, const char*> Legendes[] = {
    {"Nsav", "NsavT"},  {"Mpis", "Label2"},  {"Muzi", "Label3"},  {"Mfus", "Label4"},
    {"Mhar", "Label5"}, {"mm16", "Label10"}, {"Mgre", "Label11"}, {"Mpt", "Label8"},
    {"Mgt", "Label9"},  {"Mtor", "Label12"},
};

/// What a screen reader calls the labels that show file data.
inline constexpr std::pair<const char*, const char*> NomsDesValeurs[] = {
    {"Label1", "Fichier chargé"},
    {"Nom", "Titre"},
    {"Nniv", "Niveau"},
    {"cpis", "Chargeurs Pistolets automatiques"},
    {"cuzi", "Chargeurs Uzis"},
    {"cfus", "Chargeurs Fusil"},
    {"charp", "Chargeurs Harpon"},
    {"cm16", "Chargeurs M16"},
    {"cgre", "Chargeurs Grenades"},
};

/// The main window as a window to a screen reader, named by its caption (a plain QWidget would
/// be a filler); for QAccessible::installFactory.
QAccessibleInterface* FenetreAccessible(const QString& classe, QObject* objet);

/// What an edit's text will be written as, when that is not the text itself, or why it cannot
/// be written; empty otherwise.
[[nodiscard]] QString Indication(const QString& texte, const champs::Champ& champ,
                                 const ValeursEdition& valeurs);

/// The frame of an edit that has a hint (doubled while the edit has the keyboard).
[[nodiscard]] const QString& CadreRouge();

/// The widest number, in that type, of as many digits as the field's largest: every number the
/// field holds, and every one of as many digits typed in it, is at most as wide.
[[nodiscard]] QString NombreLePlusLarge(const QFontMetrics& mesures, const champs::Champ& champ);

/// How wide the edit must be to show that number whole in its font: frame (the hint's red one,
/// the thickest), the edit's margins and the caret counted.
[[nodiscard]] int LargeurNecessaire(const QLineEdit* edit, const champs::Champ& champ);

/// Whether two paths name the same file as the system compares names (on Windows, in any letter
/// case and with either separator).
[[nodiscard]] bool MemeChemin(const QString& a, const QString& b);

/// The one local file that a drop brings, if that is what it brings.
[[nodiscard]] std::optional<QString> FichierDepose(const QMimeData* donnees);
/// Why a drop that brings links (files, web addresses) is not one savegame to open, in the
/// player's words; empty when it is one, or when it brings no link at all.
[[nodiscard]] QString RefusDuDepot(const QMimeData* donnees);

} // namespace calvorne::fenetres
