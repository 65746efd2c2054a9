#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sauvegarde.h"

class QPushButton;

namespace Ui {
class DialogueCopies;
}

namespace calvorne::fenetres {

/// The list of the loaded savegame's backup copies, newest first, each with its date and time
/// (the original's marked "(originale)"), save number, level and title; "Restaurer" gives the
/// one chosen, "Fermer" none, neither of them the default button. A screen reader hears the
/// explanation with the dialog, then the selected row; each cell is read with what it is
/// ("sauvegarde n° 43589", "niveau 18").
class DialogueCopies : public QDialog {
    Q_OBJECT

  public:
    DialogueCopies(const std::vector<CopieListee>& copies, QWidget* parent);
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

    std::unique_ptr<Ui::DialogueCopies> ui;
    QPushButton* restaurer_ = nullptr;
    QPushButton* fermer_ = nullptr;
    std::vector<CopieListee> copies_;
    std::optional<std::string> choisie_;
};

/// What a row of the list says, read whole: "Copie du 30/12/2026 à 18:01:17 : sauvegarde
/// n° 43589, niveau 18, « titre »" (the original's "Copie originale du…").
[[nodiscard]] QString DescriptionCopie(const CopieListee& copie);

/// Shows the list modally; the copy chosen, if any.
[[nodiscard]] std::optional<std::string> ChoisirCopie(const std::vector<CopieListee>& copies,
                                                      QWidget* parent);

} // namespace calvorne::fenetres
