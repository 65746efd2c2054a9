/*
 * Builds the progress dialog as a child of the parent and leaves showing, feeding and deleting it
 * to the caller.
 */
#include "progression.h"

#include <QProgressBar>
#include <QProgressDialog>

namespace calvorne::fenetres {

QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre) {
    auto* progression = new QProgressDialog(parent);
    progression->setObjectName(QStringLiteral("Progression"));
    progression->setWindowTitle(titre);
    progression->setWindowModality(Qt::WindowModal);
    progression->setCancelButtonText(QStringLiteral("Annuler"));
    progression->setMinimumDuration(0);
    // Reaching 1000 would otherwise reset and hide the dialog before the caller closes it.
    progression->setAutoClose(false);
    progression->setAutoReset(false);
    // One percentage, the bar's, in French.
    auto* barre = new QProgressBar(progression);
    barre->setFormat(QStringLiteral("%p\u00a0%"));
    progression->setBar(barre);
    // Set after setBar, as the range goes to the current bar; 425 reads 42 %.
    progression->setRange(0, 1000);
    progression->setMinimumWidth(360);
    return progression;
}

} // namespace calvorne::fenetres
