// The main window: its controls and their places, the keyboard, the start-up dialog, loading,
// live clip counts, saving, backups, drag and drop, shortcuts and value hints.

#include <QAccessible>
#include <QAccessibleBridge>
#include <QCheckBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QWhatsThis>
#include <QtPlugin>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

#include "chemins.h"
#include "controles.h"
#include "copies.h"
#include "editf.h"
#include "fabrique.h"
#include "infos.h"
#include "outils_essais.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// The folder the errors about a folder name in these tests.
const std::string DossierFautif = "/home/joueur/jeux";

// Every error of the program, the ones added later included: the enumerators run from 0 without
// gaps, and the compiler makes MessageErreur's switch name each of them (-Wswitch, warnings as
// errors), so the first value past the last is the first without a message of its own. Then the
// refusal for want of a safe folder naming DossierFautif, once for each thing that can be wrong
// with a folder, found the same way (a value past the last gives the text without the folder).
std::vector<Erreur> ToutesLesErreurs() {
    const std::string_view inconnue = MessageErreur(static_cast<Erreur::Code>(-1));
    std::vector<Erreur> erreurs;
    for (int e = 0; MessageErreur(static_cast<Erreur::Code>(e)) != inconnue; ++e)
        erreurs.push_back(static_cast<Erreur::Code>(e));
    const Erreur sansDossier = Erreur::JournalSansDossierSur;
    const auto avec = [&](int r) {
        return sansDossier.avecLieu({DossierFautif, static_cast<RaisonDossier>(r)});
    };
    for (int r = static_cast<int>(RaisonDossier::Aucune) + 1;
         MessageComplet(avec(r)) != MessageErreur(sansDossier); ++r)
        erreurs.push_back(avec(r));
    return erreurs;
}

// Presses "Annuler" in the progress window, as the user does.
void Annuler(QProgressDialog* progression) {
    for (auto* bouton : progression->findChildren<QPushButton*>())
        if (bouton->text() == QStringLiteral("Annuler"))
            bouton->click();
}

// Counts the paint events of a widget and tells when the last one came.
class Peintures : public QObject {
  public:
    explicit Peintures(QWidget* cible) { cible->installEventFilter(this); }
    int nombre = 0;
    QElapsedTimer chrono;
    qint64 derniere = -1;

  protected:
    bool eventFilter(QObject*, QEvent* evenement) override {
        if (evenement->type() == QEvent::Paint) {
            ++nombre;
            derniere = chrono.isValid() ? chrono.elapsed() : -1;
        }
        return false;
    }
};

// A load step that waits, in the worker, until the test lets it go or the load is stopped;
// five seconds at most, so that nothing can hang.
std::function<void(std::stop_token)> Retenue(std::shared_ptr<std::atomic<bool>> lache,
                                             std::shared_ptr<std::atomic<int>> appels = {}) {
    return [lache, appels](std::stop_token arret) {
        if (appels)
            ++*appels;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*lache && !arret.stop_requested() && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
}

} // namespace

class EssaiEditf : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    std::unique_ptr<TForm1> Form1;
    int bips = 0;
    int fins = 0;      // times the editor ended
    int questions = 0; // times the user was asked about unsaved edits
    Reponse reponseQuestion = Reponse::NePasEnregistrer;

    // Writes the savegame into the test's folder; a failed write fails the test.
    QString Fichier(const QString& nom, const FabriqueSauvegarde& f = FabriqueSauvegarde::Type()) {
        const QString chemin = dossier.filePath(nom);
        if (!EcrireFichier(chemin.toStdString(), f.octets()))
            QTest::qFail(qPrintable(QStringLiteral("écriture impossible : %1").arg(chemin)),
                         __FILE__, __LINE__);
        return chemin;
    }
    QString Texte(const char* nom) { return TexteDe(Controle(Form1.get(), nom)); }
    // A path as the windows show it: on Windows, in backslashes.
    static QString Montre(const QString& chemin) { return QDir::toNativeSeparators(chemin); }
    // The whole status text (the line shows it shortened when it does not fit).
    QString Etat() { return Controle(Form1.get(), "etat")->accessibleDescription(); }
    // This test's window shown past its greeting, and active.
    bool AfficherEtActiver() { return essais::AfficherEtActiver(*Form1, *Form1->Form2()); }
    // Loads run in a worker thread: waits for the one started to be over (ten seconds at most).
    void Attendre() { QTRY_VERIFY_WITH_TIMEOUT(!Form1->occupe(), 10000); }
    // Saves run in the worker too: clicks "Sauver Paramètres" and waits for the save to be over.
    void Sauver() {
        Controle<QPushButton>(Form1.get(), "Button2")->click();
        Attendre();
    }
    void Choisir(std::optional<QString> reponse) {
        reponses.push_back(std::move(reponse));
        Controle<QPushButton>(Form1.get(), "Button1")->click();
        Attendre();
    }

  private slots:
    void init() {
        reponses.clear();
        bips = 0;
        fins = 0;
        questions = 0;
        reponseQuestion = Reponse::NePasEnregistrer;
        Form1 = std::make_unique<TForm1>();
        Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
        Form1->remplacerBip([this] { ++bips; });
        Form1->remplacerFin([this] { ++fins; });
        Form1->remplacerQuestion([this](const QString&, const Action&) {
            ++questions;
            return reponseQuestion;
        });
    }
    void cleanup() { Form1.reset(); }

    void geometrieEtTextes_data();
    void geometrieEtTextes();
    void apparence();
    void legendesTiennentDansLeurPlace();
    void champsAssezLarges_data();
    void champsAssezLarges();
    void ordreDuClavier();
    void nomsAccessibles();
    void dialogueAuDemarrageUneSeuleFois();
    void ouvrirUnFichier();
    void memeNomNeRechargePas();
    void autreCasse();
    void annulerNeChangeRien();
    void echecDeChargementGardeLeFichierPrecedent();
    void chargeursVertsEnDirect();
    void chaqueChargeurSuitSaSaisie_data();
    void chaqueChargeurSuitSaSaisie();
    void sauverEcritLesValeurs();
    void sauverEnEchecGardeLesModifications();
    void quitterTermineAvecZero();
    void boutonInfos();
    void copieDeSecoursUneFoisParChargement();
    void glisserDeposer();
    void raccourcisClavier();
    void indicationsDeValeur_data();
    void indicationsDeValeur();
    void chargementLongAnnule();
    void fenetreVivantePendantLeChargement();
    void verificationDuMemeFichierHorsDuFil();
    void cheminResoluParLeSysteme();
    void memeFichierChangeSurLeDisqueRecharge();
    void memeFichierInchangeLeDit();
    void nomsQuiNeSontPasEnUtf8();
    void cheminsMontresCommeWindowsLesEcrit();
    void donneesDuFichierEnTexteSimple();
    void lecteurDEcran();
    void motsDeDebutDeBlocSignales();
    void fichierDeLaLigneDeCommande();
    void valeursLuesParLecteurDEcran();
    void resultatsAnnonces();
    void clavierRevientApresLeDialogue();
    void clavierRevientApresLaProgression();
    void champVideMontreLeFocus();
    void entreePresseLeBouton();
    void messagesQuiTiennent();
    void indicationAuClavier();
    void menuContextuelAuClavier();
    void paletteClaireImposee();
    void typographieFrancaise();
};

void EssaiEditf::geometrieEtTextes_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QRect>("place"); // width -1: sized to its text
    QTest::addColumn<QString>("texte");

    const auto ligne = [](const char*, const char* nom, QRect place, const char* texte) {
        QTest::newRow(nom) << QString::fromLatin1(nom) << place << QString::fromUtf8(texte);
    };
    ligne("TForm1", "GroupBox1", {8, 8, 537, 89}, " Fichier ");
    ligne("TForm1", "Label1", {19, 24, 502, 13}, "");
    ligne("TForm1", "Button1", {200, 48, 129, 25}, "Nouvelle sauvegarde");
    ligne("TForm1", "GroupBox2", {8, 104, 537, 353}, " Edition ");
    ligne("TForm1", "Nom", {24, 24, 185, 13}, "");
    ligne("TForm1", "Label13", {240, 24, -1, 13}, "Niveau :");
    ligne("TForm1", "Nniv", {288, 24, 25, 13}, "");
    ligne("TForm1", "NsavT", {360, 24, -1, 13}, "N° Sauvegarde");
    ligne("TForm1", "Nsav", {440, 24, 41, 21}, "");
    const struct {
        int y;
        const char *caseNom, *caseTexte;
        int caseLargeur;
        const char *label, *labelTexte, *edit, *vert;
    } rangees[] = {
        {56, "Pi1", "Pistolets Simples", 97, nullptr, nullptr, nullptr, nullptr},
        {80, "Pis", "Pistolets Automatiques", 185, "Label2",
         "Munitions Pistolets automatiques :", "Mpis", "cpis"},
        {104, "Uzi", "Uzis", 185, "Label3", "Munitions Uzis :", "Muzi", "cuzi"},
        {128, "Fus", "Fusil", 185, "Label4", "Munitions Fusil :", "Mfus", "cfus"},
        {152, "Har", "Harpon", 185, "Label5", "Munitions Harpon :", "Mhar", "charp"},
        {176, "M16", "M16", 97, "Label10", "Munitions M16 :", "mm16", "cm16"},
        {200, "gre", "Lance Grenades", 97, "Label11", "Grenades :", "Mgre", "cgre"},
    };
    for (const auto& r : rangees) {
        ligne("TForm1", r.caseNom, {48, r.y, r.caseLargeur, 17}, r.caseTexte);
        if (!r.label)
            continue;
        ligne("TForm1", r.label, {232, r.y, -1, 13}, r.labelTexte);
        ligne("TForm1", r.edit, {416, r.y - 4, 41, 21}, "");
        ligne("TForm1", r.vert, {472, r.y, 25, 13}, "");
    }
    ligne("TForm1", "Label8", {232, 240, -1, 13}, "Petites Trousses :");
    ligne("TForm1", "Mpt", {416, 236, 33, 21}, "");
    ligne("TForm1", "Label9", {232, 264, -1, 13}, "Grandes Trousses :");
    ligne("TForm1", "Mgt", {416, 260, 33, 21}, "");
    ligne("TForm1", "Label12", {48, 256, -1, 13}, "Torches :");
    ligne("TForm1", "Mtor", {104, 256, 33, 21}, "");
    ligne("TForm1", "etat", {8, 288, 497, 13}, "Pas de sauvegarde en cours");
    ligne("TForm1", "Button2", {56, 312, 113, 25}, "Sauver Paramètres");
    ligne("TForm1", "Button4", {232, 312, 75, 25}, "Infos");
    ligne("TForm1", "Button3", {384, 312, 75, 25}, "Quitter");
}

