#pragma once

#include <QString>

class QProgressDialog;
class QWidget;

namespace calvorne::fenetres {

/// The progress window of a long load or save, window-modal over the parent, with "Annuler" and
/// a French percentage from 0 to 1000 thousandths; not shown yet.
[[nodiscard]] QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre);

} // namespace calvorne::fenetres
