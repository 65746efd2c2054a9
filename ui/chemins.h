#pragma once

#include <QString>
#include <expected>
#include <string>

#include "erreurs.h"
#include "systeme/systeme.h"

namespace calvorne::fenetres {

/// The file a path chosen in the dialog or dropped on the window names, as the bytes the system
/// knows it by. Qt turns a name that is not UTF-8 (a Latin-1 folder copied from an old archive)
/// into text that no longer names it; each part of the path is therefore matched against its
/// folder's listing. Two names that give the same text are refused, with a French message,
/// rather than one of them guessed. A relative path is made absolute against the current folder;
/// nothing else changes: "." and ".." stay, for the system to resolve through symbolic links.
/// On Windows, where names are UTF-16, the path as UTF-8.
/// Folders are listed through that system.
[[nodiscard]] std::expected<std::string, QString> OctetsDuChemin(systeme::Systeme& systeme,
                                                                 const QString& chemin);

/// A path's bytes as readable text: the parts that are not UTF-8 read as Latin-1. On Windows, the
/// path as Windows writes it: backslashes alone, no "\\?\" prefix. Every path the windows show
/// goes through it.
[[nodiscard]] QString CheminLisible(const std::string& octets);

/// The whole message of an error (MessageComplet), the folder it names readable (CheminLisible).
[[nodiscard]] QString MessageLisible(const Erreur& erreur);

} // namespace calvorne::fenetres
