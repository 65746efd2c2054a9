// The main window's history of edits: undo and redo of typed texts and ticks, the step a save
// marks, a new history with each file shown, and F5, which reads the loaded savegame again.

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "accessibilite.h"
#include "editf.h"
#include "fabrique.h"
#include "historique.h"
#include "infos.h"
#include "outils_essais.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

const char* const Champs[] = {"Nsav", "Mpis", "Muzi", "Mfus", "Mhar",
                              "mm16", "Mgre", "Mpt",  "Mgt",  "Mtor"};
const char* const Cases[] = {"Pi1", "Pis", "Uzi", "Fus", "M16", "gre", "Har"};
const char* const Verts[] = {"cpis", "cuzi", "cfus", "charp", "cm16", "cgre"};

// How the test undoes and redoes: the window's actions, or the keys pressed where the keyboard
// is (a field, mostly, whose own undo must not answer them).
enum Voie { ParActions, ParCtrlMajZ, ParCtrlY };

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

} // namespace

class EssaiHistorique : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    std::unique_ptr<TForm1> Form1;
    int questions = 0;
    std::deque<Reponse> aRepondre;
    QString derniereQuestion;

    QString Fichier(const QString& nom, const FabriqueSauvegarde& f = FabriqueSauvegarde::Type()) {
        const QString chemin = dossier.filePath(nom);
        if (!EcrireFichier(chemin.toStdString(), f.octets()))
            QTest::qFail("écriture impossible", __FILE__, __LINE__);
        return chemin;
    }
    template <typename T = QWidget> T* C(const char* nom) { return Controle<T>(Form1.get(), nom); }
    QString Texte(const char* nom) { return TexteDe(C(nom)); }
    bool Attendre() {
        return QTest::qWaitFor([this] { return !Form1->occupe(); }, 10000);
    }
    bool Choisir(const QString& chemin) {
        reponses.push_back(chemin);
        C<QPushButton>("Button1")->click();
        return Attendre();
    }
    QAction* Action(const char* nom) {
        auto* action = Form1->findChild<QAction*>(QLatin1String(nom));
        if (!action)
            QTest::qFail(nom, __FILE__, __LINE__);
        return action ? action : new QAction(Form1.get());
    }
    const QUndoStack& Pile() { return Form1->historique().pile(); }
    // Types the text in the field as a user does: the keyboard in it, its text selected, the
    // keys; then the keyboard leaves it, for the button, unless told to stay.
    void Taper(const char* nom, const QString& texte, bool rester = false) {
        auto* champ = C<QLineEdit>(nom);
        champ->setFocus(Qt::TabFocusReason);
        champ->selectAll();
        if (texte.isEmpty())
            QTest::keyClick(champ, Qt::Key_Delete);
        QTest::keyClicks(champ, texte);
        if (!rester)
            C("Button1")->setFocus(Qt::TabFocusReason);
    }
    void Cocher(const char* nom) {
        auto* caseArme = C<QCheckBox>(nom);
        caseArme->setFocus(Qt::TabFocusReason);
        QTest::keyClick(caseArme, Qt::Key_Space);
    }
    // Every value the window shows that the user edits, and the green clip counts.
    QStringList Instantane() {
        QStringList valeurs;
        for (const char* nom : Champs)
            valeurs << Texte(nom);
        for (const char* nom : Cases)
            valeurs << (C<QCheckBox>(nom)->isChecked() ? QStringLiteral("coché")
                                                       : QStringLiteral("décoché"));
        for (const char* nom : Verts)
            valeurs << Texte(nom);
        return valeurs;
    }
    QString Annonce() {
        QWidget* annonce = ObjetAnnonce(Form1.get());
        return annonce ? annonce->accessibleName() : QString();
    }
    void Annuler(int voie = ParActions) {
        if (voie == ParActions)
            Action("Annuler")->trigger();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    }
    void Retablir(int voie = ParActions) {
        if (voie == ParActions)
            Action("Retablir")->trigger();
        else if (voie == ParCtrlMajZ)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                            Qt::ControlModifier | Qt::ShiftModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
    }
    // The window shown past its greeting and active (keys and the keyboard's moves need it),
    // with that savegame loaded.
    bool Ouvrir(const QString& chemin) {
        return AfficherEtActiver(*Form1, *Form1->Form2()) && Choisir(chemin);
    }

  private slots:
    void init() {
        reponses.clear();
        aRepondre.clear();
        questions = 0;
        derniereQuestion.clear();
        Form1 = std::make_unique<TForm1>();
        Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
        Form1->remplacerBip([] {});
        Form1->remplacerFin([] {});
        Form1->remplacerQuestion([this](const QString& charge, const fenetres::Action& action) {
            ++questions;
            derniereQuestion = TexteQuestion(charge, action);
            if (aRepondre.empty())
                return Reponse::Annuler;
            const Reponse reponse = aRepondre.front();
            aRepondre.pop_front();
            return reponse;
        });
    }
    void cleanup() { Form1.reset(); }

    void vingtModificationsDefaitesEtRefaites_data();
    void vingtModificationsDefaitesEtRefaites();
    void saisieUneEtapeJusquADepartDuChamp();
    void enregistrementMarqueLHistorique();
    void chaqueLectureRecommenceLHistorique_data();
    void chaqueLectureRecommenceLHistorique();
    void rienPendantUneOperation();
    void ditCeQuiAChange();
    void menuDuChampSurLHistoriqueDeLaFenetre();
    void revenirALaSauvegarde_data();
    void revenirALaSauvegarde();
};

