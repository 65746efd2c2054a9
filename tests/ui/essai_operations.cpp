// The main window's operations on the session: saves beside the window, the question before
// unsaved edits are dropped, and ending the editor while an operation runs.

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// A step of the worker that waits until the test lets it go or the operation is stopped; five
// seconds at most, so that nothing can hang.
std::function<void(std::stop_token)> Retenue(std::shared_ptr<std::atomic<bool>> lache,
                                             std::shared_ptr<std::atomic<int>> appels) {
    return [lache, appels](std::stop_token arret) {
        ++*appels;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*lache && !arret.stop_requested() && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
}

// A system whose writes into a file of that name wait, once armed, until the test lets them go
// (five seconds at most), whatever stop is asked: a save or a restore held in its writes, past
// its first byte. It lives as long as the program: a worker left behind may still use it.
struct EcrituresRetenues {
    SystemeEssai* systeme = new SystemeEssai;
    std::shared_ptr<std::atomic<bool>> armee = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> lache = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> tenues = std::make_shared<std::atomic<int>>(0);

    explicit EcrituresRetenues(std::string nom) {
        systeme->avantPas = [nom = std::move(nom), armee = armee, lache = lache,
                             tenues = tenues](Op op, const std::string& chemin) {
            if (op != Op::Ecrire || !*armee || !chemin.ends_with(nom))
                return;
            ++*tenues;
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!*lache && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
    }
};

// How long the window may take to answer in these tests: far below what a blocked window takes
// here (the held steps last two to five seconds), far above what a busy machine may add. How
// fast it answers is measured by calvorne-reactivite, not here.
constexpr qint64 DelaiDeReponse = 1000; // ms

// What happens on the disk to the savegame loaded, before it is chosen again.
enum Disque { Rien, EcritEnPlace, Remplace };

} // namespace

class EssaiOperations : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    std::unique_ptr<TForm1> Form1;
    int fins = 0;
    int questions = 0;
    std::deque<Reponse> aRepondre;
    QString derniereQuestion; // the text of the last question asked

    QString Fichier(const QString& nom, const FabriqueSauvegarde& f = FabriqueSauvegarde::Type()) {
        const QString chemin = dossier.filePath(nom);
        if (!EcrireFichier(chemin.toStdString(), f.octets()))
            QTest::qFail("écriture impossible", __FILE__, __LINE__);
        return chemin;
    }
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
    // Loads that file, types 77 as its save number and saves it, the save held at its first
    // step until the flag given back is set; none when it did not get that far.
    std::shared_ptr<std::atomic<bool>> EnregistrementRetenu(const QString& chemin) {
        auto lache = std::make_shared<std::atomic<bool>>(false);
        auto appels = std::make_shared<std::atomic<int>>(0);
        if (!Choisir(chemin))
            return nullptr;
        Form1->remplacerPause(Retenue(lache, appels));
        Taper("Nsav", QStringLiteral("77"));
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        return QTest::qWaitFor([&] { return *appels > 0; }) ? lache : nullptr;
    }
    QProgressDialog* Progression() {
        auto* progression = Form1->findChild<QProgressDialog*>(QStringLiteral("Progression"));
        return progression && progression->isVisible() ? progression : nullptr;
    }

    // The window, made anew over that system, with the test's answers.
    void Fenetre(systeme::Systeme& systeme = systeme::Natif()) {
        Form1 = std::make_unique<TForm1>(nullptr, systeme);
        Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
        Form1->remplacerBip([] {});
        Form1->remplacerFin([this] { ++fins; });
        Form1->remplacerQuestion([this](const QString& charge, const Action& action) {
            ++questions;
            derniereQuestion = TexteQuestion(charge, action);
            if (aRepondre.empty())
                return Reponse::Annuler;
            const Reponse reponse = aRepondre.front();
            aRepondre.pop_front();
            return reponse;
        });
    }

  private slots:
    void init() {
        reponses.clear();
        aRepondre.clear();
        fins = questions = 0;
        derniereQuestion.clear();
        Fenetre();
    }
    void cleanup() { Form1.reset(); }

    void modificationsMarqueesDansLeTitre();
    void quitterAvecDesModifications();
    void autreFichierAvecDesModifications();
    void chaqueRemplacementDemandeDAbord_data();
    void chaqueRemplacementDemandeDAbord();
    void memeFichierQuelQueSoitSonChemin_data();
    void memeFichierQuelQueSoitSonChemin();
    void echecAvecSaCause();
    void enregistrementHorsDuFil();
    void fenetreVivantePendantLAttenteDuVerrou();
    void quitterPendantUnEnregistrement();
    void fenetreFermeePendantUnEnregistrementRetenu();
    void fermerPendantUnChargement();
    void annulerJusteApresLaFinDuChargement();
    void copieRemiseAvecCtrlR();
    void remiseArreteeAvantSonPremierOctet();
    void echecSansFichierNoteSansNom();
    void remiseRetenueDansSesEcritures();
    void lectureQuiNeRevientPas();
};

