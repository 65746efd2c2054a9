#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace calvorne::fenetres {

/// What the command line asks: a savegame to open once the window is up, or to end at once.
struct LigneDeCommande {
    std::optional<QString> fichier;
    std::optional<int> sortie; ///< end at once with this code (0: help or version asked)
    QString message;           ///< what to print then: on standard output for 0, on errors else
    bool styleDonne = false;   ///< Qt's -style option was given: the style asked is kept
};

/// Reads `calvorne-editeur [FICHIER]`, `--help` and `--version` (arguments[0] is the program).
/// A second file, an unknown option or one of Qt's options without the value it needs gives a
/// French message and the exit code 2.
[[nodiscard]] LigneDeCommande LireLigneDeCommande(const QStringList& arguments);

} // namespace calvorne::fenetres
