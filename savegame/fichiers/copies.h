#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erreurs.h"
#include "fichiers/emplacements.h"
#include "fichiers/fichier.h"
#include "octets/support.h"
#include "systeme/systeme.h"

// The backup copies kept of a savegame: where they are, how they are named, which the editor can
// prove it wrote, and how many stay.
namespace calvorne {

/// How many of the newest numbered copies of a savegame are kept, besides its original.
inline constexpr std::size_t CopiesRecentes = 5;

/// The kinds of names a copy has.
enum class GenreCopie {
    /// "BASE.bak.original-HASH": the file as it was before the editor first changed it, taken
    /// when there was no copy the editor can prove it wrote (CopieProuvee); never removed.
    Originale,
    /// "BASE.bak.N-HASH": the editor's Nth copy of the savegame (N from 1, growing with each
    /// copy, whatever the clock says); the CopiesRecentes highest N stay.
    Numerotee,
    /// "BASE.bak" or "BASE.bak.N": as the editor's earlier versions named copies, or as a
    /// player may name one; listed and compared, never removed.
    Ancienne,
};

/// What a copy's name says. HASH is the XXH3 (64 bits, 16 lower-case hex digits) of the bytes
/// the editor wrote into it: a file at such a name whose content still hashes to it is one the
/// editor wrote, as it wrote it.
struct NomCopie {
    GenreCopie genre = GenreCopie::Ancienne;
    std::uint64_t numero = 0; ///< N; 0 for the original and for "BASE.bak"
    std::uint64_t marque = 0; ///< HASH (Originale and Numerotee only)
};

/// The hash a copy's name carries: the XXH3 (64 bits) of all the bytes, as `xxhsum -H3` gives it.
[[nodiscard]] std::expected<std::uint64_t, Erreur> MarqueDuContenu(Support& support);

/// The largest N a numbered copy's name may carry.
inline constexpr std::uint64_t NumeroCopieMax = 999'999'999'999'999'999;

/// What the entry's name says as a copy of that base; nothing when it is no copy's name (digits
/// as the editor writes them: no sign, no leading zero; the hash in lower case).
[[nodiscard]] std::optional<NomCopie> LireNomCopie(std::string_view entree,
                                                   const std::string& base);
/// Whether the entry is named as a copy of that base, in any of the ways above.
[[nodiscard]] bool NomDeCopie(std::string_view entree, const std::string& base);
/// The name the editor gives a copy of that base (an Originale or a Numerotee).
[[nodiscard]] std::string NommerCopie(const std::string& base, const NomCopie& nom);

/// A copy of a savegame, as its listing finds it.
struct CopieGardee {
    std::string chemin;
    std::array<std::int64_t, 2> date{}; ///< when it was written (seconds, nanoseconds)
    std::uint64_t taille = 0;
    NomCopie nom;
    /// The one shown as the savegame before the editor first changed it: the oldest of the
    /// copies named as earlier versions named them, when there are any (they came first),
    /// otherwise the Originale.
    bool originale = false;
};

/// The copies of the savegame (a regular file of the user's, named as a copy of it, in one of
/// its places), newest first: the numbered ones by N, the original, then those named as earlier
/// versions named them, by their write times. A name that is the savegame itself (a hard link)
/// is no copy. `savegame` is the savegame's identity.
[[nodiscard]] std::vector<CopieGardee>
CopiesGardees(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame);

/// The copies of the savegame as CopiesGardees lists them, and the highest N among them (the
/// next copy takes a higher one).
struct InventaireCopies {
    std::vector<CopieGardee> copies;
    std::uint64_t numeroMax = 0;
};
[[nodiscard]] InventaireCopies InventorierCopies(systeme::Systeme& systeme, const std::string& reel,
                                                 const Empreinte& savegame);

/// Whether the editor can prove it wrote the copy: an Originale or a Numerotee, still a file of
/// the user's that no one else may write, not the savegame, whose content hashes to the hash in
/// its name.
[[nodiscard]] bool CopieProuvee(systeme::Systeme& systeme, const CopieGardee& copie,
                                const Empreinte& savegame);

/// Keeps the CopiesRecentes numbered copies of the highest N that the editor can prove it wrote
/// (CopieProuvee), and removes the other proved numbered ones, except the one at
/// `epargnee` (the copy a restore is putting back; empty for none). Never the original, never a
/// copy named as earlier versions named them, never a file that is not proved the editor's.
void ElaguerCopies(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame,
                   const std::string& epargnee = {});

} // namespace calvorne
