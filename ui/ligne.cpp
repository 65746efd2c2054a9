#include "ligne.h"

#include <QCommandLineParser>
#include <algorithm>
#include <array>
#include <span>

namespace calvorne::fenetres {

namespace {

constexpr char Programme[] = "calvorne-editeur";
constexpr char Version[] = CALVORNE_VERSION;

// Written here rather than by QCommandLineParser, whose own texts are English where Qt's
// French translation is not installed.
QString Aide() {
    return QStringLiteral(
               "Utilisation\u00a0: %1 [OPTIONS] [FICHIER]\n"
               "Éditeur de sauvegardes pour le jeu Calvorne\u00a0: armes, munitions, trousses et\n"
               "torches, écrites sur place dans le fichier de sauvegarde.\n"
               "\n"
               "Arguments\u00a0:\n"
               "  FICHIER        la sauvegarde à ouvrir une fois la fenêtre affichée\n"
               "\n"
               "Options\u00a0:\n"
               "  -h, --help     affiche cette aide et quitte\n"
               "  -v, --version  affiche la version et quitte\n"
               "\n"
               "Les options de Qt (-style, -stylesheet, -platform, -reverse, -session…)\n"
               "sont passées à Qt.\n")
        .arg(QLatin1String(Programme));
}

// Qt's own options, which the program leaves to QApplication: those that take a value (the
// next argument, or after "=" for the three that allow it), then those that take none. Each is
// also accepted with two dashes, as Qt accepts them.
constexpr std::array<const char*, 17> OptionsQtAvecValeur{"platform",        "platformpluginpath",
                                                          "platformtheme",   "plugin",
                                                          "qwindowgeometry", "geometry",
                                                          "qwindowtitle",    "title",
                                                          "qwindowicon",     "icon",
                                                          "session",         "style",
                                                          "stylesheet",      "qmljsdebugger",
                                                          "display",         "name",
                                                          "visual"};
constexpr std::array<const char*, 3> OptionsQtAvecEgal{"style", "stylesheet", "qmljsdebugger"};
constexpr std::array<const char*, 7> OptionsQtSansValeur{
    "reverse", "widgetcount", "testability", "nograb", "dograb", "qdevel", "qdebug"};

// The option's name, without its dashes nor its "=value".
QString NomOption(const QString& argument) {
    const QString nom = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    return nom.left(nom.indexOf(QLatin1Char('=')));
}

bool Parmi(const QString& nom, std::span<const char* const> liste) {
    return std::any_of(liste.begin(), liste.end(),
                       [&](const char* option) { return nom == QLatin1String(option); });
}

bool EstUneOption(const QString& argument) {
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

// The arguments without Qt's own options and their values; what follows "--" is kept as it is.
// `sansValeur` gets the first of Qt's options that lacks the value it needs, as typed; `style`
// tells whether a style was asked.
QStringList SansOptionsQt(const QStringList& arguments, QString& sansValeur, bool& style) {
    QStringList restants;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QStringLiteral("--")) {
            restants << arguments.mid(i);
            break;
        }
        if (i > 0 && EstUneOption(argument)) {
            const QString nom = NomOption(argument);
            const bool egal = argument.contains(QLatin1Char('='));
            if (!egal && Parmi(nom, OptionsQtSansValeur))
                continue;
            if (egal && Parmi(nom, OptionsQtAvecEgal)) {
                style = style || nom == QLatin1String("style");
                continue;
            }
            if (!egal && Parmi(nom, OptionsQtAvecValeur)) {
                if (i + 1 >= arguments.size() || arguments.at(i + 1) == QStringLiteral("--")) {
                    if (sansValeur.isEmpty())
                        sansValeur = argument;
                    continue;
                }
                style = style || nom == QLatin1String("style");
                ++i;
                continue;
            }
        }
        restants << argument;
    }
    return restants;
}

// What a value of that option of Qt looks like, for the message that asks for one.
QString ExempleDeValeur(const QString& option) {
    if (option == QLatin1String("style"))
        return QStringLiteral("Fusion");
    if (option == QLatin1String("platform"))
        return QStringLiteral("xcb");
    if (option == QLatin1String("stylesheet"))
        return QStringLiteral("style.qss");
    if (option == QLatin1String("geometry") || option == QLatin1String("qwindowgeometry"))
        return QStringLiteral("640x480+0+0");
    return QStringLiteral("VALEUR");
}

LigneDeCommande Erreur(const QString& message) {
    return {std::nullopt, 2,
            QStringLiteral("%1\u00a0: %2\nEssayez «\u00a0%1 --help\u00a0».\n")
                .arg(QLatin1String(Programme), message)};
}

} // namespace

LigneDeCommande LireLigneDeCommande(const QStringList& arguments) {
    QCommandLineParser analyse;
    analyse.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption aide({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    analyse.addOption(aide);
    analyse.addOption(version);
    analyse.addPositionalArgument(QStringLiteral("FICHIER"), QString());
    QString sansValeur;
    bool style = false;
    const QStringList restants = SansOptionsQt(arguments, sansValeur, style);
    if (!sansValeur.isEmpty())
        return Erreur(QStringLiteral("l'option «\u00a0%1\u00a0» attend une valeur (par exemple "
                                     "«\u00a0%1 %2\u00a0»).")
                          .arg(sansValeur, ExempleDeValeur(NomOption(sansValeur))));
    if (!analyse.parse(restants)) {
        const QStringList inconnues = analyse.unknownOptionNames();
        if (!inconnues.isEmpty()) {
            // Quoted as typed: the first argument that names it.
            const auto tape =
                std::find_if(restants.begin() + 1, restants.end(), [&](const QString& a) {
                    return EstUneOption(a) && NomOption(a) == inconnues.front();
                });
            return Erreur(QStringLiteral("option inconnue «\u00a0%1\u00a0».")
                              .arg(tape != restants.end() ? *tape : inconnues.front()));
        }
        // Otherwise a value given to an option that takes none ("--version=2").
        const auto tape = std::find_if(restants.begin() + 1, restants.end(), [](const QString& a) {
            return EstUneOption(a) && a.contains(QLatin1Char('='));
        });
        if (tape != restants.end())
            return Erreur(QStringLiteral("l'option «\u00a0%1\u00a0» ne prend pas de valeur "
                                         "(«\u00a0%2\u00a0» tapé).")
                              .arg(tape->left(tape->indexOf(QLatin1Char('='))), *tape));
        return Erreur(QStringLiteral("argument incorrect."));
    }
    if (analyse.isSet(aide))
        return {std::nullopt, 0, Aide()};
    if (analyse.isSet(version))
        return {std::nullopt, 0,
                QStringLiteral("%1 %2\n").arg(QLatin1String(Programme), QLatin1String(Version))};
    const QStringList fichiers = analyse.positionalArguments();
    if (fichiers.size() > 1)
        return Erreur(QStringLiteral("un seul fichier à la fois, «\u00a0%1\u00a0» est de trop.")
                          .arg(fichiers.at(1)));
    LigneDeCommande ligne;
    if (fichiers.size() == 1)
        ligne.fichier = fichiers.front();
    ligne.styleDonne = style;
    return ligne;
}

} // namespace calvorne::fenetres
