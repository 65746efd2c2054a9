// The main window as the program makes it, with none of its hooks replaced: the file dialog,
// the question about unsaved edits, the list of copies and the end of the program are the
// program's own. Each action of the window runs once through them.

#include <QAction>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <memory>

#include "copies.h"
#include "editf.h"
#include "fabrique.h"
#include "infos.h"
#include "outils_essais.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// A button's text as read, its mnemonic mark left out.
QString SansMnemonique(QString texte) {
    return texte.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Presses the button of that name in the modal dialog that is up (a message box's buttons have
// no name: their text as read is taken then).
void Presser(const QString& nom) {
    QWidget* modal = QApplication::activeModalWidget();
    QVERIFY2(modal, qPrintable(nom));
    for (auto* bouton : modal->findChildren<QAbstractButton*>())
        if (bouton->objectName() == nom || SansMnemonique(bouton->text()) == nom) {
            bouton->click();
            return;
        }
    QFAIL(qPrintable(QStringLiteral("bouton absent : %1").arg(nom)));
}

// Types that path into the real file dialog's name field once it is up, and confirms it with
// "Ouvrir", as Enter does.
void TaperDansLeDialogue(const QString& chemin) {
    PendantLeDialogue([chemin] {
        QWidget* dialogue = QApplication::activeModalWidget();
        QVERIFY(dialogue);
        QCOMPARE(dialogue->objectName(), QStringLiteral("OpenFileDialog"));
        auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("Nom"));
        auto* ouvrir = dialogue->findChild<QPushButton*>(QStringLiteral("Ouvrir"));
        QVERIFY(nom && ouvrir);
        nom->setFocus();
        nom->setText(chemin);
        ouvrir->click();
        // The dialog closes once the path has been looked at, beside the window.
        QTRY_VERIFY_WITH_TIMEOUT(!dialogue->isVisible(), 5000);
    });
}

// Runs action once the question about unsaved edits is up (five seconds at most).
void PendantLaQuestion(std::function<void(QMessageBox*)> action, int essais = 500) {
    QTimer::singleShot(10, [action, essais] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question && essais > 0) {
            PendantLaQuestion(action, essais - 1);
            return;
        }
        QVERIFY(question);
        action(question);
        if (question->isVisible())
            question->reject();
    });
}

} // namespace

class EssaiProgramme : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dossier;
    std::unique_ptr<TForm1> Form1;

    QString Texte(const char* nom) { return TexteDe(Controle(Form1.get(), nom)); }
    bool Attendre() {
        return QTest::qWaitFor([this] { return !Form1->occupe(); }, 10000);
    }
    void Touche(Qt::Key touche, Qt::KeyboardModifiers modificateurs = Qt::NoModifier) {
        QTest::keyClick(Form1.get(), touche, modificateurs);
    }

  private slots:
    void init() {
        Form1 = std::make_unique<TForm1>();
        QVERIFY(AfficherEtActiver(*Form1, *Form1->Form2()));
    }
    void cleanup() { Form1.reset(); }

    void chaqueActionAvecLesCrochetsDuProgramme();
    void rechargerApresUnRefusDemandeDAbord();
    void quitterFinitLeProgramme(); // last: the program's end stops every later event loop
};

