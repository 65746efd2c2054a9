#include "octets/annulation.h"

namespace calvorne {

std::expected<void, Erreur> RemettreOriginaux(Support& support,
                                              const std::vector<Zone>& originaux) {
    // A write that fails may still have put back what matters (a short write stops where the
    // save's own write stopped): the bytes read back decide.
    for (std::size_t i = originaux.size(); i-- > 0;)
        (void)support.ecrire(originaux[i].pos, originaux[i].octets);
    if (const auto fait = support.synchroniser(); !fait)
        return std::unexpected(fait.error().comme(Erreur::EcritureInterrompue));
    for (const Zone& original : originaux) {
        Zone relue = original;
        const auto lus = support.lire(relue.pos, relue.octets);
        if (!lus)
            return std::unexpected(lus.error().comme(Erreur::EcritureInterrompue));
        if (*lus != relue.octets.size() || relue != original)
            return std::unexpected(Erreur::EcritureInterrompue);
    }
    return {};
}

std::expected<void, Erreur> EcrirePlan(Support& support, const std::vector<Zone>& plan,
                                       const std::vector<Zone>& originaux) {
    // What failed is told as its cause, whether the file could be put back or not.
    const auto annuler = [&](std::size_t nombre, const Erreur& echec) {
        const std::vector<Zone> ecrites(originaux.begin(),
                                        originaux.begin() + static_cast<std::ptrdiff_t>(nombre));
        return std::unexpected(echec.comme(RemettreOriginaux(support, ecrites)
                                               ? Erreur::EcritureAnnulee
                                               : Erreur::EcritureInterrompue));
    };
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (const auto ecrit = support.ecrire(plan[i].pos, plan[i].octets); !ecrit)
            return annuler(i + 1, ecrit.error());
    if (const auto fait = support.synchroniser(); !fait)
        return annuler(plan.size(), fait.error());
    return {};
}

std::expected<void, Erreur> EcritureZones(Support& support, const std::vector<Zone>& plan,
                                          const AvantEcriture& avant) {
    // The originals must be whole: a short read would leave the new bytes in their place, and
    // the journal would keep those as the bytes to put back.
    auto originaux = plan;
    for (Zone& zone : originaux) {
        const auto lus = support.lire(zone.pos, zone.octets);
        if (!lus)
            return std::unexpected(lus.error());
        if (*lus != zone.octets.size())
            return std::unexpected(Erreur::FichierTropCourt);
    }
    if (avant)
        if (const auto pret = avant(plan, originaux); !pret)
            return pret;
    return EcrirePlan(support, plan, originaux);
}

} // namespace calvorne
