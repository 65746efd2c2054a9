#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "erreurs.h"
#include "lecteur.h"

namespace calvorne {

/// A running XXH3 (64 bits) of bytes given in order: what tells that a file's content changed.
class Condensat {
  public:
    Condensat();
    ~Condensat();
    Condensat(const Condensat&) = delete;
    Condensat& operator=(const Condensat&) = delete;

    void ajouter(std::span<const std::uint8_t> octets);
    [[nodiscard]] std::uint64_t valeur() const;

  private:
    void* etat_; // the library's XXH3_state_t
};

/// The hash of the support's whole content, as a load computes it (Lecteur::condensat). The
/// function is told how far it has gone and may stop it (Erreur::ChargementAnnule).
[[nodiscard]] std::expected<std::uint64_t, Erreur> CondensatDe(Support& support,
                                                               const Avancement& avancement = {});

} // namespace calvorne
