// The command line: a file to open, --help, --version, and what is refused.

#include <QApplication>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>

#include "apparence.h"

#include "ligne.h"
#include "outils_essais.h"

using namespace calvorne::fenetres;

// Checks what the editor makes of its command line, and which widget style stays in place
// afterwards. A table gives each case's arguments beside the file, exit code and start of message
// expected. One slot runs once per row, passes the arguments to LireLigneDeCommande and compares
// the fields of the result, so options such as --help are tried without ending the test program.
// The style case works on the live application object instead, state shared by the whole process,
// and puts it back on leaving.
class EssaiLigne : public QObject {
    Q_OBJECT

  private slots:
    void arguments_data();
    void arguments();
    void styleDemandeGarde();
};

// QtTest pairs this with arguments() by the _data suffix. Each row must stream its values in the
// order and with the types of the columns below.
void EssaiLigne::arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fichier"); // empty: none
    // Besides -1, the rows expect 0 for help and version, and 2 for a refusal.
    QTest::addColumn<int>("sortie");      // -1: the editor starts
    QTest::addColumn<QString>("message"); // the start of what is printed

    QTest::newRow("rien") << QStringList{} << QString() << -1 << QString();
    QTest::newRow("un fichier") << QStringList{"/jeux/savegame.1"} << "/jeux/savegame.1" << -1
                                << QString();
    // After "--" a leading dash no longer marks an option, and the "--" itself is not taken for
    // the file.
    QTest::newRow("nom qui commence par un tiret, après --")
        << QStringList{"--", "-savegame.1"} << "-savegame.1" << -1 << QString();
    QTest::newRow("aide") << QStringList{"--help"} << QString() << 0
                          << "Utilisation : calvorne-editeur [OPTIONS] [FICHIER]";
    QTest::newRow("aide courte") << QStringList{"-h"} << QString() << 0 << "Utilisation : ";
    // The three literals are joined at compile time, so CALVORNE_VERSION must be a string literal;
    // the "\n" requires the line to end right after it.
    QTest::newRow("version") << QStringList{"--version"} << QString() << 0
                             << "calvorne-editeur " CALVORNE_VERSION "\n";
    QTest::newRow("deux fichiers")
        << QStringList{"a", "b"} << QString() << 2
        << "calvorne-editeur : un seul fichier à la fois, « b » est de trop.";
    QTest::newRow("option inconnue") << QStringList{"--vite"} << QString() << 2
                                     << "calvorne-editeur : option inconnue « --vite ».";
    // Qt's own options go to Qt, with their values, in each form Qt reads them.
    QTest::newRow("options de Qt")
        << QStringList{"-style",    "Fusion",    "-reverse", "-stylesheet", "x.qss",
                       "-platform", "offscreen", "-session", "1_2",         "savegame.1"}
        << "savegame.1" << -1 << QString();
    // Every option of Qt's that takes a value takes the next argument with it.
    QTest::newRow("options de Qt avec valeur") << QStringList{"-geometry",
                                                              "800x600",
                                                              "-qwindowgeometry",
                                                              "640x480+10+10",
                                                              "-title",
                                                              "Titre",
                                                              "-qwindowtitle",
                                                              "T",
                                                              "-display",
                                                              ":0",
                                                              "-name",
                                                              "nom",
                                                              "-icon",
                                                              "i.png",
                                                              "-platformtheme",
                                                              "gtk3",
                                                              "savegame.1"}
                                               << "savegame.1" << -1 << QString();
    // "gtk3" must go with --platformtheme: left over, it would be read as the file, and none is
    // expected here.
    QTest::newRow("options de Qt avec deux tirets et =")
        << QStringList{"--style=Fusion", "--platformtheme", "gtk3", "-stylesheet=x.qss"}
        << QString() << -1 << QString();
    // The message shows that "Fusion" was consumed as a value: counted as a file, it would make
    // "a" the one too many, not "b".
    QTest::newRow("option de Qt, puis deux fichiers")
        << QStringList{"-style", "Fusion", "a", "b"} << QString() << 2
        << "calvorne-editeur\u00a0: un seul fichier à la fois, «\u00a0b\u00a0» est de trop.";
    QTest::newRow("option inconnue avec valeur, citée telle quelle")
        << QStringList{"-style", "Fusion", "-vite=3"} << QString() << 2
        << "calvorne-editeur\u00a0: option inconnue «\u00a0-vite=3\u00a0».";
    // Sharing a beginning with -style is not enough: the whole name has to match.
    QTest::newRow("option qui ressemble à une option de Qt")
        << QStringList{"-styles"} << QString() << 2
        << "calvorne-editeur\u00a0: option inconnue «\u00a0-styles\u00a0».";
    // One of Qt's options without its value is refused for that reason, not as unknown.
    QTest::newRow("-style sans valeur")
        << QStringList{"-style"} << QString() << 2
        << "calvorne-editeur\u00a0: l'option «\u00a0-style\u00a0» attend une valeur (par exemple "
           "«\u00a0-style Fusion\u00a0»).";
    // "--" is not accepted as the value of --platform, and the file read before it is not given
    // back once the line is refused.
    QTest::newRow("--platform sans valeur, avant --")
        << QStringList{"savegame.1", "--platform", "--"} << QString() << 2
        << "calvorne-editeur\u00a0: l'option «\u00a0--platform\u00a0» attend une valeur";
    QTest::newRow("option courte inconnue") << QStringList{"-x", "savegame.1"} << QString() << 2
                                            << "calvorne-editeur : option inconnue « -x ».";
    // A value given to an option that takes none: said in French, as typed.
    QTest::newRow("valeur donnée à --version")
        << QStringList{"--version=2"} << QString() << 2
        << "calvorne-editeur\u00a0: l'option «\u00a0--version\u00a0» ne prend pas de valeur "
           "(«\u00a0--version=2\u00a0» tapé).";
    QTest::newRow("valeur donnée à -h") << QStringList{"savegame.1", "-h=1"} << QString() << 2
                                        << "calvorne-editeur\u00a0: l'option «\u00a0-h\u00a0»";
}

