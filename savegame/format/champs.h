#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/disposition.h"
#include "format/valeurs.h"

// The editor's numeric fields and weapon flags, each with how and where the savegame holds it.
// The load, the save, the written values, the window and the fuzz oracle all go through these
// two tables.
namespace calvorne::champs {

/// Where a field's number lives in the file.
enum class Lieu {
    Entete, ///< at a fixed offset from the start of the file
    Fiche,  ///< at an offset inside the current level record
};

/// A field shown in an edit: its number's storage, its place, and for ammunition the flag of
/// the weapon and its entry in the inventory block. An owned weapon's ammunition is read from
/// the block; the record's copy is read otherwise, and always written.
struct Champ {
    std::string_view nom; ///< the field's name, which is also the name of its edit
    std::string ValeursEdition::*texte;
    Stockage stockage;
    Lieu lieu;
    std::uint64_t place; ///< offset in the header, or in the level record
    bool ValeursEdition::*drapeau = nullptr;
    std::size_t entreeBloc = 0; ///< with a flag: the entry's rank in the block

    [[nodiscard]] constexpr bool munitions() const { return drapeau != nullptr; }
};

namespace d = disposition;
using V = ValeursEdition;

[[nodiscard]] constexpr std::uint64_t MotFiche(d::RangFiche rang) {
    return d::FicheMunitions + 2 * static_cast<std::uint64_t>(rang);
}

inline constexpr std::array<Champ, 10> Champs{{
    {"Nsav", &V::Nsav, Stockage::Mot, Lieu::Entete, d::PosNumeroSauvegarde},
    {"Mpis", &V::Mpis, Stockage::Mot, Lieu::Fiche, MotFiche(d::FichePis), &V::Pis, d::BlocPis},
    {"Muzi", &V::Muzi, Stockage::Mot, Lieu::Fiche, MotFiche(d::FicheUzi), &V::Uzi, d::BlocUzi},
    {"Mfus", &V::Mfus, Stockage::Fusil, Lieu::Fiche, MotFiche(d::FicheFus), &V::Fus, d::BlocFus},
    {"Mhar", &V::Mhar, Stockage::Mot, Lieu::Fiche, MotFiche(d::FicheHar), &V::Har, d::BlocHar},
    {"mm16", &V::mm16, Stockage::Mot, Lieu::Fiche, MotFiche(d::FicheM16), &V::M16, d::BlocM16},
    {"Mgre", &V::Mgre, Stockage::Mot, Lieu::Fiche, MotFiche(d::FicheGre), &V::gre, d::BlocGre},
    {"Mpt", &V::Mpt, Stockage::Octet, Lieu::Fiche, d::FichePetitesTrousses},
    {"Mgt", &V::Mgt, Stockage::Octet, Lieu::Fiche, d::FicheGrandesTrousses},
    {"Mtor", &V::Mtor, Stockage::Octet, Lieu::Fiche, d::FicheTorches},
}};

/// A weapon flag and its bit in the level record's weapons byte.
struct Arme {
    std::string_view nom; ///< the flag's name, which is also the name of its check box
    bool ValeursEdition::*drapeau;
    std::uint8_t bit;
};

inline constexpr std::array<Arme, 7> Armes{{
    {"Pi1", &V::Pi1, d::BitPi1},
    {"Pis", &V::Pis, d::BitPis},
    {"Uzi", &V::Uzi, d::BitUzi},
    {"Fus", &V::Fus, d::BitFus},
    {"M16", &V::M16, d::BitM16},
    {"gre", &V::gre, d::BitGre},
    {"Har", &V::Har, d::BitHar},
}};

/// Offset in the file of a field's own place, with the level record at `fiche`.
[[nodiscard]] constexpr std::uint64_t Position(const Champ& champ, std::uint64_t fiche) {
    return champ.lieu == Lieu::Entete ? champ.place : fiche + champ.place;
}

/// Offset in the file of the ammunition word of a weapon's block entry.
[[nodiscard]] constexpr std::uint64_t PositionBloc(const Champ& champ, std::uint64_t bloc) {
    return bloc + champ.entreeBloc * d::TailleEntreeBloc + d::MotEntreeBloc;
}

/// Number of bytes a field takes in the file.
[[nodiscard]] constexpr std::size_t Taille(Stockage stockage) {
    return stockage == Stockage::Octet ? 1 : 2;
}

} // namespace calvorne::champs