void EssaiOperations::modificationsMarqueesDansLeTitre() {
    QVERIFY(Choisir(Fichier(QStringLiteral("savegame.1"))));
    QVERIFY(!Form1->isWindowModified());
    Taper("Nsav", QStringLiteral("77"));
    QVERIFY(Form1->isWindowModified());
    // What the file would hold decides: the same number written otherwise is no edit.
    Taper("Nsav", QStringLiteral("0266"));
    QVERIFY(!Form1->isWindowModified());
    Controle<QCheckBox>(Form1.get(), "Fus")->click();
    QVERIFY(Form1->isWindowModified());
    Controle<QCheckBox>(Form1.get(), "Fus")->click();
    QVERIFY(!Form1->isWindowModified());
    Taper("Mpt", QStringLiteral("9"));
    QVERIFY(Form1->isWindowModified());
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(!Form1->isWindowModified());
}

void EssaiOperations::quitterAvecDesModifications() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    QVERIFY(Choisir(chemin));
    const auto avant = LireFichier(chemin.toStdString());
    auto* Quitter = Controle<QPushButton>(Form1.get(), "Button3");

    // Nothing edited: no question.
    Quitter->click();
    QCOMPARE(questions, 0);
    QCOMPARE(fins, 1);

    Taper("Nsav", QStringLiteral("77"));
    aRepondre = {Reponse::Annuler};
    Quitter->click();
    QCOMPARE(questions, 1);
    QCOMPARE(fins, 1);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
    // Closing the window asks the same, and stays open when the user goes back.
    aRepondre = {Reponse::Annuler};
    QVERIFY(!Form1->close());
    QCOMPARE(questions, 2);

    aRepondre = {Reponse::NePasEnregistrer};
    Quitter->click();
    QCOMPARE(fins, 2);
    QVERIFY(LireFichier(chemin.toStdString()) == avant);

    // Saving from the question, and failing: the editor stays, with the edit.
    std::filesystem::remove(chemin.toStdString());
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(5).octets()));
    aRepondre = {Reponse::Enregistrer};
    Quitter->click();
    QVERIFY(Attendre());
    QCOMPARE(fins, 2);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
    QVERIFY(Form1->isWindowModified());

    // Chosen again, changed on disk: reading it would drop the edit, so the user is asked
    // first; told not to save, the file is read again (5).
    aRepondre = {Reponse::NePasEnregistrer};
    QVERIFY(Choisir(chemin));
    QCOMPARE(questions, 5);
    QCOMPARE(Texte("Nsav"), QStringLiteral("5"));
    QVERIFY(!Form1->isWindowModified());

    // Saving from the question, and succeeding: the editor ends once the file holds the edit.
    Taper("Nsav", QStringLiteral("78"));
    aRepondre = {Reponse::Enregistrer};
    Quitter->click();
    QVERIFY(Attendre());
    QCOMPARE(fins, 3);
    QCOMPARE(LireFichier(chemin.toStdString())[75], 78);
}

void EssaiOperations::autreFichierAvecDesModifications() {
    const QString premier = Fichier(QStringLiteral("savegame.1"));
    const QString second =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().numero(4242));
    QVERIFY(Choisir(premier));
    Taper("Nsav", QStringLiteral("77"));

    aRepondre = {Reponse::Annuler};
    QVERIFY(Choisir(second));
    QCOMPARE(questions, 1);
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(premier));
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    // The loaded file chosen again keeps its edits: nothing to ask.
    QVERIFY(Choisir(premier));
    QCOMPARE(questions, 1);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    aRepondre = {Reponse::NePasEnregistrer};
    QVERIFY(Choisir(second));
    QCOMPARE(questions, 2);
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(second));
    QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
    QCOMPARE(LireFichier(premier.toStdString())[75], 0x0A); // 266, as it was
}

// Each path that would replace the values shown, or end the editor, over an edit.
enum Chemin { ParQuitter, ParFermeture, ParAutreFichier, ParRechargementApresRefus, ParRemise };

void EssaiOperations::chaqueRemplacementDemandeDAbord_data() {
    // The question names the loaded file and what is about to happen.
    QTest::addColumn<int>("chemin");
    QTest::addColumn<QString>("texte");
    const QString debut =
        QStringLiteral("Enregistrer les modifications de «\u00a0savegame.4\u00a0» ");
    QTest::newRow("Quitter") << int(ParQuitter)
                             << debut + QStringLiteral("avant de quitter\u00a0?");
    QTest::newRow("fenêtre fermée")
        << int(ParFermeture) << debut + QStringLiteral("avant de quitter\u00a0?");
    QTest::newRow("autre fichier")
        << int(ParAutreFichier)
        << debut + QStringLiteral("avant d'ouvrir «\u00a0savegame.5\u00a0»\u00a0?");
    QTest::newRow("le même, après « rechargez-le »")
        << int(ParRechargementApresRefus) << debut + QStringLiteral("avant de le recharger\u00a0?");
    QTest::newRow("copie remise") << int(ParRemise)
                                  << debut +
                                         QStringLiteral("avant de remettre la copie du %1\u00a0?");
}

