#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "format/champs.h"
#include "question.h"
#include "sauvegarde.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QProgressDialog;
class QShortcut;
namespace Ui {
class TForm1;
}

namespace calvorne::fenetres {

class ChoixFichier;
class Historique;
class TForm2;
class Travail;
class Veille;
struct FinTravail;

/// The editor's main window: a view of the editing session. It shows the values it holds (one
/// control for each), hands loads and saves to the session's worker, and shows what comes back.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    /// The window reaches files through that system (by default, the machine's own).
    explicit TForm1(QWidget* parent = nullptr, systeme::Systeme& systeme = systeme::Natif());
    ~TForm1() override;

    /// Shows a text in the status line; the detail, if any (what the system said of a failure),
    /// goes in its tooltip and is what "Copier les détails" copies with it.
    void Afficheinfo(const QString& texte, const QString& detail = {});

    /// The values the window shows, the status text included.
    [[nodiscard]] const ValeursEdition& valeurs() const { return valeurs_; }
    /// What the last load of the session remembers (only while no operation runs).
    [[nodiscard]] const Souvenirs& souvenirs() const;
    /// Whether the values shown differ from what the loaded file holds.
    [[nodiscard]] bool modifiee() const;
    [[nodiscard]] TForm2* Form2() const { return Form2_; }

    /// Replaces the file dialog (tests answer it themselves).
    void remplacerChoixFichier(std::unique_ptr<ChoixFichier> choix);
    /// Replaces the beep of a failed load.
    void remplacerBip(std::function<void()> bip);
    /// Replaces what ends the program (by default, leave the event loop with code 0).
    void remplacerFin(std::function<void()> fin);
    /// Replaces the question asked before unsaved edits would be dropped; it is told the
    /// loaded file (its path as chosen) and what is about to drop them.
    void remplacerQuestion(std::function<Reponse(const QString&, const Action&)> question);
    /// Replaces the list of backup copies, which gives the copy to put back, if any.
    void remplacerChoixCopie(
        std::function<std::optional<std::string>(const std::vector<CopieListee>&)> choix);
    /// Loads this file as if it had been chosen, once the information dialog shown at start is
    /// closed.
    void ouvrirAuDemarrage(const QString& chemin) { fichierAuDemarrage_ = chemin; }
    /// How long an operation runs before its progress window shows (by default a third of a
    /// second).
    void fixerDelaiProgression(int millisecondes) { delaiProgression_ = millisecondes; }
    /// Called by the worker thread at each step of a load, a check or a save, with its stop
    /// token: tests hold operations with it.
    void remplacerPause(std::function<void(std::stop_token)> pause);
    /// Whether a load, a check or a save runs in the worker.
    [[nodiscard]] bool occupe() const;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    /// Lists the loaded savegame's backup copies, and puts back the one chosen (Ctrl+R).
    void montrerCopies();
    /// Reads the loaded savegame again and shows it, its edits dropped once the user agrees
    /// (F5); with nothing loaded, says so.
    void revenirALaSauvegarde();
    /// The history of the edits (Ctrl+Z, Ctrl+Maj+Z, Ctrl+Y).
    [[nodiscard]] const Historique& historique() const { return *historique_; }

  signals:
    /// A load, or the check of the loaded file chosen again, is over: done, refused or stopped.
    void chargementTermine();
    /// A save is over: done, refused or stopped.
    void enregistrementTermine();

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
    void showEvent(QShowEvent* evenement) override;
    void changeEvent(QEvent* evenement) override;
    void keyPressEvent(QKeyEvent* evenement) override;
    void dragEnterEvent(QDragEnterEvent* evenement) override;
    void dropEvent(QDropEvent* evenement) override;
    void closeEvent(QCloseEvent* evenement) override;

