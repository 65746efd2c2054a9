#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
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
    /// The first position at or after pos that may hold data (not in a hole of a sparse file),
    /// or the size when there is none. Everything between reads as zeros.
    [[nodiscard]] virtual std::uint64_t donneesDepuis(std::uint64_t pos) { return pos; }
    /// The first position at or after pos that starts a hole, or the size.
    [[nodiscard]] virtual std::uint64_t trouDepuis(std::uint64_t) { return taille(); }
};

/// Told how far a load has gone (bytes of the file behind it, and the file's size); gives false
/// to stop it.
using Avancement = std::function<bool(std::uint64_t fait, std::uint64_t total)>;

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
/// no byte costs a system call and memory does not grow with the file. The holes of a sparse
/// file are stepped over, never read. Hashes the content as the chunks go by.
class Lecteur {
  public:
    static constexpr std::size_t TailleMorceau = 128 * 1024;

    explicit Lecteur(Support& support, Avancement avancement = {});
    ~Lecteur();

    [[nodiscard]] std::uint64_t taille() const { return taille_; }
    /// The byte at pos; none at or past the end, or after a read error.
    [[nodiscard]] std::optional<std::uint8_t> octet(std::uint64_t pos) {
        if (pos - debut_ < longueur_)
            return morceau_[pos - debut_];
        return octetLent(pos);
    }
    /// The bytes held in memory from pos to the end of their chunk; empty at the end of the file.
    [[nodiscard]] std::span<const std::uint8_t> morceauDepuis(std::uint64_t pos);
    /// The first position at or after pos that may hold a byte other than zero.
    [[nodiscard]] std::uint64_t donneesDepuis(std::uint64_t pos);
    /// The last position at or before pos that holds the byte (not zero), if any.
    [[nodiscard]] std::optional<std::uint64_t> precedent(std::uint64_t pos, std::uint8_t valeur);
    /// The first read error met (or the load stopped by its Avancement), if any.
    [[nodiscard]] std::optional<Erreur> erreur() const { return erreur_; }
    /// The content's hash: XXH3 of the bytes outside holes, of where they lie, and of the size.
    /// The chunks read in order from the start have been hashed on the way; only what lies
    /// after them is read for it.
    [[nodiscard]] std::expected<std::uint64_t, Erreur> condensat();

  private:
    struct Hachage;

    std::optional<std::uint8_t> octetLent(std::uint64_t pos);
    bool charger(std::uint64_t pos);
    void hacher();
    void noterTrou(std::uint64_t debut, std::uint64_t fin);

    Support& support_;
    Avancement avancement_;
    std::uint64_t taille_;
    std::vector<std::uint8_t> morceau_;
    std::uint64_t debut_ = 0;
    std::size_t longueur_ = 0;
    std::optional<Erreur> erreur_;
    std::unique_ptr<Hachage> hachage_;
    // Holes met so far (start, end), in order; kept to a bounded number.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> trous_;
    // The data run known to hold pos when asked last: no system call while inside it.
    std::uint64_t donneesDebut_ = 0;
    std::uint64_t donneesFin_ = 0;
};

} // namespace calvorne
