#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "format/champs.h"
#include "sauvegarde.h"

class QCheckBox;
class QLineEdit;
class QProgressDialog;
namespace Ui {
class TForm1;
}

namespace calvorne::fenetres {

class ChoixFichier;
class TForm2;

/// The editor's main window: one control for each editor value, the file choice, the save, and
/// the information dialog at start.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    /// The window reaches files through that system (by default, the machine's own).
    explicit TForm1(QWidget* parent = nullptr, systeme::Systeme& systeme = systeme::Natif());
    ~TForm1() override;

    /// Shows a text in the status line.
    void Afficheinfo(const QString& texte);

    /// The values as the controls show them.
    [[nodiscard]] ValeursEdition valeurs() const;
    [[nodiscard]] const Souvenirs& souvenirs() const { return souvenirs_; }
    [[nodiscard]] TForm2* Form2() const { return Form2_; }

    /// Replaces the file dialog (tests answer it themselves).
    void remplacerChoixFichier(std::unique_ptr<ChoixFichier> choix);
    /// Replaces the beep of a failed load.
    void remplacerBip(std::function<void()> bip);
    /// Replaces what "Quitter" does (by default, leave the event loop with code 0).
    void remplacerFin(std::function<void()> fin);
    /// Loads this file as if it had been chosen, once the information dialog shown at start is
    /// closed.
    void ouvrirAuDemarrage(const QString& chemin) { fichierAuDemarrage_ = chemin; }
    /// How long a load runs before its progress window shows (by default a third of a second).
    void fixerDelaiProgression(int millisecondes) { delaiProgression_ = millisecondes; }
    /// Called by the worker thread at each step of a load or of the check of a file chosen
    /// again, with the load's stop token: tests slow loads down with it.
    void remplacerPause(std::function<void(std::stop_token)> pause);
    /// Whether a load (or the check of the loaded file chosen again) runs in the worker thread.
    [[nodiscard]] bool occupe() const { return occupe_; }

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

  signals:
    /// A load, or the check of the loaded file chosen again, is over: done, refused or stopped.
    void chargementTermine();

  protected:
    void showEvent(QShowEvent* evenement) override;
    void changeEvent(QEvent* evenement) override;
    void keyPressEvent(QKeyEvent* evenement) override;
    void dragEnterEvent(QDragEnterEvent* evenement) override;
    void dropEvent(QDropEvent* evenement) override;
    void closeEvent(QCloseEvent* evenement) override;

  private:
    void Creation();
    void active();
    void MunitionsChange();
    // What the worker hands back: the loaded file found unchanged (nothing to read again), or
    // the load's result.
    struct FinChargement {
        bool inchange = false;
        std::expected<Lecture, Erreur> lecture = std::unexpected(Erreur::ChargementAnnule);
    };
    void ouvrir(const QString& nom);
    void montrerProgression(unsigned chargement);
    void progresser(int millieme);
    void terminer(const FinChargement& fin);
    void indiquerValeurs();
    void montrerBulle();
    void revenir(QWidget* retour);
    void afficher(const ValeursEdition& valeurs);
    [[nodiscard]] Rapport rapport();

    systeme::Systeme& systeme_;
    std::unique_ptr<Ui::TForm1> ui;
    std::array<QLineEdit*, champs::Champs.size()> edits_{}; // in the order of champs::Champs
    std::array<QCheckBox*, champs::Armes.size()> cases_{};  // in the order of champs::Armes
    TForm2* Form2_ = nullptr;
    std::unique_ptr<ChoixFichier> choix_;
    std::function<void()> bip_;
    std::function<void()> fin_;
    std::string chemin_; // the loaded file's path, as the system's bytes; Label1 shows it
    Souvenirs souvenirs_;
    bool copieFaite_ = false;    // the loaded file has been backed up by a save
    bool ecritureRatee_ = false; // a save of the loaded file failed part-way
    bool occupe_ = false;        // a load runs in the worker thread
    bool annule_ = false;        // and "Annuler" was pressed
    unsigned chargements_ = 0;   // loads started, to tell them apart
    int millieme_ = 0;           // how far the running load is, in thousandths
    QString precedent_;          // Label1's text and width before the running load
    int largeurPrecedente_ = 0;
    std::string enCours_; // the running load's path
    std::function<void(std::stop_token)> pause_;
    QProgressDialog* progression_ = nullptr;
    QString fichierAuDemarrage_;
    int delaiProgression_ = 333;
    // 10 from the window's creation until the information dialog has been shown at start, then
    // 0: the editor's long-standing way of counting the first activation.
    int PremiereActivation = 0;
    // The worker thread of the running load; last, so that it is stopped and joined before
    // anything it reports to goes.
    std::jthread travail_;
};

} // namespace calvorne::fenetres
