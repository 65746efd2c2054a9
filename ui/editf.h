#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "champs.h"
#include "sauvegarde.h"

class QCheckBox;
class QElapsedTimer;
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

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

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
    void ouvrir(const QString& nom);
    [[nodiscard]] Avancement avancement(const QElapsedTimer& chrono);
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
    bool occupe_ = false;        // a load or a save runs (events are pumped meanwhile)
    QProgressDialog* progression_ = nullptr;
    QString fichierAuDemarrage_;
    int delaiProgression_ = 333;
    // 10 from the window's creation until the information dialog has been shown at start, then
    // 0: the editor's long-standing way of counting the first activation.
    int PremiereActivation = 0;
};

} // namespace calvorne::fenetres
