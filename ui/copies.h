#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/champs.h"
#include "sauvegarde.h"

class QPushButton;

namespace Ui {
class DialogueCopies;
}

namespace calvorne::fenetres {

/// What the window shows now, for telling how each copy differs from it: its values, and the name
/// each field has there (its accessible name: "N° Sauvegarde", "Munitions Uzis", "Uzis").
struct Maintenant {
    ValeursEdition valeurs;
    std::array<QString, champs::Champs.size()> champs;
    std::array<QString, champs::Armes.size()> armes;
};

/// What the window that holds these controls (named after the fields) shows now.
[[nodiscard]] Maintenant MaintenantDe(const QWidget* fenetre, const ValeursEdition& valeurs);

/// A value that a copy holds otherwise than the window shows it: its name, what the window shows,
/// what the copy holds.
struct Ecart {
    QString valeur;
    QString maintenant;
    QString copie;

    bool operator==(const Ecart&) const = default;
};

/// Each value of the copy that differs from what the window shows (the numbers as a save would
/// write them), in the window's order: title, level, save number, ammunition, medipacks, flares,
/// then the weapons owned ("oui", "non"). None: restoring the copy changes nothing shown.
[[nodiscard]] std::vector<Ecart> Ecarts(const Maintenant& maintenant, const ValeursEdition& copie);

/// The differences said in one sentence: "2 différences : N° Sauvegarde 300, dans la copie 266 ;
/// Torches 9, dans la copie 7." or "Cette copie est identique à la sauvegarde."
[[nodiscard]] QString DescriptionEcarts(const std::vector<Ecart>& ecarts);

/// The list of the loaded savegame's backup copies, newest first, each with its date and time
/// (the original's marked "(originale)"), save number, level and title; "Restaurer" gives the
/// one chosen, "Fermer" none, neither of them the default button. A screen reader hears the
/// explanation with the dialog, then the selected row; each cell is read with what it is
/// ("sauvegarde n° 43589", "niveau 18"). Given what the window shows, a table under the list tells,
/// for the copy selected, each value that differs ("Valeur", "Maintenant", "Dans la copie"), also
/// read with the dialog and the row.
class DialogueCopies : public QDialog {
    Q_OBJECT

  public:
    DialogueCopies(const std::vector<CopieListee>& copies, QWidget* parent,
                   std::optional<Maintenant> maintenant = std::nullopt);
    ~DialogueCopies() override;

    /// The copy chosen with "Restaurer" (or Enter on a row), once the dialog is closed.
    [[nodiscard]] std::optional<std::string> choisie() const { return choisie_; }

    void setVisible(bool visible) override;

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;

  private:
    void restaurer();
    // Tells screen readers that the selected row has the focus.
    // The dialog's description: its explanation and the row chosen.
    void decrire();
    void direLigneChoisie();
    // The table of differences given the keyboard: its current row, the first if none, told.
    void direEcartChoisi();
    // The table of the selected copy's differences.
    void montrerEcarts();
    [[nodiscard]] QString ecartsDe(std::size_t rang) const;

    std::unique_ptr<Ui::DialogueCopies> ui;
    QPushButton* restaurer_ = nullptr;
    QPushButton* fermer_ = nullptr;
    std::vector<CopieListee> copies_;
    std::optional<std::string> choisie_;
    std::optional<Maintenant> maintenant_;
};

/// What a row of the list says, read whole: "Copie du 30/12/2026 à 18:01:17 : sauvegarde
/// n° 43589, niveau 18, « titre »" (the original's "Copie originale du…").
[[nodiscard]] QString DescriptionCopie(const CopieListee& copie);

/// Shows the list modally, with each copy's differences from what the window shows; the copy
/// chosen, if any.
[[nodiscard]] std::optional<std::string>
ChoisirCopie(const std::vector<CopieListee>& copies, const Maintenant& maintenant, QWidget* parent);

} // namespace calvorne::fenetres
