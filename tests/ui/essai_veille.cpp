// The loaded savegame watched on disk (the game saving it while the editor shows it), and what a
// backup copy would change, as the copies dialog tells it.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "copies.h"
#include "editf.h"
#include "fabrique.h"
#include "outils_essais.h"
#include "systeme_essai.h"
#include "veille.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// The notice must be up within this time of the game's write.
constexpr qint64 DelaiDeLAvis = 1000; // ms

// How the game puts its new savegame in place.
enum Maniere { EnPlace, ParRenommage };

QString Avis() {
    return QString::fromUtf8(MessageSauvegardeReecrite().data());
}

} // namespace

class EssaiVeille : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dossier;
    std::deque<std::optional<QString>> reponses;
    std::unique_ptr<TForm1> Form1;
    int questions = 0;

    QString Texte(const char* nom) { return TexteDe(Controle(Form1.get(), nom)); }
    bool Attendre() {
        return QTest::qWaitFor([this] { return !Form1->occupe(); }, 10000);
    }
    bool Choisir(const QString& chemin) {
        reponses.push_back(chemin);
        Controle<QPushButton>(Form1.get(), "Button1")->click();
        return Attendre();
    }
    void Taper(const char* nom, const QString& texte) {
        Controle<QLineEdit>(Form1.get(), nom)->setText(texte);
    }
    bool Enregistrer() {
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        return Attendre();
    }
    // The game's save: new bytes, written into the same file or renamed over it.
    static bool Ecrire(const QString& chemin, const std::vector<std::uint8_t>& octets,
                       Maniere comment) {
        if (comment == EnPlace)
            return EcrireFichier(chemin.toStdString(), octets);
        const std::string provisoire = chemin.toStdString() + ".tmp";
        if (!EcrireFichier(provisoire, octets))
            return false;
        std::error_code erreur;
        std::filesystem::rename(provisoire, chemin.toStdString(), erreur);
#if defined(_WIN32)
        // Windows refuses to replace a file another program has open, even sharing its
        // deletion: the watch's look at it, a moment after the game's last write, is one. Tried
        // again as the editor's own moves are; how often it was refused is told.
        for (int essai = 0; erreur && essai < 50; ++essai) {
            ++RenommagesRefuses;
            QTest::qWait(10);
            std::filesystem::rename(provisoire, chemin.toStdString(), erreur);
        }
#endif
        return !erreur;
    }
    static inline int RenommagesRefuses = 0;
    Veille* LaVeille() { return Form1->findChild<Veille*>(); }

  private slots:
    void init() { Fenetre(); }
    // The window, made anew over that system.
    void Fenetre(systeme::Systeme& systeme = systeme::Natif()) {
        Form1.reset();
        // A folder of each case's own: what another case leaves there is no change to this one.
        dossier = std::make_unique<QTemporaryDir>();
        reponses.clear();
        questions = 0;
        Form1 = std::make_unique<TForm1>(nullptr, systeme);
        Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
        Form1->remplacerBip([] {});
        Form1->remplacerFin([] {});
        Form1->remplacerQuestion([this](const QString&, const Action&) {
            ++questions;
            return Reponse::NePasEnregistrer;
        });
    }
    void cleanup() {
        Form1.reset();
        dossier.reset();
    }

    void avisDansLaSeconde_data();
    void avisDansLaSeconde();
    void aucunAvisPourSesPropresEcritures_data();
    void aucunAvisPourSesPropresEcritures();
    void avisApresUnRemplacement_data();
    void avisApresUnRemplacement();
    void regardRetenuNeRetientPasLaFin();
    void ecartsDUneCopie();
    void copieIdentiqueSansQuestion();
};

void EssaiVeille::avisDansLaSeconde_data() {
    QTest::addColumn<int>("comment");
    QTest::newRow("réécrite en place") << int(EnPlace);
    QTest::newRow("remplacée par un renommage") << int(ParRenommage);
}