void EssaiHistorique::vingtModificationsDefaitesEtRefaites_data() {
    QTest::addColumn<unsigned>("graine");
    QTest::addColumn<int>("voie");
    QTest::newRow("actions, graine 1") << 1u << int(ParActions);
    QTest::newRow("Ctrl+Z puis Ctrl+Maj+Z, graine 2") << 2u << int(ParCtrlMajZ);
    QTest::newRow("Ctrl+Z puis Ctrl+Y, graine 3") << 3u << int(ParCtrlY);
    QTest::newRow("actions, graine 4") << 4u << int(ParActions);
}

// Twenty edits, fields and check boxes drawn at random: twenty undos give back the file's
// values step by step, twenty redos the edits; the keyboard goes to each control changed, and
// the title marks edits exactly when the values differ from the file's.
void EssaiHistorique::vingtModificationsDefaitesEtRefaites() {
    QFETCH(unsigned, graine);
    QFETCH(int, voie);
    QVERIFY(Ouvrir(Fichier(QStringLiteral("savegame.1"))));
    std::mt19937 hasard(graine);
    std::vector<QStringList> etats{Instantane()};
    std::vector<QString> changes; // the control each step changed
    for (int pas = 0; pas < 20; ++pas) {
        const std::size_t n = hasard() % (std::size(Champs) + std::size(Cases));
        if (n < std::size(Champs)) {
            const char* nom = Champs[n];
            // Numbers the file can hold, with no reserved word: bytes for the items.
            const unsigned plafond = n >= 7 ? 200 : 900;
            QString texte;
            do
                texte = QString::number(hasard() % (plafond + 1));
            while (texte == Texte(nom));
            Taper(nom, texte);
            changes.push_back(QLatin1String(nom));
        } else {
            Cocher(Cases[n - std::size(Champs)]);
            changes.push_back(QLatin1String(Cases[n - std::size(Champs)]));
        }
        etats.push_back(Instantane());
        QCOMPARE(Form1->isWindowModified(), etats.back() != etats.front());
    }
    QCOMPARE(Pile().count(), 20);

    for (int pas = 20; pas > 0; --pas) {
        Annuler(voie);
        QCOMPARE(Instantane(), etats[pas - 1]);
        QCOMPARE(QApplication::focusWidget()->objectName(), changes[pas - 1]);
        QCOMPARE(Form1->isWindowModified(), etats[pas - 1] != etats.front());
    }
    QVERIFY(!Form1->isWindowModified());
    // Nothing left to undo: nothing changes.
    Annuler(voie);
    QCOMPARE(Instantane(), etats.front());

    for (int pas = 1; pas <= 20; ++pas) {
        Retablir(voie);
        QCOMPARE(Instantane(), etats[pas]);
        QCOMPARE(QApplication::focusWidget()->objectName(), changes[pas - 1]);
        QCOMPARE(Form1->isWindowModified(), etats[pas] != etats.front());
    }
    Retablir(voie);
    QCOMPARE(Instantane(), etats.back());
}