void EssaiEditf::geometrieEtTextes() {
    VerifierPlace(Form1.get());
}

void EssaiEditf::apparence() {
    // The caption, with the place where Qt marks unsaved edits.
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Editeur de sauvegarde pour Calvorne[*]"));
    QCOMPARE(Form1->accessibleName(), QStringLiteral("Editeur de sauvegarde pour Calvorne"));
    QCOMPARE(Form1->size(), QSize(555, 465));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QCOMPARE(Form1->pos(), QPoint(124, 94));
    QVERIFY(
        !(Form1->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(Form1->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(Form1->font().pixelSize(), 11);
    QCOMPARE(QFontInfo(Form1->font()).family(), QStringLiteral("Liberation Sans Narrow"));
#if defined(Q_OS_WIN)
    // Windows has no such face: the one beside the program is the one used.
    QVERIFY(QFontDatabase::applicationFontFamilies(0).contains(
        QStringLiteral("Liberation Sans Narrow")));
#endif

    const QColor vert(0, 0x80, 0);
    for (const char* nom : {"cpis", "cuzi", "cfus", "charp", "cm16", "cgre"})
        QCOMPARE(Controle<QLabel>(Form1.get(), nom)->palette().color(QPalette::WindowText), vert);
    auto* etat = Controle<QLabel>(Form1.get(), "etat");
    QCOMPARE(etat->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(etat->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    for (const char* nom : {"Label1", "Nom", "Nniv"}) {
        auto* l = Controle<QLabel>(Form1.get(), nom);
        QVERIFY(l->autoFillBackground());
        QCOMPARE(l->palette().color(QPalette::Window), QColor(Qt::white));
    }
    QCOMPARE(Controle<QWidget>(Form1.get(), "Button1"), Form1->focusWidget());
}

void EssaiEditf::legendesTiennentDansLeurPlace() {
    // Buttons and check boxes within their size; labels sized to their text end before what
    // stands to their right.
    LegendesDesBoutonsTiennent(Form1.get());
    const std::pair<const char*, int> bords[] = {
        {"Label13", 288}, {"NsavT", 440},  {"Label2", 416},  {"Label3", 416},
        {"Label4", 416},  {"Label5", 416}, {"Label10", 416}, {"Label11", 416},
        {"Label8", 416},  {"Label9", 416}, {"Label12", 104}};
    for (const auto& [nom, bord] : bords) {
        auto* l = Controle<QLabel>(Form1.get(), nom);
        QVERIFY2(l->x() + l->fontMetrics().horizontalAdvance(l->text()) < bord, nom);
    }
}

void EssaiEditf::champsAssezLarges_data() {
    QTest::addColumn<QString>("police"); // family, then size: "12px" or "9pt"
    QTest::addColumn<QString>("ou");     // where it is set
    QTest::newRow("par défaut") << ""
                                << "";
    QTest::newRow("fenêtre, 9 points") << "DejaVu Sans,9pt"
                                       << "fenetre";
    QTest::newRow("fenêtre, 16 pixels") << "DejaVu Sans,16px"
                                        << "fenetre";
    QTest::newRow("feuille de style, 9 points") << "DejaVu Sans,9pt"
                                                << "style";
    QTest::newRow("feuille de style, 20 pixels") << "DejaVu Sans,20px"
                                                 << "style";
    QTest::newRow("application, 14 points") << "DejaVu Sans,14pt"
                                            << "application";
}

void EssaiEditf::champsAssezLarges() {
    QFETCH(QString, police);
    QFETCH(QString, ou);
    const QFont avant = QApplication::font();
    const auto remettre = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        QApplication::setFont(avant);
    });
    if (!police.isEmpty()) {
        const QStringList parties = police.split(QLatin1Char(','));
        QFont f(parties[0]);
        const int taille = parties[1].chopped(2).toInt();
        if (parties[1].endsWith(QLatin1String("pt")))
            f.setPointSize(taille);
        else
            f.setPixelSize(taille);
        if (ou == QLatin1String("fenetre"))
            Form1->setFont(f);
        else if (ou == QLatin1String("application"))
            QApplication::setFont(f);
        else
            qApp->setStyleSheet(QStringLiteral("QLineEdit { font-family: \"%1\"; font-size: %2; }")
                                    .arg(parties[0], parties[1]));
    }
    QVERIFY(AfficherEtActiver());

    // The widest text of as many digits as each field's largest number, found by measuring
    // every one of them; what a field shows of it is its contents less the line edit's own
    // margins (2 pixels each side) and the caret's pixel.
    std::map<std::pair<QString, int>, int> mesurees;
    const auto plusLarge = [&mesurees](const QLineEdit* edit, int chiffres) {
        int& plus = mesurees[{edit->font().key(), chiffres}];
        if (plus > 0)
            return plus;
        const QFontMetrics m = edit->fontMetrics();
        int fin = 1;
        for (int i = 0; i < chiffres; ++i)
            fin *= 10;
        for (int n = fin / 10; n < fin; ++n)
            plus = std::max(plus, m.horizontalAdvance(QString::number(n)));
        return plus;
    };
    const auto place = [](QLineEdit* edit) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->contentsRect();
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        option.state |= QStyle::State_Sunken;
        const QMargins marges = edit->textMargins();
        return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
               marges.left() - marges.right() - 2 * 2 - 1;
    };
    const std::pair<const char*, int> champs[] = {
        {"Nsav", 5}, {"Mpis", 5}, {"Muzi", 5}, {"Mfus", 5}, {"Mhar", 5},
        {"mm16", 5}, {"Mgre", 5}, {"Mpt", 3},  {"Mgt", 3},  {"Mtor", 3}};
    QString mesures;
    for (const auto& [nom, chiffres] : champs) {
        auto* edit = Controle<QLineEdit>(Form1.get(), nom);
        const int besoin = plusLarge(edit, chiffres);
        mesures += QStringLiteral("%1 %2/%3 ").arg(QLatin1String(nom)).arg(besoin).arg(place(edit));
        QVERIFY2(besoin <= place(edit),
                 qPrintable(QStringLiteral("%1 : %2 pixels pour %3 (%4 px, %5)")
                                .arg(QLatin1String(nom))
                                .arg(besoin)
                                .arg(place(edit))
                                .arg(edit->fontInfo().pixelSize())
                                .arg(edit->fontInfo().family())));
        // With the hint's red frame too, the focus's doubled one the thickest.
        edit->setStyleSheet(CadreRouge());
        edit->setFocus();
        QVERIFY2(plusLarge(edit, chiffres) <= place(edit), nom);
        edit->setStyleSheet(QString());
        // Where it was drawn; nothing of the group over it, all of it inside the group.
        QCOMPARE(edit->y() + edit->parentWidget()->y(),
                 Controle(Form1.get(), nom)->mapTo(Form1.get(), QPoint()).y());
        for (auto* autre :
             edit->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (autre != edit && !autre->objectName().startsWith(QLatin1String("qt_")))
                QVERIFY2(!autre->geometry().intersects(edit->geometry()),
                         qPrintable(autre->objectName() + QLatin1String(" sur ") + nom));
        QVERIFY2(edit->parentWidget()->rect().contains(edit->geometry()), nom);
    }
    QVERIFY(Form1->rect().contains(Controle(Form1.get(), "GroupBox2")->geometry()));
    qInfo("%s", qPrintable(mesures));
    if (police.isEmpty()) {
        // The default type needs no more than the places drawn.
        QCOMPARE(Form1->size(), QSize(555, 465));
        QCOMPARE(Controle(Form1.get(), "Mpis")->geometry(), QRect(416, 76, 41, 21));
        QCOMPARE(Controle(Form1.get(), "cpis")->geometry(), QRect(472, 80, 25, 13));
        QCOMPARE(Controle(Form1.get(), "Mtor")->geometry(), QRect(104, 256, 33, 21));
    }
}

void EssaiEditf::ordreDuClavier() {
    // The file group, then the edition group in the editor's long-standing order: the numbers
    // first, the buttons "Sauver Paramètres" and "Quitter", the weapons, the flares, then the
    // single pistols, the M16 and grenades' ammunition and "Infos".
    const QStringList attendu{"Button1", "Nsav",    "Mpis",    "Muzi", "Mfus", "Mhar", "Mpt",
                              "Mgt",     "Button2", "Button3", "Pis",  "Uzi",  "Fus",  "Har",
                              "Mtor",    "M16",     "gre",     "Pi1",  "mm16", "Mgre", "Button4"};
    QCOMPARE(OrdreTabulation(Controle(Form1.get(), "Button1")), attendu);

    // Walked with the keys themselves, in the shown window: Tab goes round once in that order,
    // Shift+Tab back the other way.
    QVERIFY(AfficherEtActiver());
    Controle(Form1.get(), "Button1")->setFocus(Qt::TabFocusReason);
    const auto parcours = [](Qt::KeyboardModifiers touches) {
        QStringList vus;
        for (int i = 0; i < 21; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                break;
            vus << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab, touches);
        }
        if (QApplication::focusWidget())
            vus << QApplication::focusWidget()->objectName();
        return vus;
    };
    QStringList enAvant = attendu;
    enAvant << "Button1";
    QCOMPARE(parcours(Qt::NoModifier), enAvant);
    QStringList enArriere = enAvant;
    std::ranges::reverse(enArriere);
    QCOMPARE(parcours(Qt::ShiftModifier), enArriere);
}

void EssaiEditf::ouvrirUnFichier() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    QCOMPARE(Texte("Label1"), Montre(chemin));
    QCOMPARE(Controle(Form1.get(), "Label1")->width(), 478);
    QCOMPARE(Texte("Nom"), QStringLiteral("Sauve"));
    QCOMPARE(Texte("Nniv"), QStringLiteral("3"));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QCOMPARE(Texte("Mpis"), QStringLiteral("11"));
    QCOMPARE(Texte("Mfus"), QStringLiteral("13"));
    QCOMPARE(Texte("cfus"), QStringLiteral("13"));
    QCOMPARE(Texte("Mpt"), QStringLiteral("3"));
    QCOMPARE(Texte("Mtor"), QStringLiteral("7"));
    QVERIFY(Controle<QCheckBox>(Form1.get(), "Pi1")->isChecked());
    QVERIFY(!Controle<QCheckBox>(Form1.get(), "Pis")->isChecked());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Form1->souvenirs().PosMunitions, 7000u);
    QCOMPARE(bips, 0);
}