void EssaiOperations::chaqueRemplacementDemandeDAbord() {
    QFETCH(int, chemin);
    QFETCH(QString, texte);
    QTemporaryDir ici(dossier.filePath(QStringLiteral("remplacement-XXXXXX")));
    const QString charge = ici.filePath(QStringLiteral("savegame.4"));
    const QString autre = ici.filePath(QStringLiteral("savegame.5"));
    QVERIFY(EcrireFichier(charge.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(EcrireFichier(autre.toStdString(), FabriqueSauvegarde::Type().numero(4242).octets()));
    QVERIFY(Choisir(charge));
    std::optional<std::array<std::int64_t, 2>> date;
    if (chemin == ParRemise) {
        // A first save keeps a copy of the original: the one put back.
        Taper("Nsav", QStringLiteral("300"));
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        QVERIFY(Attendre());
        Form1->remplacerChoixCopie([&](const std::vector<CopieListee>& copies) {
            date = copies.back().date;
            return std::optional(copies.back().chemin);
        });
    }
    Taper("Mtor", QStringLiteral("9"));
    if (chemin == ParRechargementApresRefus) {
        QVERIFY(EcrireFichier(charge.toStdString(), FabriqueSauvegarde::Type().numero(5).octets()));
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        QVERIFY(Attendre());
        QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
        QCOMPARE(questions, 0);
    }
    const QString nsav = Texte("Nsav");
    const auto avant = LireFichier(charge.toStdString());

    // Each answered "Annuler": nothing replaced, nothing written, the edit still shown.
    const auto essayer = [&] {
        switch (chemin) {
        case ParQuitter:
            Controle<QPushButton>(Form1.get(), "Button3")->click();
            break;
        case ParFermeture:
            QVERIFY(!Form1->close());
            break;
        case ParAutreFichier:
            QVERIFY(Choisir(autre));
            break;
        case ParRechargementApresRefus:
            QVERIFY(Choisir(charge));
            break;
        case ParRemise:
            Form1->findChild<QAction*>(QStringLiteral("Copies"))->trigger();
            QVERIFY(Attendre());
            break;
        }
        QVERIFY(Attendre());
    };
    aRepondre = {Reponse::Annuler};
    essayer();
    QCOMPARE(questions, 1);
    if (date) {
        const QDateTime quand = QDateTime::fromMSecsSinceEpoch((*date)[0] * 1000);
        texte = texte.arg(quand.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm")));
    }
    QCOMPARE(derniereQuestion, texte);
    QCOMPARE(fins, 0);
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(charge));
    QCOMPARE(Texte("Mtor"), QStringLiteral("9"));
    QCOMPARE(Texte("Nsav"), nsav);
    QVERIFY(Form1->isWindowModified());
    QVERIFY(LireFichier(charge.toStdString()) == avant);

    // "Ne pas enregistrer": the action goes ahead, the edit dropped, nothing written.
    aRepondre = {Reponse::NePasEnregistrer};
    essayer();
    QCOMPARE(questions, 2);
    if (chemin == ParQuitter || chemin == ParFermeture) {
        QCOMPARE(fins, 1);
    } else {
        QCOMPARE(Texte("Mtor"), QStringLiteral("7"));
        QVERIFY(!Form1->isWindowModified());
    }
}

void EssaiOperations::memeFichierQuelQueSoitSonChemin_data() {
    // How the loaded savegame.3 is chosen again, or which file instead, in a folder of the
    // case's own; what happens to the file meanwhile; whether the session takes it for another
    // file or a changed one, so that reading it would drop the edit (the user is then asked,
    // and answers "Ne pas enregistrer"); and the save number then shown.
    QTest::addColumn<QString>("nom");
    QTest::addColumn<int>("disque");
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("nsav");
    QTest::newRow("même nom") << QStringLiteral("/savegame.3") << int(Rien) << false
                              << QStringLiteral("266");
    QTest::newRow("deux barres") << QStringLiteral("//savegame.3") << int(Rien) << false
                                 << QStringLiteral("266");
    QTest::newRow("un point") << QStringLiteral("/./savegame.3") << int(Rien) << false
                              << QStringLiteral("266");
    QTest::newRow("dossier puis ..")
        << QStringLiteral("/sous/../savegame.3") << int(Rien) << false << QStringLiteral("266");
    QTest::newRow("lien dur") << QStringLiteral("/dur") << int(Rien) << false
                              << QStringLiteral("266");
#if !defined(Q_OS_WIN)
    QTest::newRow("lien symbolique")
        << QStringLiteral("/lien") << int(Rien) << false << QStringLiteral("266");
#endif
    QTest::newRow("autre fichier")
        << QStringLiteral("/autre") << int(Rien) << true << QStringLiteral("4242");
    QTest::newRow("copie aux mêmes octets")
        << QStringLiteral("/copie") << int(Rien) << true << QStringLiteral("266");
    QTest::newRow("changé sur le disque")
        << QStringLiteral("/savegame.3") << int(EcritEnPlace) << true << QStringLiteral("5");
    QTest::newRow("changé, par deux barres")
        << QStringLiteral("//savegame.3") << int(EcritEnPlace) << true << QStringLiteral("5");
    QTest::newRow("remplacé sous son nom")
        << QStringLiteral("/savegame.3") << int(Remplace) << true << QStringLiteral("5");
}

void EssaiOperations::memeFichierQuelQueSoitSonChemin() {
    QFETCH(QString, nom);
    QFETCH(int, disque);
    QFETCH(bool, question);
    QFETCH(QString, nsav);
    QTemporaryDir ici(dossier.filePath(QStringLiteral("chemins-XXXXXX")));
    const std::filesystem::path jeu = ici.path().toStdString();
    const QString chemin = ici.filePath(QStringLiteral("savegame.3"));
    QVERIFY(EcrireFichier(jeu / "savegame.3", FabriqueSauvegarde::Type().octets()));
    QVERIFY(EcrireFichier(jeu / "copie", FabriqueSauvegarde::Type().octets()));
    QVERIFY(EcrireFichier(jeu / "autre", FabriqueSauvegarde::Type().numero(4242).octets()));
    std::filesystem::create_directory(jeu / "sous");
    std::filesystem::create_hard_link(jeu / "savegame.3", jeu / "dur");
#if !defined(Q_OS_WIN)
    std::filesystem::create_symlink("savegame.3", jeu / "lien");
#endif
    QVERIFY(Choisir(chemin));
    Taper("Mpis", QStringLiteral("321"));
    QVERIFY(Form1->isWindowModified());
    if (disque != Rien) {
        if (disque == Remplace)
            std::filesystem::rename(jeu / "savegame.3", jeu / "ancien"); // the loaded one lives on
        QVERIFY(EcrireFichier(jeu / "savegame.3", FabriqueSauvegarde::Type().numero(5).octets()));
        // The save is refused, "rechargez-le": choosing the file again is what the user does.
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        QVERIFY(Attendre());
        QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    }

    aRepondre = {Reponse::NePasEnregistrer};
    QVERIFY(Choisir(ici.path() + nom));
    QCOMPARE(questions, question ? 1 : 0);
    QCOMPARE(Texte("Nsav"), nsav);
    if (question) {
        // Read: the file's values, nothing edited, its name as chosen (a doubled "/" once).
        QCOMPARE(Texte("Mpis"), QStringLiteral("11"));
        QVERIFY(!Form1->isWindowModified());
        QCOMPARE(QDir::cleanPath(Texte("Label1")), QDir::cleanPath(ici.path() + nom));
    } else {
        // The same file, unchanged: nothing read, the edit kept, the name as loaded.
        QCOMPARE(Texte("Mpis"), QStringLiteral("321"));
        QVERIFY(Form1->isWindowModified());
        QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(chemin));
    }
}

void EssaiOperations::echecAvecSaCause() {
    // A save that the disk refuses (ENOSPC, 28, on its write): the status says so in the
    // player's words; its tooltip and "Copier les détails" add which call failed and its error
    // number, and one line on standard error says the same.
    SystemeEssai sys;
    const auto fin = qScopeGuard([this] { Form1.reset(); }); // before the system goes
    Form1 = std::make_unique<TForm1>(nullptr, sys);
    Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1->remplacerBip([] {});
    const QString chemin = Fichier(QStringLiteral("savegame.9"));
    QVERIFY(Choisir(chemin));
    auto* etat = Controle<QLabel>(Form1.get(), "etat");
    auto* copier = Form1->findChild<QAction*>(QStringLiteral("CopierDetails"));
    QVERIFY(copier);
    QVERIFY(etat->actions().contains(copier));
    QCOMPARE(etat->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(!copier->isEnabled()); // a load done: nothing to tell

    sys.echouer({.op = Op::Ecrire,
                 .chemin = Form1->souvenirs().cheminReel,
                 .cause = systeme::Cause::DisquePlein,
                 .toujours = false,
                 .numero = 28});
    const QString message = QString::fromUtf8(MessageErreur(Erreur::EcritureAnnulee).data());
    const QString detail = QStringLiteral("Appel système\u00a0: ecrire, erreur 28");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(message + u' ' + detail)));
    Taper("Nsav", QStringLiteral("77"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), message);
    QVERIFY2(etat->toolTip().contains(detail.toHtmlEscaped()), qPrintable(etat->toolTip()));
    QVERIFY(copier->isEnabled());
    QGuiApplication::clipboard()->clear();
    copier->trigger();
    const QString copie = QGuiApplication::clipboard()->text();
    QVERIFY2(copie.startsWith(message + u'\n' + detail), qPrintable(copie));
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    // Done the next time: no detail left.
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(!copier->isEnabled());
    QVERIFY(!etat->toolTip().contains(QStringLiteral("Appel")));

    // A file that is no savegame: refused by the editor itself, with no call to tell; logged.
    const QString autre =
        Fichier(QStringLiteral("savegame.10"), FabriqueSauvegarde::Type().octet(7100, 0));
    const QString refus = QString::fromUtf8(MessageErreur(Erreur::RepereAbsent).data());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(refus)));
    QVERIFY(Choisir(autre));
    QCOMPARE(Texte("etat"), refus);
    QVERIFY(!copier->isEnabled());

    // A name that leads nowhere: the system's own refusal, as it said it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Appel système")));
    QVERIFY(Choisir(dossier.filePath(QStringLiteral("absent"))));
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierIntrouvable).data()));
    QVERIFY(copier->isEnabled());
    QVERIFY(etat->toolTip().contains(QStringLiteral("Appel système")));
}