// What is typed in one field is one step until the keyboard leaves it; a tick is one; typing a
// field back to its text leaves no step.
void EssaiHistorique::saisieUneEtapeJusquADepartDuChamp() {
    QVERIFY(Ouvrir(Fichier(QStringLiteral("savegame.1"))));
    const QStringList lu = Instantane();
    auto* Mpis = C<QLineEdit>("Mpis");
    Taper("Mpis", QStringLiteral("150"), true);
    QTest::keyClick(Mpis, Qt::Key_Backspace);
    QTest::keyClicks(Mpis, QStringLiteral("7"));
    QCOMPARE(Mpis->text(), QStringLiteral("157"));
    QCOMPARE(Pile().count(), 1);
    // Left for another field, and back: another step.
    C("Muzi")->setFocus(Qt::TabFocusReason);
    Mpis->setFocus(Qt::TabFocusReason);
    Mpis->end(false);
    QTest::keyClicks(Mpis, QStringLiteral("9"));
    QCOMPARE(Pile().count(), 2);
    // Typed back to what it was when the keyboard came: no step.
    QTest::keyClick(Mpis, Qt::Key_Backspace);
    QCOMPARE(Pile().count(), 1);
    Cocher("Har");
    QCOMPARE(Pile().count(), 2);
    Taper("Mtor", QStringLiteral("5"));
    QCOMPARE(Pile().count(), 3);

    Annuler();
    QCOMPARE(Texte("Mtor"), QStringLiteral("7"));
    Annuler();
    QCOMPARE(C<QCheckBox>("Har")->isChecked(),
             lu[std::size(Champs) + 6] == QStringLiteral("coché"));
    Annuler();
    QCOMPARE(Instantane(), lu);
    QVERIFY(!Form1->isWindowModified());
    // Typing after an undo, the keyboard still in the field: a step of its own, the redos gone.
    QCOMPARE(QApplication::focusWidget(), Mpis);
    QTest::keyClicks(Mpis, QStringLiteral("4"));
    QCOMPARE(Pile().count(), 1);
    QVERIFY(!Pile().canRedo());
    Annuler();
    QCOMPARE(Mpis->text(), lu[1]);
}

// A save marks its step: undone, the values differ from the file again; done again, they do
// not. Typing after a save, in the field not left, is a step of its own.
void EssaiHistorique::enregistrementMarqueLHistorique() {
    const QString chemin = Fichier(QStringLiteral("savegame.2"));
    QVERIFY(Ouvrir(chemin));
    Taper("Nsav", QStringLiteral("77"), true);
    C<QPushButton>("Button2")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(!Form1->isWindowModified());
    QVERIFY(Pile().isClean());
    QCOMPARE(QApplication::focusWidget(), C("Nsav"));
    QTest::keyClicks(C("Nsav"), QStringLiteral("8"));
    QCOMPARE(Texte("Nsav"), QStringLiteral("778"));
    QVERIFY(Form1->isWindowModified());
    QCOMPARE(Pile().count(), 2);

    Annuler();
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
    QVERIFY(!Form1->isWindowModified());
    QVERIFY(Pile().isClean());
    Annuler();
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QVERIFY(Form1->isWindowModified());
    QVERIFY(!Pile().isClean());
    Retablir();
    QVERIFY(!Form1->isWindowModified());
    QCOMPARE(LireFichier(chemin.toStdString())[75], 77);
}

enum Lecture { AutreFichier, MemeFichierChange, F5, CopieRemise, MemeFichierInchange };

