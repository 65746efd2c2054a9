#pragma once

#include <QColor>

class QApplication;
class QLabel;
class QWidget;

namespace calvorne::fenetres {

inline constexpr char TitreApplication[] = "Editeur de sauvegarde pour Calvorne";

/// Style, French translation of Qt's own texts and application name, for the program and its
/// tests alike.
void PreparerApplication(QApplication& application);

/// The windows' 8-point sans-serif type, at 11 pixels.
void PolicePetite(QWidget* fenetre);

/// A fixed-size window without minimise or maximise buttons.
void FenetreFixe(QWidget* fenetre, bool dialogue);

void CouleurTexte(QLabel* etiquette, const QColor& couleur);
void FondBlanc(QLabel* etiquette);

inline const QColor Vert{0x00, 0x80, 0x00};
inline const QColor Rouge{0xFF, 0x00, 0x00};

} // namespace calvorne::fenetres