void EssaiOperations::enregistrementHorsDuFil() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    QVERIFY(Choisir(chemin));
    const auto avant = LireFichier(chemin.toStdString());
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    auto fil = std::make_shared<std::atomic<std::thread::id>>();
    const auto retenue = Retenue(lache, appels);
    Form1->remplacerPause([retenue, fil](std::stop_token arret) {
        *fil = std::this_thread::get_id();
        retenue(arret);
    });
    Form1->fixerDelaiProgression(0);

    Taper("Nsav", QStringLiteral("77"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Form1->occupe());
    QTRY_VERIFY(*appels > 0);
    QVERIFY(fil->load() != std::this_thread::get_id());
    QTRY_VERIFY(Progression() != nullptr);
    QCOMPARE(Progression()->windowTitle(), QStringLiteral("Écriture de la sauvegarde"));
    // Nothing else starts meanwhile.
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    reponses.push_back(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QCOMPARE(reponses.size(), std::size_t{1});
    reponses.clear();

    // "Annuler" before the first byte: nothing written, the edit kept.
    QElapsedTimer chrono;
    chrono.start();
    QTest::keyClick(Progression(), Qt::Key_Escape);
    QVERIFY(Attendre());
    QVERIFY2(chrono.elapsed() < DelaiDeReponse, qPrintable(QString::number(chrono.elapsed())));
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::EnregistrementAnnule).data()));
    QVERIFY(LireFichier(chemin.toStdString()) == avant);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    *lache = true;
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QCOMPARE(LireFichier(chemin.toStdString())[75], 77);
}