void EssaiHistorique::chaqueLectureRecommenceLHistorique_data() {
    QTest::addColumn<int>("lecture");
    QTest::addColumn<bool>("recommence");
    QTest::newRow("une autre sauvegarde") << int(AutreFichier) << true;
    QTest::newRow("la même, changée sur le disque") << int(MemeFichierChange) << true;
    QTest::newRow("la même, relue par F5") << int(F5) << true;
    QTest::newRow("une copie remise") << int(CopieRemise) << true;
    QTest::newRow("la même, inchangée : rien de lu") << int(MemeFichierInchange) << false;
}

// The history is that of the values shown: a file read (another, or the same again) starts a
// new one, with nothing to undo into the values of before.
void EssaiHistorique::chaqueLectureRecommenceLHistorique() {
    QFETCH(int, lecture);
    QFETCH(bool, recommence);
    QTemporaryDir ici(dossier.filePath(QStringLiteral("lecture-XXXXXX")));
    const QString chemin = ici.filePath(QStringLiteral("savegame.3"));
    const QString autre = ici.filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    QVERIFY(EcrireFichier(autre.toStdString(), FabriqueSauvegarde::Type().numero(4242).octets()));
    QVERIFY(Ouvrir(chemin));
    if (lecture == CopieRemise) {
        // A first save keeps a copy of the original: the one put back.
        Taper("Mgt", QStringLiteral("5"));
        C<QPushButton>("Button2")->click();
        QVERIFY(Attendre());
        Form1->remplacerChoixCopie([](const std::vector<CopieListee>& copies) {
            return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
        });
    }
    Taper("Mtor", QStringLiteral("9"));
    Cocher("Har");
    const QStringList modifie = Instantane();
    aRepondre = {Reponse::NePasEnregistrer};
    switch (lecture) {
    case AutreFichier:
        QVERIFY(Choisir(autre));
        break;
    case MemeFichierChange:
        std::filesystem::remove(chemin.toStdString());
        QVERIFY(
            EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(300).octets()));
        QVERIFY(Choisir(chemin));
        QVERIFY(Attendre());
        break;
    case F5:
        Action("Revenir")->trigger();
        QVERIFY(Attendre());
        break;
    case CopieRemise:
        Action("Copies")->trigger();
        QVERIFY(Attendre());
        QVERIFY(Attendre());
        break;
    case MemeFichierInchange:
        QVERIFY(Choisir(chemin));
        break;
    }
    if (!recommence) {
        QCOMPARE(questions, 0);
        QCOMPARE(Instantane(), modifie);
        QCOMPARE(Pile().count(), 2);
        Annuler();
        QVERIFY(!C<QCheckBox>("Har")->isChecked());
        return;
    }
    QCOMPARE(questions, 1);
    QVERIFY(Texte("Mtor") != QStringLiteral("9"));
    const QStringList lu = Instantane();
    QCOMPARE(Pile().count(), 0);
    Annuler();
    Retablir();
    QCOMPARE(Instantane(), lu);
    QVERIFY(!Form1->isWindowModified());
}

// While a save runs, undo and redo do nothing: the values written are those shown.
void EssaiHistorique::rienPendantUneOperation() {
    const QString chemin = Fichier(QStringLiteral("savegame.5"));
    QVERIFY(Ouvrir(chemin));
    Taper("Mtor", QStringLiteral("9"));
    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    Form1->remplacerPause(Retenue(lache, appels));
    C<QPushButton>("Button2")->click();
    QVERIFY(QTest::qWaitFor([&] { return *appels > 0; }));
    QVERIFY(Form1->occupe());
    Annuler();
    QCOMPARE(Texte("Mtor"), QStringLiteral("9"));
    QCOMPARE(Pile().index(), 1);
    *lache = true;
    QVERIFY(Attendre());
    QCOMPARE(LireFichier(chemin.toStdString())[123 + 2 * 44 + 17], 9);
    Annuler();
    QCOMPARE(Texte("Mtor"), QStringLiteral("7"));
    QVERIFY(Form1->isWindowModified());
}