// Ten saves of the game, each told within a second, once; the edits, the values shown and the
// file as the game wrote it stay; a save over the game's is refused.
void EssaiVeille::avisDansLaSeconde() {
    QFETCH(int, comment);
    const QString chemin = dossier->filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(Choisir(chemin));
    QVERIFY(LaVeille());
    QSignalSpy avis(LaVeille(), &Veille::fichierChange);
    Taper("Mtor", QStringLiteral("9"));
    QVERIFY(Form1->modifiee());
    std::vector<std::uint8_t> parLeJeu;
    int atTemps = 0;
    qint64 pire = 0;
    for (int essai = 0; essai < 10; ++essai) {
        Form1->Afficheinfo(QStringLiteral("En attente du jeu"));
        parLeJeu =
            FabriqueSauvegarde::Type().numero(static_cast<std::uint16_t>(300 + essai)).octets();
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(Ecrire(chemin, parLeJeu, static_cast<Maniere>(comment)));
        if (QTest::qWaitFor([&] { return Texte("etat") == Avis(); }, DelaiDeLAvis))
            ++atTemps;
        pire = std::max(pire, chrono.elapsed());
        // Once: the same change is not told again, whatever else moves in the folder.
        QVERIFY(EcrireFichier(dossier->filePath(QStringLiteral("autre")).toStdString(), {1, 2}));
        QTest::qWait(150);
    }
    qInfo("avis à temps : %d sur 10, le plus lent en %lld ms ; renommages refusés puis refaits : %d",
          atTemps, pire, RenommagesRefuses);
    QCOMPARE(atTemps, 10);
    QTest::qWait(700);
    QCOMPARE(avis.count(), 10);
    // Nothing read, nothing written: the edit and the values as loaded stay.
    QCOMPARE(Texte("Mtor"), QStringLiteral("9"));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QVERIFY(Form1->modifiee());
    QVERIFY(LireFichier(chemin.toStdString()) == parLeJeu);
    // A save over the game's is refused, as the status says.
    QVERIFY(Enregistrer());
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    QVERIFY(LireFichier(chemin.toStdString()) == parLeJeu);
    QTest::qWait(700);
    QCOMPARE(avis.count(), 10);
}

enum Remplacement { FichierRecree, DossierRenomme, DossierSupprime };

void EssaiVeille::avisApresUnRemplacement_data() {
    QTest::addColumn<int>("remplacement");
    QTest::newRow("fichier supprimé puis recréé") << int(FichierRecree);
    QTest::newRow("dossier renommé, un autre à sa place") << int(DossierRenomme);
    QTest::newRow("dossier supprimé, refait") << int(DossierSupprime);
}

// The savegame or its folder taken away, and the game's next save made in a new one at the same
// path: told within a second, and so is each save after it.
void EssaiVeille::avisApresUnRemplacement() {
    QFETCH(int, remplacement);
    const QString jeu = dossier->filePath(QStringLiteral("jeu"));
    QVERIFY(QDir().mkpath(jeu));
    const QString chemin = jeu + QStringLiteral("/savegame.4");
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(Choisir(chemin));
    QSignalSpy avis(LaVeille(), &Veille::fichierChange);
    std::error_code erreur;
    switch (remplacement) {
    case FichierRecree:
        std::filesystem::remove(chemin.toStdString(), erreur);
        break;
    case DossierRenomme:
        std::filesystem::rename(jeu.toStdString(), (jeu + QStringLiteral(".vieux")).toStdString(),
                                erreur);
        break;
    case DossierSupprime:
        std::filesystem::remove_all(jeu.toStdString(), erreur);
        break;
    }
    QVERIFY(!erreur);
    QTest::qWait(300);
    QCOMPARE(avis.count(), 0); // nothing there: nothing to tell
    QVERIFY(QDir().mkpath(jeu));
    for (int essai = 0; essai < 3; ++essai) {
        QVERIFY(EcrireFichier(
            chemin.toStdString(),
            FabriqueSauvegarde::Type().numero(static_cast<std::uint16_t>(300 + essai)).octets()));
        QVERIFY2(
            QTest::qWaitFor([&] { return avis.count() == essai + 1; }, DelaiDeLAvis),
            qPrintable(
                QStringLiteral("sauvegarde du jeu %1 : %2 avis").arg(essai + 1).arg(avis.count())));
        QTest::qWait(150);
    }
}

void EssaiVeille::aucunAvisPourSesPropresEcritures_data() {
    QTest::addColumn<int>("enregistrements");
    QTest::addColumn<int>("lenteur"); // ms that the first read of the savegame after a write takes
    QTest::newRow("cent") << 100 << 0;
    // The file written, then the save slow to end (it reads the file back): longer than the
    // watch waits before it looks.
    QTest::newRow("lents à finir") << 10 << 300;
}

