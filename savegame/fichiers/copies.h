#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fichiers/fichier.h"
#include "systeme/systeme.h"

// The backup copies kept of a savegame: where they are, which are ours, and how many stay.
namespace calvorne {

/// How many of the newest copies of a savegame are kept, besides its oldest (the untouched
/// original from before the editor first wrote it).
inline constexpr std::size_t CopiesRecentes = 5;

/// A folder where copies of a savegame go, and the start of their names there: beside the
/// savegame, its own name; in the user's copy folders, its name followed by a hash of its real
/// path, so that two savegames of the same name never share copies.
struct PlaceCopies {
    std::string dossier;
    std::string base;
};
/// Beside the savegame first, then each of the user's copy folders.
[[nodiscard]] std::vector<PlaceCopies> PlacesCopies(systeme::Systeme& systeme,
                                                    const std::string& reel);

/// Whether the entry is named as a copy of that base ("BASE.bak" or "BASE.bak.N").
[[nodiscard]] bool NomDeCopie(std::string_view entree, const std::string& base);

/// A copy of ours of a savegame.
struct CopieGardee {
    std::string chemin;
    std::array<std::int64_t, 2> date{}; ///< when it was written (seconds, nanoseconds)
    std::uint64_t taille = 0;
};

/// The copies of ours of the savegame (a regular file of the user's, named as a copy of it, in
/// one of its places), newest first; a name that is the savegame itself (a hard link) is no
/// copy. `savegame` is the savegame's identity.
[[nodiscard]] std::vector<CopieGardee>
CopiesGardees(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame);

/// Keeps the oldest copy of the savegame and the CopiesRecentes newest, and removes the other
/// copies of ours; never a file that is not ours.
void ElaguerCopies(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame);

} // namespace calvorne
