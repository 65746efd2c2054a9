/*
 * Wraps xxHash's streaming state, which the constructor allocates and resets and the destructor
 * frees.
 */
#include "condensat.h"

#include <new>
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

// The digest leaves the state as it was, so more bytes may be added afterwards.
std::uint64_t Condensat::valeur() const {
    return XXH3_64bits_digest(etat_);
}

std::expected<std::uint64_t, Erreur> CondensatDe(Support& support) {
    Lecteur lecteur(support);
    return lecteur.condensat();
}

} // namespace calvorne
