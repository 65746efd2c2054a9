#pragma once

#include <QString>

class QProgressDialog;
class QWidget;

namespace calvorne::fenetres {

/// The progress window of a long load or save, window-modal over the parent, with "Annuler" and
/// a French percentage; not shown yet. Its bar counts whole percents, moved by Avancer only.
[[nodiscard]] QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre);

/// Tells the progress window how far the operation is, in thousandths. The bar moves only when
/// the whole percent changes, and at most every quarter of a second (the latest percent is shown
/// when the quarter is over): a screen reader hears a handful of changes, never hundreds.
void Avancer(QProgressDialog* progression, int millieme);

} // namespace calvorne::fenetres
