#pragma once

#include <QString>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace calvorne::fenetres {

class DialogueFichier;

/// Asks the user for a savegame file. The window sees only this, so that tests can answer it.
class ChoixFichier {
  public:
    virtual ~ChoixFichier() = default;
    /// The full path chosen, or nothing when the user cancelled.
    [[nodiscard]] virtual std::optional<QString> choisir(QWidget* parent) = 0;
};

/// What the file dialog asks of the file system. Called only beside the window, on a thread of
/// its own, which may be left behind when a call does not return (a network share that stopped
/// answering): whoever makes one keeps it alive as long as such a call may run (shared_ptr).
class Explorateur {
  public:
    virtual ~Explorateur() = default;

    struct Entree {
        QString nom; ///< as a path of the dialog names it
        bool dossier = false;
        QString lisible; ///< as it is shown, when it is not nom (a name that is not UTF-8)
        [[nodiscard]] const QString& affiche() const { return lisible.isEmpty() ? nom : lisible; }
    };
    /// The entries of that folder that are not hidden, or why it cannot be read (in French).
    [[nodiscard]] virtual std::expected<std::vector<Entree>, QString>
    lister(const QString& dossier) = 0;

    struct Examen {
        bool existe = false;
        bool dossier = false;
        QString canonique; ///< the path as the system resolves it, when it exists
    };
    /// What that path names.
    [[nodiscard]] virtual Examen examiner(const QString& chemin) = 0;
};

/// The real file system, through QDir and QFileInfo.
[[nodiscard]] std::shared_ptr<Explorateur> ExplorateurDuSysteme();

/// The open-file dialog, made at its first use and kept for the window's life: it opens on the last
/// name chosen and the last filter used with it; a cancel changes neither, at any time. A typed
/// name of a file that does not exist is returned too. Every listing of a folder and every check
/// of a typed path is made beside the window, through `explorateur`: a file system that does not
/// answer leaves the dialog answering.
class DialogueOuverture final : public ChoixFichier {
  public:
    explicit DialogueOuverture(QWidget* parent,
                               std::shared_ptr<Explorateur> explorateur = ExplorateurDuSysteme());
    ~DialogueOuverture() override;
    [[nodiscard]] std::optional<QString> choisir(QWidget* parent) override;
    [[nodiscard]] QDialog* dialogue();

  private:
    QWidget* parent_;
    std::shared_ptr<Explorateur> explorateur_;
    DialogueFichier* OpenFileDialog = nullptr;
    QString dernierNom_;
    QString dernierFiltre_;
};

/// A path typed in the file dialog's name field that goes through ".." (one name, with or without
/// double quotes around it, not a quoted list, not "~"), made absolute against the dialog's folder
/// with nothing removed, for the system to resolve; nothing for any other text.
[[nodiscard]] std::optional<QString> CheminTape(const QString& texte, const QString& dossier);

/// The full path a text typed in the file dialog (its name field or its folder field) names, in
/// the dialog's folder: a path through ".." as CheminTape gives it, for the system to resolve;
/// "~" at its start the home folder (but on Windows); any other made absolute and cleaned, as the
/// text says. No file system is asked.
[[nodiscard]] QString CheminComplet(const QString& texte, const QString& dossier);

/// Whether that name of a file matches that filter entry of the file dialog ("Nom (motif ...)").
[[nodiscard]] bool SelonFiltre(const QString& filtre, const QString& nom);

} // namespace calvorne::fenetres
