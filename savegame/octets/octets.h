#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Little-endian integers: the 16-bit words of the savegame, and the fields of the save journal.
namespace calvorne::octets {

[[nodiscard]] constexpr std::uint16_t Mot16(std::uint8_t bas, std::uint8_t haut) {
    return static_cast<std::uint16_t>(bas | (haut << 8));
}

[[nodiscard]] constexpr std::array<std::uint8_t, 2> Octets16(std::uint16_t valeur) {
    return {static_cast<std::uint8_t>(valeur & 0xFFu), static_cast<std::uint8_t>(valeur >> 8)};
}

/// Appends the low `taille` bytes of the value, low byte first.
inline void Ajouter(std::vector<std::uint8_t>& octets, std::uint64_t valeur, std::size_t taille) {
    for (std::size_t i = 0; i < taille; ++i)
        octets.push_back(static_cast<std::uint8_t>(valeur >> (8 * i)));
}

/// The `taille` bytes at pos, low byte first.
[[nodiscard]] inline std::uint64_t Lire(std::span<const std::uint8_t> octets, std::size_t pos,
                                        std::size_t taille) {
    std::uint64_t valeur = 0;
    for (std::size_t i = taille; i-- > 0;)
        valeur = valeur << 8 | octets[pos + i];
    return valeur;
}

} // namespace calvorne::octets