// What a screen reader hears: what was undone or done again, and its value.
void EssaiHistorique::ditCeQuiAChange() {
    QVERIFY(Ouvrir(Fichier(QStringLiteral("savegame.6"))));
    const QString mpis = Texte("Mpis");
    const QString fus =
        C<QCheckBox>("Fus")->isChecked() ? QStringLiteral("coché") : QStringLiteral("décoché");
    const QString fusChange =
        C<QCheckBox>("Fus")->isChecked() ? QStringLiteral("décoché") : QStringLiteral("coché");
    Annuler();
    QTRY_COMPARE(Annonce(), QStringLiteral("Rien à annuler."));
    Taper("Mpis", QStringLiteral("150"));
    Cocher("Fus");
    Taper("Mtor", QString());
    // The field's hint said first, on its own.
    QTRY_COMPARE(Annonce(), QStringLiteral("Champ vide\u00a0: 0 sera écrit."));
    Annuler();
    QTRY_COMPARE(Annonce(), QStringLiteral("Annulé\u00a0: Torches, 7."));
    Annuler();
    QTRY_COMPARE(Annonce(), QStringLiteral("Annulé\u00a0: Fusil, %1.").arg(fus));
    Retablir();
    QTRY_COMPARE(Annonce(), QStringLiteral("Rétabli\u00a0: Fusil, %1.").arg(fusChange));
    Retablir();
    QTRY_COMPARE(Annonce(), QStringLiteral("Rétabli\u00a0: Torches, vide."));
    Retablir();
    QTRY_COMPARE(Annonce(), QStringLiteral("Rien à rétablir."));
    Annuler();
    Annuler();
    Annuler();
    QTRY_COMPARE(Annonce(),
                 QStringLiteral("Annulé\u00a0: Munitions Pistolets automatiques, %1.").arg(mpis));
}

