// What screen readers get beyond names and values: the places of a label's characters, one run
// of text attributes for a whole field, a notification shown once for each result of the main
// window, the tooltip shown from the keyboard said, and the information dialog's remarks.
#include <QAccessible>
#include <QAccessibleBridge>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtPlugin>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "accessibilite.h"
#include "copies.h"
#include "editf.h"
#include "erreurs.h"
#include "fabrique.h"
#include "infos.h"
#include "octets/lecteur.h"
#include "outils_essais.h"

using namespace calvorne;
using namespace calvorne::essais;
using namespace calvorne::fenetres;

namespace {

// What the test's own accessibility bridge notes: the name of each notification at the moment
// Qt tells that it is shown; whether a progress window was on screen then; each value a
// progress bar told, with when (ms on Horloge).
QStringList Notifications;
int NotificationsSousUneProgression = 0;
QElapsedTimer Horloge;
struct ValeurBarre {
    qint64 quand;
    int valeur;
};
std::vector<ValeurBarre> ValeursBarre;

bool ProgressionVisible() {
    const auto fenetres = QApplication::topLevelWidgets();
    return std::any_of(fenetres.begin(), fenetres.end(), [](const QWidget* fenetre) {
        return fenetre->objectName() == QStringLiteral("Progression") && fenetre->isVisible();
    });
}

class JournalDesMontres : public QAccessibleBridge {
  public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* evenement) override {
        if (evenement->type() == QAccessible::ValueChanged &&
            qobject_cast<QProgressBar*>(evenement->object())) {
            const auto* changement = static_cast<QAccessibleValueChangeEvent*>(evenement);
            ValeursBarre.push_back({Horloge.elapsed(), changement->value().toInt()});
            return;
        }
        if (evenement->type() != QAccessible::ObjectShow)
            return;
        QAccessibleInterface* interface = evenement->accessibleInterface();
        if (interface && interface->role() == QAccessible::Notification) {
            Notifications << interface->text(QAccessible::Name);
            NotificationsSousUneProgression += ProgressionVisible() ? 1 : 0;
        }
    }
};

class PontDesMontres : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "pont_annonces.json")

  public:
    QAccessibleBridge* create(const QString&) override {
        static JournalDesMontres pont;
        return &pont;
    }
};

QString Message(Erreur erreur) {
    return QString::fromUtf8(MessageErreur(erreur).data());
}

} // namespace

class EssaiAccessibilite : public QObject {
    Q_OBJECT

  private slots:
    void caracteresDesEtiquettesPlaces();
    void champsUneSuiteDAttributs_data();
    void champsUneSuiteDAttributs();
    void champsModifiablesParLeLecteur();
    void chaqueResultatNotifieUneFois();
    void progressionSansDeluge_data();
    void progressionSansDeluge();
    void copiesLuesCommeUnTableau();
    void uneSeuleAnnonceApresUneRemise();
    void avisDuJeuNotifieUneFois();
    void bulleDuClavierDite();
    void remarquesLuesAvecLaFenetre();
    void clavierRenduApresUnDialogue();
};

// Each character of a value label has a place: on the label, left to right, and the point in
// its middle gives it back (a screen reader's review reads the label's text, not its caption).
void EssaiAccessibilite::caracteresDesEtiquettesPlaces() {
    QWidget fenetre;
    auto* etiquette = new QLabel(&fenetre);
    etiquette->setGeometry(10, 10, 200, 20);
    ValeurAccessible(etiquette, QStringLiteral("Niveau"), GenreValeur::Valeur);
    Montrer(etiquette, QStringLiteral("40148"));
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    QAccessibleTextInterface* texte =
        QAccessible::queryAccessibleInterface(etiquette)->textInterface();
    QVERIFY(texte);
    QCOMPARE(texte->text(0, texte->characterCount()), QStringLiteral("40148"));
    const QRect surEcran(etiquette->mapToGlobal(QPoint(0, 0)), etiquette->size());
    int droite = surEcran.left();
    for (int i = 0; i < texte->characterCount(); ++i) {
        const QRect place = texte->characterRect(i);
        QVERIFY2(!place.isEmpty(), qPrintable(QString::number(i)));
        QVERIFY(surEcran.contains(place));
        QVERIFY(place.left() >= droite);
        droite = place.right();
        QCOMPARE(texte->offsetAtPoint(place.center()), i);
    }
    QVERIFY(texte->characterRect(texte->characterCount()).isEmpty());
}

