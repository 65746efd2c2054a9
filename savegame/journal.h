#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "erreurs.h"
#include "fichier.h"
#include "support.h"

// The save's rollback journal: before a save writes, the original bytes of every place it
// writes and the bytes it will write there, with the file's identity, go into a hidden file
// beside the savegame (or, where that folder refuses it, into the user's own journal folder),
// flushed with its folder. The journal is removed once the savegame is written and flushed. A
// load that finds one looks at those places: all new, the save was done (only the journal's
// removal was lost); new and old mixed, it puts the original bytes back. Either way a save is
// wholly there or not at all.
namespace calvorne::journal {

/// What a journal holds.
struct Contenu {
    std::uint64_t peripherique = 0;
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    std::vector<Zone> originaux;
    std::vector<Zone> nouveaux; ///< the same places, as the save writes them

    bool operator==(const Contenu&) const = default;
};

/// The journal's bytes: a magic, the identity, the runs, and an XXH3 of all that.
[[nodiscard]] std::vector<std::uint8_t> Encoder(const Contenu& contenu);
/// The content of a journal's bytes, or nothing when they are not a whole journal.
[[nodiscard]] std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets);

/// Where the journal of the savegame at this real path goes: beside it, as ".NAME.journal".
[[nodiscard]] std::string CheminVoisin(const std::string& reel);

/// Where a journal for that file may be: beside it, then in the user's journal folder.
[[nodiscard]] std::vector<std::string> Chemins(const std::string& reel, const Empreinte& identite);

/// Writes the journal beside the savegame, or in the user's journal folder when its own folder
/// refuses it; gives the journal's path. The error says why the savegame's folder refused.
[[nodiscard]] std::expected<std::string, Erreur> Ecrire(const std::string& reel,
                                                        const Contenu& contenu);

/// Finishes with a journal left by an interrupted save of this file (same device, inode and
/// size): when its places hold old and new bytes mixed, puts the original bytes back and
/// flushes; when they hold the new bytes only, the save was done and stays; when they hold
/// other bytes, another program wrote there since, and its bytes stay. Then the journal is
/// removed, as is a journal that belongs to no file any more. Gives whether a save was undone.
[[nodiscard]] std::expected<bool, Erreur> Recuperer(Fichier& fichier, const std::string& reel);

} // namespace calvorne::journal
