#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "erreurs.h"
#include "fichiers/emplacements.h"
#include "fichiers/fichier.h"
#include "octets/support.h"
#include "systeme/systeme.h"

// The save's rollback journal. Before a save writes, the journal records an id drawn at random
// for this save alone, the savegame's real path and size, the XXH3 of its whole content before
// the save and after it, the savegame's status change time just before, and, for every place the
// save writes, the bytes there before and the bytes written. It goes where Emplacements says
// (beside the savegame, or in the user's journal folder), flushed with its folder. Once the
// savegame is written and flushed, the journal is marked finished in itself (its magic
// overwritten, flushed), then removed: a journal decides alone, with the savegame, whether it is
// ever applied, and nothing else the editor keeps can make it apply. Whatever finds it later:
// - a journal marked finished never writes a byte again: it only goes;
// - the file hashes to "after": the save was done (only its mark and removal were lost);
// - the file with the old bytes put back hashes to "before", and every byte of the places holds
//   its old or its new value (a cut save leaves a mix of the two), but where a sector of the
//   disk was left full of junk by the cut, and the journal is no newer than the savegame's last
//   change (see Regler): the save was cut, so the old bytes are put back and flushed;
// - anything else: another program changed the file since, and every byte of it stays.
// Then the journal is marked finished and goes. The places are whole sectors (Secteur bytes,
// those next to each other in one run): a power cut may leave junk over the whole of a sector
// being written, and only its old bytes put it back. The device and inode numbers play no part:
// a disk that comes back under another device number or mount point is settled the same way.
namespace calvorne::journal {

/// The id of a save's journal.
using Jeton = std::array<std::uint8_t, 16>;

/// What a journal holds.
struct Contenu {
    std::string chemin;       ///< the savegame's real path
    std::uint64_t taille = 0; ///< its size (a save never changes it)
    std::uint64_t avant = 0;  ///< XXH3 of its content before the save
    std::uint64_t apres = 0;  ///< and after it
    /// The savegame's status change time (seconds, nanoseconds) just before the save wrote.
    std::array<std::int64_t, 2> changementAvant{};
    std::vector<Zone> originaux;
    std::vector<Zone> nouveaux; ///< the same places, as the save writes them
    Jeton jeton{};              ///< drawn at random for this save alone
    bool fini = false;          ///< marked finished: it never writes a byte again
    /// 4; 3 for a journal of an earlier version of the editor (no change time: its content alone
    /// decides).
    int version = 4;

    bool operator==(const Contenu&) const = default;
};

/// The sectors a journal keeps whole.
inline constexpr std::uint64_t Secteur = 4096;
/// The smallest sector a disk writes: what a power cut may fill with junk.
inline constexpr std::uint64_t SecteurDisque = 512;

// --- Its content (journal_secteurs.cpp) ---

/// The journal of a save that writes the plan over the file as it is now: its real path, size
/// and hashes before and after, and the bytes before and after of every sector the plan writes
/// in (clipped to the file).
[[nodiscard]] std::expected<Contenu, Erreur> Preparer(Support& fichier, const std::string& reel,
                                                      std::uint64_t avant, std::uint64_t apres,
                                                      const std::vector<Zone>& plan);

/// Whether the places hold what this journal's save, cut by a power cut or a kill, leaves there:
/// each byte its old or its new value, but in a whole sector of the disk left full of junk.
[[nodiscard]] bool CoupureReconnue(Support& fichier, const Contenu& contenu);

/// A new journal id, drawn at random.
[[nodiscard]] Jeton NouveauJeton(systeme::Systeme& systeme);

// --- Its bytes (journal_codec.cpp) ---

/// The journal's bytes: a magic (which says whether it is finished), the id, the path, size,
/// hashes and change time, the runs, and an XXH3 of all that but the magic.
[[nodiscard]] std::vector<std::uint8_t> Encoder(const Contenu& contenu);
/// The content of a journal's bytes, or nothing when they are not a whole journal.
[[nodiscard]] std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets);
/// The magic of a finished journal, written over the first bytes of an active one.
[[nodiscard]] std::span<const std::uint8_t> MagieFinie();

