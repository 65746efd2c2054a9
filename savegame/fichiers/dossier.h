#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "erreurs.h"
#include "systeme/systeme.h"

// Files and folders beside the savegame, made safely through the system: new files that appear
// whole or not at all and never replace anything, removals made durable, the temporary names a
// crash may leave and their clean-up, and the folders of the user's own.
namespace calvorne::dossier {

/// The folder and the name of a path ("/a/b/savegame.1" gives "/a/b" and "savegame.1").
struct Place {
    std::string dossier;
    std::string nom;
};
/// As the system splits paths (its separators).
[[nodiscard]] Place Decouper(const systeme::Systeme& systeme, const std::string& chemin);

/// The name in the folder, with the system's separator.
/// The mark of a savegame's real path (16 hex digits of its XXH3) that the names of its files in
/// the user's own folders carry, so that two savegames of the same name never share them.
[[nodiscard]] std::string MarqueDuChemin(const std::string& reel);

[[nodiscard]] std::string Joindre(const systeme::Systeme& systeme, const std::string& dossier,
                                  const std::string& nom);

/// Writes all the bytes at pos in the open file, as many calls as it takes; a call that writes
/// nothing counts as a full disk.
[[nodiscard]] systeme::Resultat<void> EcrireTout(systeme::Systeme& systeme,
                                                 systeme::Poignee poignee, std::uint64_t pos,
                                                 std::span<const std::uint8_t> octets);

/// Where CreerDurable's content goes.
class Sortie {
  public:
    virtual ~Sortie() = default;
    /// Writes all the bytes, or says why not.
    [[nodiscard]] virtual systeme::Resultat<void> ecrire(std::span<const std::uint8_t> octets) = 0;
};

/// The temporary names of new files: "." + the final name + ".calvorne-" + six letters or
/// digits, a name no person would choose.
inline constexpr std::string_view MarqueProvisoire = ".calvorne-";
/// Whether the name is a temporary name of a file whose final name starts with one of debuts.
[[nodiscard]] bool EstProvisoire(std::string_view nom, const std::vector<std::string>& debuts);

/// Writes a new file `nom` in the folder so that it appears whole or not at all: written where a
/// crash leaves nothing visible (an anonymous file where the system allows, otherwise a
/// temporary name, removed on failure), flushed, given its name without ever replacing a file,
/// and the folder flushed. `remplir` writes the content, or says why it could not. Fails with
/// the system's refusal (Cause::Existe: the name is taken). `unique`, when given, is the
/// temporary path to use first (in that folder, of MarqueProvisoire's form): a caller that holds
/// a lock no other writer of that name can hold gives one, so that a crash's leftover is found
/// by its name; one of ours left there is replaced.
[[nodiscard]] systeme::Resultat<void>
CreerDurable(systeme::Systeme& systeme, const std::string& dossier, const std::string& nom,
             std::uint32_t mode, const std::function<systeme::Resultat<void>(Sortie&)>& remplir,
             const std::string& unique = {});

/// Removes the file and flushes its folder.
[[nodiscard]] systeme::Resultat<void> SupprimerDurable(systeme::Systeme& systeme,
                                                       const std::string& chemin);

/// Whether the name holds a file the program may trust: a regular file, not a link, of the
/// user's, that no one else may write.
[[nodiscard]] bool DeConfiance(systeme::Systeme& systeme, const std::string& chemin);

/// Whether another person could change the names in a folder, and why: the first folder on the
/// way that fails, and what is wrong with it.
struct Jugement {
    using Raison = RaisonDossier;
    Raison raison = Raison::Aucune;
    std::string fautif; ///< the folder at fault, as the system resolved it (else as given)
    [[nodiscard]] bool sur() const { return raison == Raison::Aucune; }
};

/// Whether no other person can add, remove or rename a name in the folder, nor could have swapped
/// it or a folder above it: on the path the system resolves it to, every folder, from the root
/// down, is a folder (not a link) of the user's or root's that no one else may write, a folder
/// above the last one being writable by others only when sticky (no one may rename another's
/// names there). The group's right to write counts only when the group is not the user's alone
/// (Etat::groupeAMoiSeul: a home that is 0775 where each account has a group of its own is no
/// one else's).
[[nodiscard]] Jugement JugerDossier(systeme::Systeme& systeme, const std::string& dossier);
/// JugerDossier's verdict alone.
[[nodiscard]] bool DossierSur(systeme::Systeme& systeme, const std::string& dossier);
/// The refusal of a save for want of a safe folder for its journal (Erreur::JournalSansDossierSur),
/// naming the folder that failed the judgement and why.
[[nodiscard]] Erreur ErreurDossierNonSur(const Jugement& jugement);

/// Removes, from the folder, the temporary files of final names starting with one of debuts
/// that a save killed in the middle may have left: only ours (DeConfiance). For a caller that
/// holds the savegame's lock.
void NettoyerProvisoires(systeme::Systeme& systeme, const std::string& dossier,
                         const std::vector<std::string>& debuts);

/// The folders of the user's own for backup copies or for journals.
using Usage = systeme::Usage;
/// Every folder of that use where the program may have written, under each base the system gives
/// (systeme::BasesUtilisateur: the one the environment names, then the one under the user's own
/// folder as the account says it, whatever the environment says). Copies go first to the former,
/// journals to the latter (so that any later run finds them). Without duplicates.
[[nodiscard]] std::vector<std::string> DossiersUtilisateur(systeme::Systeme& systeme, Usage usage);
/// The first of them, made if needed.
[[nodiscard]] systeme::Resultat<std::string> DossierUtilisateur(systeme::Systeme& systeme,
                                                                Usage usage);

} // namespace calvorne::dossier
