#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fichiers/dossier.h"
#include "systeme/systeme.h"

namespace calvorne {

/// What every name of a savegame's copies starts with, after the base of their place.
inline constexpr std::string_view SuffixeCopies = ".bak";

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

/// Where the files of ours that go with one savegame are, decided once per load or save: the
/// savegame's folder and whether it is safe for a journal (judged once, one walk from the root),
/// the user's own journal folders (each judged at most once, when first needed), and every name
/// of ours for that savegame: its journal beside it, its journal in the user's folders, the
/// temporary names of its journal and copies, the mark left beside it while a save whose journal
/// is elsewhere is under way. The only place these names and folders are made: the journal, the
/// copies and the session ask it.
///
/// A journal goes beside the savegame when no other person can change that folder (see
/// dossier::DossierSur); otherwise into the user's first journal folder, named after the
/// savegame's name and size (a save never changes the size), so that it is found again wherever
/// the savegame shows up (a USB stick mounted elsewhere), its content then deciding whether it is
/// that savegame's.
class Emplacements {
  public:
    /// For the savegame at that real path, of that size, through the system given (the open
    /// folder of a load or a save).
    [[nodiscard]] static Emplacements De(systeme::Systeme& systeme, const std::string& reel,
                                         std::uint64_t taille);

    [[nodiscard]] const std::string& reel() const { return reel_; }
    /// The savegame's folder and name.
    [[nodiscard]] const std::string& dossier() const { return dossier_; }
    [[nodiscard]] const std::string& nom() const { return nom_; }
    [[nodiscard]] std::uint64_t taille() const { return taille_; }

    /// Whether journals may go beside the savegame (no one else can change its folder). Judged
    /// once, when first asked (a load with nothing beside the savegame never needs to).
    [[nodiscard]] bool voisinSur();
    /// Why the savegame's folder is not safe, when it is not: the folder at fault.
    [[nodiscard]] const dossier::Jugement& jugement();
    /// The path of the journal beside the savegame: ".NAME.journal", then ".NAME.journal.N" (for
    /// a name held by a file that is not ours).
    [[nodiscard]] std::string journalVoisin(int numero) const;
    /// The user's journal folders; new journals go to the first.
    [[nodiscard]] const std::vector<std::string>& dossiersJournaux() const {
        return dossiersJournaux_;
    }
    /// Whether that journal folder (an index into dossiersJournaux) is safe; with creer, made
    /// first if needed. Judged once.
    [[nodiscard]] bool journauxSurs(std::size_t dossier, bool creer = false);
    /// The journal's base name in the user's journal folders ("NAME.journal", "NAME.journal.N").
    [[nodiscard]] const std::string& basePersonnelle() const { return basePersonnelle_; }
    /// The base name an earlier version of the editor gave them (from the savegame's real path),
    /// looked for too so that a save it left cut is still settled.
    [[nodiscard]] const std::string& baseAncienne() const { return baseAncienne_; }

    /// The one temporary name beside the savegame for its journal and for its copies: a save holds
    /// the savegame's exclusive lock, so no two saves of it use them at once, and a load finds
    /// those a killed save left without listing the folder.
    [[nodiscard]] std::string provisoireJournal() const;
    [[nodiscard]] std::string provisoireCopie() const;
    /// Where its copies go (see PlacesCopies).
    [[nodiscard]] const std::vector<PlaceCopies>& placesCopies() const { return placesCopies_; }
    /// The mark beside the savegame that a save whose journal is in a user's folder is under way.
    [[nodiscard]] std::string temoin() const;

    /// Whether the name starts one of our names for this savegame: its journal ("NAME.journal")
    /// or its temporary names, for the listing of the user's journal folders.
    [[nodiscard]] static bool PorteLeNom(const std::string& nom, const std::string& base);

  private:
    Emplacements() = default;

    systeme::Systeme* systeme_ = nullptr;
    std::string reel_;
    std::string dossier_;
    std::string nom_;
    std::uint64_t taille_ = 0;
    std::optional<dossier::Jugement> jugement_;
    std::vector<std::string> dossiersJournaux_;
    std::vector<std::optional<bool>> journauxSurs_;
    std::string basePersonnelle_;
    std::string baseAncienne_;
    std::vector<PlaceCopies> placesCopies_;
};

} // namespace calvorne
