#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "erreurs.h"
#include "fichiers/fichier.h"
#include "octets/support.h"
#include "systeme/systeme.h"

// The save's rollback journal. Before a save writes, the journal records an id drawn at random
// for this save alone, the savegame's real path and size, the XXH3 of its whole content before
// the save and after it, and, for every place the save writes, the bytes there before and the
// bytes written. It goes beside the savegame (".NAME.journal") when no one else can touch that
// folder, or else into the user's own journal folder (named after the savegame's real path),
// flushed with its folder. Once the savegame is written and flushed, the journal's id goes into
// the user's record of finished journals, then the journal is removed. Whatever finds it later:
// - a journal whose id is in the record is spent (its save finished, or it was settled once):
//   it never writes a byte again, whatever copy of it comes back and from wherever; it goes;
// - the file hashes to "after": the save was done (only the journal's removal was lost);
// - the file with the old bytes put back hashes to "before", and every byte of the places holds
//   its old or its new value (a cut save leaves a mix of the two), but where a sector of the
//   disk was left full of junk by the cut: the save was cut, so the old bytes are put back and
//   flushed;
// - anything else: another program changed the file since, and every byte of it stays.
// Then the journal's id is recorded and the journal goes. The places are whole sectors (Secteur
// bytes, those next to each other in one run): a power cut may leave junk over the whole of a
// sector being written, and only its old bytes put it back. The device and inode numbers play
// no part: a disk that comes back under another device number after a power cut is settled the
// same way.
namespace calvorne::journal {

/// The id of a save's journal.
using Jeton = std::array<std::uint8_t, 16>;

/// What a journal holds.
struct Contenu {
    std::string chemin;       ///< the savegame's real path
    std::uint64_t taille = 0; ///< its size (a save never changes it)
    std::uint64_t avant = 0;  ///< XXH3 of its content before the save
    std::uint64_t apres = 0;  ///< and after it
    std::vector<Zone> originaux;
    std::vector<Zone> nouveaux; ///< the same places, as the save writes them
    Jeton jeton{};              ///< drawn at random for this save alone

    bool operator==(const Contenu&) const = default;
};

/// The sectors a journal keeps whole.
inline constexpr std::uint64_t Secteur = 4096;

/// The journal of a save that writes the plan over the file as it is now: its real path, size
/// and hashes before and after, and the bytes before and after of every sector the plan writes
/// in (clipped to the file).
[[nodiscard]] std::expected<Contenu, Erreur> Preparer(Support& fichier, const std::string& reel,
                                                      std::uint64_t avant, std::uint64_t apres,
                                                      const std::vector<Zone>& plan);

/// A new journal id, drawn at random.
[[nodiscard]] Jeton NouveauJeton(systeme::Systeme& systeme);

/// Whether the user's record of finished journals can be written: its folder is safe (made if
/// needed) and the record is a file of ours. A save checks it before its first byte.
[[nodiscard]] std::expected<void, Erreur> RegistrePret(systeme::Systeme& systeme);
/// Records the journal id as finished with (its save done, or the journal settled), on the disk.
/// The record keeps the latest ids only (RegistreMax).
[[nodiscard]] std::expected<void, Erreur> NoterFini(systeme::Systeme& systeme, const Jeton& jeton);
/// Whether the journal id is in the user's record of finished journals.
[[nodiscard]] bool EstFini(systeme::Systeme& systeme, const Jeton& jeton);
/// How many ids the record keeps.
inline constexpr std::uint64_t RegistreMax = 8192;
/// The record's name in the program's folder of the user's state.
inline constexpr const char* NomRegistre = "journaux-finis";

/// The journal's bytes: a magic, the id, the path, size and hashes, the runs, and an XXH3 of all
/// that.
[[nodiscard]] std::vector<std::uint8_t> Encoder(const Contenu& contenu);
/// The content of a journal's bytes, or nothing when they are not a whole journal.
[[nodiscard]] std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets);

/// The journal's name beside the savegame.
[[nodiscard]] std::string NomVoisin(const std::string& nomSauvegarde);
/// Its name in the user's journal folder, made from the savegame's real path.
[[nodiscard]] std::string NomPersonnel(const std::string& reel);

/// Writes the journal beside the savegame, or in the user's journal folder when its own folder
/// is not safe (dossier::DossierSur) or refuses it; the journal folder is used only when safe; a
/// name held by a file that is not ours is passed over for the next ("NAME.1", "NAME.2"...). Gives
/// the journal's path; the error says why the savegame's folder refused.
[[nodiscard]] std::expected<std::string, Erreur>
Ecrire(systeme::Systeme& systeme, const std::string& reel, const Contenu& contenu);

/// What lies around a savegame, each folder listed once: the files of ours, in every place a
/// journal of it may be, that bear a journal's name for it, and the temporary files of ours that
/// a save of it killed in the middle left there and beside it. A folder that is not there holds
/// nothing; one that is there but cannot be listed may hide a journal, and nothing can be known
/// of the savegame then (Erreur::JournauxIllisibles). A folder that is not safe is not looked in.
struct Alentours {
    std::vector<std::string> journaux;
    std::vector<std::string> provisoires;
};
[[nodiscard]] std::expected<Alentours, Erreur> Chercher(systeme::Systeme& systeme,
                                                        const std::string& reel);

/// Settles each of these journals of that savegame, as said above; journals that are not ours,
/// or that are about another file, are left alone. Gives whether bytes were put back. Fails,
/// keeping the journal, when bytes must be put back and cannot be.
[[nodiscard]] std::expected<bool, Erreur> Regler(systeme::Systeme& systeme, Fichier& fichier,
                                                 const std::string& reel,
                                                 const std::vector<std::string>& journaux);

} // namespace calvorne::journal
