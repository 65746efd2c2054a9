#include "ouverture.h"

#include <QDir>
#include <QFileDialog>

namespace {

const QStringList Filtres{QStringLiteral("Fichiers Sauvegarde (savegame.*)"),
                          QStringLiteral("All files (*)")};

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
    QFileDialog* boite = dialogue();
    boite->selectNameFilter(dernierFiltre_);
    if (!dernierNom_.isEmpty())
        boite->selectFile(dernierNom_);
    if (boite->exec() != QDialog::Accepted || boite->selectedFiles().isEmpty())
        return std::nullopt;
    dernierNom_ = QDir::cleanPath(boite->selectedFiles().front());
    dernierFiltre_ = boite->selectedNameFilter();
    return dernierNom_;
}
