// The open-file dialog behind its seam: its controls, what it lists, filters, initial folder, a
// typed name that does not exist, what it remembers between uses, and a file system that does
// not answer (the dialog answers all along). Driven through its controls, as a user does.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "accessibilite.h"
#include "chemins.h"
#include "outils_essais.h"
#include "systeme/systeme.h"

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// The file system, but that the calls on the paths held (a folder and what is in it) wait until
// they are let go, three seconds at most: a share that stopped answering.
class ExplorateurRetenu final : public Explorateur {
  public:
    void retenir(const QString& chemin) {
        const std::lock_guard verrou(mutex_);
        retenus_.insert(QDir::cleanPath(chemin));
        lache_ = false;
    }
    void lacher() {
        {
            const std::lock_guard verrou(mutex_);
            lache_ = true;
            retenus_.clear();
        }
        condition_.notify_all();
    }
    // How many calls are held now, and how many were held in all.
    int retenues() const { return retenues_; }
    int commencees() const { return commencees_; }
    // Whether a call on that path was made (held or not).
    bool demande(const QString& chemin) {
        const std::lock_guard verrou(mutex_);
        return demandes_.contains(QDir::cleanPath(chemin));
    }

    std::expected<std::vector<Entree>, QString> lister(const QString& dossier) override {
        attendre(dossier);
        return systeme_->lister(dossier);
    }
    Examen examiner(const QString& chemin) override {
        attendre(chemin);
        return systeme_->examiner(chemin);
    }

  private:
    void attendre(const QString& chemin) {
        std::unique_lock verrou(mutex_);
        const QString propre = QDir::cleanPath(chemin);
        demandes_.insert(propre);
        const bool retenu = std::ranges::any_of(retenus_, [&propre](const QString& r) {
            return propre == r || propre.startsWith(r + QLatin1Char('/'));
        });
        if (!retenu)
            return;
        ++retenues_;
        ++commencees_;
        condition_.wait_for(verrou, std::chrono::seconds(3), [this] { return lache_; });
        --retenues_;
    }

    std::shared_ptr<Explorateur> systeme_ = ExplorateurDuSysteme();
    std::mutex mutex_;
    std::condition_variable condition_;
    std::set<QString> retenus_;
    std::set<QString> demandes_;
    bool lache_ = false;
    std::atomic<int> retenues_ = 0;
    std::atomic<int> commencees_ = 0;
};

// How long the dialog may go without answering while the file system does not: far below the
// three seconds a held call lasts.
constexpr qint64 DelaiDeReponse = 300; // ms

template <typename T> T* Dans(QWidget* dialogue, const char* nom) {
    return Controle<T>(dialogue, nom);
}

QStringList Lignes(QWidget* dialogue) {
    QStringList lignes;
    auto* liste = Dans<QListWidget>(dialogue, "Liste");
    for (int i = 0; i < liste->count(); ++i)
        lignes << liste->item(i)->text();
    return lignes;
}

QString Etat(QWidget* dialogue) {
    return Dans<QLabel>(dialogue, "Etat")->text();
}

// The folder the dialog shows, once it is read (five seconds at most).
QString DossierLu(QWidget* dialogue) {
    if (!QTest::qWaitFor([dialogue] { return Etat(dialogue).isEmpty(); }, 5000))
        return QStringLiteral("(pas lu : %1)").arg(Etat(dialogue));
    return QDir::fromNativeSeparators(Dans<QLineEdit>(dialogue, "Chemin")->text());
}

// The dialog active, as when the user works in it.
bool Activer(QWidget* dialogue) {
    dialogue->activateWindow();
    return QTest::qWaitForWindowActive(dialogue);
}

// That text typed in a field that has the keyboard, then Enter.
void TaperPuisEntree(QWidget* dialogue, const char* champ, const QString& texte) {
    auto* ligne = Dans<QLineEdit>(dialogue, champ);
    ligne->setFocus();
    ligne->selectAll();
    QTest::keyClicks(ligne, texte);
    QTest::keyClick(ligne, Qt::Key_Return);
}

// Waits until the dialog closes after a confirmation looked at beside the window.
bool Ferme(QWidget* dialogue) {
    return QTest::qWaitFor([dialogue] { return !dialogue->isVisible(); }, 5000);
}

// Opens the dialog once to enter that folder by typing it, then cancels: before any choice, the
// dialog opens again in the folder it was left in.
void AllerDans(DialogueOuverture& choix, const QString& dossier) {
    PendantLeDialogue([&] {
        QDialog* dialogue = choix.dialogue();
        QVERIFY(Activer(dialogue));
        QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
        TaperPuisEntree(dialogue, "Nom", dossier);
        QCOMPARE(DossierLu(dialogue), dossier);
        Dans<QPushButton>(dialogue, "Annuler")->click();
    });
    QCOMPARE(choix.choisir(nullptr), std::nullopt);
}

