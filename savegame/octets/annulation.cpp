#include "octets/annulation.h"

namespace calvorne {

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
        if (!lus || *lus != relue.octets.size() || relue != original)
            return std::unexpected(Erreur::EcritureInterrompue);
    }
    return {};
}

} // namespace calvorne