void EssaiEditf::memeNomNeRechargePas() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(chemin);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
}

void EssaiEditf::autreCasse() {
    // A name in another letter case is the same file when the system says so (on Windows, and
    // here through a link): the edits stay; where it names another file, it is read once the
    // user agrees to drop them.
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    const QString autreCasse = dossier.filePath(QStringLiteral("SAVEGAME.1"));
#if !defined(Q_OS_WIN)
    // Windows finds the file by that name already: names there ignore letter case.
    std::filesystem::create_symlink(chemin.toStdString(), autreCasse.toStdString());
#endif
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(autreCasse);
    QCOMPARE(questions, 0);
    QCOMPARE(Texte("Label1"), Montre(chemin));
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
#if !defined(Q_OS_WIN)
    const QString autreFichier =
        Fichier(QStringLiteral("Savegame.1"), FabriqueSauvegarde::Type().numero(4242));
    Choisir(autreFichier);
    QCOMPARE(questions, 1);
    QCOMPARE(Texte("Label1"), Montre(autreFichier));
    QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
#endif
}

void EssaiEditf::annulerNeChangeRien() {
    Choisir(std::nullopt);
    QCOMPARE(Texte("etat"), QStringLiteral("Pas de sauvegarde en cours"));
    QCOMPARE(Texte("Label1"), QString());
    QCOMPARE(Controle(Form1.get(), "Label1")->width(), 502);

    Choisir(Fichier(QStringLiteral("savegame.1")));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    const auto avant = Form1->valeurs();
    Choisir(std::nullopt);
    QCOMPARE(Form1->valeurs(), avant);
}

void EssaiEditf::echecDeChargementGardeLeFichierPrecedent() {
    // Before any load: the label stays empty and at its first width.
    Choisir(dossier.filePath(QStringLiteral("absent")));
    QCOMPARE(bips, 1);
    QCOMPARE(Texte("Label1"), QString());
    QCOMPARE(Controle(Form1.get(), "Label1")->width(), 502);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierIntrouvable).data()));

    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Muzi")->setText(QStringLiteral("80"));
    const auto valeurs = Form1->valeurs();
    const auto souvenirs = Form1->souvenirs();

    const QString sansRepere =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().octet(7100, 0));
    Choisir(sansRepere);
    QCOMPARE(bips, 2);
    QCOMPARE(Texte("Label1"), Montre(chemin));
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::RepereAbsent).data()));
    auto apres = Form1->valeurs();
    apres.etat = valeurs.etat;
    QCOMPARE(apres, valeurs);
    QCOMPARE(Form1->souvenirs(), souvenirs);

    // The failed name can be chosen again: it is tried again.
    Choisir(sansRepere);
    QCOMPARE(bips, 3);
}

void EssaiEditf::chargeursVertsEnDirect() {
    auto* Muzi = Controle<QLineEdit>(Form1.get(), "Muzi");
    Muzi->setFocus();
    QTest::keyClicks(Muzi, QStringLiteral("80"));
    QCOMPARE(Texte("cuzi"), QStringLiteral("2"));
    QCOMPARE(Texte("cpis"), QStringLiteral("0"));
    QCOMPARE(Texte("cfus"), QString());

    Choisir(Fichier(QStringLiteral("savegame.1")));
    const auto verts = [this] {
        QStringList v;
        for (const char* nom : {"cpis", "cuzi", "cfus", "charp", "cm16", "cgre"})
            v << Texte(nom);
        return v;
    };
    const QStringList avant = verts();
    for (const char* nom : {"Mpt", "Mgt", "Mtor", "Nsav"})
        QTest::keyClicks(Controle<QLineEdit>(Form1.get(), nom), QStringLiteral("9"));
    QCOMPARE(verts(), avant);
    QTest::keyClicks(Controle<QLineEdit>(Form1.get(), "Mfus"), QStringLiteral("x"));
    QCOMPARE(Texte("cfus"), QStringLiteral("13x"));
}

void EssaiEditf::chaqueChargeurSuitSaSaisie_data() {
    QTest::addColumn<QString>("champ");
    QTest::addColumn<QString>("tape");
    QTest::addColumn<QString>("vert");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("pistolets") << "Mpis"
                               << "250"
                               << "cpis"
                               << "12";
    QTest::newRow("uzis") << "Muzi"
                          << "250"
                          << "cuzi"
                          << "6";
    QTest::newRow("fusil") << "Mfus"
                           << "12x"
                           << "cfus"
                           << "12x";
    QTest::newRow("harpon") << "Mhar"
                            << "31"
                            << "charp"
                            << "31";
    QTest::newRow("M16") << "mm16"
                         << "250"
                         << "cm16"
                         << "12";
    QTest::newRow("grenades") << "Mgre"
                              << "7"
                              << "cgre"
                              << "3";
}

void EssaiEditf::chaqueChargeurSuitSaSaisie() {
    // Each ammunition field's green count follows it key by key, loaded or not; so does what a
    // screen reader says of the field when it gets the focus (the count, unless a hint takes
    // its place).
    QFETCH(QString, champ);
    QFETCH(QString, tape);
    QFETCH(QString, vert);
    QFETCH(QString, attendu);
    const auto ditDuChamp = [this, &vert](QLineEdit* edit) {
        if (!edit->toolTip().isEmpty()) // the hint: the tooltip's text
            return Infobulle(edit->accessibleDescription()) == edit->toolTip();
        const QString nombre = Texte(qPrintable(vert));
        return edit->accessibleDescription() ==
               (nombre.isEmpty() ? QString() : QStringLiteral("Chargeurs\u00a0: ") + nombre);
    };
    for (const bool charge : {false, true}) {
        if (charge)
            Choisir(Fichier(QStringLiteral("savegame.1")));
        auto* edit = Controle<QLineEdit>(Form1.get(), qPrintable(champ));
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, tape.left(tape.size() - 1));
        QVERIFY(Texte(qPrintable(vert)) != attendu || tape.size() == 1);
        QVERIFY2(ditDuChamp(edit), qPrintable(edit->accessibleDescription()));
        QTest::keyClicks(edit, tape.right(1));
        QCOMPARE(Texte(qPrintable(vert)), attendu);
        QVERIFY2(ditDuChamp(edit), qPrintable(edit->accessibleDescription()));
    }
}

void EssaiEditf::sauverEcritLesValeurs() {
    const auto origine = FabriqueSauvegarde::Type();
    const QString chemin = Fichier(QStringLiteral("savegame.1"), origine);
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("266x"));
    Controle<QLineEdit>(Form1.get(), "Mpt")->setText(QStringLiteral("300"));
    Controle<QCheckBox>(Form1.get(), "Fus")->setChecked(true);
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));

    auto attendu = origine.octets();
    attendu[75] = 0x0A;
    attendu[76] = 0x01;
    attendu[123 + 88 + 14] = 300 % 256;
    attendu[123 + 88 + 20] = 0x13;
    const std::uint8_t bloc[26] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 78, 0, 0};
    std::copy(std::begin(bloc), std::end(bloc), attendu.begin() + 7000);
    QVERIFY(essais::LireFichier(chemin.toStdString()) == attendu);

    // A second save of the same file goes through too.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QCOMPARE(essais::LireFichier(chemin.toStdString())[75], std::uint8_t{5});
}

void EssaiEditf::sauverEnEchecGardeLesModifications() {
    Sauver();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::AucuneSauvegarde).data()));

    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("99"));
    std::filesystem::resize_file(chemin.toStdString(), 7050);
    const auto avant = essais::LireFichier(chemin.toStdString());
    Sauver();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    QCOMPARE(Texte("Nsav"), QStringLiteral("99"));
    QVERIFY(essais::LireFichier(chemin.toStdString()) == avant);
    QCOMPARE(bips, 0);
}

void EssaiEditf::nomsAccessibles() {
    const std::pair<const char*, const char*> noms[] = {
        {"Nsav", "N° Sauvegarde"}, {"Muzi", "Munitions Uzis"},   {"Mgre", "Grenades"},
        {"Mtor", "Torches"},       {"Pi1", "Pistolets Simples"}, {"gre", "Lance Grenades"}};
    for (const auto& [nom, accessible] : noms)
        QCOMPARE(Controle(Form1.get(), nom)->accessibleName(), QString::fromUtf8(accessible));
}

void EssaiEditf::dialogueAuDemarrageUneSeuleFois() {
    QSignalSpy fermetures(Form1->Form2(), &QDialog::finished);
    PendantLeDialogue([this] {
        QCOMPARE(QApplication::activeModalWidget(), Form1->Form2());
        Form1->Form2()->accept();
    });
    Form1->show();
    QTRY_COMPARE(fermetures.count(), 1);
    QCOMPARE(fermetures.first().first().toInt(), 1);

    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(Form1.get(), &activation);
    Form1->hide();
    Form1->show();
    QTest::qWait(50);
    QCOMPARE(fermetures.count(), 1);
    QVERIFY(!Form1->Form2()->isVisible());
}

