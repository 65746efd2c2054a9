/*
 * Builds the French sentence that asks whether to save unsaved edits, shows it in a modal message
 * box and turns the button pressed into a Reponse. The wording is kept apart from the box, so the
 * text can be had without a window. Nothing is saved or dropped here: the caller acts on the
 * answer.
 */
#include "question.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace calvorne::fenetres {

namespace {

// The no-break spaces keep each mark on the same line as the name when the box wraps its text.
QString Guillemets(const QString& texte) {
    return QStringLiteral("«\u00a0%1\u00a0»").arg(texte);
}

} // namespace

QString TexteQuestion(const QString& charge, const Action& action) {
    const QString nomCharge = QFileInfo(charge).fileName();
    const QString nomAutre = QFileInfo(action.fichier).fileName();
    // Two files of the same name in two folders: each named whole, so that one can tell them.
    const bool homonymes = action.genre == Action::Genre::Ouvrir && nomAutre == nomCharge;
    QString suite;
    switch (action.genre) {
    case Action::Genre::Quitter:
        suite = QStringLiteral("avant de quitter");
        break;
    case Action::Genre::Ouvrir:
        // With /a/savegame.4 loaded and /b/savegame.4 to open, both paths appear in full; with
        // /b/savegame.5, just the two file names.
        suite = QStringLiteral("avant d'ouvrir %1")
                    .arg(Guillemets(homonymes ? action.fichier : nomAutre));
        break;
    case Action::Genre::Recharger:
        suite = QStringLiteral("avant de le recharger");
        break;
    case Action::Genre::Revenir:
        suite = QStringLiteral("avant de revenir à la sauvegarde");
        break;
    case Action::Genre::Remettre: {
        // Seconds and nanoseconds are brought to milliseconds: {1000, 250000000} gives 1000250.
        // The date then reads in local time.
        const QDateTime date =
            QDateTime::fromMSecsSinceEpoch(action.date[0] * 1000 + action.date[1] / 1000000);
        suite = QStringLiteral("avant de remettre la copie du %1 à %2")
                    .arg(date.toString(QStringLiteral("dd/MM/yyyy")),
                         date.toString(QStringLiteral("HH:mm")));
        break;
    }
    }
    // Both texts go in by a single arg call: chained calls would also replace a "%2" found in a
    // file name.
    return QStringLiteral("Enregistrer les modifications de %1 %2\u00a0?")
        .arg(Guillemets(homonymes ? charge : nomCharge), suite);
}

Reponse DemanderSiEnregistrer(QWidget* parent, const QString& charge, const Action& action) {
    // Standard buttons: their roles give the desktop's order.
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Modifications non enregistrées"),
                         TexteQuestion(charge, action),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    question.setObjectName(QStringLiteral("Question"));
    question.setInformativeText(QStringLiteral("Sinon, elles seront perdues."));
    question.button(QMessageBox::Save)->setText(QStringLiteral("&Enregistrer"));
    question.button(QMessageBox::Discard)->setText(QStringLiteral("Ne &pas enregistrer"));
    question.button(QMessageBox::Cancel)->setText(QStringLiteral("Annuler"));
    question.setDefaultButton(QMessageBox::Save);
    question.setEscapeButton(QMessageBox::Cancel);
    // exec blocks until the box closes; closing it without a button counts as the escape button,
    // so the edits are kept.
    switch (question.exec()) {
    case QMessageBox::Save:
        return Reponse::Enregistrer;
    case QMessageBox::Discard:
        return Reponse::NePasEnregistrer;
    default:
        return Reponse::Annuler;
    }
}

} // namespace calvorne::fenetres
