#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sauvegarde.h"

namespace Ui {
class DialogueCopies;
}

namespace calvorne::fenetres {

/// The list of the loaded savegame's backup copies, newest first, each with its date and time
/// (the original's marked "(originale)"), save number, level and title; "Restaurer" gives the
/// one chosen, "Fermer" none.
class DialogueCopies : public QDialog {
    Q_OBJECT

  public:
    DialogueCopies(const std::vector<CopieListee>& copies, QWidget* parent);
    ~DialogueCopies() override;

    /// The copy chosen with "Restaurer" (or Enter on a row), once the dialog is closed.
    [[nodiscard]] std::optional<std::string> choisie() const { return choisie_; }

  private:
    void restaurer();

    std::unique_ptr<Ui::DialogueCopies> ui;
    std::vector<CopieListee> copies_;
    std::optional<std::string> choisie_;
};

/// Shows the list modally; the copy chosen, if any.
[[nodiscard]] std::optional<std::string> ChoisirCopie(const std::vector<CopieListee>& copies,
                                                      QWidget* parent);

} // namespace calvorne::fenetres