void EssaiEditf::copieDeSecoursUneFoisParChargement() {
    const auto origine = FabriqueSauvegarde::Type().octets();
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    // Named with the hash of what it holds, as the original.
    const std::string copie = (std::filesystem::path(chemin.toStdString()).parent_path() /
                               essais::NomCopieOriginale("savegame.1", origine))
                                  .string();
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(essais::LireFichier(copie) == origine);

    // Later saves of the same loaded file keep the first copy.
    QVERIFY(EcrireFichier(copie, {1, 2, 3}));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(essais::LireFichier(copie) == std::vector<std::uint8_t>({1, 2, 3}));

    // Loaded anew, the file is copied again before its first save, under a free name: what
    // already has the original's name is left alone.
    const QString autre = Fichier(QStringLiteral("savegame.2"));
    const std::filesystem::path dossierJeu =
        std::filesystem::path(autre.toStdString()).parent_path();
    const auto occupe = dossierJeu / essais::NomCopieOriginale("savegame.2", origine) / "occupé";
    std::filesystem::create_directories(occupe);
    Choisir(autre);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("6"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(essais::LireFichier(dossierJeu / essais::NomCopieNumero("savegame.2", 1, origine)) ==
            origine);
    QVERIFY(std::filesystem::is_directory(occupe));

    // A folder that refuses the copy (here, a name too long for a copy's): the copy goes to the
    // user's own folder, and the status line says where.
#if defined(NAME_MAX)
    constexpr int NomMax = NAME_MAX;
#else
    constexpr int NomMax = 255; // Windows' longest name
#endif
    const QString long_ = Fichier(QString(NomMax - 3, QLatin1Char('s')));
    Choisir(long_);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("7"));
    Sauver();
#if defined(Q_OS_WIN)
    const QString dossierCopies = QDir::toNativeSeparators(
        qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/calvorne-editeur/copies/"));
#else
    const QString dossierCopies =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calvorne-editeur/copies/");
#endif
    QVERIFY2(Etat().startsWith(QStringLiteral("Sauvegarde modifiée. Copie de secours dans ") +
                               dossierCopies),
             qPrintable(Etat()));
    QCOMPARE(essais::LireFichier(long_.toStdString())[75], std::uint8_t{7});
}

void EssaiEditf::glisserDeposer() {
    const auto deposer = [this](const QList<QUrl>& urls) {
        QMimeData donnees;
        donnees.setUrls(urls);
        QDragEnterEvent entree(QPoint(10, 10), Qt::CopyAction, &donnees, Qt::LeftButton,
                               Qt::NoModifier);
        QApplication::sendEvent(Form1.get(), &entree);
        QDropEvent depot(QPointF(10, 10), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form1.get(), &depot);
        Attendre();
        return entree.isAccepted() && depot.isAccepted();
    };
    const QString un = Fichier(QStringLiteral("savegame.1"));
    const QString deux =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().numero(9));

    // Two files, a web address: nothing opened, and the status line says why.
    QVERIFY(!deposer({QUrl::fromLocalFile(un), QUrl::fromLocalFile(deux)}));
    QCOMPARE(Texte("etat"), QStringLiteral("Déposez un seul fichier à la fois\u00a0: rien n'a "
                                           "changé."));
    QVERIFY(!deposer({QUrl(QStringLiteral("https://example.org/savegame.1"))}));
    QCOMPARE(Texte("etat"), QStringLiteral("Ce lien ne mène pas à un fichier de cet ordinateur"
                                           "\u00a0: rien n'a changé."));
    QCOMPARE(Texte("Label1"), QString());

    QVERIFY(deposer({QUrl::fromLocalFile(un)}));
    QCOMPARE(Texte("Label1"), Montre(un));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    QVERIFY(deposer({QUrl::fromLocalFile(un)})); // the file shown: not loaded again
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    QVERIFY(deposer({QUrl::fromLocalFile(dossier.filePath(QStringLiteral("absent")))}));
    QCOMPARE(bips, 3); // the two refused drops, and the file not found
    QCOMPARE(Texte("Label1"), Montre(un));
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    QVERIFY(deposer({QUrl::fromLocalFile(deux)}));
    QCOMPARE(Texte("Nsav"), QStringLiteral("9"));
}

void EssaiEditf::raccourcisClavier() {
    QCOMPARE(Controle(Form1.get(), "Button1")->toolTip(),
             QStringLiteral("Choisir la sauvegarde à modifier (Ctrl+O)"));
    QCOMPARE(Controle(Form1.get(), "Button2")->toolTip(),
             QStringLiteral("Écrire les valeurs dans la sauvegarde (Ctrl+S)"));
    QCOMPARE(Controle(Form1.get(), "Button4")->toolTip(),
             QStringLiteral("Informations sur l'éditeur (F1)"));

    // Activation does not come back to a window on the offscreen platform once a modal dialog
    // has closed, so the shortcuts are fired as the shortcut map would fire them.
    const auto touche = [this](const QKeySequence& touches) {
        for (auto* raccourci : Form1->findChildren<QShortcut*>())
            if (raccourci->key() == touches) {
                emit raccourci->activated();
                return true;
            }
        return false;
    };
    reponses.push_back(Fichier(QStringLiteral("savegame.1")));
    QVERIFY(touche(QKeySequence(Qt::CTRL | Qt::Key_O)));
    Attendre();
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QVERIFY(touche(QKeySequence(Qt::CTRL | Qt::Key_S)));
    Attendre();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QSignalSpy fermetures(Form1->Form2(), &QDialog::finished);
    PendantLeDialogue([this] { Form1->Form2()->accept(); });
    QVERIFY(touche(QKeySequence(Qt::Key_F1)));
    QCOMPARE(fermetures.count(), 1);
}

void EssaiEditf::indicationsDeValeur_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("indication"); // empty: none
    QTest::newRow("trousses exactes") << "Mpt"
                                      << "255"
                                      << "";
    QTest::newRow("trousses")
        << "Mpt"
        << "300"
        << "«\u00a0300\u00a0» n'est pas un nombre de 0 à 255\u00a0: 44 sera écrit.";
    QTest::newRow("torches négatives")
        << "Mtor"
        << "-1"
        << "«\u00a0-1\u00a0» n'est pas un nombre de 0 à 255\u00a0: 255 sera écrit.";
    QTest::newRow("fusil") << "Mfus"
                           << "11000"
                           << "«\u00a011000\u00a0» n'est pas un nombre de 0 à 10922\u00a0: 77 "
                              "sera écrit. (La sauvegarde en garde six fois plus, d'où ce "
                              "maximum.)";
    QTest::newRow("fusil exact") << "Mfus"
                                 << "10922"
                                 << "";
    QTest::newRow("numéro vide") << "Nsav"
                                 << ""
                                 << "Champ vide\u00a0: 0 sera écrit.";
    QTest::newRow("uzis avec lettres")
        << "Muzi"
        << "12x"
        << "«\u00a012x\u00a0» n'est pas un nombre de 0 à 65535\u00a0: 12 sera écrit.";
    QTest::newRow("uzis") << "Muzi"
                          << "65535"
                          << "";
    QTest::newRow("zéros en tête") << "Muzi"
                                   << "000007"
                                   << "";
}

void EssaiEditf::indicationsDeValeur() {
    QFETCH(QString, nom);
    QFETCH(QString, texte);
    QFETCH(QString, indication);
    auto* edit = Controle<QLineEdit>(Form1.get(), qPrintable(nom));
    // Without a hint, screen readers get an ammunition field's clip count, nothing for others.
    const auto sansIndication = [&] {
        for (const auto& [munitions, vert] : {std::pair{"Mfus", "cfus"}, std::pair{"Muzi", "cuzi"}})
            if (nom == QLatin1String(munitions))
                return QStringLiteral("Chargeurs\u00a0: ") + Texte(vert);
        return QString();
    };
    edit->setText(QStringLiteral("300x"));
    QCOMPARE(edit->toolTip(), QString()); // nothing loaded: no hints
    QCOMPARE(edit->accessibleDescription(), sansIndication());

    Choisir(Fichier(QStringLiteral("savegame.1")));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, texte);
    // The hint for screen readers as it is, for the eyes as a tooltip and a "What's this?".
    QCOMPARE(edit->accessibleDescription(), indication.isEmpty() ? sansIndication() : indication);
    QCOMPARE(edit->toolTip(), Infobulle(indication));
    QCOMPARE(edit->whatsThis(), Infobulle(indication));
    QCOMPARE(edit->styleSheet().contains(QStringLiteral("#d00000")), !indication.isEmpty());
}

