#include "fichiers/copies.h"

#include <algorithm>
#include <charconv>

#include "fichiers/dossier.h"

namespace calvorne {

namespace {

constexpr std::size_t NomPersonnelMax = 180;

} // namespace

std::vector<PlaceCopies> PlacesCopies(systeme::Systeme& systeme, const std::string& reel) {
    const auto place = dossier::Decouper(systeme, reel);
    // In the user's folders, a name too long is shortened, leaving room for the hash and
    // ".bak.N".
    const std::string personnel =
        place.nom.substr(0, NomPersonnelMax) + "-" + dossier::MarqueDuChemin(reel);
    std::vector<PlaceCopies> places{{place.dossier, place.nom}};
    for (const auto& d : dossier::DossiersUtilisateur(systeme, dossier::Usage::Copies))
        places.push_back({d, personnel});
    return places;
}

bool NomDeCopie(std::string_view entree, const std::string& base) {
    const std::string debut = base + ".bak";
    if (!entree.starts_with(debut))
        return false;
    entree.remove_prefix(debut.size());
    if (entree.empty())
        return true;
    // A number as the editor writes it: digits alone, no sign, no leading zero.
    if (entree.size() < 2 || entree[0] != '.' || entree[1] < '1' || entree[1] > '9')
        return false;
    int numero = 0;
    const auto [fin, erreur] =
        std::from_chars(entree.data() + 1, entree.data() + entree.size(), numero);
    return erreur == std::errc() && fin == entree.data() + entree.size();
}

std::vector<CopieGardee> CopiesGardees(systeme::Systeme& systeme, const std::string& reel,
                                       const Empreinte& savegame) {
    std::vector<CopieGardee> copies;
    for (const auto& [dossier, base] : PlacesCopies(systeme, reel)) {
        const auto noms = systeme.lister(dossier);
        if (!noms)
            continue;
        for (const std::string& nom : *noms) {
            if (!NomDeCopie(nom, base))
                continue;
            const std::string chemin = dossier::Joindre(systeme, dossier, nom);
            const auto etat = systeme.etatDe(chemin);
            if (!etat || !etat->fichierDeConfiance() ||
                (etat->peripherique == savegame.peripherique && etat->inode == savegame.inode))
                continue;
            copies.push_back({chemin, etat->ecriture, etat->taille});
        }
    }
    std::ranges::sort(copies, [](const CopieGardee& a, const CopieGardee& b) {
        return a.date != b.date ? a.date > b.date : a.chemin > b.chemin;
    });
    return copies;
}

void ElaguerCopies(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame) {
    const auto copies = CopiesGardees(systeme, reel, savegame);
    // Newest first: the first CopiesRecentes stay, and the last one, the oldest.
    for (std::size_t i = CopiesRecentes; i + 1 < copies.size(); ++i) {
        // Judged again just before: still a file of ours, and not the savegame.
        const auto etat = systeme.etatDe(copies[i].chemin);
        if (etat && etat->fichierDeConfiance() &&
            !(etat->peripherique == savegame.peripherique && etat->inode == savegame.inode))
            (void)dossier::SupprimerDurable(systeme, copies[i].chemin);
    }
}

} // namespace calvorne
