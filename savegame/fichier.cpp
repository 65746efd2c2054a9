#include "fichier.h"

#include <utility>

namespace calvorne {

Fichier::Fichier(std::intptr_t natif) : natif_(natif) {}

Fichier::Fichier(Fichier&& autre) noexcept
    : natif_(std::exchange(autre.natif_, Aucun)), empreinte_(autre.empreinte_), mode_(autre.mode_),
      dates_(autre.dates_) {}

Fichier& Fichier::operator=(Fichier&& autre) noexcept {
    if (this != &autre) {
        fermer();
        natif_ = std::exchange(autre.natif_, Aucun);
        empreinte_ = autre.empreinte_;
        mode_ = autre.mode_;
        dates_ = autre.dates_;
    }
    return *this;
}

Fichier::~Fichier() {
    fermer();
}

} // namespace calvorne
