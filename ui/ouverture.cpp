#include "ouverture.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

namespace calvorne::fenetres {

namespace {

// "All files" is "*", not the "*.*" of Windows: there "*.*" also shows names without a dot,
// here it would hide them.
const QStringList Filtres{QStringLiteral("Fichiers Sauvegarde (savegame.*)"),
                          QStringLiteral("All files (*)")};

// Where the game keeps its saves on the players' Windows machines: drive E, folder
// jeux\Calvorne.
const QString DossierDuJeu = QStringLiteral("e:\\jeux\\Calvorne");

const QString CleDernierDossier = QStringLiteral("ouverture/dernierDossier");

QSettings Reglages() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("calvorne-editeur"),
                     QStringLiteral("calvorne-editeur"));
}

#if !defined(Q_OS_WIN)
// The entry of the folder that bears this name, letter case aside (as Windows finds it).
QString SansCasse(const QString& dossier, const QString& nom) {
    const QStringList entrees = QDir(dossier).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entree : entrees)
        if (entree.compare(nom, Qt::CaseInsensitive) == 0)
            return QDir(dossier).filePath(entree);
    return {};
}

// The game's folder as Wine sees it: in each Wine prefix of the user (WINEPREFIX, then
// ~/.wine), the drive letter is a link under dosdevices/ ("e:" for drive E), then each folder
// of the path is matched without regard to letter case.
QString DossierDuJeuSousWine() {
    QStringList prefixes;
    if (const QString prefixe = qEnvironmentVariable("WINEPREFIX"); !prefixe.isEmpty())
        prefixes << prefixe;
    prefixes << QDir::home().filePath(QStringLiteral(".wine"));
    const QStringList parties = DossierDuJeu.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& prefixe : prefixes) {
        QString dossier =
            QDir(prefixe).filePath(QStringLiteral("dosdevices/") + parties.front().toLower());
        if (!QFileInfo(dossier).isDir())
            continue;
        for (const QString& partie : parties.mid(1))
            if (!dossier.isEmpty())
                dossier = SansCasse(dossier, partie);
        if (!dossier.isEmpty())
            return QFileInfo(dossier).canonicalFilePath();
    }
    return {};
}
#endif

// The game's folder (on Windows its drive is a real one; elsewhere, as Wine sees it), else the
// folder of the last file chosen in an earlier run, else the home folder.
QString DossierInitial() {
#if defined(Q_OS_WIN)
    if (QFileInfo(DossierDuJeu).isDir())
        return QDir::fromNativeSeparators(DossierDuJeu);
#else
    if (const QString jeu = DossierDuJeuSousWine(); !jeu.isEmpty())
        return jeu;
#endif
    const QString dernier = Reglages().value(CleDernierDossier).toString();
    if (!dernier.isEmpty() && QDir(dernier).exists())
        return dernier;
    return QDir::homePath();
}

// The file dialog. A path typed through ".." is the system's to resolve: the dialog would clean
// it, dropping the name before each "..", whereas the system follows a symbolic link first and
// may reach another folder. Such a path is taken as typed (a folder is entered as the system
// resolves it); any other confirmation is the dialog's own.
class Dialogue final : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QString tape; ///< the path typed through "..", as confirmed; empty otherwise

    void accept() override {
        tape.clear();
        auto* nom = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const auto chemin =
            nom ? CheminTape(nom->text(), directory().absolutePath()) : std::nullopt;
        if (!chemin) {
            QFileDialog::accept();
            return;
        }
        const QFileInfo info(*chemin);
        if (info.isDir()) {
            setDirectory(info.canonicalFilePath());
            nom->clear();
            return;
        }
        tape = *chemin;
        QDialog::accept();
    }
};

} // namespace

std::optional<QString> CheminTape(const QString& texte, const QString& dossier) {
    const QString chemin = QDir::fromNativeSeparators(texte);
    if (!chemin.split(QLatin1Char('/')).contains(QStringLiteral("..")) ||
        chemin.startsWith(QLatin1Char('"')) || chemin.startsWith(QLatin1Char('~')))
        return std::nullopt;
    if (QDir::isAbsolutePath(chemin))
        return chemin;
    return dossier + QLatin1Char('/') + chemin;
}

DialogueOuverture::DialogueOuverture(QWidget* parent)
    : parent_(parent), dernierFiltre_(Filtres.front()) {}

QFileDialog* DialogueOuverture::dialogue() {
    if (OpenFileDialog)
        return OpenFileDialog;
    OpenFileDialog = new Dialogue(parent_);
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
    static_cast<Dialogue*>(boite)->tape.clear();
    boite->selectNameFilter(dernierFiltre_);
    if (!dernierNom_.isEmpty())
        boite->selectFile(dernierNom_);
    const int resultat = boite->exec();
    // Enter typed in the name field while its completion list showed closes the dialog but not
    // the list, which would keep the keyboard: nothing of the dialog stays up.
    for (QCompleter* completion : boite->findChildren<QCompleter*>())
        if (completion->popup()->isVisible())
            completion->popup()->hide();
    boite->hide();
    const QString tape = static_cast<Dialogue*>(boite)->tape;
    annule_ = resultat != QDialog::Accepted || (tape.isEmpty() && boite->selectedFiles().isEmpty());
    if (annule_)
        return std::nullopt;
    // A "lien/../x" typed in it is the system's to resolve.
    dernierNom_ = tape.isEmpty() ? boite->selectedFiles().front() : tape;
    dernierFiltre_ = boite->selectedNameFilter();
    Reglages().setValue(CleDernierDossier, QFileInfo(dernierNom_).absolutePath());
    return dernierNom_;
}

} // namespace calvorne::fenetres