// The editor's own saves and a copy put back: no notice.
void EssaiVeille::aucunAvisPourSesPropresEcritures() {
    QFETCH(int, enregistrements);
    QFETCH(int, lenteur);
    // It lives as long as the program: the window's threads may still use it.
    static auto* lent = new SystemeEssai;
    static std::atomic<int> attente{0};
    static std::atomic<bool> ecrit{false};
    attente = 0;
    lent->avantPas = [](Op op, const std::string& nom) {
        if (attente == 0 || !nom.ends_with("savegame.4"))
            return;
        if (op == Op::Ecrire)
            ecrit = true;
        else if (op == Op::Lire && ecrit.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(attente.load()));
    };
    Fenetre(*lent);
    const QString chemin = dossier->filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(Choisir(chemin));
    QSignalSpy avis(LaVeille(), &Veille::fichierChange);
    attente = lenteur;
    int faits = 0;
    for (int i = 0; i < enregistrements; ++i) {
        Taper("Nsav", QString::number(400 + i));
        if (Enregistrer() && Texte("etat") == QStringLiteral("Sauvegarde modifiée."))
            ++faits;
        if (i % 10 == 0)
            QTest::qWait(120); // time enough for a notice, if one were coming
    }
    Form1->remplacerChoixCopie([](const std::vector<CopieListee>& copies) {
        return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
    });
    Form1->findChild<QAction*>(QStringLiteral("Copies"))->trigger();
    QVERIFY(Attendre()); // the list
    QVERIFY(Attendre()); // the copy put back
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
    QTest::qWait(800);
    attente = 0;
    qInfo("enregistrements faits : %d sur %d, avis : %lld", faits, enregistrements,
          qlonglong(avis.count()));
    QCOMPARE(faits, enregistrements);
    QCOMPARE(avis.count(), 0);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
}

// The game's save seen, and the look at it held by the system (a share that stops answering:
// here three seconds at most): the window still goes at once, and the thread left behind ends
// by itself once the system answers, telling no one.
void EssaiVeille::regardRetenuNeRetientPasLaFin() {
    // It lives as long as the program: the thread left behind still uses it.
    static auto* suspendu = new SystemeEssai;
    static std::atomic<bool> retenir{false};
    static std::atomic<bool> lache{false};
    static std::atomic<int> retenues{0};
    retenir = false;
    lache = false;
    retenues = 0;
    suspendu->apresLecture = [](const std::string& nom, std::uint64_t, std::size_t) {
        if (!retenir || !nom.ends_with("savegame.4"))
            return;
        ++retenues;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!lache && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    Fenetre(*suspendu);
    const QString chemin = dossier->filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(Choisir(chemin));
    retenir = true;
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(301).octets()));
    QTRY_VERIFY_WITH_TIMEOUT(retenues > 0, 2000);
    QElapsedTimer chrono;
    chrono.start();
    Form1.reset();
    const qint64 duree = chrono.elapsed();
    QVERIFY2(duree < 500, qPrintable(QString::number(duree)));
    QVERIFY(lache == false);
    lache = true;
    retenir = false;
    QTest::qWait(100); // the thread left behind ends, its QThread with it
}

