#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "condensat.h"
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
};

/// One run of bytes at a place in a file.
struct Zone {
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> octets;

    bool operator==(const Zone&) const = default;
};

/// Writes the runs back, last first, flushes, and reads them back: on success the file holds
/// them all. Stopped dead at any point, the file is what it was with only the first runs still
/// to put back.
[[nodiscard]] std::expected<void, Erreur> RemettreOriginaux(Support& support,
                                                            const std::vector<Zone>& originaux);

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

/// Byte access at explicit positions over a Support, through one chunk held in memory, so that
/// no byte costs a system call and memory does not grow with the file.
class Lecteur {
  public:
    static constexpr std::size_t TailleMorceau = 128 * 1024;

    explicit Lecteur(Support& support);

    [[nodiscard]] std::uint64_t taille() const { return taille_; }
    /// The byte at pos; none at or past the end, or after a read error.
    [[nodiscard]] std::optional<std::uint8_t> octet(std::uint64_t pos) {
        if (pos - debut_ < longueur_)
            return morceau_[pos - debut_];
        return octetLent(pos);
    }
    /// The bytes held in memory from pos to the end of their chunk; empty at the end of the file.
    [[nodiscard]] std::span<const std::uint8_t> morceauDepuis(std::uint64_t pos);
    /// The last position at or before pos that holds the byte, if any.
    [[nodiscard]] std::optional<std::uint64_t> precedent(std::uint64_t pos, std::uint8_t valeur);
    /// The first read error met, if any.
    [[nodiscard]] std::optional<Erreur> erreur() const { return erreur_; }
    /// The XXH3 of the whole content. The chunks read in order from the start have been hashed
    /// on the way; only what lies after them is read for it.
    [[nodiscard]] std::expected<std::uint64_t, Erreur> condensat();

  private:
    std::optional<std::uint8_t> octetLent(std::uint64_t pos);
    bool charger(std::uint64_t pos);

    Support& support_;
    std::uint64_t taille_;
    std::vector<std::uint8_t> morceau_;
    std::uint64_t debut_ = 0;
    std::size_t longueur_ = 0;
    std::optional<Erreur> erreur_;
    std::unique_ptr<Condensat> condensat_;
    std::uint64_t condense_ = 0; // bytes from the start already hashed
};

} // namespace calvorne