// The field's own menu: its "Annuler" and "Rétablir" are the window's history, not the field's.
void EssaiHistorique::menuDuChampSurLHistoriqueDeLaFenetre() {
    QVERIFY(Ouvrir(Fichier(QStringLiteral("savegame.7"))));
    const QStringList lu = Instantane();
    Taper("Mpt", QStringLiteral("9"));
    Taper("Muzi", QStringLiteral("40"), true);
    const QStringList modifie = Instantane();
    auto* Muzi = C<QLineEdit>("Muzi");
    // The entries of the menu the field opens, one of them chosen, or none.
    const auto choisir = [&](const QString& entree) {
        QMenu* ouvert = nullptr;
        QContextMenuEvent evenement(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                    Muzi->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(Muzi, &evenement);
        if (!QTest::qWaitFor(
                [&] { return (ouvert = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
            return false;
        bool trouvee = false;
        for (QAction* action : ouvert->actions())
            if (action->text().section(QLatin1Char('\t'), 0, 0) == entree) {
                trouvee = action->isEnabled();
                if (trouvee)
                    action->trigger();
            }
        ouvert->close();
        return trouvee;
    };
    QVERIFY(choisir(QLineEdit::tr("&Undo")));
    QCOMPARE(Texte("Muzi"), lu[2]);
    QCOMPARE(Texte("Mpt"), QStringLiteral("9"));
    QVERIFY(choisir(QLineEdit::tr("&Undo")));
    QCOMPARE(Instantane(), lu);
    // Nothing left to undo: the entry is greyed.
    Muzi->setFocus(Qt::TabFocusReason);
    QVERIFY(!choisir(QLineEdit::tr("&Undo")));
    QVERIFY(choisir(QLineEdit::tr("&Redo")));
    QVERIFY(choisir(QLineEdit::tr("&Redo")));
    QCOMPARE(Instantane(), modifie);
    QVERIFY(!choisir(QLineEdit::tr("&Redo")));
}

enum Depart { RienDeCharge, SansModification, ChangeSurLeDisque, Modifiee };

void EssaiHistorique::revenirALaSauvegarde_data() {
    QTest::addColumn<int>("depart");
    QTest::addColumn<int>("reponse");  // -1: no question expected
    QTest::addColumn<QString>("mtor"); // the flares shown after F5
    QTest::addColumn<QString>("nsav");
    QTest::addColumn<bool>("modifiee");
    QTest::addColumn<int>("torchesDuFichier");
    QTest::newRow("rien de chargé")
        << int(RienDeCharge) << -1 << QString() << QString() << false << -1;
    QTest::newRow("sans modification, fichier inchangé : relu quand même")
        << int(SansModification) << -1 << QStringLiteral("7") << QStringLiteral("266") << false
        << 7;
    QTest::newRow("sans modification, fichier changé sur le disque")
        << int(ChangeSurLeDisque) << -1 << QStringLiteral("7") << QStringLiteral("300") << false
        << 7;
    QTest::newRow("modifiée, « Ne pas enregistrer »")
        << int(Modifiee) << int(Reponse::NePasEnregistrer) << QStringLiteral("7")
        << QStringLiteral("266") << false << 7;
    QTest::newRow("modifiée, « Annuler »")
        << int(Modifiee) << int(Reponse::Annuler) << QStringLiteral("9") << QStringLiteral("266")
        << true << 7;
    QTest::newRow("modifiée, « Enregistrer »")
        << int(Modifiee) << int(Reponse::Enregistrer) << QStringLiteral("9")
        << QStringLiteral("266") << false << 9;
}

// F5 (or the file group's menu) reads the loaded savegame again, even unchanged, and shows it;
// edits not saved are asked about first. With nothing loaded it only says so.
void EssaiHistorique::revenirALaSauvegarde() {
    QFETCH(int, depart);
    QFETCH(int, reponse);
    QFETCH(QString, mtor);
    QFETCH(QString, nsav);
    QFETCH(bool, modifiee);
    QFETCH(int, torchesDuFichier);
    auto* revenir = Action("Revenir");
    QCOMPARE(revenir->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(revenir->text(), QStringLiteral("Revenir à la sauvegarde"));
    QVERIFY(C("GroupBox1")->actions().contains(revenir));
    QVERIFY(C("Label1")->actions().contains(revenir));
    QTemporaryDir ici(dossier.filePath(QStringLiteral("revenir-XXXXXX")));
    const QString chemin = ici.filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    if (depart == RienDeCharge) {
        QVERIFY(AfficherEtActiver(*Form1, *Form1->Form2()));
    } else {
        QVERIFY(Ouvrir(chemin));
    }
    if (depart == ChangeSurLeDisque) {
        std::filesystem::remove(chemin.toStdString());
        QVERIFY(
            EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(300).octets()));
    }
    if (depart == Modifiee)
        Taper("Mtor", QStringLiteral("9"));
    if (reponse >= 0)
        aRepondre = {static_cast<Reponse>(reponse)};
    Form1->Afficheinfo(QStringLiteral("avant F5"));
    // The key itself, where the keyboard is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QVERIFY(Attendre());
    QVERIFY(Attendre()); // after a save from the question, the reading
    QCOMPARE(questions, reponse >= 0 ? 1 : 0);
    if (reponse >= 0)
        QCOMPARE(derniereQuestion,
                 QStringLiteral("Enregistrer les modifications de «\u00a0savegame.4\u00a0» "
                                "avant de revenir à la sauvegarde\u00a0?"));
    QCOMPARE(Texte("Mtor"), mtor);
    QCOMPARE(Texte("Nsav"), nsav);
    QCOMPARE(Form1->isWindowModified(), modifiee);
    if (depart == RienDeCharge) {
        QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::AucuneSauvegarde).data()));
        QCOMPARE(Texte("Label1"), QString());
        return;
    }
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(chemin));
    QCOMPARE(LireFichier(chemin.toStdString())[123 + 2 * 44 + 17], torchesDuFichier);
    if (reponse == int(Reponse::Annuler)) {
        QCOMPARE(Texte("etat"), QStringLiteral("avant F5"));
        QCOMPARE(Pile().count(), 1); // the edit can still be undone
    } else {
        QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
        QCOMPARE(Pile().count(), 0);
    }
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiHistorique>(argc, argv);
}

#include "essai_historique.moc"