void Fichiers(const QString& racine, const QStringList& noms) {
    for (const QString& nom : noms) {
        if (nom.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(racine).mkpath(nom));
            continue;
        }
        QFile fichier(QDir(racine).filePath(nom));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
    }
}

} // namespace

class EssaiOuverture : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QSettings(QSettings::IniFormat, QSettings::UserScope, "calvorne-editeur",
                  "calvorne-editeur")
            .remove("ouverture/dernierDossier");
    }
    void reglages();
    void listeEtDeplacements();
    void dossierTapeEntre();
    void contenuDit();
    void nomEtFiltreRetenus();
    void nomAnnuleAvantToutChoixOublie();
    void dossierDuJeuSousWine();
    void rienNeResteApresEntree();
    void dossierDuJeuSurWindows();
    void cheminTapeResoluParLeSysteme();
    void cheminTape_data();
    void cheminTape();
    void cheminComplet_data();
    void cheminComplet();
    void selonFiltre_data();
    void selonFiltre();
    void dossierQuiNeRepondPas();
    void cheminTapeQuiNeRepondPas();
    void dossierInitialQuiNeRepondPas();
    void dossierVouluQuiManque();
    void nomsQuiNeSontPasUtf8();
    void grandDossier();
};

void EssaiOuverture::reglages() {
    QWidget parent;
    DialogueOuverture choix(&parent);
    QDialog* dialogue = choix.dialogue();
    QCOMPARE(dialogue->objectName(), QStringLiteral("OpenFileDialog"));
    QCOMPARE(dialogue->windowTitle(), QStringLiteral("Ouvrir"));
    auto* filtre = Dans<QComboBox>(dialogue, "Filtre");
    QStringList filtres;
    for (int i = 0; i < filtre->count(); ++i)
        filtres << filtre->itemText(i);
    QCOMPARE(filtres, (QStringList{"Fichiers Sauvegarde (savegame.*)", "All files (*)"}));
    // What a screen reader says of each control.
    const QList<std::pair<const char*, QString>> noms{{"Chemin", "Dossier"},
                                                      {"Parent", "Dossier parent"},
                                                      {"Liste", "Fichiers"},
                                                      {"Etat", "État du dossier"},
                                                      {"Nom", "Nom du fichier"},
                                                      {"Filtre", "Type de fichier"},
                                                      {"LectureSeule", "Ouvrir en lecture seule"},
                                                      {"Ouvrir", "Ouvrir"},
                                                      {"Annuler", "Annuler"}};
    for (const auto& [nom, lu] : noms) {
        auto* controle = dialogue->findChild<QWidget*>(QLatin1String(nom));
        QVERIFY2(controle, nom);
        const QString dit = controle->accessibleName().isEmpty()
                                ? TexteDe(controle).remove(QLatin1Char('&'))
                                : controle->accessibleName();
        QCOMPARE(dit, lu);
    }
    // Each label names its control (Alt and its letter reach it).
    for (const auto& [etiquette, controle] :
         {std::pair{"EtiquetteChemin", "Chemin"}, std::pair{"EtiquetteListe", "Liste"},
          std::pair{"EtiquetteNom", "Nom"}, std::pair{"EtiquetteFiltre", "Filtre"}})
        QCOMPARE(Dans<QLabel>(dialogue, etiquette)->buddy()->objectName(), QLatin1String(controle));
    // Tab reaches everything, and the keyboard starts in the name field.
    QWidget* focus = nullptr;
    QStringList ordre;
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        focus = dialogue->focusWidget();
        ordre = OrdreTabulation(dialogue->focusWidget());
        QTest::keyClick(dialogue->focusWidget(), Qt::Key_Escape); // Escape cancels
        QVERIFY(!dialogue->isVisible());
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QCOMPARE(focus, Dans<QLineEdit>(dialogue, "Nom"));
    QCOMPARE(ordre, (QStringList{"Nom", "Filtre", "LectureSeule", "Ouvrir", "Annuler", "Chemin",
                                 "Parent", "Liste"}));
}

