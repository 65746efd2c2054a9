// The information dialog: its controls and their places, the keyboard and its bullets.

#include <QAccessible>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

#include "infos.h"
#include "outils_essais.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

// Checks the information dialog against tables of expected places, texts, colours and names. A
// fresh TForm2 is built before each case and destroyed after it, so a bullet selected by one case
// is not seen by the next. The controls are looked up by object name, which makes those names part
// of what is tested. Most cases read the dialog without showing it, while the keyboard case runs
// it modally three times on one object to see what survives between showings. The mirror case
// builds a second dialog and compares it with the first.
class EssaiInfos : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm2> Form2;

  private slots:
    void init() { Form2 = std::make_unique<TForm2>(); }
    void cleanup() { Form2.reset(); }

    void geometrieEtTextes_data();
    void geometrieEtTextes();
    void apparence();
    void legendesTiennentDansLeurPlace();
    void ordreDuClavier();
    void miroirDeDroiteAGauche();
    void clavierEtPuces();
    void pucesNommeesParLeurRemarque();
};

void EssaiInfos::geometrieEtTextes_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QRect>("place"); // width -1: sized to its text
    QTest::addColumn<QString>("texte");

    // The control's name serves twice, as the row's tag and as its first column, so a failing row
    // names the control at fault. The first argument is ignored. Texts go through UTF-8 because
    // they hold accents.
    const auto ligne = [](const char*, const char* nom, QRect place, const char* texte) {
        QTest::newRow(nom) << QString::fromLatin1(nom) << place << QString::fromUtf8(texte);
    };
    ligne("TForm2", "Label1", {16, 8, 354, 20}, "Editeur de sauvegardes pour Calvorne");
    ligne("TForm2", "Label2", {160, 32, -1, 13}, "V 1.00    04/98");
    ligne("TForm2", "Label3", {64, 48, -1, 13}, "Écrit par Le Bricoleur,");
    ligne("TForm2", "Label4", {184, 48, -1, 13}, "bricoleur@example.org");
    ligne("TForm2", "Label5", {48, 72, -1, 13},
          "Si vous utilisez cet éditeur, envoyez-moi un petit mot !");
    ligne("TForm2", "GroupBox1", {8, 104, 377, 161}, " Remarques Diverses ");
    ligne("TForm2", "Button1", {160, 272, 75, 25}, "Je suis gentil");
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
         "Soyez indulgents, c'est mon tout premier programme !"},
        {"RadioButton4", 132, "Label9", 134,
         "Mon Ymèle est là pour questions, remarques et félicitations"},
    };
    // Two rows per remark. The label sits 2 pixels lower than its bullet so that their middles
    // agree: a bullet at 22, 17 high, and a label at 24, 13 high, are both centred on 30.5.
    for (const auto& r : remarques) {
        ligne("TForm2", r.bouton, {16, r.yBouton, 17, 17}, "");
        ligne("TForm2", r.label, {40, r.yLabel, -1, 13}, r.texte);
    }
}

void EssaiInfos::geometrieEtTextes() {
    VerifierPlace(Form2.get());
}