void EssaiOperations::fenetreVivantePendantLAttenteDuVerrou() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    QVERIFY(Choisir(chemin));
    Taper("Nsav", QStringLiteral("77"));
    // Another program holds the savegame's lock: the save waits for it, beside the window.
    auto& systeme = systeme::Natif();
    const auto autre = systeme.ouvrir(chemin.toStdString(), systeme::Acces::LectureEcriture);
    QVERIFY(autre);
    QVERIFY(systeme.essayerVerrou(*autre, systeme::Verrou::Exclusif));
    Pouls pouls;
    pouls.demarrer();
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    const qint64 pire = pouls.arreter();
    systeme.fermer(*autre);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::VerrouPris).data()));
    QVERIFY2(pire < DelaiDeReponse, qPrintable(QStringLiteral("%1 ms sans réponse").arg(pire)));
}

void EssaiOperations::quitterPendantUnEnregistrement() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    const auto lache = EnregistrementRetenu(chemin);
    QVERIFY(lache);
    // Neither "Quitter" nor closing the window leaves a save half-way: the editor ends once it
    // is done, without asking (the file then holds the edits).
    Controle<QPushButton>(Form1.get(), "Button3")->click();
    QVERIFY(!Form1->close());
    QCOMPARE(fins, 0);
    *lache = true;
    QVERIFY(Attendre());
    QTRY_COMPARE(fins, 1);
    QCOMPARE(questions, 0);
    QCOMPARE(LireFichier(chemin.toStdString())[75], 77);
}