void EssaiOuverture::listeEtDeplacements() {
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString r = racine.path();
    Fichiers(r, {"b-dossier/", "A-dossier/", ".cache/", "savegame.10", "savegame.2", "notes.txt",
                 ".savegame.9", "A-dossier/savegame.1"});
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, r);
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), r);
        // Folders first, then the files the filter takes, in the order a person expects; hidden
        // ones are not listed.
        QCOMPARE(Lignes(dialogue),
                 (QStringList{"A-dossier", "b-dossier", "savegame.2", "savegame.10"}));
        // Each row says what it is to a screen reader.
        auto* rangs = Dans<QListWidget>(dialogue, "Liste");
        QCOMPARE(rangs->item(1)->data(Qt::AccessibleDescriptionRole).toString(), "Dossier");
        QCOMPARE(rangs->item(2)->data(Qt::AccessibleDescriptionRole).toString(), "Fichier");
        Dans<QComboBox>(dialogue, "Filtre")->setCurrentIndex(1);
        QCOMPARE(Lignes(dialogue),
                 (QStringList{"A-dossier", "b-dossier", "notes.txt", "savegame.2", "savegame.10"}));
        Dans<QComboBox>(dialogue, "Filtre")->setCurrentIndex(0);
        // A hidden folder typed is entered; the parent button goes back up.
        TaperPuisEntree(dialogue, "Nom", QStringLiteral(".cache"));
        QCOMPARE(DossierLu(dialogue), r + "/.cache");
        QVERIFY(Dans<QLineEdit>(dialogue, "Nom")->text().isEmpty());
        Dans<QPushButton>(dialogue, "Parent")->click();
        QCOMPARE(DossierLu(dialogue), r);
        // From the list, by the keyboard: Enter on a folder enters it, Backspace goes up, Enter on
        // a file chooses it (its name shown in the name field as it is reached).
        auto* liste = Dans<QListWidget>(dialogue, "Liste");
        liste->setFocus();
        liste->setCurrentRow(0);
        QTest::keyClick(liste, Qt::Key_Return);
        QCOMPARE(DossierLu(dialogue), r + "/A-dossier");
        QCOMPARE(Lignes(dialogue), QStringList{"savegame.1"});
        QVERIFY(liste->hasFocus());
        QTest::keyClick(liste, Qt::Key_Backspace);
        QCOMPARE(DossierLu(dialogue), r);
        QTest::keyClick(liste, Qt::Key_End);
        QCOMPARE(Dans<QLineEdit>(dialogue, "Nom")->text(), QStringLiteral("savegame.10"));
        QTest::keyClick(liste, Qt::Key_Up);
        QCOMPARE(Dans<QLineEdit>(dialogue, "Nom")->text(), QStringLiteral("savegame.2"));
        QTest::keyClick(liste, Qt::Key_Return);
        QVERIFY(Ferme(dialogue));
    });
    QCOMPARE(choix.choisir(&parent).value_or("(annulé)"), r + "/savegame.2");
    // A double click on a folder enters it too; Alt+Up goes up.
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), r);
        auto* liste = Dans<QListWidget>(dialogue, "Liste");
        QListWidgetItem* ligne = liste->item(1);
        QCOMPARE(ligne->text(), QStringLiteral("b-dossier"));
        liste->doItemsLayout();
        QVERIFY(liste->visualItemRect(ligne).isValid());
        const QPoint place = liste->visualItemRect(ligne).center();
        QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, place);
        QTest::mouseDClick(liste->viewport(), Qt::LeftButton, {}, place);
        QCOMPARE(DossierLu(dialogue), r + "/b-dossier");
        QTest::keyClick(dialogue->focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(DossierLu(dialogue), r);
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiOuverture::dossierTapeEntre() {
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString r = racine.path();
    Fichiers(r, {"un/", "deux/", "deux/savegame.3"});
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, r);
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), r);
        // A folder's name in the name field, then Enter: the dialog is in it, the field empty.
        TaperPuisEntree(dialogue, "Nom", QStringLiteral("un"));
        QCOMPARE(DossierLu(dialogue), r + "/un");
        QVERIFY(Dans<QLineEdit>(dialogue, "Nom")->text().isEmpty());
        QVERIFY(dialogue->isVisible());
        // A whole path in the folder field, then Enter.
        TaperPuisEntree(dialogue, "Chemin", QDir::toNativeSeparators(r + "/deux"));
        QCOMPARE(DossierLu(dialogue), r + "/deux");
        QCOMPARE(Lignes(dialogue), QStringList{"savegame.3"});
        // A file there is no folder: said so, nothing else changes.
        TaperPuisEntree(dialogue, "Chemin", r + "/deux/savegame.3");
        QVERIFY(
            QTest::qWaitFor([&] { return Etat(dialogue).contains("n'est pas un dossier"); }, 5000));
        QVERIFY(dialogue->isVisible());
        Dans<QPushButton>(dialogue, "Parent")->click();
        QCOMPARE(DossierLu(dialogue), r + "/deux");
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

// What the window's notification says (a screen reader speaks it by itself), once it does,
// within two seconds; empty when it says nothing.
QString AnnonceDe(QWidget* dialogue, const QString& attendue) {
    const auto dite = [dialogue] {
        QWidget* annonce = ObjetAnnonce(dialogue);
        return annonce && annonce->isVisible() ? annonce->accessibleName() : QString();
    };
    return QTest::qWaitFor([&] { return dite() == attendue; }, 2000) ? attendue : dite();
}

