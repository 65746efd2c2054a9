/*
 * Passes ownership of one native handle between objects, so that exactly one of them closes it,
 * and takes a fresh fingerprint of the open file by refreshing its state before hashing its
 * contents.
 */
#include "fichier.h"

#include <utility>

#include "condensat.h"

namespace calvorne {

Fichier::Fichier(std::intptr_t natif) : natif_(natif) {}

Fichier::Fichier(Fichier&& autre) noexcept
    : natif_(std::exchange(autre.natif_, Aucun)), empreinte_(autre.empreinte_), mode_(autre.mode_),
      dates_(autre.dates_) {}

Fichier& Fichier::operator=(Fichier&& autre) noexcept {
    // Closing first would lose the handle on self-assignment, so that case is left alone.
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

std::expected<Empreinte, Erreur> Fichier::empreinteActuelle() {
    if (const auto lu = actualiser(); !lu)
        return std::unexpected(lu.error());
    const auto contenu = CondensatDe(*this);
    if (!contenu)
        return std::unexpected(contenu.error());
    Empreinte empreinte = empreinte_;
    empreinte.contenu = *contenu;
    return empreinte;
}

} // namespace calvorne
