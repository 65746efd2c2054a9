#pragma once

#include <array>
#include <cstdint>

// Little-endian 16-bit words, the only integer encoding of the savegame.
namespace calvorne::octets {

[[nodiscard]] constexpr std::uint16_t Mot16(std::uint8_t bas, std::uint8_t haut) {
    return static_cast<std::uint16_t>(bas | (haut << 8));
}

[[nodiscard]] constexpr std::array<std::uint8_t, 2> Octets16(std::uint16_t valeur) {
    return {static_cast<std::uint8_t>(valeur & 0xFFu), static_cast<std::uint8_t>(valeur >> 8)};
}

} // namespace calvorne::octets