void EssaiOuverture::contenuDit() {
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString r = racine.path();
    Fichiers(
        r, {"jeu/", "jeu/campagne/", "jeu/savegame.1", "jeu/savegame.2", "jeu/lisez-moi", "vide/"});
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, r);
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        // The list is not where the keyboard is: what it now holds is said, the files of the
        // type chosen only.
        TaperPuisEntree(dialogue, "Nom", r + "/jeu");
        const QString jeu = QStringLiteral("Dossier «\u00a0%1\u00a0»\u00a0: 1 dossier, 2 fichiers.")
                                .arg(QDir::toNativeSeparators(r + "/jeu"));
        QCOMPARE(AnnonceDe(dialogue, jeu), jeu);
        TaperPuisEntree(dialogue, "Chemin", QDir::toNativeSeparators(r + "/vide"));
        const QString vide = QStringLiteral("Dossier «\u00a0%1\u00a0»\u00a0: vide.")
                                 .arg(QDir::toNativeSeparators(r + "/vide"));
        QCOMPARE(AnnonceDe(dialogue, vide), vide);
        // A folder that cannot be listed: why, said.
        TaperPuisEntree(dialogue, "Chemin", QDir::toNativeSeparators(r + "/nulle-part"));
        const QString absent = QStringLiteral("Ce dossier n'existe pas.");
        QCOMPARE(AnnonceDe(dialogue, absent), absent);
        Dans<QPushButton>(dialogue, "Parent")->setFocus();
        Dans<QPushButton>(dialogue, "Parent")->click();
        const QString haut =
            QStringLiteral("Dossier «\u00a0%1\u00a0»\u00a0: 2 dossiers, 0 fichier.")
                .arg(QDir::toNativeSeparators(r));
        QCOMPARE(AnnonceDe(dialogue, haut), haut);
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiOuverture::nomEtFiltreRetenus() {
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, dossier.path());
    QDialog* dialogue = choix.dialogue();
    auto* filtre = Dans<QComboBox>(dialogue, "Filtre");
    auto* nom = Dans<QLineEdit>(dialogue, "Nom");

    // A typed name of a file that does not exist comes back as a full path.
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(filtre->currentText(), QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
        filtre->setCurrentIndex(1);
        nom->setFocus();
        nom->setText(QStringLiteral("nouveau.sav"));
        Dans<QPushButton>(dialogue, "Ouvrir")->click();
        QVERIFY(Ferme(dialogue));
    });
    const auto choisi = choix.choisir(&parent);
    QCOMPARE(choisi.value_or(QStringLiteral("(annulé)")), dossier.filePath("nouveau.sav"));

    // It opens again on that name and filter, in that folder; a cancel changes neither.
    PendantLeDialogue([&] {
        QCOMPARE(nom->text(), QStringLiteral("nouveau.sav"));
        QCOMPARE(filtre->currentText(), QStringLiteral("All files (*)"));
        QCOMPARE(DossierLu(dialogue), dossier.path());
        filtre->setCurrentIndex(0);
        nom->setText(QStringLiteral("autre"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    PendantLeDialogue([&] {
        QCOMPARE(nom->text(), QStringLiteral("nouveau.sav"));
        QCOMPARE(filtre->currentText(), QStringLiteral("All files (*)"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiOuverture::nomAnnuleAvantToutChoixOublie() {
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    DialogueOuverture choix(&parent);
    AllerDans(choix, dossier.path());
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        Dans<QComboBox>(dialogue, "Filtre")->setCurrentIndex(1);
        Dans<QLineEdit>(dialogue, "Nom")->setText(QStringLiteral("tapé puis annulé"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QString nom = QStringLiteral("(pas montré)");
    QString filtre;
    QString dossierMontre;
    PendantLeDialogue([&] {
        nom = Dans<QLineEdit>(dialogue, "Nom")->text();
        filtre = Dans<QComboBox>(dialogue, "Filtre")->currentText();
        dossierMontre = DossierLu(dialogue);
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QCOMPARE(nom, QString());
    QCOMPARE(filtre, QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
    QCOMPARE(dossierMontre, dossier.path());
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
    const auto dossierInitial = [] {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QString dossier;
        PendantLeDialogue([&] {
            dossier = DossierLu(choix.dialogue());
            choix.dialogue()->reject();
        });
        static_cast<void>(choix.choisir(&parent));
        return dossier;
    };
    QCOMPARE(dossierInitial(),
             QFileInfo(r.filePath(QStringLiteral("disque-e/JEUX/calvorne"))).canonicalFilePath());

    // Without it: the folder of the last file chosen, in an earlier run; else the home folder.
    qputenv("WINEPREFIX", r.filePath(QStringLiteral("aucun")).toLocal8Bit());
    QVERIFY(r.mkpath(QStringLiteral("ailleurs")));
    QCOMPARE(dossierInitial(), QDir::homePath());
    {
        QWidget parent;
        parent.show();
        DialogueOuverture choix(&parent);
        AllerDans(choix, r.filePath(QStringLiteral("ailleurs")));
        PendantLeDialogue([&] {
            QDialog* dialogue = choix.dialogue();
            QVERIFY(Activer(dialogue));
            TaperPuisEntree(dialogue, "Nom", QStringLiteral("savegame.2"));
            QVERIFY(Ferme(dialogue));
        });
        QVERIFY(choix.choisir(&parent));
    }
    QCOMPARE(dossierInitial(), r.filePath(QStringLiteral("ailleurs")));
    qunsetenv("WINEPREFIX");
}

void EssaiOuverture::rienNeResteApresEntree() {
    // A path typed whole in the name field, then Enter: the dialog does not stay up to take the
    // keyboard, and the next showing starts in the name field again.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        auto* nom = Dans<QLineEdit>(dialogue, "Nom");
        QCOMPARE(dialogue->focusWidget(), nom);
        QTest::keyClicks(nom, dossier.filePath(QStringLiteral("savegame.0")));
        QTest::keyClick(nom, Qt::Key_Return);
        QVERIFY(Ferme(dialogue));
    });
    QCOMPARE(choix.choisir(&parent), dossier.filePath(QStringLiteral("savegame.0")));
    QVERIFY(!dialogue->isVisible());

    QWidget* focus = nullptr;
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        focus = dialogue->focusWidget();
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    QCOMPARE(focus, Dans<QLineEdit>(dialogue, "Nom"));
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
    Fichiers(dossier.path(), {"savegame.1", "savegame.2", "reel/savegame.1", "reel/savegame.2"});
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, dossier.path());
    QDialog* dialogue = choix.dialogue();
    for (const QString& tape : {QStringLiteral("lien/../savegame.1"),
                                dossier.filePath(QStringLiteral("lien/../savegame.2"))}) {
        PendantLeDialogue([&] {
            QVERIFY(Activer(dialogue));
            // A relative name is taken in the folder shown, once read.
            QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
            TaperPuisEntree(dialogue, "Nom", tape);
            QVERIFY(Ferme(dialogue));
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
    // A folder typed through "..": entered as the system resolves it.
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
        TaperPuisEntree(dialogue, "Nom", dossier.filePath(QStringLiteral("lien/..")));
        QCOMPARE(DossierLu(dialogue), QFileInfo(dossier.filePath("reel")).canonicalFilePath());
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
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
    QTest::newRow("entre guillemets") << "\"lien/../savegame.1\""
                                      << "/jeu/lien/../savegame.1";
}

void EssaiOuverture::cheminTape() {
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(CheminTape(texte, QStringLiteral("/jeu")).value_or(QString()), attendu);
}

void EssaiOuverture::cheminComplet_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("nom") << "savegame.1"
                         << "/jeu/savegame.1";
    QTest::newRow("relatif") << "sous/./savegame.1"
                             << "/jeu/sous/savegame.1";
    QTest::newRow("absolu") << "/ailleurs//savegame.1"
                            << "/ailleurs/savegame.1";
    QTest::newRow("par ..") << "lien/../savegame.1"
                            << "/jeu/lien/../savegame.1";
    QTest::newRow("nom qui contient ..") << "save..game"
                                         << "/jeu/save..game";
    // As the desktop's dialogs take a name copied with its quotes.
    QTest::newRow("entre guillemets") << "\"savegame.1\""
                                      << "/jeu/savegame.1";
    QTest::newRow("absolu entre guillemets") << "\"/ailleurs/savegame.1\""
                                             << "/ailleurs/savegame.1";
#if !defined(Q_OS_WIN)
    QTest::newRow("maison") << "~/x/../savegame.1" << QDir::homePath() + "/savegame.1";
#endif
}

void EssaiOuverture::cheminComplet() {
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(CheminComplet(texte, QStringLiteral("/jeu")), attendu);
}

void EssaiOuverture::selonFiltre_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<bool>("sauvegarde");
    QTest::newRow("savegame.4") << "savegame.4" << true;
    QTest::newRow("savegame.10") << "savegame.10" << true;
    QTest::newRow("casse") << "SaveGame.4" << true;
    QTest::newRow("sans point") << "savegame" << false;
    QTest::newRow("autre") << "notes.txt" << false;
    QTest::newRow("devant") << "vieux-savegame.4" << false;
}

void EssaiOuverture::selonFiltre() {
    QFETCH(QString, nom);
    QFETCH(bool, sauvegarde);
    QCOMPARE(SelonFiltre(QStringLiteral("Fichiers Sauvegarde (savegame.*)"), nom), sauvegarde);
    QVERIFY(SelonFiltre(QStringLiteral("All files (*)"), nom));
}

void EssaiOuverture::dossierQuiNeRepondPas() {
    // A folder whose listing does not come back (a share that stopped answering): the dialog
    // answers all along; the player goes up, enters another folder, types another path, and
    // cancels; the listing that comes back late changes nothing.
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString r = racine.path();
    Fichiers(r, {"lent/", "lent/savegame.7", "vif/", "vif/savegame.5", "savegame.1"});
    auto explorateur = std::make_shared<ExplorateurRetenu>();
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent, explorateur);
    AllerDans(choix, r);
    QDialog* dialogue = choix.dialogue();
    const QString lent = r + "/lent";
    explorateur->retenir(lent);
    Pouls pouls;
    pouls.demarrer();
    const auto retenues = [&explorateur](int n) {
        return QTest::qWaitFor([&] { return explorateur->commencees() == n; }, 2000);
    };
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), r);
        // Typed, then Enter: the path is looked at beside the window, and held.
        TaperPuisEntree(dialogue, "Nom", lent);
        QVERIFY(retenues(1));
        QTest::qWait(100);
        QVERIFY(dialogue->isVisible());
        QVERIFY2(Etat(dialogue).startsWith(QStringLiteral("Vérification")),
                 qPrintable(Etat(dialogue)));
        // Another path meanwhile: that folder is entered at once.
        TaperPuisEntree(dialogue, "Nom", r + "/vif");
        QCOMPARE(DossierLu(dialogue), r + "/vif");
        QCOMPARE(Lignes(dialogue), QStringList{"savegame.5"});
        // Back up, then into the held folder from the list: it shows as being read.
        Dans<QPushButton>(dialogue, "Parent")->click();
        QCOMPARE(DossierLu(dialogue), r);
        auto* liste = Dans<QListWidget>(dialogue, "Liste");
        const auto dansLent = [&] {
            liste->setFocus();
            liste->setCurrentRow(0);
            QCOMPARE(liste->currentItem()->text(), QStringLiteral("lent"));
            QTest::keyClick(liste, Qt::Key_Return);
        };
        dansLent();
        QVERIFY(retenues(2));
        QTest::qWait(100);
        QCOMPARE(Dans<QLineEdit>(dialogue, "Chemin")->text(), QDir::toNativeSeparators(lent));
        QCOMPARE(Lignes(dialogue), QStringList{"Lecture du dossier…"});
        QCOMPARE(Etat(dialogue), QStringLiteral("Lecture du dossier…"));
        // Going up still works while it is read.
        QTest::keyClick(dialogue->focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(DossierLu(dialogue), r);
        const QStringList enHaut{"lent", "vif", "savegame.1"};
        QCOMPARE(Lignes(dialogue), enHaut);
        // Let go: the answers that come back late (the typed folder, its listing) are dropped.
        explorateur->lacher();
        QVERIFY(QTest::qWaitFor([&] { return explorateur->retenues() == 0; }, 3000));
        QTest::qWait(200);
        QCOMPARE(DossierLu(dialogue), r);
        QCOMPARE(Lignes(dialogue), enHaut);
        // Held again; into it, then a file of another folder typed: chosen.
        explorateur->retenir(lent);
        dansLent();
        QVERIFY(retenues(3));
        TaperPuisEntree(dialogue, "Nom", r + "/vif/savegame.5");
        QVERIFY(Ferme(dialogue));
    });
    const auto choisi = choix.choisir(&parent);
    QCOMPARE(choisi.value_or("(annulé)"), r + "/vif/savegame.5");
    // Cancel while it reads.
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), r + "/vif");
        TaperPuisEntree(dialogue, "Chemin", lent);
        QVERIFY(retenues(4));
        QTest::qWait(100);
        Dans<QPushButton>(dialogue, "Annuler")->click();
        QVERIFY(!dialogue->isVisible());
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    const qint64 pire = pouls.arreter();
    qInfo("plus long silence de la fenêtre, le dossier retenu : %lld ms", pire);
    QVERIFY2(pire < DelaiDeReponse, qPrintable(QStringLiteral("%1 ms sans réponse").arg(pire)));
    explorateur->lacher();
    QVERIFY(QTest::qWaitFor([&] { return explorateur->retenues() == 0; }, 3000));
}

void EssaiOuverture::cheminTapeQuiNeRepondPas() {
    // The window goes while the dialog's requests are held: they are left behind, and answer
    // no one when they come back.
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString r = racine.path();
    Fichiers(r, {"lent/"});
    auto explorateur = std::make_shared<ExplorateurRetenu>();
    {
        QWidget parent;
        parent.show();
        DialogueOuverture choix(&parent, explorateur);
        AllerDans(choix, r);
        explorateur->retenir(r + "/lent");
        PendantLeDialogue([&] {
            QDialog* dialogue = choix.dialogue();
            QVERIFY(Activer(dialogue));
            TaperPuisEntree(dialogue, "Nom", r + "/lent/savegame.1");
            QVERIFY(QTest::qWaitFor([&] { return explorateur->commencees() == 1; }, 2000));
            QTest::qWait(50);
            QVERIFY(dialogue->isVisible());
            QTest::keyClick(dialogue->focusWidget(), Qt::Key_Escape);
            QVERIFY(!dialogue->isVisible());
        });
        QCOMPARE(choix.choisir(&parent), std::nullopt);
        // Once more, left up when the window goes.
        PendantLeDialogue([&] {
            QDialog* dialogue = choix.dialogue();
            QVERIFY(Activer(dialogue));
            TaperPuisEntree(dialogue, "Nom", r + "/lent/savegame.2");
            QVERIFY(QTest::qWaitFor([&] { return explorateur->commencees() == 2; }, 2000));
            dialogue->reject();
        });
        QCOMPARE(choix.choisir(&parent), std::nullopt);
    }
    explorateur->lacher();
    QVERIFY(QTest::qWaitFor([&] { return explorateur->retenues() == 0; }, 3000));
    QTest::qWait(100); // what they post reaches no dialog
}

void EssaiOuverture::dossierInitialQuiNeRepondPas() {
    // The folder the dialog starts in is looked for beside the window too (the Wine prefixes in
    // the home folder, the last folder, the home folder): held, the dialog answers, and cancels.
    auto explorateur = std::make_shared<ExplorateurRetenu>();
    explorateur->retenir(QDir::homePath());
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent, explorateur);
    QDialog* dialogue = choix.dialogue();
    Pouls pouls;
    pouls.demarrer();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QVERIFY(QTest::qWaitFor([&] { return explorateur->commencees() == 1; }, 2000));
        QTest::qWait(100);
        QCOMPARE(Lignes(dialogue), QStringList{"Lecture du dossier…"});
        QCOMPARE(Dans<QLineEdit>(dialogue, "Chemin")->text(), QString());
        QTest::keyClick(dialogue->focusWidget(), Qt::Key_Escape);
        QVERIFY(!dialogue->isVisible());
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    const qint64 pire = pouls.arreter();
    QVERIFY2(pire < DelaiDeReponse, qPrintable(QStringLiteral("%1 ms sans réponse").arg(pire)));
    explorateur->lacher();
    QVERIFY(QTest::qWaitFor([&] { return explorateur->retenues() == 0; }, 3000));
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
    const auto dossierInitial = [] {
        QWidget parent;
        DialogueOuverture choix(&parent);
        QString dossier;
        PendantLeDialogue([&] {
            dossier = DossierLu(choix.dialogue());
            choix.dialogue()->reject();
        });
        static_cast<void>(choix.choisir(&parent));
        return dossier;
    };
    const QString initial = dossierInitial();
    QVERIFY(QDir(QStringLiteral("e:/jeux")).removeRecursively());
    QCOMPARE(QDir(initial), QDir(QStringLiteral("e:/jeux/Calvorne")));
    QCOMPARE(QDir(dossierInitial()), QDir::home());
#endif
}

void EssaiOuverture::dossierVouluQuiManque() {
    // A path typed with a "/" at its end means a folder: one that is not there, or a file, is
    // said so in the dialog, which stays in its folder; nothing is chosen.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    Fichiers(dossier.path(), {"savegame.1"});
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, dossier.path());
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), dossier.path());
        TaperPuisEntree(dialogue, "Nom", dossier.filePath(QStringLiteral("manque/")));
        QVERIFY(
            QTest::qWaitFor([&] { return Etat(dialogue) == "Ce dossier n'existe pas."; }, 5000));
        QVERIFY(dialogue->isVisible());
        // Said too: the keyboard is in the name field, away from the dialog's status.
        QCOMPARE(AnnonceDe(dialogue, QStringLiteral("Ce dossier n'existe pas.")),
                 QStringLiteral("Ce dossier n'existe pas."));
        QCOMPARE(Dans<QLineEdit>(dialogue, "Chemin")->text(),
                 QDir::toNativeSeparators(dossier.path()));
        QCOMPARE(Lignes(dialogue), QStringList{"savegame.1"});
        TaperPuisEntree(dialogue, "Nom", QStringLiteral("savegame.1/"));
        QVERIFY(
            QTest::qWaitFor([&] { return Etat(dialogue).contains("n'est pas un dossier"); }, 5000));
        QVERIFY(dialogue->isVisible());
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiOuverture::nomsQuiNeSontPasUtf8() {
#if defined(Q_OS_WIN)
    QSKIP("names are UTF-16 on Windows");
#else
    // A folder and a file named in Latin-1 (an old archive): listed, shown readably, each as
    // what it is; the folder entered and the file chosen give a path naming them for the system.
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QByteArray r = QFile::encodeName(racine.path());
    QVERIFY(::mkdir(r + "/caf\xe9", 0700) == 0);
    {
        const int fd = ::open(r + "/caf\xe9/savegame.\xe9", O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent);
    AllerDans(choix, racine.path());
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QCOMPARE(DossierLu(dialogue), racine.path());
        QCOMPARE(Lignes(dialogue), QStringList{QStringLiteral("café")});
        auto* liste = Dans<QListWidget>(dialogue, "Liste");
        QCOMPARE(liste->item(0)->data(Qt::AccessibleDescriptionRole).toString(), "Dossier");
        liste->setFocus();
        liste->setCurrentRow(0);
        QTest::keyClick(liste, Qt::Key_Return);
        QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
        QVERIFY(Etat(dialogue).isEmpty());
        QCOMPARE(Lignes(dialogue), QStringList{QStringLiteral("savegame.é")});
        liste->setCurrentRow(0);
        QCOMPARE(Dans<QLineEdit>(dialogue, "Nom")->text(), QStringLiteral("savegame.é"));
        QTest::keyClick(liste, Qt::Key_Return);
        QVERIFY(Ferme(dialogue));
    });
    const auto choisi = choix.choisir(&parent);
    QVERIFY(choisi);
    const auto octets = OctetsDuChemin(calvorne::systeme::Natif(), *choisi);
    QVERIFY(octets);
    QCOMPARE(QByteArray::fromStdString(*octets), r + "/caf\xe9/savegame.\xe9");
    // The same file typed as the list shows it, in the name field.
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
        QCOMPARE(Lignes(dialogue), QStringList{QStringLiteral("savegame.é")});
        // (QTest types ASCII only: the text is put in the field, then Enter.)
        auto* nom = Dans<QLineEdit>(dialogue, "Nom");
        nom->setFocus();
        nom->setText(QStringLiteral("savegame.é"));
        QTest::keyClick(nom, Qt::Key_Return);
        QVERIFY(Ferme(dialogue));
    });
    const auto tape = choix.choisir(&parent);
    QVERIFY(tape);
    const auto octetsTapes = OctetsDuChemin(calvorne::systeme::Natif(), *tape);
    QVERIFY(octetsTapes);
    QCOMPARE(QByteArray::fromStdString(*octetsTapes), r + "/caf\xe9/savegame.\xe9");