void EssaiOperations::fenetreFermeePendantUnEnregistrementRetenu() {
    // The window goes (the program ends) while a save is held before its first byte: the save
    // is not abandoned, the window waits for it, however long it is held.
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    const auto lache = EnregistrementRetenu(chemin);
    QVERIFY(lache);
    std::jthread lacher([lache] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        *lache = true;
    });
    Form1.reset();
    QCOMPARE(LireFichier(chemin.toStdString())[75], 77);
}

void EssaiOperations::annulerJusteApresLaFinDuChargement() {
    // "Annuler" pressed once the load is over in the worker, before the window has heard of it:
    // the user's word wins, the file loaded before stays.
    const QString premier = Fichier(QStringLiteral("savegame.1"));
    const QString second =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().numero(4242));
    QVERIFY(Choisir(premier));
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    Form1->remplacerPause(Retenue(lache, appels));
    Form1->fixerDelaiProgression(0);
    reponses.push_back(second);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QTRY_VERIFY(*appels > 0);
    QTRY_VERIFY(Progression() != nullptr);
    // Let go, and give the worker time to end while the window's thread does nothing.
    *lache = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QVERIFY(Form1->occupe());
    QTest::keyClick(Progression(), Qt::Key_Escape);
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::ChargementAnnule).data()));
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(premier));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
}

void EssaiOperations::fermerPendantUnChargement() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    Form1->remplacerPause(Retenue(lache, appels));
    reponses.push_back(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QTRY_VERIFY(*appels > 0);
    // A load has written nothing: closing the window ends the editor at once.
    QElapsedTimer chrono;
    chrono.start();
    QVERIFY(!Form1->close());
    QCOMPARE(fins, 1);
    QVERIFY(chrono.elapsed() < DelaiDeReponse);
    QVERIFY(Attendre());
    QCOMPARE(Texte("Label1"), QString()); // stopped, nothing loaded
}