void EssaiAccessibilite::champsUneSuiteDAttributs_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<Qt::Alignment>("alignement");
    QTest::newRow("cinq chiffres") << QStringLiteral("40148") << Qt::Alignment(Qt::AlignLeft);
    QTest::newRow("trois chiffres à droite")
        << QStringLiteral("998") << Qt::Alignment(Qt::AlignRight);
    QTest::newRow("un chiffre") << QStringLiteral("7") << Qt::Alignment(Qt::AlignLeft);
    QTest::newRow("vide") << QString() << Qt::Alignment(Qt::AlignLeft);
}

// Screen readers read a field up to the end of the last run of text attributes they are given:
// from any place, the run is the whole text. And each character has its place in the field.
void EssaiAccessibilite::champsUneSuiteDAttributs() {
    QFETCH(QString, texte);
    QFETCH(Qt::Alignment, alignement);
    QWidget fenetre;
    auto* champ = new QLineEdit(texte, &fenetre);
    champ->setAlignment(alignement);
    champ->setGeometry(10, 10, 80, 21);
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(champ);
    QCOMPARE(interface->role(), QAccessible::EditableText);
    QAccessibleTextInterface* lu = interface->textInterface();
    QVERIFY(lu);
    QCOMPARE(lu->characterCount(), texte.size());
    QCOMPARE(lu->text(0, lu->characterCount()), texte);
    for (int i = 0; i <= texte.size(); ++i) {
        int debut = -1;
        int fin = -1;
        lu->attributes(i, &debut, &fin);
        QCOMPARE(debut, 0);
        QCOMPARE(fin, static_cast<int>(texte.size()));
    }
    const QRect surEcran(champ->mapToGlobal(QPoint(0, 0)), champ->size());
    for (int i = 0; i < texte.size(); ++i) {
        const QRect place = lu->characterRect(i);
        QVERIFY(!place.isEmpty());
        QVERIFY(surEcran.contains(place));
    }
}

// What a screen reader types or erases goes through the field's own editing; the caret and the
// selection are the field's.
void EssaiAccessibilite::champsModifiablesParLeLecteur() {
    QLineEdit champ(QStringLiteral("120"));
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&champ);
    QAccessibleEditableTextInterface* edition = interface->editableTextInterface();
    QVERIFY(edition);
    edition->replaceText(0, 3, QStringLiteral("998"));
    QCOMPARE(champ.text(), QStringLiteral("998"));
    edition->insertText(3, QStringLiteral("1"));
    QCOMPARE(champ.text(), QStringLiteral("9981"));
    edition->deleteText(0, 1);
    QCOMPARE(champ.text(), QStringLiteral("981"));
    interface->textInterface()->setSelection(0, 1, 3);
    QCOMPARE(champ.selectedText(), QStringLiteral("81"));
    int debut = -1;
    int fin = -1;
    interface->textInterface()->selection(0, &debut, &fin);
    QCOMPARE(debut, 1);
    QCOMPARE(fin, 3);
    QCOMPARE(interface->text(QAccessible::Value), QStringLiteral("981"));
    champ.setMaxLength(2);
    edition->replaceText(0, 2, QStringLiteral("12345"));
    QCOMPARE(champ.text(), QStringLiteral("12"));
}

void EssaiAccessibilite::progressionSansDeluge_data() {
    QTest::addColumn<bool>("enregistrer");
    QTest::addColumn<bool>("annuler");
    QTest::addColumn<QString>("resultat");
    QTest::newRow("chargement laissé finir") << false << false << QStringLiteral("Sauvegarde lue.");
    QTest::newRow("chargement annulé (Échap)")
        << false << true << Message(Erreur::ChargementAnnule);
    QTest::newRow("enregistrement annulé (Échap)")
        << true << true << Message(Erreur::EnregistrementAnnule);
}