#endif
}

namespace {

// A folder of that many savegames and a note, listed at once, from no disk; every other path
// the file system's.
class ExplorateurGrand final : public Explorateur {
  public:
    ExplorateurGrand(QString dossier, int nombre) : dossier_(std::move(dossier)), nombre_(nombre) {}
    std::expected<std::vector<Entree>, QString> lister(const QString& dossier) override {
        if (QDir::cleanPath(dossier) != dossier_)
            return systeme_->lister(dossier);
        std::vector<Entree> entrees;
        for (int i = 0; i < nombre_; ++i)
            entrees.push_back({QStringLiteral("savegame.%1").arg(i), false, {}});
        entrees.push_back({QStringLiteral("notes.txt"), false, {}});
        return entrees;
    }
    Examen examiner(const QString& chemin) override {
        if (QDir::cleanPath(chemin) == dossier_)
            return {true, true, dossier_};
        return systeme_->examiner(chemin);
    }

  private:
    std::shared_ptr<Explorateur> systeme_ = ExplorateurDuSysteme();
    QString dossier_;
    int nombre_;
};

} // namespace

void EssaiOuverture::grandDossier() {
    // A folder of 100,000 savegames (a folder picked by mistake, a game's folder never emptied):
    // its list is filled, and filtered again, without the dialog going silent for seconds, as it
    // did when each row was drawn as it came (4 s here). How fast it is, is not judged here: the
    // bound leaves room for the sanitizers and a busy machine (a tenth of a second, else).
    constexpr qint64 SilenceMax = 2000; // ms
    QTemporaryDir racine;
    QVERIFY(racine.isValid());
    const QString grand = racine.path() + "/grand";
    constexpr int Nombre = 100000;
    auto explorateur = std::make_shared<ExplorateurGrand>(grand, Nombre);
    QWidget parent;
    parent.show();
    DialogueOuverture choix(&parent, explorateur);
    AllerDans(choix, racine.path());
    QDialog* dialogue = choix.dialogue();
    PendantLeDialogue([&] {
        QVERIFY(Activer(dialogue));
        QVERIFY(!DossierLu(dialogue).startsWith(QLatin1Char('(')));
        auto* liste = Dans<QListWidget>(dialogue, "Liste");
        Pouls remplie;
        remplie.demarrer();
        TaperPuisEntree(dialogue, "Nom", grand);
        QCOMPARE(DossierLu(dialogue), grand);
        const qint64 silence = remplie.arreter();
        QCOMPARE(liste->count(), Nombre);
        QCOMPARE(liste->item(Nombre - 1)->text(), QStringLiteral("savegame.%1").arg(Nombre - 1));
        qInfo("plus long silence de la fenêtre, la liste remplie : %lld ms", silence);
        QVERIFY2(silence < SilenceMax, qPrintable(QString::number(silence)));
        Pouls filtree;
        filtree.demarrer();
        Dans<QComboBox>(dialogue, "Filtre")->setCurrentIndex(1);
        const qint64 silenceFiltre = filtree.arreter();
        QCOMPARE(liste->count(), Nombre + 1);
        qInfo("plus long silence de la fenêtre, la liste filtrée : %lld ms", silenceFiltre);
        QVERIFY2(silenceFiltre < SilenceMax, qPrintable(QString::number(silenceFiltre)));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiOuverture>(argc, argv);
}

#include "essai_ouverture.moc"
