/*
 * Drives the two windows of the save editor through Qt Test and checks layout, texts, keyboard
 * order, loading, saving, drag and drop, shortcuts and value hints. A fresh main form is built for
 * each test and its file dialog is replaced by a scripted queue of answers, so a click on the open
 * button loads whatever path the test has just queued. Saves are fabricated in one temporary
 * folder, and saving is judged by reading the bytes back from disk. Modal dialogs block their
 * caller, so the actions meant for them are scheduled on a timer before the dialog is opened.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>

#include "apparence.h"
#include "editf.h"
#include "fabrique.h"
#include "infos.h"
#include "ouverture.h"

using namespace calvorne;
using essais::FabriqueSauvegarde;

namespace {

// Answers the file dialog from a list given by the test; nothing left means a cancel.
class ChoixScripte : public ChoixFichier {
  public:
    // Keeps a reference to the test's queue, not a copy, so answers pushed after construction are
    // seen by the next call.
    explicit ChoixScripte(std::deque<std::optional<QString>>& reponses) : reponses_(reponses) {}
    std::optional<QString> choisir(QWidget*) override {
        // An explicit nullopt at the front is a scripted cancel and is consumed; an empty queue
        // gives the same result but has nothing to pop.
        if (reponses_.empty() || !reponses_.front()) {
            if (!reponses_.empty())
                reponses_.pop_front();
            return std::nullopt;
        }
        const QString reponse = *reponses_.front();
        reponses_.pop_front();
        return reponse;
    }

  private:
    // Belongs to the fixture and must outlive this object.
    std::deque<std::optional<QString>>& reponses_;
};

// Looks a control up by object name at any depth under `fenetre`. qFatal ends the whole run, so
// callers use the result without a null check; geometrieEtTextes calls findChild itself so that a
// missing control fails just its own row.
template <typename T = QWidget> T* Controle(QWidget* fenetre, const char* nom) {
    auto* controle = fenetre->findChild<T*>(QString::fromLatin1(nom));
    if (!controle)
        qFatal("contrôle absent : %s", nom);
    return controle;
}

// The controls that Tab reaches, in order, from `depart`.
QStringList OrdreTabulation(QWidget* depart) {
    // The focus chain of a window is a ring, so the walk ends when it comes back to `depart`.
    // Widgets whose policy lacks Qt::TabFocus are passed over; visibility and enabled state are
    // not looked at.
    QStringList ordre;
    QWidget* w = depart;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            ordre << w->objectName();
        w = w->nextInFocusChain();
    } while (w != depart);
    return ordre;
}

// Check boxes, radio buttons and push buttons share the QAbstractButton branch. Any other kind of
// widget, and a null pointer, gives an empty string.
QString TexteDe(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}

// Runs `action` as soon as a modal dialog is up (inside its event loop).
void PendantLeDialogue(std::function<void()> action, int essais = 500) {
    // Call it before the code that opens the dialog: the timer can fire only once an event loop
    // runs, which is the dialog's own. It looks again every 10 ms, so the default 500 tries wait
    // about 5 seconds. After that the action runs even without a dialog, so its checks fail
    // instead of being skipped. The action has to close the dialog, or the blocked exec() does not
    // return.
    QTimer::singleShot(10, [action, essais] {
        if (QApplication::activeModalWidget() || essais == 0)
            action();
        else
            PendantLeDialogue(action, essais - 1);
    });
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, also for
// each row of a _data table. The Q_OBJECT class lives in a .cpp file, which is why the .moc file
// is included at the very end.
class EssaiFenetres : public QObject {
    Q_OBJECT

  private:
    // One folder for the whole run: files, links and .bak copies left by one test are still there
    // for the next ones. Tests therefore write their saves anew through Fichier().
    QTemporaryDir dossier;
    // Declared before Form1 so that it is destroyed after it: the form's scripted chooser refers
    // to this queue.
    std::deque<std::optional<QString>> reponses;
    std::unique_ptr<TForm1> Form1;
    // Number of beeps asked for by the form since init(). A failed load adds one; a failed save
    // adds none.
    int bips = 0;

    // Writes the bytes built by `f` under `nom` in the shared folder and returns the full path,
    // which is also the text that Label1 shows once the file is loaded.
    QString Fichier(const QString& nom, const FabriqueSauvegarde& f = FabriqueSauvegarde::Type()) {
        const QString chemin = dossier.filePath(nom);
        essais::EcrireFichier(chemin.toStdString(), f.octets());
        return chemin;
    }
    QString Texte(const char* nom) { return TexteDe(Controle(Form1.get(), nom)); }
    // Queues one answer, then clicks the open button. The click runs the form's handler before it
    // returns, so callers can check the outcome on the next line.
    void Choisir(std::optional<QString> reponse) {
        reponses.push_back(std::move(reponse));
        Controle<QPushButton>(Form1.get(), "Button1")->click();
    }

  private slots:
    void init() {
        reponses.clear();
        bips = 0;
        Form1 = std::make_unique<TForm1>();
        // Both replacements are made before a test can click anything: the real file dialog would
        // block the run, and a real beep could not be counted.
        Form1->remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
        Form1->remplacerBip([this] { ++bips; });
    }
    // Destroys the form while the queue and the counter it refers to are still alive.
    void cleanup() { Form1.reset(); }

    void geometrieEtTextes_data();
    void geometrieEtTextes();
    void apparence();
    void legendesTiennentDansLeurPlace();
    void ordreDuClavier();
    void nomsAccessibles();
    void dialogueAuDemarrageUneSeuleFois();
    void ouvrirUnFichier();
    void memeNomNeRechargePas();
    void autreCasseRecharge();
    void annulerNeChangeRien();
    void echecDeChargementGardeLeFichierPrecedent();
    void chargeursVertsEnDirect();
    void sauverEcritLesValeurs();
    void sauverEnEchecGardeLesModifications();
    void quitterTermineAvecZero();
    void infosClavierEtPuces();
    void dialogueOuverture();
    void copieDeSecoursUneFoisParChargement();
    void glisserDeposer();
    void raccourcisClavier();
    void indicationsDeValeur_data();
    void indicationsDeValeur();
};

// One row per control, named like "TForm1.Button1". Positions are relative to the control's parent
// widget, as pos() reports them, so those inside a group box count from that box. The texts are
// those of a form with nothing loaded.
void EssaiFenetres::geometrieEtTextes_data() {
    QTest::addColumn<QString>("fenetre");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QRect>("place"); // width -1: sized to its text
    QTest::addColumn<QString>("texte");

    // Control names are plain ASCII, while the texts hold accents and must be read as UTF-8.
    const auto ligne = [](const char* f, const char* nom, QRect place, const char* texte) {
        QTest::newRow(qPrintable(QStringLiteral("%1.%2").arg(QLatin1String(f), QLatin1String(nom))))
            << QString::fromLatin1(f) << QString::fromLatin1(nom) << place
            << QString::fromUtf8(texte);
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
    // The weapon rows share one column layout, so a row needs just its height and names. Pi1 has
    // no ammunition and leaves the last four pointers null.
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
        // Without this, the null names of the Pi1 row would be passed on as strings.
        if (!r.label)
            continue;
        ligne("TForm1", r.label, {232, r.y, -1, 13}, r.labelTexte);
        // The edit box stands 4 pixels above its row: for Pis at 80 it is expected at 76, while
        // its label and green count stay at 80.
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

    ligne("TForm2", "Label1", {16, 8, 354, 20}, "Editeur de sauvegardes pour Calvorne");
    ligne("TForm2", "Label2", {160, 32, -1, 13}, "V 1.00    04/98");
    ligne("TForm2", "Label3", {64, 48, -1, 13}, "Écrit par Le Bricoleur,");
    ligne("TForm2", "Label4", {184, 48, -1, 13}, "bricoleur@example.org");
    ligne("TForm2", "Label5", {48, 72, -1, 13},
          "Si vous utilisez cet éditeur, envoyez-moi un petit mot !");
    ligne("TForm2", "GroupBox1", {8, 104, 377, 161}, " Remarques Diverses ");
    ligne("TForm2", "Button1", {160, 272, 75, 25}, "Je suis gentil");
    // Listed from top to bottom on screen, which is not the order of the numbers: RadioButton5
    // comes third. The radio buttons have no caption of their own; the text sits in a label 2
    // pixels lower.
    const struct {
        const char* bouton;
        int yBouton;
        const char* label;
        int yLabel;
        const char* texte;
    } remarques[] = {
        {"RadioButton1", 22, "Label6", 24,
         "N'oubliez pas de faire une copie avant de modifier une sauvegarde"},
        {"RadioButton2", 48, "Label7", 50,
         "Cet éditeur est loin d'être parfait, il peut faire des trucs bizarres..."},
        {"RadioButton5", 76, "Label10", 78,
         "La conversion des munitions en cartouches est en vert à côté"},
        {"RadioButton3", 104, "Label8", 106,
         "Soyez indulgents, c'est mon tout premier programme !"},
        {"RadioButton4", 132, "Label9", 134,
         "Mon Ymèle est là pour questions, remarques et félicitations"},
    };
    for (const auto& r : remarques) {
        ligne("TForm2", r.bouton, {16, r.yBouton, 17, 17}, "");
        ligne("TForm2", r.label, {40, r.yLabel, -1, 13}, r.texte);
    }
}

void EssaiFenetres::geometrieEtTextes() {
    QFETCH(QString, fenetre);
    QFETCH(QString, nom);
    QFETCH(QRect, place);
    QFETCH(QString, texte);
    // The casts give both branches the common type QWidget*, which the conditional operator needs.
    QWidget* racine =
        fenetre == QLatin1String("TForm1") ? static_cast<QWidget*>(Form1.get()) : Form1->Form2();
    auto* controle = racine->findChild<QWidget*>(nom);
    QVERIFY(controle);
    QCOMPARE(TexteDe(controle), texte);
    QCOMPARE(controle->pos(), place.topLeft());
    QCOMPARE(controle->height(), place.height());
    // A width of -1 in the table means the width follows the font, so it is not compared;
    // legendesTiennentDansLeurPlace() checks that such labels do not run into their neighbours.
    if (place.width() >= 0)
        QCOMPARE(controle->width(), place.width());
}

void EssaiFenetres::apparence() {
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Editeur de sauvegarde pour Calvorne"));
    QCOMPARE(Form1->size(), QSize(555, 465));
    // Equal minimum and maximum sizes are what makes a window impossible to resize.
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QCOMPARE(Form1->pos(), QPoint(124, 94));
    auto* Form2 = Form1->Form2();
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Infos..."));
    QCOMPARE(Form2->size(), QSize(397, 301));
    QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
    QCOMPARE(Form2->pos(), QPoint(259, 110));
    for (QWidget* f : {static_cast<QWidget*>(Form1.get()), static_cast<QWidget*>(Form2)}) {
        // Neither window may offer minimise or maximise, but the close button must stay.
        QVERIFY(
            !(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(f->font().pixelSize(), 11);
    }

    const QColor vert(0, 0x80, 0);
    for (const char* nom : {"cpis", "cuzi", "cfus", "charp", "cm16", "cgre"})
        QCOMPARE(Controle<QLabel>(Form1.get(), nom)->palette().color(QPalette::WindowText), vert);
    auto* etat = Controle<QLabel>(Form1.get(), "etat");
    QCOMPARE(etat->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(etat->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    for (const char* nom : {"Label1", "Nom", "Nniv"}) {
        auto* l = Controle<QLabel>(Form1.get(), nom);
        // A label paints the Window colour of its palette only when it fills its own background,
        // so the white checked next would not show without this flag.
        QVERIFY(l->autoFillBackground());
        QCOMPARE(l->palette().color(QPalette::Window), QColor(Qt::white));
    }
    auto* titre = Controle<QLabel>(Form2, "Label1");
    QVERIFY(titre->font().bold() && titre->font().underline());
    QCOMPARE(titre->font().pixelSize(), 16);
    QCOMPARE(Controle<QLabel>(Form2, "Label4")->palette().color(QPalette::WindowText), vert);
    QCOMPARE(Controle<QLabel>(Form2, "Label5")->palette().color(QPalette::WindowText),
             QColor(Qt::red));
    // focusWidget() gives the child that holds or will receive the focus, so this works although
    // the form has not been shown.
    QCOMPARE(Controle<QWidget>(Form1.get(), "Button1"), Form1->focusWidget());
}

void EssaiFenetres::legendesTiennentDansLeurPlace() {
    // Buttons and check boxes within their size; labels sized to their text end before what
    // stands to their right.
    for (QWidget* racine :
         {static_cast<QWidget*>(Form1.get()), static_cast<QWidget*>(Form1->Form2())})
        for (auto* b : racine->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty()) {
                // A push button's hint adds a minimum width of its own: measure its caption.
                const int largeur = qobject_cast<QPushButton*>(b)
                                        ? b->fontMetrics().horizontalAdvance(b->text()) + 8
                                        : b->sizeHint().width();
                // The 8 pixels added to a push button's caption are its margin: Button1 is 129
                // wide, so its caption may take up to 121.
                QVERIFY2(largeur <= b->width(), qPrintable(b->objectName()));
            }
    // Each number is the x of the control to the right in the geometry table. Label2 starts at 232
    // and its edit box at 416, so its text must be narrower than 184 pixels. Moving a control
    // there means changing the number here.
    const std::pair<const char*, int> bords[] = {
        {"Label13", 288}, {"NsavT", 440},  {"Label2", 416},  {"Label3", 416},
        {"Label4", 416},  {"Label5", 416}, {"Label10", 416}, {"Label11", 416},
        {"Label8", 416},  {"Label9", 416}, {"Label12", 104}};
    for (const auto& [nom, bord] : bords) {
        auto* l = Controle<QLabel>(Form1.get(), nom);
        QVERIFY2(l->x() + l->fontMetrics().horizontalAdvance(l->text()) < bord, nom);
    }
    // Here the limits are mostly right edges, hence <= instead of <: 370 is the end of the title
    // (16 + 354), 397 the width of the dialog, 377 that of its group box. 184 is where Label4
    // starts, right after Label3.
    const std::pair<const char*, int> bordsInfos[] = {
        {"Label1", 370}, {"Label3", 184}, {"Label4", 397}, {"Label5", 397}, {"Label6", 377},
        {"Label7", 377}, {"Label8", 377}, {"Label9", 377}, {"Label10", 377}};
    for (const auto& [nom, bord] : bordsInfos) {
        auto* l = Controle<QLabel>(Form1->Form2(), nom);
        QVERIFY2(l->x() + l->fontMetrics().horizontalAdvance(l->text()) <= bord, nom);
    }
}

void EssaiFenetres::ordreDuClavier() {
    // This order does not follow the places on screen: the check boxes come after the first edit
    // boxes and two of the buttons. A control added to the form has to be put in this list too.
    const QStringList attendu{"Button1", "Nsav",    "Mpis",    "Muzi", "Mfus", "Mhar", "Mpt",
                              "Mgt",     "Button2", "Button3", "Pis",  "Uzi",  "Fus",  "Har",
                              "Mtor",    "M16",     "gre",     "Pi1",  "mm16", "Mgre", "Button4"};
    QCOMPARE(OrdreTabulation(Controle(Form1.get(), "Button1")), attendu);

    // In the dialog: only the selected bullet is reached, then the button.
    auto* Form2 = Form1->Form2();
    // OrdreTabulation() goes by focusPolicy(), so the dialog has to change the policy of its
    // bullets with the selection. The second click checks that the bullet selected before leaves
    // the order again.
    const auto ordreInfos = [Form2] { return OrdreTabulation(Controle(Form2, "Button1")); };
    QCOMPARE(ordreInfos(), QStringList{"Button1"});
    Controle<QRadioButton>(Form2, "RadioButton5")->click();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(ordreInfos(), (QStringList{"Button1", "RadioButton5"}));
    Controle<QRadioButton>(Form2, "RadioButton2")->click();
    QCOMPARE(ordreInfos(), (QStringList{"Button1", "RadioButton2"}));
}

void EssaiFenetres::nomsAccessibles() {
    // The check boxes are expected to be announced by their caption, the edit boxes by the words
    // next to them without the colon.
    const std::pair<const char*, const char*> noms[] = {
        {"Nsav", "N° Sauvegarde"}, {"Muzi", "Munitions Uzis"},   {"Mgre", "Grenades"},
        {"Mtor", "Torches"},       {"Pi1", "Pistolets Simples"}, {"gre", "Lance Grenades"}};
    for (const auto& [nom, accessible] : noms)
        QCOMPARE(Controle(Form1.get(), nom)->accessibleName(), QString::fromUtf8(accessible));
}

void EssaiFenetres::dialogueAuDemarrageUneSeuleFois() {
    QSignalSpy fermetures(Form1->Form2(), &QDialog::finished);
    // Scheduled before show(), because showing the form for the first time is what brings up the
    // dialog.
    PendantLeDialogue([this] {
        QCOMPARE(QApplication::activeModalWidget(), Form1->Form2());
        Form1->Form2()->accept();
    });
    Form1->show();
    // Runs the event loop while waiting, since the dialog may open only after show() has returned.
    // The 1 compared next is the result code QDialog::Accepted.
    QTRY_COMPARE(fermetures.count(), 1);
    QCOMPARE(fermetures.first().first().toInt(), 1);

    // Repeats by hand what could open the dialog again: a change of activation, then a second
    // showing. The 50 ms wait lets a delayed opening happen before the count is checked.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(Form1.get(), &activation);
    Form1->hide();
    Form1->show();
    QTest::qWait(50);
    QCOMPARE(fermetures.count(), 1);
    QVERIFY(!Form1->Form2()->isVisible());
}

void EssaiFenetres::ouvrirUnFichier() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    QCOMPARE(Texte("Label1"), chemin);
    // Label1 narrows from 502 to 478 pixels once a file is loaded; the tests of cancelling and of
    // a failed first load expect it to stay at 502.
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
    // The position found for the ammunition block. sauverEcritLesValeurs() expects the new block
    // at this same offset.
    QCOMPARE(Form1->souvenirs().PosMunitions, 7000u);
    QCOMPARE(bips, 0);
}

void EssaiFenetres::memeNomNeRechargePas() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    // An unsaved edit serves as a marker: if the file were read again, 77 would turn back into
    // 266.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(chemin);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));
}

void EssaiFenetres::autreCasseRecharge() {
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    const QString autreCasse = dossier.filePath(QStringLiteral("SAVEGAME.1"));
    // The link gives the same bytes a second name that differs only in case. This needs a
    // case-sensitive file system; elsewhere SAVEGAME.1 already exists and create_symlink throws.
    std::filesystem::create_symlink(chemin.toStdString(), autreCasse.toStdString());
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    Choisir(autreCasse);
    QCOMPARE(Texte("Label1"), autreCasse);
    // 266 is back, so the names were compared with their case and the file was read again.
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
}

void EssaiFenetres::annulerNeChangeRien() {
    // A cancel before any load must leave the first status, the empty label and its width as they
    // were.
    Choisir(std::nullopt);
    QCOMPARE(Texte("etat"), QStringLiteral("Pas de sauvegarde en cours"));
    QCOMPARE(Texte("Label1"), QString());
    QCOMPARE(Controle(Form1.get(), "Label1")->width(), 502);

    Choisir(Fichier(QStringLiteral("savegame.1")));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    // A copy of the form's values, with the unsaved 77 in it, so the comparison after the cancel
    // covers the edits as well.
    const auto avant = Form1->valeurs();
    Choisir(std::nullopt);
    QCOMPARE(Form1->valeurs(), avant);
}

void EssaiFenetres::echecDeChargementGardeLeFichierPrecedent() {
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

    // The byte at 7100 set to 0 leaves a file that exists but is refused with RepereAbsent, a
    // different failure from the missing file above.
    const QString sansRepere =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().octet(7100, 0));
    Choisir(sansRepere);
    QCOMPARE(bips, 2);
    QCOMPARE(Texte("Label1"), chemin);
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::RepereAbsent).data()));
    // The status line is the one value expected to differ, as it now shows the error. It is put
    // back to its old text so that the rest can be compared in one go.
    auto apres = Form1->valeurs();
    apres.etat = valeurs.etat;
    QCOMPARE(apres, valeurs);
    QCOMPARE(Form1->souvenirs(), souvenirs);

    // The failed name can be chosen again: it is tried again.
    Choisir(sansRepere);
    // Had the failed name been remembered as the current file, the second choice would have been
    // skipped without a beep.
    QCOMPARE(bips, 3);
}

void EssaiFenetres::chargeursVertsEnDirect() {
    auto* Muzi = Controle<QLineEdit>(Form1.get(), "Muzi");
    Muzi->setFocus();
    QTest::keyClicks(Muzi, QStringLiteral("80"));
    // Typing in one ammunition box refreshes the other counts too: cpis goes to 0 although Mpis is
    // empty, while cfus stays empty like Mfus.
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
    // These four boxes have no green count, so typing in them must leave the six counts unchanged.
    for (const char* nom : {"Mpt", "Mgt", "Mtor", "Nsav"})
        QTest::keyClicks(Controle<QLineEdit>(Form1.get(), nom), QStringLiteral("9"));
    QCOMPARE(verts(), avant);
    QTest::keyClicks(Controle<QLineEdit>(Form1.get(), "Mfus"), QStringLiteral("x"));
    // The count for Mfus repeats its text as typed, letters included, whereas 80 in Muzi was
    // converted to 2.
    QCOMPARE(Texte("cfus"), QStringLiteral("13x"));
}

void EssaiFenetres::sauverEcritLesValeurs() {
    const auto origine = FabriqueSauvegarde::Type();
    const QString chemin = Fichier(QStringLiteral("savegame.1"), origine);
    Choisir(chemin);
    // The trailing letter is dropped when saving: "266x" is written as 266.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("266x"));
    Controle<QLineEdit>(Form1.get(), "Mpt")->setText(QStringLiteral("300"));
    Controle<QCheckBox>(Form1.get(), "Fus")->setChecked(true);
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));

    // Starts from the original bytes and changes only the places expected to be written, so a
    // stray write anywhere else in the file fails the comparison.
    auto attendu = origine.octets();
    // The save number takes two bytes, low byte first: 0x0A + 0x01 * 256 = 10 + 256 = 266.
    attendu[75] = 0x0A;
    attendu[76] = 0x01;
    // This count takes one byte, so 300 wraps round to 44, at offset 225.
    attendu[123 + 88 + 14] = 300 % 256;
    attendu[123 + 88 + 20] = 0x13;
    // Mfus shows 13 and the file keeps six times that value, hence 78 in the eleventh byte. The
    // other bytes are expected to be zero, even though Mpis shows 11 for this file; those not
    // listed here are zero by initialisation.
    const std::uint8_t bloc[26] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 78, 0, 0};
    std::copy(std::begin(bloc), std::end(bloc), attendu.begin() + 7000);
    QVERIFY(essais::LireFichier(chemin.toStdString()) == attendu);

    // A second save of the same file goes through too.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    // 5 fits in the low byte of the number, at the same offset 75 as above.
    QCOMPARE(essais::LireFichier(chemin.toStdString())[75], std::uint8_t{5});
}

void EssaiFenetres::sauverEnEchecGardeLesModifications() {
    // Nothing has been loaded yet, so the save must be refused with a message.
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::AucuneSauvegarde).data()));

    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("99"));
    // Shortens the file behind the form's back. The 26 bytes at 7000 would still fit in 7050, so
    // the refusal comes from noticing the change and not from a lack of room.
    std::filesystem::resize_file(chemin.toStdString(), 7050);
    // Read after the shortening, so the last comparison shows that the refused save wrote nothing.
    const auto avant = essais::LireFichier(chemin.toStdString());
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));
    QCOMPARE(Texte("Nsav"), QStringLiteral("99"));
    QVERIFY(essais::LireFichier(chemin.toStdString()) == avant);
    QCOMPARE(bips, 0);
}

void EssaiFenetres::quitterTermineAvecZero() {
    // A form of its own that is never shown, so the dialog of the first showing does not get in
    // the way. The click is queued because it has to happen inside exec().
    TForm1 fenetre;
    QTimer::singleShot(0, [&] { Controle<QPushButton>(&fenetre, "Button3")->click(); });
    QCOMPARE(QApplication::exec(), 0);
}

void EssaiFenetres::infosClavierEtPuces() {
    auto* Form2 = Form1->Form2();
    for (const char* nom :
         {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5"})
        QVERIFY(!Controle<QRadioButton>(Form2, nom)->isChecked());

    // Esc does nothing; Enter on the focused button closes with 1.
    PendantLeDialogue([Form2] {
        QCOMPARE(Form2->focusWidget(), Controle(Form2, "Button1"));
        // QDialog by default closes on Esc, so the form has to stop this key itself.
        QTest::keyClick(Form2, Qt::Key_Escape);
        QVERIFY(Form2->isVisible());
        Controle<QRadioButton>(Form2, "RadioButton3")->click();
        Controle(Form2, "Button1")->setFocus();
        QTest::keyClick(Controle(Form2, "Button1"), Qt::Key_Return);
    });
    // exec() returns the result code: 1 for a closing by the button, 0 for a cancel.
    QCOMPARE(Form2->exec(), 1);

    // The selection is still there at the next showing; Space closes too.
    PendantLeDialogue([Form2] {
        QVERIFY(Controle<QRadioButton>(Form2, "RadioButton3")->isChecked());
        Controle<QRadioButton>(Form2, "RadioButton1")->click();
        // The bullets exclude one another: selecting the first releases the third, which had
        // stayed selected from the previous showing.
        QVERIFY(!Controle<QRadioButton>(Form2, "RadioButton3")->isChecked());
        QCOMPARE(Form2->focusWidget(), Controle(Form2, "Button1"));
        QTest::keyClick(Controle(Form2, "Button1"), Qt::Key_Space);
    });
    QCOMPARE(Form2->exec(), 1);

    // The title bar's close button closes it as a cancel.
    PendantLeDialogue([Form2] { Form2->close(); });
    // Unlike Esc, the close button must still work. QDialog sends both to reject() by default, so
    // stopping the key must not be done in a way that stops this too.
    QCOMPARE(Form2->exec(), 0);

    // "Infos" shows it again.
    QSignalSpy ouvertures(Form2, &QDialog::finished);
    PendantLeDialogue([Form2] { Form2->accept(); });
    // The click does not return until the dialog is closed, so the count can be read right after
    // it.
    Controle<QPushButton>(Form1.get(), "Button4")->click();
    QCOMPARE(ouvertures.count(), 1);
}

void EssaiFenetres::dialogueOuverture() {
    QWidget parent;
    DialogueOuverture choix(&parent);
    QFileDialog* dialogue = choix.dialogue();
    QCOMPARE(dialogue->objectName(), QStringLiteral("OpenFileDialog"));
    QCOMPARE(dialogue->nameFilters(),
             (QStringList{"Fichiers Sauvegarde (savegame.*)", "All files (*)"}));
    // AnyFile lets the user confirm a name that does not exist yet, which the first showing below
    // relies on.
    QCOMPARE(dialogue->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(QDir(dialogue->directory()), QDir::home());
    // The French texts can be checked only where Qt's own translation file is installed; elsewhere
    // this check is skipped.
    if (!QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() &&
        QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_fr.qm"))
        QCOMPARE(QFileDialog::tr("&Open"), QStringLiteral("&Ouvrir")); // Qt's texts in French
    // A name typed without a folder is completed with this directory, so "nouveau.sav" comes back
    // as a path in the temporary folder.
    dialogue->setDirectory(dossier.path());

    // fileNameEdit and fileTypeCombo are object names inside Qt's own widget dialog; a native
    // system dialog has no such children and the lookups would give null.
    const auto nomSaisi = [dialogue] {
        return dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    };
    const auto filtre = [dialogue] {
        return dialogue->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
    };

    // A typed name of a file that does not exist comes back as a full path.
    PendantLeDialogue([&] {
        QCOMPARE(filtre(), QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
        auto* edit = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setText(QStringLiteral("nouveau.sav"));
        dialogue->selectNameFilter(QStringLiteral("All files (*)"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The three showings depend on one another: this one sets the name and filter that the next
    // two expect to find.
    QCOMPARE(choix.choisir(&parent), std::optional<QString>(dossier.filePath("nouveau.sav")));

    // It opens again on that name and filter; a cancel changes neither.
    PendantLeDialogue([&] {
        QCOMPARE(nomSaisi(), QStringLiteral("nouveau.sav"));
        QCOMPARE(filtre(), QStringLiteral("All files (*)"));
        // Changes both the filter and the name before rejecting, so that the third showing can
        // tell a real restore from values that were simply left alone.
        dialogue->selectNameFilter(QStringLiteral("Fichiers Sauvegarde (savegame.*)"));
        dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("autre");
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
    PendantLeDialogue([&] {
        QCOMPARE(nomSaisi(), QStringLiteral("nouveau.sav"));
        QCOMPARE(filtre(), QStringLiteral("All files (*)"));
        dialogue->reject();
    });
    QCOMPARE(choix.choisir(&parent), std::nullopt);
}

void EssaiFenetres::copieDeSecoursUneFoisParChargement() {
    const auto origine = FabriqueSauvegarde::Type().octets();
    const QString chemin = Fichier(QStringLiteral("savegame.1"));
    const std::string copie = chemin.toStdString() + ".bak";
    Choisir(chemin);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("5"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    // The copy holds the bytes from before the edit, so it was made before the new number was
    // written.
    QVERIFY(essais::LireFichier(copie) == origine);

    // Later saves of the same loaded file keep the first copy.
    essais::EcrireFichier(copie, {1, 2, 3});
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(essais::LireFichier(copie) == std::vector<std::uint8_t>({1, 2, 3}));

    // Loaded anew, the file is copied again before its first save: here the copy cannot be
    // made, so nothing is written.
    const QString autre = Fichier(QStringLiteral("savegame.2"));
    // A folder with something in it stands where the copy should go, so it can be neither
    // overwritten as a file nor removed as an empty folder. It remains in the shared folder, so
    // saving a freshly loaded savegame.2 in a later test would be refused as well.
    std::filesystem::create_directories(autre.toStdString() + ".bak/occupé");
    Choisir(autre);
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("6"));
    Controle<QPushButton>(Form1.get(), "Button2")->click();
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::CopieImpossible).data()));
    // The save stops at the failed copy: the file keeps its bytes and the form keeps the typed 6.
    QVERIFY(essais::LireFichier(autre.toStdString()) == origine);
    QCOMPARE(Texte("Nsav"), QStringLiteral("6"));
}

void EssaiFenetres::glisserDeposer() {
    // Sends the two events that a real drop produces, in their usual order, and reports whether
    // the form accepted both. The events only point to `donnees`, so it has to live until the
    // second has been handled.
    const auto deposer = [this](const QList<QUrl>& urls) {
        QMimeData donnees;
        donnees.setUrls(urls);
        QDragEnterEvent entree(QPoint(10, 10), Qt::CopyAction, &donnees, Qt::LeftButton,
                               Qt::NoModifier);
        QApplication::sendEvent(Form1.get(), &entree);
        QDropEvent depot(QPointF(10, 10), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form1.get(), &depot);
        return entree.isAccepted() && depot.isAccepted();
    };
    const QString un = Fichier(QStringLiteral("savegame.1"));
    const QString deux =
        Fichier(QStringLiteral("savegame.2"), FabriqueSauvegarde::Type().numero(9));

    // Two files at once, or an address that is not a local file, must be refused without touching
    // the form.
    QVERIFY(!deposer({QUrl::fromLocalFile(un), QUrl::fromLocalFile(deux)}));
    QVERIFY(!deposer({QUrl(QStringLiteral("https://example.org/savegame.1"))}));
    QCOMPARE(Texte("Label1"), QString());

    QVERIFY(deposer({QUrl::fromLocalFile(un)}));
    QCOMPARE(Texte("Label1"), un);
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("77"));
    QVERIFY(deposer({QUrl::fromLocalFile(un)})); // the file shown: not loaded again
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    // The drop itself is accepted, since the address is local; the load then fails with one beep
    // and leaves the shown file and its unsaved edit in place.
    QVERIFY(deposer({QUrl::fromLocalFile(dossier.filePath(QStringLiteral("absent")))}));
    QCOMPARE(bips, 1);
    QCOMPARE(Texte("Label1"), un);
    QCOMPARE(Texte("Nsav"), QStringLiteral("77"));

    QVERIFY(deposer({QUrl::fromLocalFile(deux)}));
    QCOMPARE(Texte("Nsav"), QStringLiteral("9"));
}

void EssaiFenetres::raccourcisClavier() {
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
    // The answer is queued directly and not through Choisir(), which would click the button
    // instead of using the shortcut.
    reponses.push_back(Fichier(QStringLiteral("savegame.1")));
    QVERIFY(touche(QKeySequence(Qt::CTRL | Qt::Key_O)));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QVERIFY(touche(QKeySequence(Qt::CTRL | Qt::Key_S)));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QSignalSpy fermetures(Form1->Form2(), &QDialog::finished);
    // Scheduled first, because the F1 shortcut blocks until the dialog is closed.
    PendantLeDialogue([this] { Form1->Form2()->accept(); });
    QVERIFY(touche(QKeySequence(Qt::Key_F1)));
    QCOMPARE(fermetures.count(), 1);
}

// Each row gives a box, the text typed into it and the tooltip expected. Values at the upper limit
// must give no hint; the others must name the value that would really be written.
void EssaiFenetres::indicationsDeValeur_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("indication"); // empty: none
    QTest::newRow("trousses exactes") << "Mpt"
                                      << "255"
                                      << "";
    // One byte holds 0 to 255, so 300 - 256 = 44.
    QTest::newRow("trousses") << "Mpt"
                              << "300"
                              << "« 300 » n'est pas un nombre de 0 à 255 : 44 sera écrit.";
    // Negative input wraps as well: -1 in one byte is 255.
    QTest::newRow("torches négatives") << "Mtor"
                                       << "-1"
                                       << "« -1 » n'est pas un nombre de 0 à 255 : 255 sera écrit.";
    // The file keeps six times the value in two bytes: 11000 * 6 = 66000, less 65536 leaves 464,
    // and 464 / 6 gives 77 when read back.
    QTest::newRow("fusil") << "Mfus"
                           << "11000"
                           << "« 11000 » n'est pas un nombre de 0 à 10922 : 77 sera écrit. (Le "
                              "fichier garde six fois la valeur.)";
    // The highest value that fits: 10922 * 6 = 65532, while 10923 * 6 = 65538 would pass 65535.
    QTest::newRow("fusil exact") << "Mfus"
                                 << "10922"
                                 << "";
    QTest::newRow("numéro vide") << "Nsav"
                                 << ""
                                 << "Champ vide : 0 sera écrit.";
    // Reading stops at the first character that is not a digit, so 12 is kept.
    QTest::newRow("uzis avec lettres")
        << "Muzi"
        << "12x"
        << "« 12x » n'est pas un nombre de 0 à 65535 : 12 sera écrit.";
    QTest::newRow("uzis") << "Muzi"
                          << "65535"
                          << "";
}

void EssaiFenetres::indicationsDeValeur() {
    QFETCH(QString, nom);
    QFETCH(QString, texte);
    QFETCH(QString, indication);
    auto* edit = Controle<QLineEdit>(Form1.get(), qPrintable(nom));
    // Invalid in any of the tested boxes, so an empty tooltip here can only mean that hints are
    // held back until a file is loaded.
    edit->setText(QStringLiteral("300x"));
    QCOMPARE(edit->toolTip(), QString()); // nothing loaded: no hints

    Choisir(Fichier(QStringLiteral("savegame.1")));
    // Emptied and typed by key, as a user would do it. For the empty row the Delete is the last
    // change, and the hint has to come from that alone.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, texte);
    QCOMPARE(edit->toolTip(), indication);
    // The red marking and the tooltip must come and go together.
    QCOMPARE(edit->styleSheet().contains(QStringLiteral("#d00000")), !indication.isEmpty());
}

int main(int argc, char* argv[]) {
    // Qt reads the platform name when QApplication is built, so it has to be set before; the tests
    // then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends settings kept under the XDG configuration folder to a temporary place, away from the
    // user's own. Declared before the application so that the folder is removed only after it is
    // gone.
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
    QApplication application(argc, argv);
    // Done before the first window is made, since init() builds a form for each test.
    fenetres::PreparerApplication(application);
    EssaiFenetres essai;
    // The number of failed tests becomes the exit code, 0 when none failed.
    return QTest::qExec(&essai, argc, argv);
}

#include "essai_fenetres.moc"
