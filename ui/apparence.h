#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace calvorne::fenetres {

inline constexpr char TitreApplication[] = "Editeur de sauvegarde pour Calvorne";

/// Style, French translation of Qt's own texts and application name, for the program and its
/// tests alike. The editor's style is the classic Windows one, unless `garderStyle` (a style was
/// asked on the command line) or QT_STYLE_OVERRIDE; check boxes and radio buttons keep the size
/// they have at 96 dpi whatever the style and the screen, so that the captions beside them fit
/// where the windows put them.
void PreparerApplication(QApplication& application, bool garderStyle = false);

/// The windows' 8-point sans-serif type, at 11 pixels.
void PolicePetite(QWidget* fenetre);

/// A fixed-size window without minimise or maximise buttons; mirrored when it is first shown if
/// the application runs right to left (-reverse).
void FenetreFixe(QWidget* fenetre, bool dialogue);

/// Mirrors the places of the controls that the container places itself (its boxes' too): the
/// right-to-left picture of a window drawn left to right.
void Miroir(QWidget* conteneur);

void CouleurTexte(QLabel* etiquette, const QColor& couleur);
void FondBlanc(QLabel* etiquette);

/// The light palette the windows were drawn for (grey windows, white boxes, black text), every
/// role of every group set, so that no desktop theme (a dark one) can change any of it.
[[nodiscard]] QPalette PaletteClassique();

/// A hint as a tooltip: rich text, so that Qt wraps it instead of showing one long line.
[[nodiscard]] QString Infobulle(const QString& texte);

inline const QColor Vert{0x00, 0x80, 0x00};
inline const QColor Rouge{0xFF, 0x00, 0x00};
inline const QColor GrisFenetre{0xF0, 0xF0, 0xF0};

} // namespace calvorne::fenetres