void EssaiProgramme::chaqueActionAvecLesCrochetsDuProgramme() {
    const QString chemin = dossier.filePath(QStringLiteral("savegame.2"));
    const auto origine = FabriqueSauvegarde::Type().octets();
    QVERIFY(EcrireFichier(chemin.toStdString(), origine));

    // Ctrl+O: the real file dialog, the path typed into it.
    TaperDansLeDialogue(chemin);
    Touche(Qt::Key_O, Qt::ControlModifier);
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));

    // An edit, Ctrl+S: written, the original kept as a copy.
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("12"));
    Touche(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde modifiée."));
    QVERIFY(LireFichier(chemin.toStdString()) != origine);

    // Ctrl+F1: the focused field's tooltip, for those without a mouse.
    auto* mpt = Controle<QLineEdit>(Form1.get(), "Mpt");
    mpt->setFocus();
    mpt->setText(QStringLiteral("99999"));
    Touche(Qt::Key_F1, Qt::ControlModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QToolTip::hideText();

    // Ctrl+R over that edit: the real list of copies, the original chosen, then the real
    // question, answered "Ne pas enregistrer": the original is back on disk and shown.
    PendantLeDialogue([&] {
        auto* liste =
            QApplication::activeModalWidget()->findChild<QTreeWidget*>(QStringLiteral("Liste"));
        QVERIFY(liste);
        QCOMPARE(liste->topLevelItemCount(), 1);
        QCOMPARE(liste->topLevelItem(0)->text(1), QStringLiteral("266"));
        liste->setCurrentItem(liste->topLevelItem(0));
        PendantLeDialogue([] { Presser(QStringLiteral("Ne pas enregistrer")); });
        Presser(QStringLiteral("Restaurer"));
    });
    Touche(Qt::Key_R, Qt::ControlModifier);
    QVERIFY(Attendre());
    QTRY_COMPARE(Texte("etat"), QString::fromUtf8(MessageCopieRestauree().data()));
    QVERIFY(Attendre());
    QVERIFY(LireFichier(chemin.toStdString()) == origine);
    QCOMPARE(Texte("Nsav"), QStringLiteral("266"));
    QVERIFY(!Form1->isWindowModified());

    // Ctrl+Z and Ctrl+Y typed in a field: the window's history. Then F5 over that edit: the real
    // question, answered "Ne pas enregistrer": the savegame read again.
    auto* mtor = Controle<QLineEdit>(Form1.get(), "Mtor");
    mtor->setFocus();
    mtor->end(false);
    QTest::keyClicks(mtor, QStringLiteral("1"));
    QCOMPARE(mtor->text(), QStringLiteral("71"));
    QTest::keyClick(mtor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(mtor->text(), QStringLiteral("7"));
    QTest::keyClick(mtor, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(mtor->text(), QStringLiteral("71"));
    QString question;
    PendantLeDialogue([&] {
        question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text();
        Presser(QStringLiteral("Ne pas enregistrer"));
    });
    Touche(Qt::Key_F5);
    QVERIFY(Attendre());
    QCOMPARE(question, QStringLiteral("Enregistrer les modifications de «\u00a0savegame.2\u00a0» "
                                      "avant de revenir à la sauvegarde\u00a0?"));
    QCOMPARE(mtor->text(), QStringLiteral("7"));
    QCOMPARE(Texte("etat"), QStringLiteral("Sauvegarde lue."));
    QVERIFY(!Form1->isWindowModified());

    // F1: the information dialog, closed by its button.
    bool vu = false;
    PendantLeDialogue([&] {
        vu = QApplication::activeModalWidget() == Form1->Form2();
        Presser(QStringLiteral("Button1"));
    });
    Touche(Qt::Key_F1);
    QVERIFY(vu);
    QVERIFY(!Form1->Form2()->isVisible());
}

void EssaiProgramme::quitterFinitLeProgramme() {
    const QString chemin = dossier.filePath(QStringLiteral("savegame.3"));
    const auto origine = FabriqueSauvegarde::Type().octets();
    QVERIFY(EcrireFichier(chemin.toStdString(), origine));
    TaperDansLeDialogue(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QVERIFY(Attendre());
    Controle<QLineEdit>(Form1.get(), "Nsav")->setText(QStringLiteral("7"));

    // "Quitter" over an edit: the real question; "Annuler" keeps the editor, with the edit.
    QEventLoop boucle;
    QTimer::singleShot(5000, &boucle, [&] { boucle.exit(1); });
    PendantLeDialogue([] { Presser(QStringLiteral("Annuler")); });
    Controle<QPushButton>(Form1.get(), "Button3")->click();
    QCOMPARE(Texte("Nsav"), QStringLiteral("7"));

    // "Ne pas enregistrer": the program's own end leaves the event loop with 0, the file as
    // it was.
    QTimer::singleShot(0, this, [&] {
        PendantLeDialogue([] { Presser(QStringLiteral("Ne pas enregistrer")); });
        Controle<QPushButton>(Form1.get(), "Button3")->click();
    });
    QCOMPARE(boucle.exec(), 0);
    QVERIFY(LireFichier(chemin.toStdString()) == origine);
}

void EssaiProgramme::rechargerApresUnRefusDemandeDAbord() {
    const QString chemin = dossier.filePath(QStringLiteral("savegame.4"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    TaperDansLeDialogue(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QVERIFY(Attendre());
    Controle<QLineEdit>(Form1.get(), "Mtor")->setText(QStringLiteral("9"));
    // Another program rewrites it: the save is refused, "rechargez-le".
    const auto ecrit = FabriqueSauvegarde::Type().numero(5).octets();
    QVERIFY(EcrireFichier(chemin.toStdString(), ecrit));
    Touche(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(Attendre());
    QCOMPARE(Texte("etat"), QString::fromUtf8(MessageErreur(Erreur::FichierModifie).data()));

    // Chosen again: the real question, naming the file and what is about to happen, its
    // buttons with their mnemonics, "Enregistrer" the default; Escape is "Annuler", and the
    // edit stays.
    QString texte;
    QStringList boutons;
    QString parDefaut;
    PendantLaQuestion([&](QMessageBox* question) {
        texte = question->text();
        for (auto* bouton : question->buttons())
            boutons << bouton->text();
        parDefaut = question->defaultButton() ? question->defaultButton()->text() : QString();
        QTest::keyClick(question, Qt::Key_Escape);
    });
    TaperDansLeDialogue(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QVERIFY(Attendre());
    QCOMPARE(texte, QStringLiteral("Enregistrer les modifications de «\u00a0savegame.4\u00a0» "
                                   "avant de le recharger\u00a0?"));
    boutons.sort();
    QCOMPARE(boutons, (QStringList{QStringLiteral("&Enregistrer"), QStringLiteral("Annuler"),
                                   QStringLiteral("Ne &pas enregistrer")}));
    QCOMPARE(parDefaut, QStringLiteral("&Enregistrer"));
    QCOMPARE(Texte("Mtor"), QStringLiteral("9"));
    QVERIFY(Form1->isWindowModified());
    QVERIFY(LireFichier(chemin.toStdString()) == ecrit);

    // "Ne pas enregistrer", Alt+P: read again as the other program left it.
    PendantLaQuestion([](QMessageBox* question) {
        QAbstractButton* bouton = question->button(QMessageBox::Discard);
        QCOMPARE(bouton->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
        QCOMPARE(question->button(QMessageBox::Save)->shortcut(),
                 QKeySequence(Qt::ALT | Qt::Key_E));
        bouton->click();
    });
    TaperDansLeDialogue(chemin);
    Controle<QPushButton>(Form1.get(), "Button1")->click();
    QVERIFY(Attendre());
    QCOMPARE(Texte("Nsav"), QStringLiteral("5"));
    QCOMPARE(Texte("Mtor"), QStringLiteral("7"));
    QVERIFY(!Form1->isWindowModified());
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiProgramme>(argc, argv);
}

#include "essai_programme.moc"
