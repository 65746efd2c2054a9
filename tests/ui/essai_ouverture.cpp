// The open-file dialog behind its seam: filters, initial folder, a typed name that does not
// exist, and what it remembers between uses. Driven through QFileDialog's public API only.

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include "outils_essais.h"

using namespace calvorne::essais;
using namespace calvorne::fenetres;

class EssaiOuverture : public QObject {
    Q_OBJECT

  private slots:
    void reglages();
    void nomEtFiltreRetenus();
    void nomAnnuleAvantToutChoixOublie();
    void dossierDuJeuSousWine();
    void rienNeResteApresEntree();
    void dossierDuJeuSurWindows();
    void cheminTapeResoluParLeSysteme();
    void cheminTape_data();
    void cheminTape();
};

void EssaiOuverture::reglages() {
    QWidget parent;
    DialogueOuverture choix(&parent);
    QFileDialog* dialogue = choix.dialogue();
    QCOMPARE(dialogue->objectName(), QStringLiteral("OpenFileDialog"));
    QCOMPARE(dialogue->nameFilters(),
             (QStringList{"Fichiers Sauvegarde (savegame.*)", "All files (*)"}));
    QCOMPARE(dialogue->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(QDir(dialogue->directory()), QDir::home());
    if (!QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() &&
        QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_fr.qm"))
        QCOMPARE(QFileDialog::tr("&Open"), QStringLiteral("&Ouvrir")); // Qt's texts in French
    // Those that Qt's translation lacks as well: the kind of a folder in the file list.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Dossier"));
}

void EssaiOuverture::nomEtFiltreRetenus() {
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    DialogueOuverture choix(&parent);
    QFileDialog* dialogue = choix.dialogue();
    dialogue->setDirectory(dossier.path());
    // The name as a user types it: QFileDialog leaves its name field alone while that has the
    // focus.
    const auto taper = [dialogue](const QString& nom) {
        if (QWidget* champ = dialogue->focusWidget())
            champ->clearFocus();
        dialogue->selectFile(nom);
    };
    const auto nomChoisi = [dialogue] {
        const QStringList fichiers = dialogue->selectedFiles();
        return fichiers.isEmpty() ? QString() : QFileInfo(fichiers.front()).fileName();
    };

    // A typed name of a file that does not exist comes back as a full path.
    PendantLeDialogue([&] {
        QCOMPARE(dialogue->selectedNameFilter(),
                 QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
        dialogue->selectNameFilter(QStringLiteral("All files (*)"));
        taper(QStringLiteral("nouveau.sav"));
        static_cast<QDialog*>(dialogue)->accept(); // QFileDialog::accept, as the Open button does
    });
    const auto choisi = choix.choisir(&parent);
    QCOMPARE(choisi.value_or(QStringLiteral("(annulé)")), dossier.filePath("nouveau.sav"));

    // It opens again on that name and filter; a cancel changes neither.
    PendantLeDialogue([&] {
        QCOMPARE(nomChoisi(), QStringLiteral("nouveau.sav"));
        QCOMPARE(dialogue->selectedNameFilter(), QStringLiteral("All files (*)"));
        dialogue->selectNameFilter(QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
        taper(QStringLiteral("autre"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    PendantLeDialogue([&] {
        QCOMPARE(nomChoisi(), QStringLiteral("nouveau.sav"));
        QCOMPARE(dialogue->selectedNameFilter(), QStringLiteral("All files (*)"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiOuverture::nomAnnuleAvantToutChoixOublie() {
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    DialogueOuverture choix(&parent);
    choix.dialogue()->setDirectory(dossier.path());
    PendantLeDialogue([&] {
        QFileDialog* dialogue = choix.dialogue();
        if (QWidget* champ = dialogue->focusWidget())
            champ->clearFocus();
        dialogue->selectNameFilter(QStringLiteral("All files (*)"));
        dialogue->selectFile(QStringLiteral("tapé puis annulé"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QString nom = QStringLiteral("(pas montré)");
    QString filtre;
    PendantLeDialogue([&] {
        QFileDialog* dialogue = choix.dialogue();
        const QStringList fichiers = dialogue->selectedFiles();
        nom = fichiers.isEmpty() ? QString() : QFileInfo(fichiers.front()).fileName();
        filtre = dialogue->selectedNameFilter();
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QVERIFY2(nom != QStringLiteral("tapé puis annulé"), qPrintable(nom));
    QCOMPARE(filtre, QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
    QCOMPARE(QDir(choix.dialogue()->directory()), QDir(dossier.path()));
}

void EssaiOuverture::dossierDuJeuSousWine() {
#if defined(Q_OS_WIN)
    QSKIP("les préfixes Wine se voient de Linux");
#endif
    // A Wine prefix of our own: drive E is a link under dosdevices/, and the game's folders are
    // found whatever their letter case.
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QDir r(racine.path());
    QVERIFY(r.mkpath(QStringLiteral("prefixe/dosdevices")));
    QVERIFY(r.mkpath(QStringLiteral("disque-e/JEUX/calvorne")));
    QVERIFY(QFile::link(r.filePath(QStringLiteral("disque-e")),
                        r.filePath(QStringLiteral("prefixe/dosdevices/e:"))));
    qputenv("WINEPREFIX", r.filePath(QStringLiteral("prefixe")).toLocal8Bit());
    {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QCOMPARE(
            choix.dialogue()->directory().absolutePath(),
            QFileInfo(r.filePath(QStringLiteral("disque-e/JEUX/calvorne"))).canonicalFilePath());
    }

    // Without it: the folder of the last file chosen, in an earlier run; else the home folder.
    qputenv("WINEPREFIX", r.filePath(QStringLiteral("aucun")).toLocal8Bit());
    QVERIFY(r.mkpath(QStringLiteral("ailleurs")));
    {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QCOMPARE(QDir(choix.dialogue()->directory()), QDir::home());
        choix.dialogue()->setDirectory(r.filePath(QStringLiteral("ailleurs")));
        PendantLeDialogue([&] {
            QFileDialog* dialogue = choix.dialogue();
            if (QWidget* champ = dialogue->focusWidget())
                champ->clearFocus();
            dialogue->selectFile(QStringLiteral("savegame.2"));
            static_cast<QDialog*>(dialogue)->accept();
        });
        QVERIFY(choix.choisir(&parent));
    }
    {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QCOMPARE(QDir(choix.dialogue()->directory()), QDir(r.filePath(QStringLiteral("ailleurs"))));
    }
    qunsetenv("WINEPREFIX");
}

void EssaiOuverture::rienNeResteApresEntree() {
    // A path typed whole in the name field, its completion list showing, then Enter: neither the
    // dialog nor the list stays up to take the keyboard, and the next showing starts in the name
    // field again.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    QFileDialog* dialogue = choix.dialogue();
    dialogue->setDirectory(dossier.path());
    QWidget* liste = nullptr;
    PendantLeDialogue([&] {
        auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nom);
        QCOMPARE(dialogue->focusWidget(), nom);
        QTest::keyClicks(nom, dossier.filePath(QStringLiteral("savegame.0")));
        QCompleter* completion = nom->completer();
        QVERIFY(completion);
        liste = completion->popup();
        liste->show(); // as when the folder holds savegame.0 and savegame.01
        // The keyboard leaves the name field for the filter before Enter is pressed.
        dialogue->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->setFocus();
        QTest::keyClick(nom, Qt::Key_Return);
        // Once the dialog has listed the folder (it does so beside the window, so sooner or
        // later), Enter first takes the list's choice and closes the list only: the button
        // then confirms, with the list showing again.
        if (dialogue->isVisible()) {
            liste->show();
            auto* boutons = dialogue->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(boutons);
            boutons->button(QDialogButtonBox::Open)->click();
        }
    });
    QCOMPARE(choix.choisir(&parent), dossier.filePath(QStringLiteral("savegame.0")));
    QVERIFY(liste);
    QVERIFY(!liste->isVisible());
    QVERIFY(!dialogue->isVisible());

    QWidget* focus = nullptr;
    PendantLeDialogue([&] {
        focus = dialogue->focusWidget();
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QCOMPARE(focus, dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
}

void EssaiOuverture::cheminTapeResoluParLeSysteme() {
#if defined(Q_OS_WIN)
    QSKIP("symbolic links: a POSIX case");
#else
    // "lien/.." through a symbolic link is the folder above the link's target, for the system;
    // a dialog that cleaned the path itself would name the folder above the link.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QDir(dossier.path()).mkpath(QStringLiteral("reel/sous"));
    QVERIFY(QFile::link(dossier.filePath(QStringLiteral("reel/sous")),
                        dossier.filePath(QStringLiteral("lien"))));
    // Both places hold a file of that name: only the system says which is meant.
    for (const char* nom : {"savegame.1", "savegame.2", "reel/savegame.1", "reel/savegame.2"}) {
        QFile fichier(dossier.filePath(QLatin1String(nom)));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
    }
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    QFileDialog* dialogue = choix.dialogue();
    dialogue->setDirectory(dossier.path());
    for (const QString& tape : {QStringLiteral("lien/../savegame.1"),
                                dossier.filePath(QStringLiteral("lien/../savegame.2"))}) {
        PendantLeDialogue([&] {
            // Typed, as the user does, in the name field that has the keyboard (a field without
            // it takes the name of the file the dialog selects for the text).
            auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(nom);
            // Once the dialog has listed its folder, beside the window: what it selects for a
            // text comes from that listing.
            auto* modele = dialogue->findChild<QFileSystemModel*>();
            QVERIFY(modele);
            QTRY_VERIFY(modele->rowCount(modele->index(dossier.path())) >= 4);
            dialogue->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialogue));
            nom->setFocus();
            QVERIFY(nom->hasFocus());
            nom->clear();
            QTest::keyClicks(nom, tape);
            // Confirmed as Enter or "Ouvrir" do.
            QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
        });
        const auto choisi = choix.choisir(&parent);
        QVERIFY(choisi);
        QVERIFY2(choisi->contains(QStringLiteral("lien/../")), qPrintable(*choisi));
        QVERIFY(QDir::isAbsolutePath(*choisi));
        // The system's answer: the file beside the link's target.
        QCOMPARE(QFileInfo(*choisi).canonicalFilePath(),
                 QFileInfo(dossier.filePath(QStringLiteral("reel/") + QFileInfo(tape).fileName()))
                     .canonicalFilePath());
    }
#endif
}

void EssaiOuverture::cheminTape_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu"); // empty: the dialog's own
    QTest::newRow("relatif") << "lien/../savegame.1"
                             << "/jeu/lien/../savegame.1";
    QTest::newRow("absolu") << "/a/lien/../b/savegame.1"
                            << "/a/lien/../b/savegame.1";
    QTest::newRow("dossier") << "lien/.."
                             << "/jeu/lien/..";
    QTest::newRow("sans ..") << "savegame.1"
                             << "";
    QTest::newRow("nom qui contient ..") << "save..game"
                                         << "";
    QTest::newRow("liste") << "\"a/../b\" \"c\""
                           << "";
    QTest::newRow("maison") << "~/x/../savegame.1"
                            << "";
}

void EssaiOuverture::cheminTape() {
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(CheminTape(texte, QStringLiteral("/jeu")).value_or(QString()), attendu);
}

void EssaiOuverture::dossierDuJeuSurWindows() {
#if !defined(Q_OS_WIN)
    QSKIP("Windows seulement");
#else
    // Drive E is the game's: its folder is made there for the time of this test only
    // (./outils/windows gives its Wine prefix a drive E of its own).
    const QDir e(QStringLiteral("e:/"));
    if (!e.exists())
        QSKIP("pas de lecteur E: ici");
    if (QFileInfo::exists(QStringLiteral("e:/jeux")))
        QSKIP("e:\\jeux existe déjà : rien n'y est fait");
    QVERIFY(e.mkpath(QStringLiteral("jeux/Calvorne")));
    QString initial;
    {
        QWidget parent;
        DialogueOuverture choix(&parent);
        initial = choix.dialogue()->directory().absolutePath();
    }
    QVERIFY(QDir(QStringLiteral("e:/jeux")).removeRecursively());
    QCOMPARE(QDir(initial), QDir(QStringLiteral("e:/jeux/Calvorne")));
    {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QCOMPARE(QDir(choix.dialogue()->directory()), QDir::home());
    }
#endif
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiOuverture>(argc, argv);
}

#include "essai_ouverture.moc"
