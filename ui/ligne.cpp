#include "ligne.h"

#include <QCommandLineParser>

namespace calvorne::fenetres {

namespace {

constexpr char Programme[] = "calvorne-editeur";
constexpr char Version[] = CALVORNE_VERSION;

// Written here rather than by QCommandLineParser, whose own texts are English where Qt's
// French translation is not installed.
QString Aide() {
    return QStringLiteral(
               "Utilisation : %1 [OPTIONS] [FICHIER]\n"
               "Éditeur de sauvegardes pour le jeu Calvorne : armes, munitions, trousses et\n"
               "torches, écrites sur place dans le fichier de sauvegarde.\n"
               "\n"
               "Arguments :\n"
               "  FICHIER        la sauvegarde à ouvrir une fois la fenêtre affichée\n"
               "\n"
               "Options :\n"
               "  -h, --help     affiche cette aide et quitte\n"
               "  -v, --version  affiche la version et quitte\n")
        .arg(QLatin1String(Programme));
}

LigneDeCommande Erreur(const QString& message) {
    return {
        std::nullopt, 2,
        QStringLiteral("%1 : %2\nEssayez « %1 --help ».\n").arg(QLatin1String(Programme), message)};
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
    if (!analyse.parse(arguments)) {
        const QStringList inconnues = analyse.unknownOptionNames();
        if (!inconnues.isEmpty())
            return Erreur(QStringLiteral("option inconnue « %1 ».")
                              .arg(inconnues.front().size() == 1
                                       ? QLatin1Char('-') + inconnues.front()
                                       : QStringLiteral("--") + inconnues.front()));
        return Erreur(QStringLiteral("argument incorrect (%1).").arg(analyse.errorText()));
    }
    if (analyse.isSet(aide))
        return {std::nullopt, 0, Aide()};
    if (analyse.isSet(version))
        return {std::nullopt, 0,
                QStringLiteral("%1 %2\n").arg(QLatin1String(Programme), QLatin1String(Version))};
    const QStringList fichiers = analyse.positionalArguments();
    if (fichiers.size() > 1)
        return Erreur(
            QStringLiteral("un seul fichier à la fois, « %1 » est de trop.").arg(fichiers.at(1)));
    if (fichiers.size() == 1)
        return {fichiers.front(), std::nullopt, {}};
    return {};
}

} // namespace calvorne::fenetres