void EssaiEditf::quitterTermineAvecZero() {
    TForm1 fenetre;
    // A "Quitter" that does not end the loop fails here after two seconds instead of hanging.
    // The timer goes with the test: left running, it would end the event loops of a later one.
    QTimer garde;
    garde.setSingleShot(true);
    connect(&garde, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    garde.start(2000);
    QTimer::singleShot(0, [&] { Controle<QPushButton>(&fenetre, "Button3")->click(); });
    QCOMPARE(QApplication::exec(), 0);
}

void EssaiEditf::boutonInfos() {
    // "Infos" shows the dialog again.
    auto* Form2 = Form1->Form2();
    QSignalSpy ouvertures(Form2, &QDialog::finished);
    PendantLeDialogue([Form2] { Form2->accept(); });
    Controle<QPushButton>(Form1.get(), "Button4")->click();
    QCOMPARE(ouvertures.count(), 1);
}

void EssaiEditf::chargementLongAnnule() {
    // A load that lasts: its progress window shows the load's own status texts and how far it
    // is, and "Annuler" leaves the editor as it was.
    const QString premier = Fichier(QStringLiteral("savegame.1"));
    Choisir(premier);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    const auto valeurs = Form1->valeurs();
    const auto souvenirs = Form1->souvenirs();

    constexpr std::size_t Taille = 16 * Lecteur::TailleMorceau;
    const QString long_ = Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde(Taille)
                                                                    .niveauxJoues(3)
                                                                    .bloc(7000, {1, 2, 6, 4, 5, 6})
                                                                    .repere(Taille - 100));
    Form1->fixerDelaiProgression(0);
    // A step of the load takes 20 ms: the progress window comes up well before its end.
    Form1->remplacerPause(
        [](std::stop_token) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    QString vu, barre, titre;
    QTimer annuler;
    annuler.setInterval(0);
    // From "Annuler" to the window free again, with the editor as before: within 0.2 s.
    QElapsedTimer depuisAnnuler;
    qint64 retour = -1;
    connect(Form1.get(), &TForm1::chargementTermine, &annuler, [&] {
        if (depuisAnnuler.isValid() && retour < 0)
            retour = depuisAnnuler.elapsed();
    });
    connect(&annuler, &QTimer::timeout, [&] {
        auto* progression = Form1->findChild<QProgressDialog*>(QStringLiteral("Progression"));
        if (progression && progression->isVisible() && progression->value() > 0 &&
            !depuisAnnuler.isValid()) {
            vu = progression->labelText();
            barre = progression->findChild<QProgressBar*>()->text();
            titre = progression->windowTitle();
            depuisAnnuler.start();
            Annuler(progression);
        }
    });
    annuler.start();
    Choisir(long_);
    annuler.stop();
    QVERIFY2(retour >= 0 && retour < 200, qPrintable(QString::number(retour)));
    // The status text, and one percentage: the bar's.
    QCOMPARE(vu, QStringLiteral("Recherche repère munitions..."));
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]?\u00a0%$")).match(barre).hasMatch(),
             qPrintable(barre));
    QCOMPARE(titre, QStringLiteral("Lecture de la sauvegarde"));
    QCOMPARE(Texte("etat"), QStringLiteral("Chargement annulé\u00a0: rien n'a changé."));
    QCOMPARE(bips, 0);
    QCOMPARE(Texte("Label1"), Montre(premier));
    auto apres = Form1->valeurs();
    apres.etat = valeurs.etat;
    QCOMPARE(apres, valeurs);
    QCOMPARE(Form1->souvenirs(), souvenirs);

    // Not cancelled, the same load goes through.
    Form1->remplacerPause({});
    Choisir(long_);
    QCOMPARE(Texte("Label1"), Montre(long_));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
}

void EssaiEditf::fenetreVivantePendantLeChargement() {
    // While a load runs (held in its worker), the window handles events and repaints; a second
    // load, a save, a close and a drop are kept out; once let go, the load ends as usual.
    QSignalSpy fermetures(Form1->Form2(), &QDialog::finished);
    PendantLeDialogue([this] { Form1->Form2()->accept(); });
    Form1->show();
    QTRY_COMPARE(fermetures.count(), 1);
    const QString premier = Fichier(QStringLiteral("savegame.1"));
    Choisir(premier);
    const auto octetsPremier = LireFichier(premier.toStdString());
    const QString second =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().numero(4242));

    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    Form1->remplacerPause(Retenue(lache, appels));
    reponses.push_back(second);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QVERIFY(Form1->occupe());
    QTRY_VERIFY(*appels > 0);
    // Its status texts reach the window while it runs.
    QTRY_COMPARE(Texte("etat"), QStringLiteral("Lecture armes..."));

    Peintures peintures(Form1.get());
    peintures.chrono.start();
    Form1->update();
    QTRY_VERIFY_WITH_TIMEOUT(peintures.nombre > 0, 200);
    bool minuterie = false;
    QTimer::singleShot(0, [&] { minuterie = true; });
    QTRY_VERIFY(minuterie);

    reponses.push_back(premier);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QCOMPARE(reponses.size(), std::size_t{1}); // the file dialog was not even shown
    reponses.clear();
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QVERIFY(LireFichier(premier.toStdString()) == octetsPremier);
    QMimeData donnees;
    donnees.setUrls({QUrl::fromLocalFile(premier)});
    QDragEnterEvent entree(QPoint(10, 10), Qt::CopyAction, &donnees, Qt::LeftButton,
                           Qt::NoModifier);
    QApplication::sendEvent(Form1.get(), &entree);
    QVERIFY(!entree.isAccepted());
    QCOMPARE(*appels, 1); // still the one load

    *lache = true;
    Attendre();
    QCOMPARE(Texte("Label1"), Montre(second));
    QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
}

void EssaiEditf::verificationDuMemeFichierHorsDuFil() {
    // Chosen again, the loaded file is hashed to tell whether it changed: in the worker, with
    // the progress window and "Annuler", which leaves the edits as they were.
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    const auto valeurs = Form1->valeurs();
    const auto souvenirs = Form1->souvenirs();

    auto lache = std::make_shared<std::atomic<bool>>(false);
    auto appels = std::make_shared<std::atomic<int>>(0);
    auto fil = std::make_shared<std::thread::id>();
    const auto retenue = Retenue(lache, appels);
    Form1->remplacerPause([retenue, fil](std::stop_token arret) {
        *fil = std::this_thread::get_id();
        retenue(arret);
    });
    Form1->fixerDelaiProgression(0);
    QTimer annuler;
    annuler.setInterval(0);
    connect(&annuler, &QTimer::timeout, [&] {
        auto* progression = Form1->findChild<QProgressDialog*>(QStringLiteral("Progression"));
        if (progression && progression->isVisible())
            Annuler(progression);
    });
    annuler.start();
    Choisir(chemin);
    annuler.stop();
    QCOMPARE(*appels, 1);
    QVERIFY(*fil != std::this_thread::get_id());
    QCOMPARE(Texte("etat"), QStringLiteral("Chargement annulé\u00a0: rien n'a changé."));
    QCOMPARE(Texte("Label1"), Montre(chemin));
    auto apres = Form1->valeurs();
    apres.etat = valeurs.etat;
    QCOMPARE(apres, valeurs);
    QCOMPARE(Form1->souvenirs(), souvenirs);

    // Let through, the check finds the file unchanged: the edits stay, nothing is read again.
    *lache = true;
    Choisir(chemin);
    QCOMPARE(*appels, 2);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
}

void EssaiEditf::cheminResoluParLeSysteme() {
#if defined(Q_OS_WIN)
    QSKIP("liens symboliques : systèmes POSIX seulement");
#endif
    // JEUX/lien leads to JEUX/vrai/sous: JEUX/lien/../savegame.1 is, for the system (and cat),
    // JEUX/vrai/savegame.1, not the JEUX/savegame.1 that the text seems to name. Typed absolute
    // or relative to the current folder, the editor opens what the system opens.
    const std::filesystem::path jeux = dossier.filePath(QStringLiteral("JEUX")).toStdString();
    std::filesystem::create_directories(jeux / "vrai" / "sous");
    std::filesystem::create_directory_symlink(jeux / "vrai" / "sous", jeux / "lien");
    QVERIFY(
        EcrireFichier(jeux / "vrai" / "savegame.1", FabriqueSauvegarde::Type().numero(1).octets()));
    QVERIFY(EcrireFichier(jeux / "savegame.1", FabriqueSauvegarde::Type().numero(2).octets()));

    const QString absolu = dossier.path() + QStringLiteral("/JEUX/lien/../savegame.1");
    Choisir(absolu);
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Texte("Nsav"), QStringLiteral("1"));
    const QString reel =
        QString::fromStdString((std::filesystem::canonical(jeux) / "vrai" / "savegame.1").string());
    QCOMPARE(QString::fromStdString(Form1->souvenirs().cheminReel), reel);
    // The name as chosen stays in the label; the file the system opened is told beside it.
    auto* Label1 = Controle<QLabel>(Form1.get(), "Label1");
    QVERIFY2(Label1->toolTip().endsWith(reel), qPrintable(Label1->toolTip()));
    QVERIFY(Label1->accessibleDescription().contains(reel));

    const QString courant = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dossier.path()));
    Form1 = std::make_unique<TForm1>();
    Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Choisir(QStringLiteral("JEUX/lien/../savegame.1"));
    QDir::setCurrent(courant);
    QCOMPARE(Texte("Nsav"), QStringLiteral("1"));
    QCOMPARE(Texte("Label1"), Montre(absolu));
}

void EssaiEditf::memeFichierInchangeLeDit() {
    // A name mistyped ("Fichier introuvable"), then the loaded file chosen again, unchanged: the
    // edits stay, and the status line no longer tells of the failure but of the file kept.
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(dossier.filePath(QStringLiteral("savegame.absent")));
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierIntrouvable).data()));
    Choisir(chemin);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
    QCOMPARE(Texte("Label1"), QDir::toNativeSeparators(chemin));
    QCOMPARE(Etat(), QString::fromUtf8(MessageDejaChargee().data()));
}

void EssaiEditf::memeFichierChangeSurLeDisqueRecharge() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Fichier(QStringLiteral("savegame.1"), FabriqueSauvegarde::Type().numero(4242));

    // The save is refused ("rechargez-le"); choosing the file again reloads it, and then a save
    // goes through.
    Sauver();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    Choisir(chemin);
    QCOMPARE(Texte("Nsav"), QStringLiteral("4242"));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QCOMPARE(LireFichier(chemin.toStdString())[75], std::uint8_t{5});

    // Unchanged since that save: chosen again, the edits stay.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("6"));
    Choisir(chemin);
    QCOMPARE(Texte("Nsav"), QStringLiteral("6"));
}