// A long operation's progress bar tells a screen reader a handful of values (whole percents, a
// quarter of a second apart at least), never one for each step; its result is said once, by
// itself, after the progress window has gone.
void EssaiAccessibilite::progressionSansDeluge() {
    QFETCH(bool, enregistrer);
    QFETCH(bool, annuler);
    QFETCH(QString, resultat);
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    TForm1 Form1;
    Form1.remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1.remplacerBip([] {});
    Form1.fixerDelaiProgression(0);
    QVERIFY(AfficherEtActiver(Form1, *Form1.Form2()));
    // 64 pieces of the file to search, each a step of 25 ms: a load of more than 1.5 s, whose
    // steps are 64 different thousandths.
    constexpr std::size_t Taille = 64 * Lecteur::TailleMorceau;
    const QString chemin = dossier.filePath(QStringLiteral("savegame.3"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde(Taille)
                                                    .niveauxJoues(3)
                                                    .bloc(7000, {1, 2, 6, 4, 5, 6})
                                                    .repere(Taille - 100)
                                                    .octets()));
    const auto charger = [&] {
        reponses.push_back(chemin);
        QTest::keyClick(&Form1, Qt::Key_O, Qt::ControlModifier);
    };
    auto lache = std::make_shared<std::atomic<bool>>(false);
    if (enregistrer) {
        charger();
        QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
        // The save held at its first step (five seconds at most), until Escape stops it.
        Form1.remplacerPause([lache](std::stop_token arret) {
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!*lache && !arret.stop_requested() && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        Controle<QLineEdit>(&Form1, "Nsav")->setText(QStringLiteral("77"));
    } else {
        Form1.remplacerPause(
            [](std::stop_token) { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
    }
    QTest::qWait(1000); // what came before is said
    Notifications.clear();
    NotificationsSousUneProgression = 0;
    ValeursBarre.clear();
    Horloge.start();
    if (enregistrer)
        QTest::keyClick(&Form1, Qt::Key_S, Qt::ControlModifier);
    else
        charger();
    QTRY_VERIFY_WITH_TIMEOUT(ProgressionVisible(), 5000);
    if (annuler) {
        // Well into the load (or the held save), as the keyboard does it.
        QTest::qWait(900);
        QVERIFY(Form1.occupe());
        auto* progression = Form1.findChild<QProgressDialog*>(QStringLiteral("Progression"));
        QTest::keyClick(progression, Qt::Key_Escape);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
    *lache = true;
    const qint64 duree = Horloge.elapsed();
    QVERIFY(QTest::qWaitFor([] { return !Notifications.isEmpty(); }, 5000));
    QTest::qWait(700);
    QCOMPARE(Notifications, QStringList{resultat});
    QCOMPARE(NotificationsSousUneProgression, 0);
    if (!enregistrer) {
        // The bar moved, a few times a second at most, each time to another whole percent.
        QVERIFY2(ValeursBarre.size() >= 2, qPrintable(QString::number(ValeursBarre.size())));
        QVERIFY2(
            static_cast<qint64>(ValeursBarre.size()) <= 2 + duree / 250,
            qPrintable(
                QStringLiteral("%1 changements en %2 ms").arg(ValeursBarre.size()).arg(duree)));
        for (std::size_t i = 1; i < ValeursBarre.size(); ++i) {
            QVERIFY2(ValeursBarre[i].quand - ValeursBarre[i - 1].quand >= 240,
                     qPrintable(QStringLiteral("%1 ms").arg(ValeursBarre[i].quand -
                                                            ValeursBarre[i - 1].quand)));
            QVERIFY(ValeursBarre[i].valeur != ValeursBarre[i - 1].valeur);
            QVERIFY(ValeursBarre[i].valeur >= 0 && ValeursBarre[i].valeur <= 100);
        }
    }
}

// The copies dialog as a screen reader reads it: the explanation with the dialog, each cell
// with what it is (a row read whole tells the save number from the level), the header naming
// the columns; its buttons by the desktop's order, with mnemonics, none of them the default.
void EssaiAccessibilite::copiesLuesCommeUnTableau() {
    CopieListee copie;
    copie.chemin = "/copies/savegame.4-1";
    copie.date = {1798653677, 0};
    copie.lisible = true;
    copie.valeurs.Nsav = "43589";
    copie.valeurs.Nniv = "18";
    copie.valeurs.Nom = "Crypte";
    CopieListee originale = copie;
    originale.chemin = "/copies/savegame.4-original";
    originale.originale = true;
    // Moved in, not assigned from a literal: GCC 12 at -O3 warns falsely of an overlap there.
    originale.valeurs.Nsav = std::string("266");
    originale.valeurs.Nniv = std::string("3");
    CopieListee illisible = copie;
    illisible.lisible = false;
    const QString date = QDateTime::fromSecsSinceEpoch(copie.date[0])
                             .toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
    QCOMPARE(DescriptionCopie(copie),
             QStringLiteral("Copie du %1\u00a0: sauvegarde n°\u00a043589, niveau 18, "
                            "«\u00a0Crypte\u00a0»")
                 .arg(date));
    QWidget parent;
    DialogueCopies dialogue({copie, originale, illisible}, &parent);
    const QString explication =
        QStringLiteral("Copies gardées de cette sauvegarde, la plus récente en premier\u00a0:");
    QCOMPARE(Controle<QLabel>(&dialogue, "Explication")->text(), explication);
    // The explanation, then the row chosen, read as the dialog opens; the other row once chosen.
    QCOMPARE(dialogue.accessibleDescription(),
             explication + QLatin1Char(' ') + DescriptionCopie(copie));
    auto* liste = Controle<QTreeWidget>(&dialogue, "Liste");
    liste->setCurrentItem(liste->topLevelItem(1));
    QCOMPARE(dialogue.accessibleDescription(),
             explication + QLatin1Char(' ') + DescriptionCopie(originale));
    liste->setCurrentItem(liste->topLevelItem(0));
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(liste)->tableInterface();
    QVERIFY(table);
    const QStringList colonnes{QStringLiteral("Date"), QStringLiteral("N° Sauvegarde"),
                               QStringLiteral("Niveau"), QStringLiteral("Titre")};
    const QList<QStringList> lignes{
        {QStringLiteral("Copie du %1").arg(date), QStringLiteral("sauvegarde n°\u00a043589"),
         QStringLiteral("niveau 18"), QStringLiteral("«\u00a0Crypte\u00a0»")},
        {QStringLiteral("Copie originale du %1").arg(date),
         QStringLiteral("sauvegarde n°\u00a0266"), QStringLiteral("niveau 3"),
         QStringLiteral("«\u00a0Crypte\u00a0»")},
        {QStringLiteral("Copie du %1").arg(date), QString(), QString(),
         QStringLiteral("illisible")}};
    QCOMPARE(table->rowCount(), 3);
    for (int ligne = 0; ligne < 3; ++ligne)
        for (int colonne = 0; colonne < 4; ++colonne) {
            QAccessibleInterface* cellule = table->cellAt(ligne, colonne);
            QVERIFY(cellule);
            QCOMPARE(cellule->text(QAccessible::Name), lignes[ligne][colonne]);
            QCOMPARE(table->columnDescription(colonne), colonnes[colonne]);
        }

    auto* boutons = Controle<QDialogButtonBox>(&dialogue, "Boutons");
    auto* restaurer = Controle<QPushButton>(&dialogue, "Restaurer");
    auto* fermer = Controle<QPushButton>(&dialogue, "Fermer");
    QCOMPARE(boutons->buttonRole(restaurer), QDialogButtonBox::ActionRole);
    QCOMPARE(boutons->buttonRole(fermer), QDialogButtonBox::RejectRole);
    QCOMPARE(restaurer->text(), QStringLiteral("&Restaurer"));
    QCOMPARE(fermer->text(), QStringLiteral("&Fermer"));
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    QVERIFY(!restaurer->isDefault());
    QVERIFY(!fermer->isDefault());
    // Enter on a row restores that row's copy.
    liste->setFocus();
    liste->setCurrentItem(liste->topLevelItem(1));
    QTest::keyClick(liste, Qt::Key_Return);
    QCOMPARE(dialogue.choisie(), std::optional(originale.chemin));
}

// A copy put back is one result, said by itself: neither the save just before it nor the
// status of the load inside it is said with it.
void EssaiAccessibilite::uneSeuleAnnonceApresUneRemise() {
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    TForm1 Form1;
    Form1.remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1.remplacerBip([] {});
    QVERIFY(AfficherEtActiver(Form1, *Form1.Form2()));
    const QString chemin = dossier.filePath(QStringLiteral("savegame.5"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    reponses.push_back(chemin);
    QTest::keyClick(&Form1, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
    Controle<QLineEdit>(&Form1, "Nsav")->setText(QStringLiteral("77"));
    QTest::keyClick(&Form1, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
    QTest::qWait(1000);
    // Saved again, and at once the list: the copy chosen in it while the save's result waits.
    Controle<QLineEdit>(&Form1, "Nsav")->setText(QStringLiteral("78"));
    Form1.remplacerChoixCopie([](const std::vector<CopieListee>& copies) {
        // The dialog up for a while, over the window.
        QDialog dialogue;
        QTimer::singleShot(1200, &dialogue, &QDialog::accept);
        dialogue.exec();
        return copies.empty() ? std::nullopt : std::optional(copies.back().chemin);
    });
    Notifications.clear();
    QTest::keyClick(&Form1, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
    QTest::keyClick(&Form1, Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Controle<QLineEdit>(&Form1, "Nsav")->text() == QStringLiteral("266"),
                             10000);
    QVERIFY(QTest::qWaitFor([] { return !Notifications.isEmpty(); }, 5000));
    QTest::qWait(1000);
    QCOMPARE(Notifications, QStringList{QString::fromUtf8(MessageCopieRestauree().data())});
}

// The game saving the loaded file is told to screen readers by itself, once, the focus left
// where it was.
void EssaiAccessibilite::avisDuJeuNotifieUneFois() {
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    TForm1 Form1;
    Form1.remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1.remplacerBip([] {});
    QVERIFY(AfficherEtActiver(Form1, *Form1.Form2()));
    const QString chemin = dossier.filePath(QStringLiteral("savegame.6"));
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().octets()));
    reponses.push_back(chemin);
    QTest::keyClick(&Form1, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
    auto* mtor = Controle<QLineEdit>(&Form1, "Mtor");
    mtor->setFocus();
    QTest::keyClicks(mtor, QStringLiteral("9"));
    QTest::qWait(1000);
    Notifications.clear();
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(300).octets()));
    const QString avis = QString::fromUtf8(MessageSauvegardeReecrite().data());
    QVERIFY(QTest::qWaitFor([] { return !Notifications.isEmpty(); }, 5000));
    QTest::qWait(1000);
    QCOMPARE(Notifications, QStringList{avis});
    QCOMPARE(QApplication::focusWidget(), mtor);
    QCOMPARE(mtor->text(), QStringLiteral("79"));
    // The game saves again, nothing done in the editor meanwhile: the same words, a new result,
    // heard again.
    Notifications.clear();
    QVERIFY(EcrireFichier(chemin.toStdString(), FabriqueSauvegarde::Type().numero(301).octets()));
    QVERIFY(QTest::qWaitFor([] { return !Notifications.isEmpty(); }, 5000));
    QTest::qWait(1000);
    QCOMPARE(Notifications, QStringList{avis});
    QCOMPARE(QApplication::focusWidget(), mtor);
}

// Each result, done or refused, is one notification shown with the status text: the same
// result twice (two Ctrl+S) is shown twice, a load once although the window shows its status
// text twice.
void EssaiAccessibilite::chaqueResultatNotifieUneFois() {
    QTemporaryDir dossier;
    std::deque<std::optional<QString>> reponses;
    TForm1 Form1;
    Form1.remplacerChoixFichier(std::make_unique<ChoixScripte>(reponses));
    Form1.remplacerBip([] {});
    QVERIFY(AfficherEtActiver(Form1, *Form1.Form2()));

    FicheJouee derniere;
    derniere.armes = 0x21; // M16 owned
    const QString chemin = dossier.filePath(QStringLiteral("savegame.1"));
    QVERIFY(
        EcrireFichier(chemin.toStdString(),
                      FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026).octets()));
    const auto notifie = [&](const std::function<void()>& action, const QString& attendu) {
        Notifications.clear();
        action();
        // Shown half a second later (three seconds when the window is not the active one);
        // nothing more after it.
        if (!QTest::qWaitFor([] { return !Notifications.isEmpty(); }, 5000))
            return false;
        QTest::qWait(700);
        if (Notifications != QStringList{attendu})
            qWarning() << Notifications;
        return Notifications == QStringList{attendu};
    };
    const auto touche = [&](Qt::Key touche) {
        return [&Form1, touche] { QTest::keyClick(&Form1, touche, Qt::ControlModifier); };
    };
    const auto sauver = touche(Qt::Key_S);
    QVERIFY(notifie(sauver, Message(Erreur::AucuneSauvegarde)));
    QVERIFY(notifie(sauver, Message(Erreur::AucuneSauvegarde)));
    const auto charger = [&](const QString& nom) {
        return [&, nom] {
            reponses.push_back(nom);
            touche(Qt::Key_O)();
            QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
        };
    };
    QVERIFY(notifie(charger(chemin), QStringLiteral("Sauvegarde lue.")));
    QVERIFY(notifie(charger(dossier.filePath(QStringLiteral("absent"))),
                    Message(Erreur::FichierIntrouvable)));
    QVERIFY(notifie(charger(dossier.filePath(QStringLiteral("absent"))),
                    Message(Erreur::FichierIntrouvable)));
    // Two different results less than half a second apart: both are said, in their order.
    QVERIFY(notifie(
        [&] {
            charger(dossier.filePath(QStringLiteral("absent")))();
            sauver();
            QTRY_VERIFY_WITH_TIMEOUT(!Form1.occupe(), 10000);
        },
        Message(Erreur::FichierIntrouvable) + QStringLiteral(" Sauvegarde modifiée.")));

    auto* m16 = Controle<QLineEdit>(&Form1, "mm16");
    m16->setText(QStringLiteral("999"));
    QVERIFY(notifie(sauver, QStringLiteral("Rien n'a été écrit\u00a0: Munitions M16 (999), "
                                           "nombre réservé par le jeu\u202f; tapez 998 ou 1001.")));
    m16->setText(QStringLiteral("998"));
    QVERIFY(notifie(sauver, QStringLiteral("Sauvegarde modifiée.")));
    QVERIFY(notifie(sauver, QStringLiteral("Sauvegarde modifiée.")));

    // The hint that appears in the field being typed in is said at once.
    m16->setFocus();
    QVERIFY(notifie(
        [&] {
            m16->selectAll();
            QTest::keyClicks(m16, QStringLiteral("999"));
        },
        QStringLiteral("Le jeu réserve 999 et 1000 aux munitions d'une arme possédée\u00a0: la "
                       "sauvegarde serait refusée. Tapez 998 ou 1001.")));
    // The status line itself still shows each text, for those who see it.
    QCOMPARE(Controle<QLabel>(&Form1, "etat")->accessibleDescription(),
             QStringLiteral("Sauvegarde modifiée."));
}

// Ctrl+F1 shows the focused control's tooltip, and says it (Qt tells screen readers of no
// tooltip): each time, as plain text.
void EssaiAccessibilite::bulleDuClavierDite() {
    TForm1 Form1;
    QVERIFY(AfficherEtActiver(Form1, *Form1.Form2()));
    Controle<QPushButton>(&Form1, "Button2")->setFocus();
    for (int fois = 0; fois < 2; ++fois) {
        Notifications.clear();
        QTest::keyClick(&Form1, Qt::Key_F1, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!Notifications.isEmpty(), 5000);
        QCOMPARE(Notifications,
                 QStringList{QStringLiteral("Écrire les valeurs dans la sauvegarde (Ctrl+S)")});
    }
}

// The remarks of the information dialog are labels of their own, tied to no control: a screen
// reader reads them with the dialog. Their bullets are described by the remark.
void EssaiAccessibilite::remarquesLuesAvecLaFenetre() {
    TForm2 Form2;
    for (const char* nom : {"Label6", "Label7", "Label8", "Label9", "Label10"}) {
        auto* remarque = Controle<QLabel>(&Form2, nom);
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(remarque);
        QCOMPARE(interface->text(QAccessible::Name), remarque->text());
        QVERIFY2(interface->relations().isEmpty(), nom);
    }
    QCOMPARE(Controle<QRadioButton>(&Form2, "RadioButton1")->accessibleDescription(),
             Controle<QLabel>(&Form2, "Label6")->text());
}

// After a dialog the keyboard is back on the control that opened it, even when Qt had kept it in
// the dialog; once back, it stays where the user moves it. (The window system that gives the
// focus back while the dialog is still up, and will not give it again, is X11 with a window
// manager: outils/captures/orca.sh checks that case with the real editor.)
void EssaiAccessibilite::clavierRenduApresUnDialogue() {
    QWidget fenetre;
    auto* bouton = new QPushButton(QStringLiteral("Ouvrir"), &fenetre);
    auto* autre = new QPushButton(QStringLiteral("Autre"), &fenetre);
    autre->move(0, 40);
    fenetre.show();
    fenetre.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fenetre));
    autre->setFocus();
    QWidget dialogue;
    auto* nom = new QLineEdit(&dialogue);
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    // The window system's focus on the window, Qt's keyboard in the dialog; then it closes.
    fenetre.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), fenetre.windowHandle(), 3000);
    QApplication::setActiveWindow(&dialogue);
    nom->setFocus();
    QCOMPARE(QApplication::focusWidget(), nom);
    dialogue.hide();
    RendreLeClavier(&fenetre, bouton);
    QTRY_VERIFY_WITH_TIMEOUT(bouton->hasFocus(), 3000);
    QVERIFY(fenetre.isActiveWindow());
    // Once the keyboard is back, it goes where the user sends it.
    autre->setFocus();
    QTest::qWait(300);
    QVERIFY(autre->hasFocus());
}

int main(int argc, char* argv[]) {
    return LancerEssai<EssaiAccessibilite>(argc, argv);
}

Q_IMPORT_PLUGIN(PontDesMontres)

#include "essai_accessibilite.moc"
