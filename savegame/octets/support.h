#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "erreurs.h"

namespace calvorne {

/// What the load and the save need of a file: its size, positioned reads and checked positioned
/// writes, and a flush to disk. Implemented over an open file (Fichier, fichier.h) and over
/// bytes in memory.
class Support {
  public:
    virtual ~Support() = default;
    [[nodiscard]] virtual std::uint64_t taille() const = 0;
    /// Reads up to tampon.size() bytes at pos; fewer only at the end of the file.
    [[nodiscard]] virtual std::expected<std::size_t, Erreur>
    lire(std::uint64_t pos, std::span<std::uint8_t> tampon) = 0;
    /// Writes all the bytes at pos, or fails.
    [[nodiscard]] virtual std::expected<void, Erreur>
    ecrire(std::uint64_t pos, std::span<const std::uint8_t> octets) = 0;
    [[nodiscard]] virtual std::expected<void, Erreur> synchroniser() = 0;
    /// The first position at or after pos that may hold data (not in a hole of a sparse file),
    /// or the size when there is none. Everything between reads as zeros.
    [[nodiscard]] virtual std::uint64_t donneesDepuis(std::uint64_t pos) { return pos; }
    /// The first position at or after pos that starts a hole, or the size.
    [[nodiscard]] virtual std::uint64_t trouDepuis(std::uint64_t) { return taille(); }
};

/// One run of bytes at a place in a file.
struct Zone {
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> octets;

    bool operator==(const Zone&) const = default;
};

/// A file in memory. Writes never extend it.
class SupportMemoire : public Support {
  public:
    explicit SupportMemoire(std::vector<std::uint8_t> octets) : octets_(std::move(octets)) {}
    [[nodiscard]] std::uint64_t taille() const override { return octets_.size(); }
    [[nodiscard]] std::expected<std::size_t, Erreur> lire(std::uint64_t pos,
                                                          std::span<std::uint8_t> tampon) override;
    [[nodiscard]] std::expected<void, Erreur> ecrire(std::uint64_t pos,
                                                     std::span<const std::uint8_t> octets) override;
    [[nodiscard]] std::expected<void, Erreur> synchroniser() override { return {}; }
    [[nodiscard]] const std::vector<std::uint8_t>& octets() const { return octets_; }

  private:
    std::vector<std::uint8_t> octets_;
};

} // namespace calvorne