void EssaiEditf::nomsQuiNeSontPasEnUtf8() {
#if defined(Q_OS_WIN)
    // Names are UTF-16 there: a folder whose name the ANSI code page cannot hold is found, shown
    // and saved in place.
    const QString sousDossier = dossier.filePath(QStringLiteral("sauvegardes-été-Ω"));
    QVERIFY(QDir().mkpath(sousDossier));
    const std::filesystem::path fichier(
        (sousDossier + QStringLiteral("/savegame.1")).toStdWString());
    QVERIFY(EcrireFichier(fichier, FabriqueSauvegarde::Type().octets()));
    Choisir(sousDossier + QStringLiteral("/savegame.1"));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Texte("Label1"), Montre(sousDossier + QStringLiteral("/savegame.1")));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("9"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QCOMPARE(LireFichier(fichier)[75], std::uint8_t{9});
#else
    const std::string dossierOctets = QFile::encodeName(dossier.path()).toStdString();
    // Two names that Qt shows alike: refused, nothing guessed.
    QVERIFY(EcrireFichier(dossierOctets + "/savegame.\xff",
                          FabriqueSauvegarde::Type().numero(1).octets()));
    QVERIFY(EcrireFichier(dossierOctets + "/savegame.\xef\xbf\xbd",
                          FabriqueSauvegarde::Type().numero(2).octets()));
    Choisir(dossier.path() + QStringLiteral("/savegame.\uFFFD"));
    QCOMPARE(bips, 1);
    QVERIFY2(Etat().startsWith(QStringLiteral("Plusieurs fichiers de ce dossier s'affichent")),
             qPrintable(Etat()));
    QCOMPARE(Texte("Label1"), QString());

    // A Latin-1 folder: the file in it is found, shown readably, and saved in place.
    const std::string latin1 = dossierOctets + "/sauvegardes-\xe9t\xe9";
    QVERIFY(::mkdir(latin1.c_str(), 0700) == 0);
    QVERIFY(EcrireFichier(latin1 + "/savegame.1", FabriqueSauvegarde::Type().octets()));
    Choisir(QFile::decodeName(QByteArray::fromStdString(latin1 + "/savegame.1")));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Texte("Label1"), dossier.path() + QStringLiteral("/sauvegardes-été/savegame.1"));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("9"));
    Sauver();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QCOMPARE(LireFichier(latin1 + "/savegame.1")[75], std::uint8_t{9});
#endif
}

void EssaiEditf::cheminsMontresCommeWindowsLesEcrit() {
#if !defined(Q_OS_WIN)
    QSKIP("séparateurs et préfixe \\\\?\\ : Windows seulement");
#else
    // Chosen as Qt gives paths (forward slashes), the savegame is shown in backslashes alone:
    // in the file label, with no "fichier réel" beside it (it is the same file), in the
    // question about unsaved edits, in the copies dialog and in messages naming a folder.
    // The folder by its whole name (a temporary folder may be named in 8.3 short names, which
    // the system's real path does not keep).
    const auto reel = systeme::Natif().cheminReel(dossier.path().toStdString());
    QVERIFY(reel);
    Fichier(QStringLiteral("savegame.1"));
    const QString chemin =
        QDir::fromNativeSeparators(QString::fromStdString(*reel)) + QStringLiteral("/savegame.1");
    QVERIFY(chemin.contains(QLatin1Char('/')));
    const QString montre = QDir::toNativeSeparators(chemin);
    Choisir(chemin);
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Texte("Label1"), montre);
    QCOMPARE(Controle(Form1.get(), "Label1")->toolTip(), QString());
    QVERIFY(!QString::fromStdString(Form1->souvenirs().cheminReel).contains(QLatin1Char('/')));
    QString demande;
    Form1->remplacerQuestion([&demande](const QString& nom, const Action&) {
        demande = nom;
        return Reponse::Annuler;
    });
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(Fichier(QStringLiteral("savegame.2")));
    QCOMPARE(demande, montre);
    CopieListee copie;
    copie.chemin = (chemin + QStringLiteral(".bak")).toStdString();
    DialogueCopies copies({copie}, Form1.get());
    const QString bulle = Controle<QTreeWidget>(&copies, "Liste")->topLevelItem(0)->toolTip(0);
    QCOMPARE(bulle, montre + QStringLiteral(".bak"));

    // Any path the core gives: one separator, no prefix, a share as Windows writes it.
    const struct {
        const char* chemin;
        const char* montre;
    } cas[] = {
        {"C:/jeux/Calvorne/savegame.3", R"(C:\jeux\Calvorne\savegame.3)"},
        {R"(\\?\C:\jeux\savegame.3)", R"(C:\jeux\savegame.3)"},
        {"//serveur/partage/savegame.3", R"(\\serveur\partage\savegame.3)"},
        {R"(\\?\UNC\serveur\partage\savegame.3)", R"(\\serveur\partage\savegame.3)"},
    };
    for (const auto& c : cas)
        QCOMPARE(CheminLisible(c.chemin), QString::fromUtf8(c.montre));
    const Erreur sansDossier = Erreur(Erreur::JournalSansDossierSur)
                                   .avecLieu({"C:/jeux/Calvorne", RaisonDossier::EcritureAutrui});
    QVERIFY2(
        MessageLisible(sansDossier).contains(QStringLiteral("«\u00a0C:\\jeux\\Calvorne\u00a0»")),
        qPrintable(MessageLisible(sansDossier)));
#endif
}

void EssaiEditf::donneesDuFichierEnTexteSimple() {
    const std::string titre = "<h1>Gros titre</h1>";
#if defined(Q_OS_WIN)
    // Windows refuses "<" and ">" in names; "&" stands for rich text there.
    const QString nom = QStringLiteral("&lt;b&gt;savegame.1");
#else
    const QString nom = QStringLiteral("<b>savegame.1<i>");
#endif
    Choisir(Fichier(nom, FabriqueSauvegarde::Type().titre({titre.begin(), titre.end()})));
    QCOMPARE(Texte("Nom"), QString::fromStdString(titre));
    for (const char* nom :
         {"Label1", "Nom", "Nniv", "cpis", "cuzi", "cfus", "charp", "cm16", "cgre", "etat"})
        QCOMPARE(Controle<QLabel>(Form1.get(), nom)->textFormat(), Qt::PlainText);
}

void EssaiEditf::lecteurDEcran() {
    QAccessibleInterface* fenetre = QAccessible::queryAccessibleInterface(Form1.get());
    QVERIFY(fenetre);
    QCOMPARE(fenetre->role(), QAccessible::Window);
    QCOMPARE(fenetre->text(QAccessible::Name),
             QStringLiteral("Editeur de sauvegarde pour Calvorne"));
    const std::pair<const char*, const char*> noms[] = {
        {"Label1", "Fichier chargé"},
        {"Nom", "Titre"},
        {"Nniv", "Niveau"},
        {"cpis", "Chargeurs Pistolets automatiques"},
        {"cgre", "Chargeurs Grenades"},
        {"etat", "État"}};
    for (const auto& [nom, attendu] : noms) {
        QAccessibleInterface* etiquette =
            QAccessible::queryAccessibleInterface(Controle(Form1.get(), nom));
        QVERIFY(etiquette);
        QCOMPARE(etiquette->text(QAccessible::Name), QString::fromUtf8(attendu));
    }
}

void EssaiEditf::motsDeDebutDeBlocSignales() {
    FicheJouee derniere;
    derniere.armes = 0x21; // M16 owned
    const QString chemin =
        Fichier(QStringLiteral("savegame.1"),
                FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026));
    Choisir(chemin);
    auto* mm16 = Controle<QLineEdit>(Form1.get(), "mm16");
    mm16->setText(QStringLiteral("999"));
    QVERIFY2(mm16->toolTip().contains(QStringLiteral("Tapez 998 ou 1001")),
             qPrintable(mm16->toolTip()));
    QVERIFY(mm16->styleSheet().contains(QStringLiteral("#d00000")));
    Sauver();
    QCOMPARE(Etat(), QStringLiteral("Rien n'a été écrit\u00a0: Munitions M16 (999), nombre "
                                    "réservé par le jeu\u202f; tapez 998 ou 1001."));

    // Not owned, the M16's ammunition lies only in the level record: nothing to warn about.
    Controle<QCheckBox>(Form1.get(), "M16")->setChecked(false);
    QCOMPARE(mm16->toolTip(), QString());
}

void EssaiEditf::fichierDeLaLigneDeCommande() {
    // Loaded once the information dialog that greets the user is closed, with the same checks.
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Form1->ouvrirAuDemarrage(chemin);
    QString pendant;
    PendantLeDialogue([&] {
        pendant = Texte("Label1");
        Form1->Form2()->accept();
    });
    Form1->show();
    QTRY_COMPARE(Texte("Label1"), chemin);
    Attendre();
    QCOMPARE(pendant, QString());
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));

    TForm1 autre;
    autre.remplacerBip([this] { ++bips; });
    autre.ouvrirAuDemarrage(dossier.filePath(QStringLiteral("absent")));
    PendantLeDialogue([&] { autre.Form2()->accept(); });
    autre.show();
    QTRY_COMPARE(bips, 1);
    QCOMPARE(TexteDe(Controle(&autre, "etat")),
             QString::fromUtf8(MessageErreur(Erreur::FichierIntrouvable).data()));
}

// What a screen reader reads of a label: its name, its description and its text interface.
struct LuParLecteur {
    QString nom, description, texte;
    QAccessible::Role role;
};

static LuParLecteur LireAccessible(QWidget* controle) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(controle);
    if (!interface)
        return {};
    QAccessibleTextInterface* texte = interface->textInterface();
    return {interface->text(QAccessible::Name), interface->text(QAccessible::Description),
            texte ? texte->text(0, texte->characterCount()) : QStringLiteral("(pas de texte)"),
            interface->role()};
}

void EssaiEditf::valeursLuesParLecteurDEcran() {
    // Each label that shows a value is read as its caption, then what it shows, at every step.
    const auto verifier = [this](const char* nom, const char* legende, const QString& valeur,
                                 QAccessible::Role role = QAccessible::StaticText) {
        const LuParLecteur lu = LireAccessible(Controle(Form1.get(), nom));
        QCOMPARE(lu.nom, QString::fromUtf8(legende));
        QCOMPARE(lu.description, valeur);
        QCOMPARE(lu.texte, valeur);
        QCOMPARE(lu.role, role);
    };
    verifier("etat", "État", QStringLiteral("Pas de sauvegarde en cours"), QAccessible::StatusBar);
    verifier("Nom", "Titre", QString());

    const std::string titre = "La Crypte du Temple";
    const QString chemin = Fichier(QStringLiteral("savegame.1"),
                                   FabriqueSauvegarde::Type().titre({titre.begin(), titre.end()}));
    Choisir(chemin);
    verifier("Label1", "Fichier chargé", Montre(chemin));
    verifier("Nom", "Titre", QStringLiteral("La Crypte du Temple"));
    verifier("Nniv", "Niveau", QStringLiteral("3"));
    verifier("cfus", "Chargeurs Fusil", QStringLiteral("13"));
    verifier("etat", "État", QStringLiteral("Sauvegarde lue."), QAccessible::StatusBar);

    Controle<QLineEdit>(Form1.get(), "Muzi")->setText(QStringLiteral("80"));
    verifier("cuzi", "Chargeurs Uzis", Texte("cuzi"));
    QCOMPARE(Texte("cuzi"), QStringLiteral("2"));
    const std::pair<const char*, const char*> verts[] = {
        {"cpis", "Chargeurs Pistolets automatiques"},
        {"cfus", "Chargeurs Fusil"},
        {"charp", "Chargeurs Harpon"},
        {"cm16", "Chargeurs M16"},
        {"cgre", "Chargeurs Grenades"}};
    for (const auto& [nom, legende] : verts)
        verifier(nom, legende, Texte(nom));

    Sauver();
    verifier("etat", "État", QStringLiteral("Sauvegarde modifiée."), QAccessible::StatusBar);
}