void EssaiOperations::copieRemiseAvecCtrlR() {
    const auto origine = FabriqueSauvegarde::Type().octets();
    // Names of its own: the test folder is shared by the cases, copies of other cases included.
    const QString chemin = Fichier(QStringLiteral("savegame.7"));
    const QString autre = Fichier(QStringLiteral("savegame.8"));
    const auto sauver = [&](const QString& nsav) {
        Taper("Nsav", nsav);
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        QVERIFY(Attendre());
        QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    };
    // Two sessions, two saves: two copies, the original, then the file as the game left it
    // meanwhile (another save number, level and title).
    QVERIFY(Choisir(chemin));
    sauver(QStringLiteral("1"));
    FabriqueSauvegarde parLeJeu;
    parLeJeu.titre({'C', 'r', 'y', 'p', 't', 'e'})
        .numero(300)
        .niveauxJoues(4)
        .bloc(7000, {200, 280, 60, 4, 9, 120})
        .repere(7100);
    std::filesystem::remove(chemin.toStdString());
    QVERIFY(EcrireFichier(chemin.toStdString(), parLeJeu.octets()));
    QVERIFY(Choisir(autre));
    QVERIFY(Choisir(chemin));
    sauver(QStringLiteral("2"));

    std::vector<CopieListee> montrees;
    Form1->remplacerChoixCopie([&](const std::vector<CopieListee>& copies) {
        montrees = copies;
        return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
    });
    const QString mpt = Texte("Mpt");
    Taper("Mpt", QStringLiteral("9")); // an edit, asked about before it goes
    aRepondre = {Reponse::NePasEnregistrer};
    // Ctrl+R, or the file group's context menu.
    auto* copies = Form1->findChild<QAction*>(QStringLiteral("Copies"));
    QVERIFY(copies);
    QCOMPARE(copies->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QVERIFY(Controle(Form1.get(), "GroupBox1")->actions().contains(copies));
    copies->trigger();
    QVERIFY(Attendre()); // the list, read beside the window
    QVERIFY(Attendre()); // the copy put back, then the savegame read again
    QCOMPARE(montrees.size(), std::size_t{2});
    QCOMPARE(montrees.front().valeurs.Nsav, std::string("300")); // newest first
    QCOMPARE(montrees.back().valeurs.Nsav, std::string("266"));
    QCOMPARE(questions, 1);
    QVERIFY(LireFichier(chemin.toStdString()) == origine);
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QCOMPARE(Texte("Mpt"), mpt);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
    QVERIFY(!Form1->isWindowModified());

    // The dialog itself: newest first, each row with the date and time the copy was written
    // (as the system has it; the original's marked so), its save number, level and title.
    DialogueCopies dialogue(montrees, Form1.get());
    QCOMPARE(dialogue.windowTitle(), QStringLiteral("Copies de sauvegarde"));
    auto* liste = Controle<QTreeWidget>(&dialogue, "Liste");
    QCOMPARE(liste->topLevelItemCount(), 2);
    struct Ligne {
        std::string fichier;
        const char* nsav;
        const char* niveau;
        const char* titre;
        bool originale;
    };
    const Ligne lignes[] = {
        {essais::NomCopieNumero("savegame.7", 1, parLeJeu.octets()), "300", "4", "Crypte", false},
        {essais::NomCopieOriginale("savegame.7", origine), "266", "3", "Sauve", true}};
    QDateTime precedente;
    for (int i = 0; i < 2; ++i) {
        const Ligne& attendue = lignes[i];
        auto* ligne = liste->topLevelItem(i);
        const QDateTime date =
            QFileInfo(dossier.filePath(QString::fromStdString(attendue.fichier))).lastModified();
        QVERIFY(date.isValid());
        QCOMPARE(ligne->text(0),
                 date.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                     (attendue.originale ? QStringLiteral(" (originale)") : QString()));
        QCOMPARE(ligne->text(1), QString::fromLatin1(attendue.nsav));
        QCOMPARE(ligne->text(2), QString::fromLatin1(attendue.niveau));
        QCOMPARE(ligne->text(3), QString::fromLatin1(attendue.titre));
        QVERIFY2(ligne->toolTip(0).endsWith(QString::fromStdString(attendue.fichier)),
                 qPrintable(ligne->toolTip(0)));
        QVERIFY(!precedente.isValid() || date < precedente);
        precedente = date;
    }
    QCOMPARE(liste->currentItem(), liste->topLevelItem(0));
    liste->setCurrentItem(liste->topLevelItem(1));
    Controle<QPushButton>(&dialogue, "Restaurer")->click();
    QCOMPARE(dialogue.choisie(), std::optional(montrees.back().chemin));
}

void EssaiOperations::echecSansFichierNoteSansNom() {
    // Ctrl+S with nothing loaded: the line on standard error is the message alone, no empty
    // name before it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Aucune sauvegarde")));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
}

void EssaiOperations::remiseArreteeAvantSonPremierOctet() {
    // Stopped before its first byte, putting a copy back is what the user asked: said, with no
    // beep and no failure logged, the savegame as it was.
    int bips = 0;
    Form1->remplacerBip([&bips] { ++bips; });
    Form1->fixerDelaiProgression(0);
    const QString chemin = Fichier(QStringLiteral("savegame.11"));
    QVERIFY(Choisir(chemin));
    Taper("Nsav", QStringLiteral("3"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    const auto avant = LireFichier(chemin.toStdString());
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    // Held from the restore's first step on (the list itself is not).
    Form1->remplacerChoixCopie([&](const std::vector<CopieListee>& copies) {
        Form1->remplacerPause(Retenue(lache, appels));
        return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
    });
    QTest::failOnWarning(QRegularExpression(QStringLiteral("annulé")));
    Form1->findChild<QAction*>(QStringLiteral("Copies"))->trigger();
    QTRY_VERIFY(*appels > 0);
    QTRY_VERIFY(Progression() != nullptr);
    QTest::keyClick(Progression(), Qt::Key_Escape);
    QVERIFY(Attendre());
    *lache = true;
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::EnregistrementAnnule).data()));
    QCOMPARE(bips, 0);
    QVERIFY(LireFichier(chemin.toStdString()) == avant);
}

void EssaiOperations::remiseRetenueDansSesEcritures() {
    // A copy being put back is a save: once its first byte is written, neither "Annuler" nor
    // "Quitter" leaves it half-way. The window waits for its end, then says what it did.
    static EcrituresRetenues* const retenues = new EcrituresRetenues("savegame.9");
    // Whatever fails below, nothing stays held.
    struct Lacher {
        EcrituresRetenues* r;
        ~Lacher() {
            *r->armee = false;
            *r->lache = true;
        }
    } lacherALaFin{retenues};
    const QString chemin = Fichier(QStringLiteral("savegame.9"));
    const auto origine = LireFichier(chemin.toStdString());
    Fenetre(*retenues->systeme);
    Form1->fixerDelaiProgression(0);
    QVERIFY(Choisir(chemin));
    Taper("Nsav", QStringLiteral("1"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(Attendre());
    const auto apresSauvegarde = LireFichier(chemin.toStdString());
    bool plusAncienne = true;
    Form1->remplacerChoixCopie([&](const std::vector<CopieListee>& copies) {
        return copies.empty()
                   ? std::nullopt
                   : std::optional(plusAncienne ? copies.back().chemin : copies.front().chemin);
    });
    auto* copies = Form1->findChild<QAction*>(QStringLiteral("Copies"));
    QVERIFY(copies);

    // "Annuler" while the savegame's first write is held.
    *retenues->lache = false;
    *retenues->armee = true;
    copies->trigger();
    QTRY_VERIFY(*retenues->tenues > 0);
    QTRY_VERIFY(Progression() != nullptr);
    QTest::keyClick(Progression(), Qt::Key_Escape);
    QTest::qWait(400);
    QVERIFY(Form1->occupe());
    *retenues->lache = true;
    QVERIFY(Attendre());
    *retenues->armee = false;
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
    QVERIFY(LireFichier(chemin.toStdString()) == origine);
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));

    // "Quitter" while the next one is held, then the window goes as the program ends: the copy
    // is all put back first.
    plusAncienne = false; // the savegame as the save left it, kept before the restore
    *retenues->tenues = 0;
    *retenues->lache = false;
    *retenues->armee = true;
    copies->trigger();
    QTRY_VERIFY(*retenues->tenues > 0);
    Controle<QPushButton>(Form1.get(), "Button3")->click();
    // The editor does not end under it: it would once the copy is put back.
    QTest::qWait(400);
    QCOMPARE(fins, 0);
    QVERIFY(Form1->occupe());
    std::jthread lacher([lache = retenues->lache] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        *lache = true;
    });
    Form1.reset();
    *retenues->armee = false;
    QVERIFY(LireFichier(chemin.toStdString()) == apresSauvegarde);
    QVERIFY(!std::filesystem::exists(
        dossier.filePath(QStringLiteral(".savegame.9.journal")).toStdString()));
}

