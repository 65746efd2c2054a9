#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace calvorne::fenetres {

/// Asks the user for a savegame file. The window sees only this, so that tests can answer it.
class ChoixFichier {
  public:
    virtual ~ChoixFichier() = default;
    /// The full path chosen, or nothing when the user cancelled.
    [[nodiscard]] virtual std::optional<QString> choisir(QWidget* parent) = 0;
};

/// The open-file dialog, made at its first use and kept for the window's life: it opens on the last
/// name chosen and the last filter used with it; a cancel changes neither, at any time. A typed
/// name of a file that does not exist is returned too.
class DialogueOuverture final : public ChoixFichier {
  public:
    explicit DialogueOuverture(QWidget* parent);
    [[nodiscard]] std::optional<QString> choisir(QWidget* parent) override;
    [[nodiscard]] QFileDialog* dialogue();

  private:
    QWidget* parent_;
    QFileDialog* OpenFileDialog = nullptr;
    QString dernierNom_;
    QString dernierFiltre_;
    bool annule_ = false; // the last showing was cancelled
};

/// A path typed in the file dialog's name field that goes through ".." (one name, not a quoted
/// list, not "~"), made absolute against the dialog's folder with nothing removed, for the system
/// to resolve; nothing for any other text.
[[nodiscard]] std::optional<QString> CheminTape(const QString& texte, const QString& dossier);

} // namespace calvorne::fenetres