// The texts that assistive technologies receive as events on the status line, noted by an
// accessibility bridge of the test's own: Qt hands it every event, as it hands them to the
// AT-SPI bridge of a desktop.
static QStringList* Annonces = nullptr;
static QObject* LigneEtat = nullptr;

class JournalDesAnnonces : public QAccessibleBridge {
  public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* evenement) override {
        if (Annonces && evenement->type() == QAccessible::TextUpdated &&
            evenement->object() == LigneEtat)
            *Annonces << static_cast<QAccessibleTextUpdateEvent*>(evenement)->textInserted();
    }
};

class PontDesAnnonces : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "pont_annonces.json")

  public:
    // Qt keeps the bridge to the end and never deletes it: one that lives as long.
    QAccessibleBridge* create(const QString&) override {
        static JournalDesAnnonces pont;
        return &pont;
    }
};

void EssaiEditf::resultatsAnnonces() {
    QStringList annonces;
    Annonces = &annonces;
    LigneEtat = Controle(Form1.get(), "etat");
    const auto fin = qScopeGuard([] { Annonces = nullptr; });
    // After each load and save, done or refused, the last text announced is the status text,
    // the same text as before included.
    const auto annonce = [&](const std::function<void()>& action, const QString& attendu) {
        annonces.clear();
        action();
        return !annonces.isEmpty() && annonces.back() == attendu && Etat() == attendu;
    };
    const auto sauver = [this] { Sauver(); };
    const QString refus = QString::fromUtf8(MessageErreur(Erreur::AucuneSauvegarde).data());
    QVERIFY(annonce(sauver, refus));
    QVERIFY(annonce(sauver, refus));

    FicheJouee derniere;
    derniere.armes = 0x21; // M16 owned
    const QString chemin =
        Fichier(QStringLiteral("savegame.1"),
                FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026));
    QVERIFY(annonce([&] { Choisir(chemin); }, QStringLiteral("Sauvegarde lue.")));
    QVERIFY(annonce([&] { Choisir(dossier.filePath(QStringLiteral("absent"))); },
                    QString::fromUtf8(MessageErreur(Erreur::FichierIntrouvable).data())));

    Controle<QLineEdit>(Form1.get(), "mm16")->setText(QStringLiteral("999"));
    QVERIFY(annonce(sauver, QStringLiteral("Rien n'a été écrit\u00a0: Munitions M16 (999), "
                                           "nombre réservé par le jeu\u202f; tapez 998 ou 1001.")));
    Controle<QLineEdit>(Form1.get(), "mm16")->setText(QStringLiteral("998"));
    QVERIFY(annonce(sauver, QStringLiteral("Sauvegarde modifiée.")));
    QVERIFY(annonce(sauver, QStringLiteral("Sauvegarde modifiée.")));
    // Even with no other text in between (a save reports its steps first), the same text given
    // again is heard again.
    QVERIFY(annonce([this] { Form1->Afficheinfo(QStringLiteral("Sauvegarde modifiée.")); },
                    QStringLiteral("Sauvegarde modifiée.")));
}

// A file dialog of the test's own: a real modal window that takes the keyboard, answered as a
// user would, then the path given.
class DialogueQuiPrendLeClavier : public ChoixFichier {
  public:
    explicit DialogueQuiPrendLeClavier(QString chemin) : chemin_(std::move(chemin)) {}
    std::optional<QString> choisir(QWidget* parent) override {
        QDialog dialogue(parent);
        auto* nom = new QLineEdit(&dialogue);
        PendantLeDialogue([&] {
            dialogue.activateWindow();
            nom->setFocus();
            (void)QTest::qWaitForWindowActive(&dialogue);
            QTest::keyClick(nom, Qt::Key_Return); // a QDialog accepts on Enter
        });
        dialogue.exec();
        return chemin_;
    }

  private:
    QString chemin_;
};

void EssaiEditf::clavierRevientApresLeDialogue() {
    Form1->remplacerChoixFichier(
        std::make_unique<DialogueQuiPrendLeClavier>(Fichier(QStringLiteral("savegame.1"))));
    QVERIFY(AfficherEtActiver());
    // Ctrl+O typed in a field: once the file is chosen, the keyboard is back in that field.
    auto* Muzi = Controle<QLineEdit>(Form1.get(), "Muzi");
    Muzi->setFocus();
    QTest::keyClick(Muzi, Qt::Key_O, Qt::ControlModifier);
    Attendre();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QTRY_COMPARE(QApplication::activeWindow(), Form1.get());
    QCOMPARE(QApplication::focusWidget(), Muzi);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The same after the information dialog (F1).
    PendantLeDialogue([this] { Form1->Form2()->accept(); });
    QTest::keyClick(Muzi, Qt::Key_F1);
    QTRY_COMPARE(QApplication::activeWindow(), Form1.get());
    QCOMPARE(QApplication::focusWidget(), Muzi);
}

void EssaiEditf::clavierRevientApresLaProgression() {
    Choisir(Fichier(QStringLiteral("savegame.1")));
    QVERIFY(AfficherEtActiver());
    auto lache = std::make_shared<std::atomic<bool>>(false);
    Form1->remplacerPause(Retenue(lache));
    Form1->fixerDelaiProgression(0);
    // Ctrl+S typed in a field: a save that lasts, its progress window up with the keyboard in
    // it, as a window system gives it.
    auto* Muzi = Controle<QLineEdit>(Form1.get(), "Muzi");
    Muzi->setFocus();
    QTest::keyClicks(Muzi, QStringLiteral("1"));
    QTest::keyClick(Muzi, Qt::Key_S, Qt::ControlModifier);
    QProgressDialog* progression = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (progression = Form1->findChild<QProgressDialog*>(QStringLiteral("Progression"))), 3000);
    progression->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), progression, 3000);
    QVERIFY(progression->isAncestorOf(QApplication::focusWidget()));
    QTest::qWait(300); // long enough for the window to be seen at work
    *lache = true;
    Attendre();
    QCOMPARE(Etat(), QStringLiteral("Sauvegarde modifiée."));
    // Once it is gone, the keyboard is back in the field.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), Form1.get(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), Muzi, 3000);
}

// The pixels of a field's frame as it is drawn now: its outer three rows and columns.
static QList<QRgb> Cadre(QWidget* champ) {
    const QImage image = champ->grab().toImage();
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (x < 3 || y < 3 || x >= image.width() - 3 || y >= image.height() - 3)
                pixels << image.pixel(x, y);
    return pixels;
}

void EssaiEditf::champVideMontreLeFocus() {
    // An empty field that has the keyboard shows it by its frame: its caret blinks, and it has
    // no text to select. So does a field framed in red for its hint.
    QVERIFY(AfficherEtActiver());
    auto* Nsav = Controle<QLineEdit>(Form1.get(), "Nsav");
    auto* ailleurs = Controle<QPushButton>(Form1.get(), "Button1");
    const auto cadreChange = [&] {
        Nsav->setFocus();
        const QList<QRgb> avecFocus = Cadre(Nsav);
        ailleurs->setFocus();
        const QList<QRgb> sansFocus = Cadre(Nsav);
        return Nsav->text().isEmpty() && avecFocus != sansFocus;
    };
    QVERIFY(cadreChange());

    Choisir(Fichier(QStringLiteral("savegame.1")));
    Nsav->clear();
    QVERIFY(!Nsav->styleSheet().isEmpty()); // "Champ vide : 0 sera écrit."
    QVERIFY(cadreChange());
}

