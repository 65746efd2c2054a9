#include "ouverture.h"

#include <QDir>
#include <QFileDialog>

namespace calvorne::fenetres {

namespace {

// "All files" is "*", not the "*.*" of Windows: there "*.*" also shows names without a dot,
// here it would hide them.
const QStringList Filtres{QStringLiteral("Fichiers Sauvegarde (savegame.*)"),
                          QStringLiteral("All files (*)")};

// Where the game keeps its saves on the players' Windows machines: drive E, folder
// jeux\Calvorne. On this platform such a path names nothing (it would be a relative folder of
// that odd name), so the dialog opens in the home folder unless it happens to exist.
QString DossierInitial() {
    const QString dossierDuJeu = QStringLiteral("e:\\jeux\\Calvorne");
    return QDir(dossierDuJeu).exists() ? dossierDuJeu : QDir::homePath();
}

} // namespace

DialogueOuverture::DialogueOuverture(QWidget* parent)
    : parent_(parent), dernierFiltre_(Filtres.front()) {}

QFileDialog* DialogueOuverture::dialogue() {
    if (OpenFileDialog)
        return OpenFileDialog;
    OpenFileDialog = new QFileDialog(parent_);
    OpenFileDialog->setObjectName(QStringLiteral("OpenFileDialog"));
    OpenFileDialog->setOption(QFileDialog::DontUseNativeDialog);
    OpenFileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenFileDialog->setFileMode(QFileDialog::AnyFile);
    OpenFileDialog->setNameFilters(Filtres);
    OpenFileDialog->setDirectory(DossierInitial());
    return OpenFileDialog;
}

std::optional<QString> DialogueOuverture::choisir(QWidget*) {
    // Before any confirmed choice there is no name to put back, and QFileDialog cannot be told
    // to forget a typed one: a dialog that was cancelled is made anew, in the same folder.
    if (OpenFileDialog && dernierNom_.isEmpty() && annule_) {
        const QString dossier = OpenFileDialog->directory().absolutePath();
        delete OpenFileDialog;
        OpenFileDialog = nullptr;
        dialogue()->setDirectory(dossier);
    }
    QFileDialog* boite = dialogue();
    boite->selectNameFilter(dernierFiltre_);
    if (!dernierNom_.isEmpty())
        boite->selectFile(dernierNom_);
    annule_ = boite->exec() != QDialog::Accepted || boite->selectedFiles().isEmpty();
    if (annule_)
        return std::nullopt;
    dernierNom_ = QDir::cleanPath(boite->selectedFiles().front());
    dernierFiltre_ = boite->selectedNameFilter();
    return dernierNom_;
}

} // namespace calvorne::fenetres
