#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where the editor reads and writes in a Calvorne savegame. Nothing else of the file is touched.
namespace calvorne::disposition {

// Header.
inline constexpr std::uint64_t PosNumeroSauvegarde = 75;
inline constexpr std::uint64_t PosPremiereFiche = 123;
// A real title ends long before this; a file without a zero byte is not read whole for it.
inline constexpr std::uint64_t LongueurTitreMax = 2000;

// Title escapes: each stands for an accented letter and swallows the byte after it.
inline constexpr std::uint8_t EchappementE_Grave = 0x24; // "$" -> è
inline constexpr std::uint8_t EchappementE_Aigu = 0x29;  // ")" -> é

// Level records (FicheNiveau).
inline constexpr std::size_t TailleFiche = 44;
inline constexpr int FichesExaminees = 21;
inline constexpr std::size_t FicheMunitions = 2; // six 16-bit words, in RangFiche order
inline constexpr std::size_t FichePetitesTrousses = 14;
inline constexpr std::size_t FicheGrandesTrousses = 15;
inline constexpr std::size_t FicheTorches = 17;
inline constexpr std::size_t FicheArmes = 20; // OctetArmes

/// The 44 bytes of a level record that has not been played yet.
inline constexpr std::array<std::uint8_t, TailleFiche> MotifNiveauVierge = [] {
    std::array<std::uint8_t, TailleFiche> motif{};
    motif[0] = 0xE8; // 1000
    motif[1] = 0x03;
    motif[19] = 0x01;
    motif[20] = 0x02; // simple pistols only
    return motif;
}();

/// Offset of level record k (1-based).
[[nodiscard]] constexpr std::uint64_t PositionFiche(int k) {
    return PosPremiereFiche + static_cast<std::uint64_t>(k - 1) * TailleFiche;
}

// Weapons byte (OctetArmes): bit 0 always written as 1, then one bit a weapon.
inline constexpr std::uint8_t BitToujours = 1u << 0;
inline constexpr std::uint8_t BitPi1 = 1u << 1;
inline constexpr std::uint8_t BitPis = 1u << 2;
inline constexpr std::uint8_t BitUzi = 1u << 3;
inline constexpr std::uint8_t BitFus = 1u << 4;
inline constexpr std::uint8_t BitM16 = 1u << 5;
inline constexpr std::uint8_t BitGre = 1u << 6;
inline constexpr std::uint8_t BitHar = 1u << 7;

// Order of the ammunition words in a level record, from FicheMunitions.
enum RangFiche : std::size_t { FichePis, FicheUzi, FicheFus, FicheM16, FicheGre, FicheHar };

// Inventory ammunition block (BlocMunitions): six entries 00 00 lo hi, then 00 00.
inline constexpr std::size_t TailleEntreeBloc = 4;
inline constexpr std::size_t EntreesBloc = 6;
inline constexpr std::size_t MotEntreeBloc = 2; // the ammunition word within an entry
inline constexpr std::size_t TailleBloc = EntreesBloc * TailleEntreeBloc + 2;
enum RangBloc : std::size_t { BlocPis, BlocUzi, BlocFus, BlocHar, BlocGre, BlocM16 };

// The shotgun is stored as six times the shown value.
inline constexpr unsigned FacteurFusil = 6;

/// A run of bytes that a save writes, relative to the level record or the block.
struct Etendue {
    std::size_t debut;
    std::size_t taille;
};
// What a save writes of the level record: the six words and the two medipack counts, the
// flares, the weapons byte. +16, +18 and +19 keep their values.
inline constexpr std::array<Etendue, 3> FicheEcrite{{
    {FicheMunitions, FicheGrandesTrousses + 1 - FicheMunitions},
    {FicheTorches, 1},
    {FicheArmes, 1},
}};

// Marker search: FF FF FF FF, one byte of any value, 15 zero bytes; searched from offset 2000.
inline constexpr std::uint64_t DebutRecherche = 2000;
inline constexpr int RepereFF = 4;
inline constexpr int RepereZeros = 15;
inline constexpr std::uint64_t LongueurRepere = RepereFF + 1 + RepereZeros;
// The block starts right after a word 999 (E7 03) or 1000 (E8 03) found walking back from the
// marker.
inline constexpr std::uint8_t DebutBlocBas999 = 0xE7;
inline constexpr std::uint8_t DebutBlocBas1000 = 0xE8;
inline constexpr std::uint8_t DebutBlocHaut = 0x03;

} // namespace calvorne::disposition
