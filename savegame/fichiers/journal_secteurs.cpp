#include "fichiers/journal.h"

#include <algorithm>
#include <utility>

#include "octets/surcharge.h"

// A journal's content: the whole sectors a save writes in, before and after, and what a cut
// save leaves in them.
namespace calvorne::journal {

std::expected<Contenu, Erreur> Preparer(Support& fichier, const std::string& reel,
                                        std::uint64_t avant, std::uint64_t apres,
                                        const std::vector<Zone>& plan) {
    // The sectors the plan writes in, as runs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const Zone& zone : plan)
        if (!zone.octets.empty())
            runs.emplace_back(
                zone.pos / Secteur * Secteur,
                std::min(fichier.taille(),
                         (zone.pos + zone.octets.size() + Secteur - 1) / Secteur * Secteur));
    std::ranges::sort(runs);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> jointes;
    for (const auto& run : runs)
        if (!jointes.empty() && run.first <= jointes.back().second)
            jointes.back().second = std::max(jointes.back().second, run.second);
        else
            jointes.push_back(run);

    Contenu contenu;
    contenu.chemin = reel;
    contenu.taille = fichier.taille();
    contenu.avant = avant;
    contenu.apres = apres;
    SupportSurcharge ecrit(fichier, plan);
    for (const auto& [debut, fin] : jointes) {
        Zone original{debut, std::vector<std::uint8_t>(static_cast<std::size_t>(fin - debut))};
        Zone nouveau = original;
        for (auto [support, zone] : {std::pair<Support*, Zone*>{&fichier, &original},
                                     std::pair<Support*, Zone*>{&ecrit, &nouveau}}) {
            const auto lus = support->lire(zone->pos, zone->octets);
            if (!lus)
                return std::unexpected(lus.error());
            if (*lus != zone->octets.size())
                return std::unexpected(Erreur::FichierTropCourt);
        }
        contenu.originaux.push_back(std::move(original));
        contenu.nouveaux.push_back(std::move(nouveau));
    }
    return contenu;
}

// Whether the places hold what this journal's save, cut by a power cut, leaves there: each byte
// its old or its new value, but in a whole sector of the disk left full of junk (most of its
// bytes neither, or all zeros). A later save, of the editor or of the game, leaves other bytes
// among mostly known ones.
bool CoupureReconnue(Support& fichier, const Contenu& contenu) {
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        const Zone& nouveau = contenu.nouveaux[i];
        std::vector<std::uint8_t> actuels(original.octets.size());
        const auto lus = fichier.lire(original.pos, actuels);
        if (!lus || *lus != actuels.size())
            return false;
        for (std::uint64_t debut = 0; debut < actuels.size();) {
            const std::uint64_t fin = std::min<std::uint64_t>(
                actuels.size(),
                ((original.pos + debut) / SecteurDisque + 1) * SecteurDisque - original.pos);
            std::uint64_t autres = 0;
            bool zeros = true;
            for (std::uint64_t j = debut; j < fin; ++j) {
                autres += actuels[j] != original.octets[j] && actuels[j] != nouveau.octets[j];
                zeros = zeros && actuels[j] == 0;
            }
            // Junk is told only over a whole sector of the disk the journal keeps: most of its
            // bytes neither old nor new, or all of them zeros (as some disks leave a sector
            // whose write was cut, however few of its bytes that changes).
            const bool entier =
                (original.pos + debut) % SecteurDisque == 0 &&
                ((original.pos + fin) % SecteurDisque == 0 || original.pos + fin == contenu.taille);
            if (autres != 0 && (!entier || (autres * 2 <= fin - debut && !zeros)))
                return false;
            debut = fin;
        }
    }
    return true;
}

Jeton NouveauJeton(systeme::Systeme& systeme) {
    const std::string hasard = systeme.auHasard(sizeof(Jeton));
    Jeton jeton{};
    std::copy_n(hasard.begin(), std::min(hasard.size(), jeton.size()), jeton.begin());
    return jeton;
}

} // namespace calvorne::journal
