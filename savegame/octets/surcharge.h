/*
 * Lays a list of runs over a base support: a read takes the base's bytes, then replaces those that
 * a run covers, the later run winning where two overlap. The size stays the base's, so a run's
 * bytes past the end are not seen. The hole queries take the runs into account too, or a reader
 * that skips holes would miss a run written inside one.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "octets/support.h"

namespace calvorne {

/// The file as it will read once the runs are written over it, without writing it.
class SupportSurcharge final : public Support {
  public:
    SupportSurcharge(Support& base, const std::vector<Zone>& plan) : base_(base), plan_(plan) {}
    [[nodiscard]] std::uint64_t taille() const override { return base_.taille(); }
    [[nodiscard]] std::expected<std::size_t, Erreur> lire(std::uint64_t pos,
                                                          std::span<std::uint8_t> tampon) override {
        auto lus = base_.lire(pos, tampon);
        if (!lus)
            return lus;
        const std::uint64_t fin = pos + *lus;
        for (const Zone& zone : plan_) {
            const std::uint64_t debut = std::max(pos, zone.pos);
            // Reading 8 bytes at 100 with a run of 4 at 106 replaces 106 and 107 only.
            const std::uint64_t arret = std::min(fin, zone.pos + zone.octets.size());
            for (std::uint64_t p = debut; p < arret; ++p)
                tampon[p - pos] = zone.octets[p - zone.pos];
        }
        return lus;
    }
    [[nodiscard]] std::expected<void, Erreur> ecrire(std::uint64_t,
                                                     std::span<const std::uint8_t>) override {
        return std::unexpected(Erreur::EcritureAnnulee);
    }
    [[nodiscard]] std::expected<void, Erreur> synchroniser() override { return {}; }
    // The plan's runs count as data, wherever they lie.
    [[nodiscard]] std::uint64_t donneesDepuis(std::uint64_t pos) override {
        std::uint64_t donnees = base_.donneesDepuis(pos);
        for (const Zone& zone : plan_)
            if (zone.pos + zone.octets.size() > pos)
                donnees = std::min(donnees, std::max(zone.pos, pos));
        return donnees;
    }
    [[nodiscard]] std::uint64_t trouDepuis(std::uint64_t pos) override {
        std::uint64_t trou = base_.trouDepuis(pos);
        // Runs may come in any order, so passes repeat until none moves the hole: from 10, runs
        // 20-30 then 10-20 give 20, then 30.
        for (bool etendu = true; etendu;) {
            etendu = false;
            for (const Zone& zone : plan_)
                if (zone.pos <= trou && zone.pos + zone.octets.size() > trou) {
                    trou = zone.pos + zone.octets.size();
                    etendu = true;
                }
        }
        return std::min(trou, taille());
    }

  private:
    // Held by reference: both must outlive this object.
    Support& base_;
    const std::vector<Zone>& plan_;
};

} // namespace calvorne
