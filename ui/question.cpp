/*
 * Blocks in the message box's own event loop until the user answers, then maps the standard button
 * pressed to a Reponse.
 */
#include "question.h"

#include <QMessageBox>
#include <QPushButton>

namespace calvorne::fenetres {

Reponse DemanderSiEnregistrer(QWidget* parent) {
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Modifications non enregistrées"),
                         QStringLiteral("Les valeurs affichées ne sont pas encore dans la "
                                        "sauvegarde. Les enregistrer\u202f?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    question.setObjectName(QStringLiteral("Question"));
    question.setInformativeText(QStringLiteral("Sinon, elles seront perdues."));
    // Only the texts change: the buttons keep their standard codes, which the switch below relies
    // on.
    question.button(QMessageBox::Save)->setText(QStringLiteral("Enregistrer"));
    question.button(QMessageBox::Discard)->setText(QStringLiteral("Ne pas enregistrer"));
    question.button(QMessageBox::Cancel)->setText(QStringLiteral("Annuler"));
    question.setDefaultButton(QMessageBox::Save);
    // Escape or closing the box counts as Cancel, so dismissing it drops no edits.
    question.setEscapeButton(QMessageBox::Cancel);
    switch (question.exec()) {
    case QMessageBox::Save:
        return Reponse::Enregistrer;
    case QMessageBox::Discard:
        return Reponse::NePasEnregistrer;
    // Whatever is neither Save nor Discard means going back.
    default:
        return Reponse::Annuler;
    }
}

} // namespace calvorne::fenetres
