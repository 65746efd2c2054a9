// The main window's operations on the session: choosing, loading, saving and quitting, each
// handed to the worker, with the progress window, and what the window shows once they are over.

#include <QCloseEvent>
#include <QDebug>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "accessibilite.h"
#include "chemins.h"
#include "controles.h"
#include "copies.h"
#include "editf.h"
#include "historique.h"
#include "ouverture.h"
#include "progression.h"
#include "travail.h"
#include "ui_editf.h"
#include "veille.h"

namespace calvorne::fenetres {

namespace {

constexpr int LargeurLabel1Choisi = 478;

QString Texte(const std::string& texte) {
    return QString::fromStdString(texte);
}

QString Message(const Erreur& erreur) {
    return MessageLisible(erreur);
}

} // namespace

void TForm1::signalerEchec(const QString& message, const std::optional<Erreur>& erreur,
                           const std::string& chemin) {
    const QString detail = erreur ? Texte(DetailErreur(*erreur)) : QString();
    Afficheinfo(message, detail);
    // One line for each failure, with the system's cause: what a player can send with a report.
    QString ligne =
        chemin.empty() ? message : CheminLisible(chemin) + QStringLiteral("\u00a0: ") + message;
    if (!detail.isEmpty())
        ligne += QLatin1Char(' ') + detail;
    qWarning().noquote() << ligne;
}

void TForm1::apresQuestion(const Action& action, std::function<void()> suite) {
    if (!modifiee_) {
        suite();
        return;
    }
    const QPointer<QWidget> retour = focusWidget();
    const Reponse reponse = question_(CheminLisible(travail_->session().chemin()), action);
    revenir(retour);
    switch (reponse) {
    case Reponse::Enregistrer:
        enregistrer(std::move(suite));
        break;
    case Reponse::NePasEnregistrer:
        suite();
        break;
    case Reponse::Annuler:
        break;
    }
}

void TForm1::Button1Click() {
    if (occupe())
        return;
    const QPointer<QWidget> retour = focusWidget();
    const auto choisi = choix_->choisir(this);
    // Back to this window, where the keyboard was, whatever closed the dialog.
    revenir(retour);
    if (choisi)
        ouvrir(*choisi);
}

void TForm1::ouvrir(const QString& nom) {
    if (occupe())
        return;
    // Whether it is the loaded file, unchanged, is the session's to tell (in the worker: that
    // takes the file system). Nothing that would replace the values shown is read before the
    // question (terminerChargement), which asks if there are edits once the session has told:
    // edits typed while it looks are edits too.
    charger(nom, Relecture::SurAccord);
}

void TForm1::charger(const QString& nom, Relecture relecture) {
    if (occupe())
        return;
    garderLabel1();
    Montrer(ui->Label1, nom);
    ui->Label1->resize(LargeurLabel1Choisi, ui->Label1->height());
    lancer([this, &nom, relecture] { travail_->ouvrir(nom, relecture); });
}

void TForm1::garderLabel1() {
    precedent_ = ui->Label1->text();
    precedentComplet_ = ui->Label1->accessibleDescription();
    largeurPrecedente_ = ui->Label1->width();
}

void TForm1::remettreLabel1() {
    Montrer(ui->Label1, precedent_, precedentComplet_);
    ui->Label1->resize(largeurPrecedente_, ui->Label1->height());
}

void TForm1::Button2Click() {
    if (occupe())
        return;
    enregistrer();
}

void TForm1::enregistrer(std::function<void()> ensuite) {
    if (occupe())
        return;
    ensuite_ = std::move(ensuite);
    lancer([this] { travail_->enregistrer(valeurs_); });
}

void TForm1::lancer(const std::function<void()>& operation) {
    annule_ = false;
    millieme_ = 0;
    veille_->suspendre(); // what the operation writes is no change of another program's
    operation();
    // A long one shows its progress window.
    const unsigned numero = ++operations_;
    QTimer::singleShot(delaiProgression_, this, [this, numero] { montrerProgression(numero); });
}

void TForm1::montrerProgression(unsigned operation) {
    if (!occupe() || operation != operations_ || progression_)
        return;
    progression_ = NouvelleProgression(this, travail_->enregistre()
                                                 ? QStringLiteral("Écriture de la sauvegarde")
                                                 : QStringLiteral("Lecture de la sauvegarde"),
                                       ui->Button3);
    // "Annuler", or the window closed (Escape included): a load stops at once, a save only if
    // it has written nothing yet.
    const auto annuler = [this] {
        annule_ = true;
        travail_->arreter();
    };
    connect(progression_, &QProgressDialog::canceled, this, annuler);
    connect(progression_, &QDialog::rejected, this, annuler);
    progresser(millieme_);
    retourProgression_ = focusWidget();
    progression_->show();
    progression_->raise();
    progression_->activateWindow();
}

void TForm1::progresser(int millieme) {
    millieme_ = millieme;
    if (!progression_)
        return;
    progression_->setLabelText(etat_);
    Avancer(progression_, millieme);
}

void TForm1::terminer(const FinTravail& fin) {
    if (progression_) {
        progression_->disconnect(this);
        progression_->hide();
        progression_->deleteLater();
        progression_ = nullptr;
        // The keyboard back where it was before the progress window took it.
        revenir(retourProgression_);
    }
    souvenirs_ = travail_->session().souvenirs();
    veille_->suivre(travail_->session().temoin());
    marquerModifiee(); // before what waits for the operation, which may ask about edits
    switch (fin.genre) {
    case FinTravail::Genre::Ouverture:
    case FinTravail::Genre::Restauration:
        terminerChargement(fin);
        break;
    case FinTravail::Genre::Enregistrement:
        terminerEnregistrement(fin);
        break;
    case FinTravail::Genre::Copies:
        terminerCopies(fin);
        break;
    }
    marquerModifiee();
}

void TForm1::terminerChargement(const FinTravail& fin) {
    // "Annuler" wins, even over a load that ended just before it reached the worker.
    // (A copy put back stops only before its first byte, and says so itself.)
    const bool annule = std::exchange(annule_, false) && fin.genre == FinTravail::Genre::Ouverture;
    const auto& ouverture = fin.ouverture;
    bool aConfirmer = false;
    if (fin.refusChemin.isEmpty() && ouverture && ouverture->inchange) {
        // The file loaded, unchanged: nothing was read, its name as loaded and its edits stay;
        // the status says so (not what an earlier choice may have left there).
        remettreLabel1();
        Afficheinfo(QString::fromUtf8(MessageDejaChargee().data()));
    } else if (!annule && fin.refusChemin.isEmpty() && ouverture && ouverture->aConfirmer) {
        // Reading it would drop the edits: nothing was read, the user is asked below.
        remettreLabel1();
        aConfirmer = true;
    } else if (annule || !fin.refusChemin.isEmpty() || !ouverture) {
        // Nothing of the previous file is lost: its path, values and places stay.
        remettreLabel1();
        if (annule || (!ouverture && ouverture.error() == Erreur::ChargementAnnule &&
                       fin.refusChemin.isEmpty())) {
            Afficheinfo(Message(Erreur::ChargementAnnule));
        } else if (!ouverture && ouverture.error() == Erreur::EnregistrementAnnule &&
                   fin.refusChemin.isEmpty()) {
            // A copy whose putting back was stopped before its first byte: the user's wish, no
            // failure.
            Afficheinfo(Message(ouverture.error()));
        } else {
            bip_();
            const std::string chemin = fin.chemin.empty() ? fin.nom.toStdString() : fin.chemin;
            if (!fin.refusChemin.isEmpty())
                signalerEchec(fin.refusChemin, {}, chemin);
            else
                signalerEchec(Message(ouverture.error()), ouverture.error(), chemin);
        }
    } else if (fin.genre == FinTravail::Genre::Restauration) {
        afficher(ouverture->lecture.valeurs);
        Afficheinfo(QString::fromUtf8(MessageCopieRestauree().data()));
        indiquerValeurs();
    } else {
        // The file label keeps the name as chosen; the file the system opened for it is told
        // beside it when the two differ (a link, a "..").
        const QString choisi = CheminLisible(fin.chemin);
        const QString reel = CheminLisible(ouverture->lecture.souvenirs.cheminReel);
        if (MemeChemin(reel, choisi)) {
            Montrer(ui->Label1, choisi);
            ui->Label1->setToolTip({});
        } else {
            Montrer(ui->Label1, choisi,
                    QStringLiteral("%1 (fichier réel\u00a0: %2)").arg(choisi, reel));
            ui->Label1->setToolTip(QStringLiteral("Fichier réel\u00a0: %1").arg(reel));
        }
        afficher(ouverture->lecture.valeurs);
        indiquerValeurs();
    }
    emit chargementTermine();
    if (auto ensuite = std::exchange(ensuite_, {}))
        ensuite(); // "Quitter" waited for this: it goes first
    else if (aConfirmer)
        apresQuestion(
            Action{ouverture->memeFichier ? Action::Genre::Recharger : Action::Genre::Ouvrir,
                   fin.nom,
                   {}},
            [this, nom = fin.nom] { charger(nom, Relecture::Toujours); });
}

void TForm1::terminerEnregistrement(const FinTravail& fin) {
    annule_ = false;
    auto ensuite = std::exchange(ensuite_, {});
    if (!fin.ecriture) {
        const Erreur erreur = fin.ecriture.error();
        QString message = Message(erreur);
        if (erreur == Erreur::RelectureDifferente) {
            // Name the fields that hold a number the game keeps for itself.
            QStringList enCause;
            for (std::size_t i = 0; i < champs::Champs.size(); ++i)
                if (DeplaceraitLeBloc(champs::Champs[i], fin.valeurs))
                    enCause << QStringLiteral("%1 (%2)").arg(
                        edits_[i]->accessibleName(), Texte(fin.valeurs.*champs::Champs[i].texte));
            if (!enCause.isEmpty())
                message = QString::fromStdString(
                    MessageNombresReserves(enCause.join(QStringLiteral(", ")).toStdString()));
        }
        if (erreur == Erreur::EnregistrementAnnule)
            Afficheinfo(message);
        else
            signalerEchec(message, erreur, travail_->session().chemin());
    } else {
        // The step the file now holds, if the values shown are still those written.
        historique_->marquerEnregistre(!travail_->session().modifiees(valeurs_));
        if (fin.ecriture->copie.ailleurs)
            Afficheinfo(QString::fromStdString(
                MessageCopieAilleurs(CheminLisible(fin.ecriture->copie.chemin).toStdString())));
    }
    emit enregistrementTermine();
    // What waited for the save (ending the editor, opening another file) follows only a save
    // that is done; a failed one keeps the editor as it is, with the edits.
    if (fin.ecriture && ensuite)
        ensuite();
}

void TForm1::closeEvent(QCloseEvent* evenement) {
    // Closing the window ends the editor as "Quitter" does: after the save in progress, and
    // not over unsaved edits without asking.
    if (occupe() || modifiee_) {
        evenement->ignore();
        quitter();
        return;
    }
    QWidget::closeEvent(evenement);
}

void TForm1::Button3Click() {
    quitter();
}

void TForm1::quitter() {
    if (travail_->enregistre()) {
        // A save is never left half-way: the editor ends once it is done.
        ensuite_ = [this] { quitter(); };
        return;
    }
    if (occupe()) {
        // A load has written nothing: it is stopped, and left behind if a system call holds it.
        travail_->arreter();
        if (occupe() && modifiee_) {
            // Still saying its last word: the edits are asked about once it has.
            ensuite_ = [this] { quitter(); };
            return;
        }
    }
    apresQuestion(Action{Action::Genre::Quitter, {}, {}}, [this] { fin_(); });
}

void TForm1::revenirALaSauvegarde() {
    if (occupe())
        return;
    if (!travail_->session().chargee()) {
        Afficheinfo(Message(Erreur::AucuneSauvegarde));
        return;
    }
    // Read again even when the file did not change: what it holds is shown, the edits gone.
    apresQuestion(Action{Action::Genre::Revenir, {}, {}}, [this] {
        charger(CheminLisible(travail_->session().chemin()), Relecture::Toujours);
    });
}

void TForm1::montrerCopies() {
    if (occupe())
        return;
    lancer([this] { travail_->listerCopies(); });
}

void TForm1::terminerCopies(const FinTravail& fin) {
    annule_ = false;
    if (!fin.copies) {
        if (fin.copies.error() == Erreur::ChargementAnnule) {
            Afficheinfo(Message(fin.copies.error()));
        } else {
            bip_();
            signalerEchec(Message(fin.copies.error()), fin.copies.error(),
                          travail_->session().chemin());
        }
        return;
    }
    const QPointer<QWidget> retour = focusWidget();
    const auto choisie = choixCopie_(*fin.copies);
    revenir(retour);
    // Putting a copy back replaces what is shown: edits not saved are asked about first.
    if (!choisie)
        return;
    Action remise{Action::Genre::Remettre, {}, {}};
    bool identique = false;
    for (const auto& copie : *fin.copies)
        if (copie.chemin == *choisie) {
            remise.date = copie.date;
            identique =
                copie.lisible && Ecarts(MaintenantDe(this, valeurs_), copie.valeurs).empty();
        }
    // A copy that holds what the window shows drops nothing shown: nothing to ask.
    if (identique) {
        restaurer(*choisie);
        return;
    }
    apresQuestion(remise, [this, copie = *choisie] { restaurer(copie); });
}

void TForm1::restaurer(const std::string& copie) {
    if (occupe())
        return;
    garderLabel1();
    lancer([this, &copie] { travail_->restaurer(copie); });
}

} // namespace calvorne::fenetres