  private:
    void Creation();
    void active();
    void texteChange(std::size_t champ, const QString& texte);
    void caseChangee(std::size_t arme, bool cochee);
    // Runs suite once unsaved edits are saved or dropped, as the user answers the question
    // naming that action; not at all if the user goes back or the save fails. The one place
    // that asks: every path that replaces the values shown (or ends the editor) comes here.
    void apresQuestion(const Action& action, std::function<void()> suite);
    void ouvrir(const QString& nom);
    void charger(const QString& nom, Relecture relecture);
    void enregistrer(std::function<void()> ensuite = {});
    // Starts an operation of the worker, and the timer of its progress window.
    void lancer(const std::function<void()>& operation);
    void quitter();
    void montrerProgression(unsigned operation);
    void progresser(int millieme);
    void terminer(const FinTravail& fin);
    void terminerChargement(const FinTravail& fin);
    void terminerEnregistrement(const FinTravail& fin);
    void terminerCopies(const FinTravail& fin);
    void restaurer(const std::string& copie);
    // Shows a failure of an operation on that file in the status line, with the system's
    // cause as its detail, and logs it on standard error.
    void signalerEchec(const QString& message, const std::optional<Erreur>& erreur,
                       const std::string& chemin);
    void copierDetails();
    // Keeps Label1 as it is before an operation; puts it back as it was.
    void garderLabel1();
    void remettreLabel1();
    void indiquerValeurs();
    // What the green label beside an ammunition field says of it ("Chargeurs : 7"), or nothing.
    [[nodiscard]] QString chargeurs(std::size_t champ) const;
    void marquerModifiee();
    // Each edit as wide as its widest number needs in the font it has, what stands right of it
    // moved so that nothing overlaps; the places as they were drawn when the font needs no more.
    void ajusterLargeurs();
    void montrerBulle();
    void cacherBulle();
    void ouvrirMenuContextuel();
    void revenir(QWidget* retour);
    void afficher(const ValeursEdition& valeurs);
    void finir();

    struct Place {
        QWidget* controle;
        QRect rect;
    };
    std::unique_ptr<Ui::TForm1> ui;
    std::vector<Place> places_; // the edition group's controls at their places as drawn
    QSize tailleGroupes_;       // the groups' and the window's sizes as drawn
    QSize tailleFenetre_;
    bool montree_ = false; // shown once (mirrored then, when right to left)
    std::array<QLineEdit*, champs::Champs.size()> edits_{};    // in the order of champs::Champs
    std::array<QCheckBox*, champs::Armes.size()> cases_{};     // in the order of champs::Armes
    std::array<QString, champs::Champs.size()> indications_{}; // each edit's hint, if any
    ValeursEdition valeurs_; // what the controls show; the status text is valeurs_.etat
    QString etat_;           // the status text, whole
    QString detail_;         // what the system said of the failure the status tells, if any
    QAction* copierDetails_ = nullptr; // copies the status with its detail
    QShortcut* fermerBulle_ = nullptr; // Escape, while the tooltip that Ctrl+F1 showed is up
    TForm2* Form2_ = nullptr;
    Travail* travail_ = nullptr;
    Historique* historique_ = nullptr;
    Veille* veille_ = nullptr; // the loaded file on disk, watched for changes not the editor's
    std::unique_ptr<ChoixFichier> choix_;
    std::function<void()> bip_;
    std::function<void()> fin_;
    std::function<Reponse(const QString&, const Action&)> question_;
    std::function<std::optional<std::string>(const std::vector<CopieListee>&)> choixCopie_;
    std::function<void()> ensuite_; // what waits for the running operation (a save: its success)
    Souvenirs souvenirs_;           // the session's, as the last operation left them
    bool modifiee_ = false;         // the values shown differ from the file's
    bool annule_ = false;           // "Annuler" was pressed in the progress window
    unsigned operations_ = 0;       // operations started, to tell them apart
    int millieme_ = 0;              // how far the running operation is, in thousandths
    QString precedent_;             // Label1's text, description and width before the running
    QString precedentComplet_;      // load
    int largeurPrecedente_ = 0;
    QProgressDialog* progression_ = nullptr;
    QPointer<QWidget> retourProgression_; // where the keyboard was when the progress showed
    QString fichierAuDemarrage_;
    int delaiProgression_ = 333;
    // 10 from the window's creation until the information dialog has been shown at start, then
    // 0: the editor's long-standing way of counting the first activation.
    int PremiereActivation = 0;
};

} // namespace calvorne::fenetres
