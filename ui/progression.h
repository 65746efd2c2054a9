#pragma once

#include <QString>

class QProgressDialog;
class QWidget;

namespace calvorne::fenetres {

/// The progress window of a long load or save, over the parent, with "Annuler" and a French
/// percentage; not shown yet. Its bar counts whole percents, moved by Avancer only. While it
/// shows, the parent's window takes no input but the mouse on `libre` and its own closing
/// (nothing the window system would hold back from a window under a modal one): anything else
/// there brings the progress window forward.
[[nodiscard]] QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre,
                                                   QWidget* libre);

/// Tells the progress window how far the operation is, in thousandths. The bar moves only when
/// the whole percent changes, and at most every quarter of a second (the latest percent is shown
/// when the quarter is over): a screen reader hears a handful of changes, never hundreds.
void Avancer(QProgressDialog* progression, int millieme);

} // namespace calvorne::fenetres
