#include "fichiers/copie.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fichiers/copies.h"
#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "octets/condensat.h"
#include "octets/lecteur.h"

namespace calvorne {

namespace {

// Bounds the numbers tried, 0 to 9999.
constexpr int CopiesMax = 10000;
constexpr std::size_t TailleTampon = 128 * 1024;

// Whether the file of ours at that name holds exactly the source's bytes.
bool Identique(systeme::Systeme& systeme, Support& source, const std::string& chemin) {
    auto copie = OuvrirDeConfiance(systeme, chemin);
    if (!copie || copie->taille() != source.taille())
        return false;
    std::vector<std::uint8_t> a(TailleTampon), b(TailleTampon);
    for (std::uint64_t pos = 0; pos < source.taille();) {
        const auto lus = source.lire(pos, a);
        // No bytes before the expected end means the file shrank; stopping here also keeps the
        // loop from turning in place.
        if (!lus || *lus == 0)
            return false;
        // Asks for just as many bytes as the source gave, so both buffers cover the same
        // positions.
        const auto autres = copie->lire(pos, std::span(b).first(*lus));
        if (!autres || *autres != *lus ||
            !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(*lus), b.begin()))
            return false;
        pos += *lus;
    }
    return true;
}

// Writes the copy under the first free name of the folder: the name asked, then the following N
// while names are taken (for the original, numbered from `premier`). `change` tells that the
// bytes read did not hash as the source did just before (the file changed meanwhile): the copy
// is not kept then.
systeme::Resultat<std::string> CopierDans(systeme::Systeme& systeme, Support& source,
                                          const std::string& dossier, const std::string& base,
                                          NomCopie nom, std::uint64_t premier, std::uint32_t mode,
                                          bool& change, const std::string& provisoire = {}) {
    const auto remplir = [&](dossier::Sortie& sortie) -> systeme::Resultat<void> {
        std::vector<std::uint8_t> tampon(TailleTampon);
        Condensat condensat;
        for (std::uint64_t pos = 0; pos < source.taille();) {
            const auto lus = source.lire(pos, tampon);
            if (!lus) {
                // A read, not the folder, failed: whatever the system's cause, no other reason.
                const auto& echec = lus.error().echec();
                return std::unexpected(systeme::Echec{systeme::Cause::Autre,
                                                      echec ? echec->numero : 0,
                                                      echec ? echec->appel : nullptr});
            }
            if (*lus == 0)
                break;
            const auto lu = std::span<const std::uint8_t>(tampon).first(*lus);
            if (const auto ecrit = sortie.ecrire(lu); !ecrit)
                return ecrit;
            condensat.ajouter(lu);
            pos += *lus;
        }
        if (condensat.valeur() != nom.marque) {
            change = true;
            return std::unexpected(systeme::Echec{systeme::Cause::Autre, 0});
        }
        return {};
    };
    // A copy is the user's alone: no one else may change what it keeps.
    const std::uint32_t droits = mode & 0644;
    for (int essai = 0; essai < CopiesMax; ++essai) {
        if (nom.genre == GenreCopie::Numerotee && nom.numero > NumeroCopieMax)
            break;
        const std::string nomCopie = NommerCopie(base, nom);
        const auto creee =
            dossier::CreerDurable(systeme, dossier, nomCopie, droits, remplir, provisoire);
        if (creee)
            return dossier::Joindre(systeme, dossier, nomCopie);
        if (creee.error() != systeme::Cause::Existe)
            return std::unexpected(creee.error());
        if (nom.genre == GenreCopie::Originale)
            nom = {GenreCopie::Numerotee, premier, nom.marque};
        else
            ++nom.numero;
    }
    return std::unexpected(systeme::Echec{systeme::Cause::Existe, 0});
}

} // namespace

std::expected<CopieFaite, Erreur> CopieDeSecours(systeme::Systeme& systeme, Fichier& source,
                                                 const std::string& reel, std::uint32_t mode,
                                                 const std::string& epargnee,
                                                 const std::string& provisoire) {
    const Empreinte savegame = source.empreinte();
    const auto inventaire = InventorierCopies(systeme, reel, savegame);
    // A copy holding exactly these bytes is enough, whatever its naming; a name that is the
    // savegame itself (a hard link) is none.
    for (const auto& copie : inventaire.copies)
        if (copie.taille == source.taille() && Identique(systeme, source, copie.chemin))
            return CopieFaite{};
    const auto contenu = MarqueDuContenu(source);
    if (!contenu)
        return std::unexpected(contenu.error());
    // The original is the first copy the editor can prove it wrote. Nothing else stands in for
    // it: neither a copy named the earlier way (a player's own "NAME.bak" looks the same as one)
    // nor a file named as the editor names its copies that does not hold what its name says;
    // neither is ever removed. Taken wrongly, the name costs a copy kept for good; missed, the
    // original would go with the pruning.
    const bool premiere = std::ranges::none_of(inventaire.copies, [&](const CopieGardee& c) {
        return CopieProuvee(systeme, c, savegame);
    });
    const std::uint64_t suivant = inventaire.numeroMax + 1;
    const NomCopie nom = premiere ? NomCopie{GenreCopie::Originale, 0, *contenu}
                                  : NomCopie{GenreCopie::Numerotee, suivant, *contenu};
    const auto places = PlacesCopies(systeme, reel);
    std::optional<CopieFaite> faite;
    bool change = false;
    const auto ici = CopierDans(systeme, source, places.front().dossier, places.front().base, nom,
                                suivant, mode, change, provisoire);
    if (ici)
        faite = CopieFaite{*ici, false};
    else if (!change && places.size() > 1)
        if (const auto personnel = dossier::DossierUtilisateur(systeme, dossier::Usage::Copies))
            if (const auto ailleurs = CopierDans(systeme, source, *personnel, places[1].base, nom,
                                                 suivant, mode, change))
                faite = CopieFaite{*ailleurs, true};
    if (change)
        return std::unexpected(Erreur::FichierModifie);
    if (!faite)
        return std::unexpected(ErreurCopie(ici.error()));
    ElaguerCopies(systeme, reel, savegame, epargnee);
    return *faite;
}

} // namespace calvorne
