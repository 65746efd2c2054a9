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
// writes, with the file's identity, go into a hidden file beside the savegame (or, where that
// folder refuses it, into the user's own journal folder), flushed with its folder. The journal is
// removed once the savegame is written and flushed; a load that finds one puts the original
// bytes back first, so that a save is either wholly there or not at all.
namespace calvorne::journal {

/// What a journal holds.
struct Contenu {
    std::uint64_t peripherique = 0;
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    std::vector<Zone> originaux;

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

/// Puts back the original bytes that a journal left by an interrupted save holds for this file
/// (same device, inode and size), flushes, and removes the journal; a journal that belongs to
/// no file any more is removed too. Gives whether a save was undone.
[[nodiscard]] std::expected<bool, Erreur> Recuperer(Fichier& fichier, const std::string& reel);

} // namespace calvorne::journal