void EssaiLigne::arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, fichier);
    QFETCH(int, sortie);
    QFETCH(QString, message);
    // The rows leave out the program's name, which comes first in a real argument list.
    arguments.prepend(QStringLiteral("calvorne-editeur"));
    const auto ligne = LireLigneDeCommande(arguments);
    // A missing file and an empty name compare equal here, which lets the rows write QString() for
    // none.
    QCOMPARE(ligne.fichier.value_or(QString()), fichier);
    QCOMPARE(ligne.sortie.value_or(-1), sortie);
    // Only the start is compared, so a row may stop early, as "Utilisation : " does for -h; an
    // empty text sets no condition on the message.
    QVERIFY2(ligne.message.startsWith(message), qPrintable(ligne.message));
    // Refusals must also close with the pointer to --help; help and version texts are not held to
    // that.
    if (sortie == 2)
        QVERIFY(ligne.message.endsWith(QStringLiteral("Essayez « calvorne-editeur --help ».\n")));
}

// The style asked on the command line stays; without one, the editor's own.
void EssaiLigne::styleDemandeGarde() {
    // A failed QCOMPARE returns from the slot at once; the guard still runs then, so the style set
    // here does not leak into other tests.
    const auto retour = qScopeGuard([] { PreparerApplication(*qApp); });
    // The editor's style wraps the one chosen (it keeps check boxes at their size).
    const auto nom = [] {
        QStyle* style = QApplication::style();
        // The cast gives null for a style that is not a proxy, whose own name is then read.
        if (auto* enveloppe = qobject_cast<QProxyStyle*>(style))
            style = enveloppe->baseStyle();
        return style->name();
    };
    // Stands in for "-style Fusion" on the command line: the style is already set when the
    // application is prepared.
    QApplication::setStyle(QStringLiteral("Fusion"));
    PreparerApplication(*qApp, true);
    // Set as "Fusion", read back as "fusion": name() gives the key in lower case.
    QCOMPARE(nom(), QStringLiteral("fusion"));
    // Fusion is still in place at this point, so reading "windows" next proves that the call
    // without the flag replaces the style.
    PreparerApplication(*qApp);
    QCOMPARE(nom(), QStringLiteral("windows"));
}

int main(int argc, char* argv[]) {
    return calvorne::essais::LancerEssai<EssaiLigne>(argc, argv);
}

#include "essai_ligne.moc"