void EssaiOperations::lectureQuiNeRevientPas() {
    // A read of the savegame that does not come back (a share that hangs), three seconds at
    // most so that nothing hangs here. The worker that a stop left behind outlives the window:
    // the system it uses lives as long as the program.
    static SystemeEssai* const sys = new SystemeEssai;
    const QString bloque = Fichier(QStringLiteral("savegame.5"));
    const QString autre =
        Fichier(QStringLiteral("savegame.6"), FabriqueSauvegarde::Type().numero(4242));
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto lectures = std::make_shared<std::atomic<int>>(0);
    // Known by its name alone: the system may write its folder its own way (Windows).
    sys->apresLecture = [lache, lectures](const std::string& nom, std::uint64_t, std::size_t) {
        if (!nom.ends_with("savegame.5"))
            return;
        ++*lectures;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!*lache && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    Form1 = std::make_unique<TForm1>(nullptr, *sys);
    Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1->remplacerBip([] {});
    Form1->remplacerFin([this] { ++fins; });
    Form1->fixerDelaiProgression(0);

    reponses.push_back(bloque);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QTRY_VERIFY(*lectures > 0);
    QTRY_VERIFY(Progression() != nullptr);
    Pouls pouls;
    pouls.demarrer();
    QTest::qWait(100);
    QElapsedTimer chrono;
    chrono.start();
    QTest::keyClick(Progression(), Qt::Key_Escape);
    // Escape answers, and the window is free again, though the read has not come back.
    QVERIFY(!Form1->occupe());
    QVERIFY2(chrono.elapsed() < DelaiDeReponse, qPrintable(QString::number(chrono.elapsed())));
    QVERIFY(!*lache);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::ChargementAnnule).data()));
    QCOMPARE(Texte("Label1"), QString());
    // Another file loads meanwhile.
    QVERIFY(Choisir(autre));
    QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
    QVERIFY2(pouls.arreter() < DelaiDeReponse, "fenêtre sans réponse");

    // Hung again, with the progress window up: the window under it takes no other click,
    // key or shortcut (each brings the progress window forward), but "Quitter", clicked with
    // the mouse as a player does, ends the editor at once; so does closing the window.
    auto* nouvelle = Controle<QPushButton>(Form1.get(), "Button1");
    auto* quitter = Controle<QPushButton>(Form1.get(), "Button3");
    for (const bool fermer : {false, true}) {
        const int lues = *lectures;
        reponses.push_back(bloque);
        QTest::mouseClick(nouvelle, Qt::LeftButton);
        QTRY_VERIFY(*lectures > lues);
        QTRY_VERIFY(Progression() != nullptr && Progression()->isVisible());
        reponses.push_back(autre);
        QTest::mouseClick(nouvelle, Qt::LeftButton);
        QTest::keyClick(Form1.get(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(Controle<QLineEdit>(Form1.get(), "Nsav"), Qt::Key_1);
        QCOMPARE(reponses.size(), std::size_t{1}); // no dialog was asked for
        reponses.clear();
        QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
        QVERIFY(Form1->occupe());
        chrono.restart();
        if (fermer)
            QVERIFY(!Form1->close()); // the editor's end is fin_'s, here counted
        else
            QTest::mouseClick(quitter, Qt::LeftButton);
        QCOMPARE(fins, fermer ? 2 : 1);
        QVERIFY2(chrono.elapsed() < DelaiDeReponse, qPrintable(QString::number(chrono.elapsed())));
    }
    Form1.reset();
    *lache = true;
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiOperations>(argc, argv);
}

#include "essai_operations.moc"
