#include "octets/condensat.h"

#include <new>
#include <xxhash.h>
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(XXH_INLINE_ALL)
// The library picks the widest vector unit of the machine it runs on (AVX2 where there is one).
#include <xxh_x86dispatch.h>
#endif

namespace calvorne {

namespace {

XXH3_state_t* Etat(void* etat) {
    return static_cast<XXH3_state_t*>(etat);
}

} // namespace

Condensat::Condensat() : etat_(XXH3_createState()) {
    if (!etat_)
        throw std::bad_alloc();
    XXH3_64bits_reset(Etat(etat_));
}

Condensat::~Condensat() {
    XXH3_freeState(Etat(etat_));
}

void Condensat::ajouter(std::span<const std::uint8_t> octets) {
    XXH3_64bits_update(Etat(etat_), octets.data(), octets.size());
}

std::uint64_t Condensat::valeur() const {
    return XXH3_64bits_digest(Etat(etat_));
}

} // namespace calvorne
