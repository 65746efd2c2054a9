/*
 * Gives bounds-checked reads and writes over bytes in memory, puts saved runs of bytes back into a
 * file, and reads a file through one reused chunk. Byte lookups, forward spans and backward
 * searches all go through charger when the position lies outside the chunk held. Loads that follow
 * on from the bytes already hashed feed the hash, and condensat loads the rest. The first read
 * error sticks and stops later loads.
 */
#include "support.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace calvorne {

std::expected<std::size_t, Erreur> SupportMemoire::lire(std::uint64_t pos,
                                                        std::span<std::uint8_t> tampon) {
    if (pos >= octets_.size())
        return 0;
    const auto n = std::min<std::uint64_t>(tampon.size(), octets_.size() - pos);
    std::memcpy(tampon.data(), octets_.data() + pos, n);
    return static_cast<std::size_t>(n);
}

// All or nothing: with 10 bytes held, writing 3 at position 8 fails and changes nothing.
// Subtracting instead of adding pos and the length keeps the test from overflowing.
std::expected<void, Erreur> SupportMemoire::ecrire(std::uint64_t pos,
                                                   std::span<const std::uint8_t> octets) {
    if (pos > octets_.size() || octets.size() > octets_.size() - pos)
        return std::unexpected(Erreur::FichierTropCourt);
    std::copy(octets.begin(), octets.end(), octets_.begin() + static_cast<std::ptrdiff_t>(pos));
    return {};
}

std::expected<void, Erreur> RemettreOriginaux(Support& support,
                                              const std::vector<Zone>& originaux) {
    // A write that fails may still have put back what matters (a short write stops where the
    // save's own write stopped): the bytes read back decide.
    for (std::size_t i = originaux.size(); i-- > 0;)
        (void)support.ecrire(originaux[i].pos, originaux[i].octets);
    if (!support.synchroniser())
        return std::unexpected(Erreur::EcritureInterrompue);
    for (const Zone& original : originaux) {
        Zone relue = original;
        const auto lus = support.lire(relue.pos, relue.octets);
        // The count matters: relue starts as a copy of the original, so bytes a short read left
        // untouched would compare equal.
        if (!lus || *lus != relue.octets.size() || relue != original)
            return std::unexpected(Erreur::EcritureInterrompue);
    }
    return {};
}

Lecteur::Lecteur(Support& support)
    : support_(support), taille_(support.taille()), condensat_(std::make_unique<Condensat>()) {}

bool Lecteur::charger(std::uint64_t pos) {
    if (pos >= taille_ || erreur_)
        return false;
    if (morceau_.empty())
        morceau_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(TailleMorceau, taille_)));
    // Chunks start at multiples of the buffer's size: with 131072 bytes, position 300000 loads
    // from 262144.
    const std::uint64_t debut = pos - pos % morceau_.size();
    const auto lus = support_.lire(debut, morceau_);
    if (!lus) {
        erreur_ = lus.error();
        // The buffer may be partly overwritten, so nothing in it may be served any more.
        longueur_ = 0;
        return false;
    }
    debut_ = debut;
    longueur_ = static_cast<std::size_t>(std::min<std::uint64_t>(*lus, taille_ - debut));
    // Chunks loaded again or out of order are skipped, so no byte is hashed twice.
    if (debut_ == condense_) {
        condensat_->ajouter(std::span(morceau_).first(longueur_));
        condense_ += longueur_;
    }
    return pos - debut_ < longueur_;
}

std::optional<std::uint8_t> Lecteur::octetLent(std::uint64_t pos) {
    if (!charger(pos))
        return std::nullopt;
    return morceau_[pos - debut_];
}

// The span points into the shared chunk; the next load overwrites its bytes.
std::span<const std::uint8_t> Lecteur::morceauDepuis(std::uint64_t pos) {
    if (pos - debut_ >= longueur_ && !charger(pos))
        return {};
    return std::span<const std::uint8_t>(morceau_).subspan(pos - debut_,
                                                           longueur_ - (pos - debut_));
}

std::optional<std::uint64_t> Lecteur::precedent(std::uint64_t pos, std::uint8_t valeur) {
    if (taille_ == 0)
        return std::nullopt;
    pos = std::min(pos, taille_ - 1);
    for (;;) {
        // Unsigned wrap makes a position before debut_ huge, so one comparison checks both ends.
        if (pos - debut_ >= longueur_ && !charger(pos))
            return std::nullopt;
        const std::size_t jusqua = pos - debut_;
        const void* trouve = ::memrchr(morceau_.data(), valeur, jusqua + 1);
        if (trouve)
            return debut_ + static_cast<std::size_t>(static_cast<const std::uint8_t*>(trouve) -
                                                     morceau_.data());
        if (debut_ == 0)
            return std::nullopt;
        pos = debut_ - 1;
    }
}

std::expected<std::uint64_t, Erreur> Lecteur::condensat() {
    while (!erreur_ && condense_ < taille_)
        if (!charger(condense_) && !erreur_)
            break; // the file is shorter than its size said
    if (erreur_)
        return std::unexpected(*erreur_);
    return condensat_->valeur();
}

} // namespace calvorne
