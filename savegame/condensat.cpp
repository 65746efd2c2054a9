#include "condensat.h"

#include <new>
#include <vector>
#include <xxhash.h>

#include "support.h"

namespace calvorne {

Condensat::Condensat() : etat_(XXH3_createState()) {
    if (!etat_)
        throw std::bad_alloc();
    XXH3_64bits_reset(etat_);
}

Condensat::~Condensat() {
    XXH3_freeState(etat_);
}

void Condensat::ajouter(std::span<const std::uint8_t> octets) {
    XXH3_64bits_update(etat_, octets.data(), octets.size());
}

std::uint64_t Condensat::valeur() const {
    return XXH3_64bits_digest(etat_);
}

std::expected<std::uint64_t, Erreur> CondensatDe(Support& support) {
    Condensat condensat;
    std::vector<std::uint8_t> tampon(Lecteur::TailleMorceau);
    for (std::uint64_t pos = 0; pos < support.taille();) {
        const auto lus = support.lire(pos, tampon);
        if (!lus)
            return std::unexpected(lus.error());
        if (*lus == 0)
            break;
        condensat.ajouter(std::span(tampon).first(*lus));
        pos += *lus;
    }
    return condensat.valeur();
}

} // namespace calvorne