void EssaiInfos::apparence() {
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Infos..."));
    QCOMPARE(Form2->size(), QSize(397, 301));
    // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
    QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
    QCOMPARE(Form2->pos(), QPoint(259, 110));
    QVERIFY(
        !(Form2->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(Form2->windowFlags() & Qt::WindowCloseButtonHint);
    // pixelSize() gives -1 for a font set in points, so this also fails if the size stops being
    // given in pixels.
    QCOMPARE(Form2->font().pixelSize(), 11);
    auto* titre = Controle<QLabel>(Form2.get(), "Label1");
    QVERIFY(titre->font().bold() && titre->font().underline());
    QCOMPARE(titre->font().pixelSize(), 16);
    const QColor vert(0, 0x80, 0);
    QCOMPARE(Controle<QLabel>(Form2.get(), "Label4")->palette().color(QPalette::WindowText), vert);
    QCOMPARE(Controle<QLabel>(Form2.get(), "Label5")->palette().color(QPalette::WindowText),
             QColor(Qt::red));
}

void EssaiInfos::legendesTiennentDansLeurPlace() {
    LegendesDesBoutonsTiennent(Form2.get());
    // Right-hand limits, in the coordinates of the label's parent. 370 is the right edge of Label1
    // (16 + 354), 184 is where Label4 starts on the same line as Label3, 397 is the dialog's width
    // and 377 that of GroupBox1.
    const std::pair<const char*, int> bordsInfos[] = {
        {"Label1", 370}, {"Label3", 184}, {"Label4", 397}, {"Label5", 397}, {"Label6", 377},
        {"Label7", 377}, {"Label8", 377}, {"Label9", 377}, {"Label10", 377}};
    for (const auto& [nom, bord] : bordsInfos) {
        auto* l = Controle<QLabel>(Form2.get(), nom);
        // The text is measured with the font really in use, since a label's own width says nothing
        // of whether its text fits. Label3 starts at 64, so its text may take 120 pixels at most
        // before it runs into Label4.
        QVERIFY2(l->x() + l->fontMetrics().horizontalAdvance(l->text()) <= bord, nom);
    }
}

void EssaiInfos::ordreDuClavier() {
    // Only the selected bullet is reached, then the button.
    const auto ordreInfos = [this] { return OrdreTabulation(Controle(Form2.get(), "Button1")); };
    QCOMPARE(ordreInfos(), QStringList{"Button1"});
    Controle<QRadioButton>(Form2.get(), "RadioButton5")->click();
    QCOMPARE(ordreInfos(), (QStringList{"Button1", "RadioButton5"}));
    Controle<QRadioButton>(Form2.get(), "RadioButton2")->click();
    QCOMPARE(ordreInfos(), (QStringList{"Button1", "RadioButton2"}));
}

void EssaiInfos::clavierEtPuces() {
    // Hides the member of the same name with a plain pointer, which the lambdas below can copy; a
    // unique_ptr could not be captured that way. The member still owns the dialog.
    TForm2* Form2 = this->Form2.get();
    for (const char* nom :
         {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5"})
        QVERIFY(!Controle<QRadioButton>(Form2, nom)->isChecked());

    // Esc does nothing; Enter on the focused button closes with 1.
    PendantLeDialogue([Form2] {
        // These steps are handed over before exec(), which does not return until the dialog
        // closes, so the last of them has to close it.
        QCOMPARE(Form2->focusWidget(), Controle(Form2, "Button1"));
        QTest::keyClick(Form2, Qt::Key_Escape);
        QVERIFY(Form2->isVisible());
        Controle<QRadioButton>(Form2, "RadioButton3")->click();
        Controle(Form2, "Button1")->setFocus();
        QTest::keyClick(Controle(Form2, "Button1"), Qt::Key_Return);
    });
    // exec() returns the dialog's result code: 1 is QDialog::Accepted, 0 is QDialog::Rejected.
    QCOMPARE(Form2->exec(), 1);

    // The selection is still there at the next showing; Space closes too.
    PendantLeDialogue([Form2] {
        QVERIFY(Controle<QRadioButton>(Form2, "RadioButton3")->isChecked());
        Controle<QRadioButton>(Form2, "RadioButton1")->click();
        QVERIFY(!Controle<QRadioButton>(Form2, "RadioButton3")->isChecked());
        // Selecting a bullet with click() leaves the focus on the button, so Space presses the
        // button and not the bullet.
        QCOMPARE(Form2->focusWidget(), Controle(Form2, "Button1"));
        QTest::keyClick(Controle(Form2, "Button1"), Qt::Key_Space);
    });
    QCOMPARE(Form2->exec(), 1);

    // The title bar's close button closes it as a cancel.
    PendantLeDialogue([Form2] { Form2->close(); });
    QCOMPARE(Form2->exec(), 0);
}

void EssaiInfos::pucesNommeesParLeurRemarque() {
    // A screen reader reads each bullet by its rank from the top, then its remark. The remark
    // is the name of its label alone: a line read whole (bullet, then label) says it once.
    const std::pair<const char*, const char*> puces[] = {{"RadioButton1", "Label6"},
                                                         {"RadioButton2", "Label7"},
                                                         {"RadioButton5", "Label10"},
                                                         {"RadioButton3", "Label8"},
                                                         {"RadioButton4", "Label9"}};
    // Names of the dialog's widgets, bullets and labels alike, gathered once before the loop. They
    // serve to count how often a remark is spoken as a name.
    QStringList noms;
    for (auto* controle : Form2->findChildren<QWidget*>())
        if (QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(controle))
            noms << interface->text(QAccessible::Name);
    int rang = 0;
    for (const auto& [bouton, remarque] : puces) {
        QAccessibleInterface* interface =
            QAccessible::queryAccessibleInterface(Controle(Form2.get(), bouton));
        QVERIFY(interface);
        QCOMPARE(interface->role(), QAccessible::RadioButton);
        // The rank follows the order of the table, which is top to bottom on screen and not the
        // order of the numbers in the names: RadioButton5, third from the top at 76, must be
        // "Remarque 3".
        QCOMPARE(interface->text(QAccessible::Name), QStringLiteral("Remarque %1").arg(++rang));
        const QString texte = TexteDe(Controle(Form2.get(), remarque));
        QCOMPARE(interface->text(QAccessible::Description), texte);
        // Exactly one: the label. A bullet named after its remark would bring the count to 2; its
        // description is not counted.
        QVERIFY2(noms.count(texte) == 1, qPrintable(texte));
    }
}

// Right to left (-reverse), every control takes the mirrored place, the boxes' insides too.
void EssaiInfos::miroirDeDroiteAGauche() {
    // The direction belongs to the whole application and has to be set before the second dialog is
    // built. Form2, built earlier by init(), gives the left-to-right places to compare with.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // A failed check returns from the function at once, so the guard is what puts the direction
    // back for the cases that follow. Being declared before the second dialog, it runs after that
    // dialog is destroyed.
    const auto retour = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    TForm2 miroir;
    miroir.show();
    for (auto* controle : Form2->findChildren<QWidget*>()) {
        // Widgets that Qt creates for itself have no name or one starting with "qt_", and cannot
        // be paired by name.
        if (controle->objectName().isEmpty() || controle->objectName().startsWith("qt_"))
            continue;
        auto* reflet = miroir.findChild<QWidget*>(controle->objectName());
        QVERIFY(reflet);
        // Mirrored within the parent, not the window, as x() is relative to the parent. Button1,
        // at 160 and 75 wide in a dialog of 397, must move to 397 - 160 - 75 = 162.
        const int largeur = controle->parentWidget()->width();
        QCOMPARE(reflet->x(), largeur - controle->x() - controle->width());
        QCOMPARE(reflet->y(), controle->y());
    }
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiInfos>(argc, argv);
}

#include "essai_infos.moc"