// The table under the list: each value that differs, by its name in the window, now and in the
// copy; a copy that holds the same says so.
void EssaiVeille::ecartsDUneCopie() {
    QWidget fenetre;
    ValeursEdition maintenant;
    maintenant.Nom = "Crypte";
    maintenant.Nniv = "4";
    maintenant.Nsav = "300";
    maintenant.Mtor = "9";
    maintenant.Mpt = "007"; // written as 7: the same as the copy's
    maintenant.Uzi = true;
    CopieListee copie;
    copie.chemin = "/copies/savegame.4.bak.1";
    copie.lisible = true;
    copie.valeurs = maintenant;
    copie.valeurs.Nsav = "266";
    copie.valeurs.Mpt = "7";
    copie.valeurs.Uzi = false;
    CopieListee identique = copie;
    identique.valeurs = maintenant;
    identique.chemin = "/copies/savegame.4.bak.original";
    identique.originale = true;

    Maintenant montre{maintenant, {}, {}};
    for (std::size_t i = 0; i < champs::Champs.size(); ++i)
        montre.champs[i] = QString::fromUtf8(champs::Champs[i].nom.data(),
                                             qsizetype(champs::Champs[i].nom.size()));
    montre.champs[0] = QStringLiteral("N° Sauvegarde");
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        montre.armes[i] =
            QString::fromUtf8(champs::Armes[i].nom.data(), qsizetype(champs::Armes[i].nom.size()));
    montre.armes[2] = QStringLiteral("Uzis");
    const std::vector<Ecart> attendus{
        {QStringLiteral("N° Sauvegarde"), QStringLiteral("300"), QStringLiteral("266")},
        {QStringLiteral("Uzis"), QStringLiteral("oui"), QStringLiteral("non")}};
    QCOMPARE(Ecarts(montre, copie.valeurs), attendus);
    QVERIFY(Ecarts(montre, identique.valeurs).empty());

    DialogueCopies dialogue({copie, identique}, &fenetre, montre);
    auto* liste = Controle<QTreeWidget>(&dialogue, "Liste");
    auto* table = Controle<QTreeWidget>(&dialogue, "Ecarts");
    QCOMPARE(table->headerItem()->text(0), QStringLiteral("Valeur"));
    QCOMPARE(table->headerItem()->text(1), QStringLiteral("Maintenant"));
    QCOMPARE(table->headerItem()->text(2), QStringLiteral("Dans la copie"));
    const auto lignes = [table] {
        QList<QStringList> lues;
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            QStringList ligne;
            for (int c = 0; c < 3; ++c)
                ligne << table->topLevelItem(i)->text(c);
            lues << ligne;
        }
        return lues;
    };
    const QList<QStringList> deux{
        {QStringLiteral("N° Sauvegarde"), QStringLiteral("300"), QStringLiteral("266")},
        {QStringLiteral("Uzis"), QStringLiteral("oui"), QStringLiteral("non")}};
    QCOMPARE(lignes(), deux);
    // Read with what each cell is, and with the dialog and the row.
    QCOMPARE(table->topLevelItem(0)->data(2, Qt::AccessibleTextRole).toString(),
             QStringLiteral("dans la copie 266"));
    const QString dit = QStringLiteral("2 différences\u00a0: N° Sauvegarde 300, dans la copie 266"
                                       "\u202f; Uzis oui, dans la copie non.");
    QVERIFY2(dialogue.accessibleDescription().endsWith(dit),
             qPrintable(dialogue.accessibleDescription()));
    QVERIFY(
        liste->topLevelItem(0)->data(0, Qt::AccessibleDescriptionRole).toString().startsWith(dit));
    // Updated with the selection.
    liste->setCurrentItem(liste->topLevelItem(1));
    const QString pareille = QStringLiteral("Cette copie est identique à la sauvegarde.");
    QCOMPARE(lignes(), QList<QStringList>({{pareille, QString(), QString()}}));
    QVERIFY(table->topLevelItem(0)->isFirstColumnSpanned());
    QVERIFY(dialogue.accessibleDescription().endsWith(pareille));
    liste->setCurrentItem(liste->topLevelItem(0));
    QCOMPARE(lignes(), deux);
}

// A copy that holds what the window shows is put back with no question, edits or not; one that
// differs is asked about first.
void EssaiVeille::copieIdentiqueSansQuestion() {
    const QString chemin = dossier->filePath(QStringLiteral("savegame.4"));
    const auto origine = FabriqueSauvegarde::Type().octets();
    QVERIFY(EcrireFichier(chemin.toStdString(), origine));
    QVERIFY(Choisir(chemin));
    Taper("Nsav", QStringLiteral("300"));
    QVERIFY(Enregistrer());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    std::vector<CopieListee> montrees;
    Form1->remplacerChoixCopie([&](const std::vector<CopieListee>& copies) {
        montrees = copies;
        return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
    });
    const auto remettre = [&] {
        Form1->findChild<QAction*>(QStringLiteral("Copies"))->trigger();
        return Attendre() && Attendre();
    };
    // Typed back as the copy holds it: an edit of the file's values, but the copy's own.
    Taper("Nsav", QStringLiteral("266"));
    QVERIFY(Form1->modifiee());
    QVERIFY(remettre());
    QCOMPARE(montrees.size(), std::size_t{1});
    QCOMPARE(questions, 0);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
    QVERIFY(LireFichier(chemin.toStdString()) == origine);
    // Another value: asked first.
    Taper("Nsav", QStringLiteral("301"));
    QVERIFY(Enregistrer());
    Taper("Mtor", QStringLiteral("9"));
    QVERIFY(remettre());
    QCOMPARE(questions, 1);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiVeille>(argc, argv);
}

#include "essai_veille.moc"
