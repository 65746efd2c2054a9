#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "erreurs.h"
#include "octets/support.h"

namespace calvorne {

/// Told how far a load has gone (bytes of the file behind it, and the file's size); gives false
/// to stop it.
using Avancement = std::function<bool(std::uint64_t fait, std::uint64_t total)>;

/// Byte access at explicit positions over a Support, through one chunk held in memory, so that
/// no byte costs a system call and memory does not grow with the file. The holes of a sparse
/// file are stepped over, never read. Hashes the content as the chunks go by.
/// Once a read fails, the Avancement says stop, or the file ends before the size it had at the
/// start, nothing more is read: every search over the reader returns at once (arrete()).
class Lecteur {
  public:
    static constexpr std::size_t TailleMorceau = 128 * 1024;

    explicit Lecteur(Support& support, Avancement avancement = {});
    ~Lecteur();

    /// The file's size: as it was at the start, or where a read found its end earlier.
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
    /// Whether a read met the end of the file before the size it had at the start: the file
    /// shrank while it was read, and what was read may belong to no version of it.
    [[nodiscard]] bool raccourci() const { return raccourci_; }
    /// Whether nothing more will be read: a read failed, the load was stopped, or the file
    /// ended early. Every search stops there.
    [[nodiscard]] bool arrete() const { return erreur_.has_value() || raccourci_; }
    /// The content's hash: XXH3 of the bytes outside holes, of where they lie, and of the size.
    /// The chunks read in order from the start have been hashed on the way; only what lies
    /// after them is read for it.
    [[nodiscard]] std::expected<std::uint64_t, Erreur> condensat();

  private:
    struct Hachage;

    std::optional<std::uint8_t> octetLent(std::uint64_t pos);
    bool charger(std::uint64_t pos);
    void hacher();
    std::optional<std::uint64_t> donneesAvant(std::uint64_t pos);

    Support& support_;
    Avancement avancement_;
    std::uint64_t taille_;
    // The chunk's memory, left uninitialised: every byte used has been read into it.
    std::unique_ptr<std::uint8_t[]> morceau_;
    std::size_t tailleMorceau_ = 0;
    [[nodiscard]] std::span<std::uint8_t> morceau() const {
        return {morceau_.get(), tailleMorceau_};
    }
    std::uint64_t debut_ = 0;
    std::size_t longueur_ = 0;
    std::optional<Erreur> erreur_;
    bool raccourci_ = false;
    std::unique_ptr<Hachage> hachage_;
    // The data run known to hold pos when asked last: no system call while inside it.
    std::uint64_t donneesDebut_ = 0;
    std::uint64_t donneesFin_ = 0;
};

/// The hash of the support's whole content, as a load computes it (Lecteur::condensat). The
/// function is told how far it has gone and may stop it (Erreur::ChargementAnnule).
[[nodiscard]] std::expected<std::uint64_t, Erreur> CondensatDe(Support& support,
                                                               const Avancement& avancement = {});

} // namespace calvorne