// --- Where it goes (journal_placement.cpp) ---

/// Writes the journal beside the savegame when its folder is safe, or else in the user's first
/// journal folder when that one is safe (made if needed); a name held by a file that is not ours
/// is passed over for the next ("NAME.1", "NAME.2"...). Gives the journal's path; the error says
/// why no place would take it, naming the folder at fault.
[[nodiscard]] std::expected<std::string, Erreur>
Ecrire(systeme::Systeme& systeme, Emplacements& emplacements, const Contenu& contenu);

/// Marks the journal at that path finished, on the disk (its magic, flushed), then removes it.
/// The mark alone makes it harmless: a removal that fails or is lost changes nothing.
[[nodiscard]] std::expected<void, Erreur> Clore(systeme::Systeme& systeme,
                                                const std::string& chemin);

/// The mark left beside the savegame while a save whose journal is in a user's folder is under
/// way: another account that opens the savegame then knows that a save of it may be cut and that
/// it cannot reach the journal. Holds the journal's id and path.
struct Temoin {
    Jeton jeton{};
    std::string journal; ///< the journal's path, which tells whose it is
};
/// Writes the mark (readable by all, flushed with its folder).
[[nodiscard]] std::expected<void, Erreur>
PoserTemoin(systeme::Systeme& systeme, const Emplacements& emplacements, const Temoin& temoin);
/// The mark's content from its bytes, or nothing when they are not a whole mark of ours.
[[nodiscard]] std::optional<Temoin> LireTemoin(std::span<const std::uint8_t> octets);
/// Removes the mark, on the disk.
void RetirerTemoin(systeme::Systeme& systeme, const Emplacements& emplacements);

// --- Where it is found (journal_recherche.cpp) ---

/// What lies around a savegame, found by name (its folder is never listed): the files of ours
/// that bear a journal's name for it beside it and in the user's journal folders (those are
/// listed: they hold the program's files alone), the temporary files of ours that a save of it
/// killed in the middle left there and beside it, and the mark of a save under way. A folder that
/// is not there holds nothing; one that is there but cannot be read may hide a journal, and
/// nothing can be known of the savegame then (Erreur::JournauxIllisibles). A folder that is not
/// safe is not looked in.
struct Alentours {
    std::vector<std::string> journaux;
    std::vector<std::string> provisoires;
    /// The mark beside the savegame, if any: whether it is the user's, and what it says (nothing
    /// when it cannot be read).
    bool temoin = false;
    bool temoinAMoi = false;
    std::optional<Temoin> contenuTemoin;

    /// Whether anything is there to settle.
    [[nodiscard]] bool vide() const { return journaux.empty() && !temoin; }
};
[[nodiscard]] std::expected<Alentours, Erreur> Chercher(systeme::Systeme& systeme,
                                                        Emplacements& emplacements);

// --- How it is settled (journal_reglement.cpp) ---

/// What settling a savegame's journals did.
struct Reglement {
    bool annulee = false;  ///< bytes of a cut save were put back
    bool restants = false; ///< a journal of it could not be closed: no save may follow
};
/// Settles each of these journals of that savegame, as said above; journals that are not ours,
/// or that are about another file, are left alone. A cut save is put back only when the journal
/// is no newer than the savegame's last change: the savegame's status change time is still the
/// one the journal recorded (a power cut kept none of the save's changes to it), or the journal's
/// own is no later than the savegame's (a journal copied back, moved back or restored after
/// later saves is newer than them, and writes nothing). Then the mark beside the savegame goes,
/// when it is the user's; another account's mark stops everything (Erreur::EcritureEnSuspens).
/// Fails, keeping the journal, when bytes must be put back and cannot be.
[[nodiscard]] std::expected<Reglement, Erreur> Regler(systeme::Systeme& systeme, Fichier& fichier,
                                                      Emplacements& emplacements,
                                                      const Alentours& alentours);

} // namespace calvorne::journal