void EssaiEditf::entreePresseLeBouton() {
    int fins = 0;
    Form1->remplacerFin([&] { ++fins; });
    const auto entree = [this](const char* nom, Qt::Key touche = Qt::Key_Return,
                               Qt::KeyboardModifiers modificateurs = Qt::NoModifier) {
        QWidget* controle = Controle(Form1.get(), nom);
        controle->setFocus();
        QTest::keyClick(controle, touche, modificateurs);
    };
    // On a field or a check box, Enter presses nothing.
    entree("Nsav");
    entree("Pis");
    QCOMPARE(fins, 0);
    QCOMPARE(Texte("etat"), QStringLiteral("Pas de sauvegarde en cours"));
    QVERIFY(!Controle<QCheckBox>(Form1.get(), "Pis")->isChecked());

    entree("Button3");
    QCOMPARE(fins, 1);
    entree("Button3", Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(fins, 2);
    entree("Button2");
    Attendre();
    QCOMPARE(Etat(), QString::fromUtf8(MessageErreur(Erreur::AucuneSauvegarde).data()));
    QSignalSpy infos(Form1->Form2(), &QDialog::finished);
    PendantLeDialogue([this] { Form1->Form2()->accept(); });
    entree("Button4");
    QCOMPARE(infos.count(), 1);
    reponses.push_back(Fichier(QStringLiteral("savegame.1")));
    entree("Button1");
    Attendre();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
}

void EssaiEditf::messagesQuiTiennent() {
    auto* etat = Controle<QLabel>(Form1.get(), "etat");
    const auto tient = [etat](const QString& texte) {
        return etat->fontMetrics().horizontalAdvance(texte) <= etat->contentsRect().width();
    };
    // Every message of the program fits the status line as it is; one that names a folder shows
    // the folder and its end (what to do) whole, the rest in its tooltip.
    const auto erreurs = ToutesLesErreurs();
    QVERIFY(std::ranges::find(erreurs, Erreur::JournauxIllisibles) != erreurs.end());
    const QString fautif = Montre(QString::fromStdString(DossierFautif));
    for (const Erreur& erreur : erreurs) {
        const QString message = MessageLisible(erreur);
        if (!erreur.lieu()) {
            QVERIFY2(tient(message), qPrintable(message));
            continue;
        }
        QVERIFY2(message.contains(fautif), qPrintable(message));
        Form1->Afficheinfo(message);
        QVERIFY2(etat->text().contains(fautif), qPrintable(etat->text()));
        QVERIFY2(etat->text().endsWith(QStringLiteral("rien n'a été écrit.")),
                 qPrintable(etat->text()));
        QCOMPARE(Etat(), message);
        QCOMPARE(etat->toolTip(), Infobulle(message));
    }
    // A folder whose name is not UTF-8 (Latin-1, from an old archive) is named readably.
    const Erreur latin = Erreur(Erreur::JournalSansDossierSur)
                             .avecLieu({"/home/joueur/Sauvegard\xe9"
                                        "es",
                                        RaisonDossier::Lien});
    QVERIFY2(MessageLisible(latin).contains(
                 QDir::toNativeSeparators(QStringLiteral("/home/joueur/Sauvegardées"))),
             qPrintable(MessageLisible(latin)));

    // A longer one (a long path in it) keeps its start and its end, shortened in the middle;
    // the whole of it is in the tooltip, for screen readers and in the editor's values.
    const QString long_ =
        QStringLiteral("Sauvegarde modifiée. Copie de secours dans /home/joueur/.local/share/"
                       "calvorne-editeur/copies/savegame.4-%1.bak.original-0123456789abcdef (le "
                       "dossier de la sauvegarde "
                       "n'en accepte pas).")
            .arg(QString(120, QLatin1Char('x')));
    Form1->Afficheinfo(long_);
    QVERIFY2(tient(etat->text()), qPrintable(etat->text()));
    QVERIFY2(etat->text().startsWith(QStringLiteral("Sauvegarde modifiée. Copie de secours dans")),
             qPrintable(etat->text()));
    QVERIFY2(
        etat->text().endsWith(QStringLiteral("(le dossier de la sauvegarde n'en accepte pas).")),
        qPrintable(etat->text()));
    QVERIFY(etat->text().contains(QChar(0x2026)));
    QCOMPARE(Etat(), long_);
    QCOMPARE(etat->toolTip(), Infobulle(long_));
    QCOMPARE(QString::fromStdString(Form1->valeurs().etat), long_);

    // A short one is shown whole.
    Form1->Afficheinfo(QStringLiteral("Sauvegarde lue."));
    QCOMPARE(etat->text(), QStringLiteral("Sauvegarde lue."));
}

void EssaiEditf::indicationAuClavier() {
    FicheJouee derniere;
    derniere.armes = 0x21; // M16 owned
    Choisir(Fichier(QStringLiteral("savegame.1"),
                    FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026)));
    QVERIFY(AfficherEtActiver());
    auto* mm16 = Controle<QLineEdit>(Form1.get(), "mm16");
    mm16->setFocus();
    QTest::keyClick(mm16, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(mm16, QStringLiteral("999"));
    const QString indication = mm16->accessibleDescription();
    QVERIFY(indication.contains(QStringLiteral("Tapez 998 ou 1001")));

    // Ctrl+F1: the tooltip of the focused field, wrapped, not one line wider than the window.
    QTest::keyClick(mm16, Qt::Key_F1, Qt::ControlModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), Infobulle(indication));
    QWidget* bulle = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible())
            bulle = w;
    QVERIFY(bulle);
    QVERIFY2(bulle->width() <= 400, qPrintable(QString::number(bulle->width())));
    // Escape puts it away, the field keeping the keyboard and its text.
    QTest::keyClick(mm16, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);
    QCOMPARE(QApplication::focusWidget(), mm16);
    QCOMPARE(mm16->text(), QStringLiteral("999"));
    // Shown again, it does not stay over the next save's result.
    QTest::keyClick(mm16, Qt::Key_F1, Qt::ControlModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QTest::keyClick(mm16, Qt::Key_S, Qt::ControlModifier);
    Attendre();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);

    // Shift+F1: the same as "What's this?".
    QTest::keyClick(mm16, Qt::Key_F1, Qt::ShiftModifier);
    QWidget* quoi = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QWhatsThat") && w->isVisible())
                quoi = w;
        return quoi != nullptr;
    }());
    QVERIFY2(quoi->width() <= 400, qPrintable(QString::number(quoi->width())));
    quoi->close();
}

void EssaiEditf::menuContextuelAuClavier() {
    Choisir(Fichier(QStringLiteral("savegame.1")));
    QVERIFY(AfficherEtActiver());
    // Shift+F10 on a control: the entries of the menu that opens (closed at once), or nothing
    // after two seconds.
    const auto menu = [](QWidget* controle) {
        auto entrees = std::make_shared<QStringList>();
        auto essais = std::make_shared<int>(200);
        auto guetter = std::make_shared<std::function<void()>>();
        *guetter = [entrees, essais, guetter] {
            auto* ouvert = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!ouvert) {
                if (--*essais > 0)
                    QTimer::singleShot(10, *guetter);
                return;
            }
            for (const QAction* action : ouvert->actions())
                if (!action->isSeparator())
                    *entrees << action->text();
            ouvert->close();
        };
        QTimer::singleShot(0, *guetter);
        controle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(controle, Qt::Key_F10, Qt::ShiftModifier);
        std::ignore = QTest::qWaitFor([&] { return !entrees->isEmpty() || *essais <= 0; }, 3000);
        *guetter = nullptr;
        return *entrees;
    };
    // From the file group's button, the file group's menu, as with the menu key.
    QCOMPARE(menu(Controle(Form1.get(), "Button1")),
             (QStringList{QStringLiteral("Copies de sauvegarde\u2026"),
                          QStringLiteral("Revenir à la sauvegarde")}));
    // From a field, the field's own (copy, paste...).
    const QStringList duChamp = menu(Controle(Form1.get(), "Muzi"));
    QVERIFY2(duChamp.size() > 3, qPrintable(duChamp.join(QLatin1Char('|'))));
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(QApplication::focusWidget(), Controle(Form1.get(), "Muzi"));
}

// The contrast ratio of two colours (WCAG 2).
static double Contraste(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto lineaire = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lineaire(c.redF()) + 0.7152 * lineaire(c.greenF()) +
               0.0722 * lineaire(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void EssaiEditf::paletteClaireImposee() {
    // Every role of every group is the program's own: a desktop theme (a dark one) sets none.
    const QPalette palette = QApplication::palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (r != QPalette::NoRole)
                QVERIFY2(palette.isBrushSet(static_cast<QPalette::ColorGroup>(g),
                                            static_cast<QPalette::ColorRole>(r)),
                         qPrintable(QStringLiteral("groupe %1, rôle %2").arg(g).arg(r)));
    const QColor fenetre = Form1->palette().color(QPalette::Window);
    QCOMPARE(fenetre, QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(Form1->palette().color(QPalette::WindowText), QColor(Qt::black));
    auto* Nsav = Controle(Form1.get(), "Nsav");
    QCOMPARE(Nsav->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(Nsav->palette().color(QPalette::Text), QColor(Qt::black));
    for (const char* nom : {"Label1", "Nom", "Nniv"}) {
        auto* l = Controle<QLabel>(Form1.get(), nom);
        QCOMPARE(l->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    // The green clip counts reach 4.5:1 on the window's grey; pure red, the status line's, can
    // reach no more than 4:1 on any light ground: 3.5:1 here, above the 3:1 of large text.
    const QColor vert = Controle(Form1.get(), "cuzi")->palette().color(QPalette::WindowText);
    const QColor rouge = Controle(Form1.get(), "etat")->palette().color(QPalette::WindowText);
    QVERIFY2(Contraste(vert, fenetre) >= 4.5,
             qPrintable(QString::number(Contraste(vert, fenetre))));
    QVERIFY2(Contraste(rouge, fenetre) >= 3.5,
             qPrintable(QString::number(Contraste(rouge, fenetre))));
}

// French spacing: a no-break space before ":" and inside « », a narrow one before ; ! ?, and
// "…" rather than three dots. Returns what is wrong, or nothing.
static QString FauteDeTypographie(const QString& texte) {
    static const QRegularExpression fautes(QStringLiteral(
        "[^\u00a0]:(\\s|$)|[^\u202f][;!?](\\s|$|\\))|«[^\u00a0]|[^\u00a0]»|\\.\\.\\."));
    const auto trouve = fautes.match(texte);
    return trouve.hasMatch() ? trouve.captured(0) : QString();
}

void EssaiEditf::typographieFrancaise() {
    QStringList textes;
    for (const Erreur& erreur : ToutesLesErreurs())
        textes << MessageLisible(erreur);
    FicheJouee derniere;
    derniere.armes = 0x21; // M16 owned
    Choisir(Fichier(QStringLiteral("savegame.1"),
                    FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026)));
    const std::pair<const char*, const char*> valeurs[] = {
        {"Mpt", "300"}, {"Nsav", ""}, {"Mfus", "11000"}, {"mm16", "999"}};
    for (const auto& [nom, texte] : valeurs) {
        auto* edit = Controle<QLineEdit>(Form1.get(), nom);
        edit->setText(QString::fromUtf8(texte));
        textes << edit->accessibleDescription();
    }
    Sauver();
    textes << Etat();
    for (const QString& texte : textes)
        QVERIFY2(FauteDeTypographie(texte).isEmpty(),
                 qPrintable(QStringLiteral("%1 dans : %2").arg(FauteDeTypographie(texte), texte)));
}

Q_IMPORT_PLUGIN(PontDesAnnonces)

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiEditf>(argc, argv);
}

#include "essai_editf.moc"
