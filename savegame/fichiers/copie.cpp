#include "fichiers/copie.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "fichiers/copies.h"
#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "octets/lecteur.h"

namespace calvorne {

namespace {

constexpr int CopiesMax = 10000;
constexpr std::size_t TailleTampon = 128 * 1024;

std::string NomCopie(const std::string& nom, int numero) {
    return numero == 0 ? nom + ".bak" : nom + ".bak." + std::to_string(numero);
}

// Whether the file of ours at that name holds exactly the source's bytes.
bool Identique(systeme::Systeme& systeme, Support& source, const std::string& chemin) {
    auto copie = OuvrirDeConfiance(systeme, chemin);
    if (!copie || copie->taille() != source.taille())
        return false;
    std::vector<std::uint8_t> a(TailleTampon), b(TailleTampon);
    for (std::uint64_t pos = 0; pos < source.taille();) {
        const auto lus = source.lire(pos, a);
        if (!lus || *lus == 0)
            return false;
        const auto autres = copie->lire(pos, std::span(b).first(*lus));
        if (!autres || *autres != *lus ||
            !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(*lus), b.begin()))
            return false;
        pos += *lus;
    }
    return true;
}

// Writes the copy under the first free name of the folder.
systeme::Resultat<std::string> CopierDans(systeme::Systeme& systeme, Support& source,
                                          const std::string& dossier, const std::string& nom,
                                          std::uint32_t mode, const std::string& provisoire = {}) {
    const auto remplir = [&](dossier::Sortie& sortie) -> systeme::Resultat<void> {
        std::vector<std::uint8_t> tampon(TailleTampon);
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
            if (const auto ecrit = sortie.ecrire(std::span(tampon).first(*lus)); !ecrit)
                return ecrit;
            pos += *lus;
        }
        return {};
    };
    // A copy is the user's alone: no one else may change what it keeps.
    const std::uint32_t droits = mode & 0644;
    for (int numero = 0; numero < CopiesMax; ++numero) {
        const std::string nomCopie = NomCopie(nom, numero);
        const auto creee =
            dossier::CreerDurable(systeme, dossier, nomCopie, droits, remplir, provisoire);
        if (creee)
            return dossier::Joindre(systeme, dossier, nomCopie);
        if (creee.error() != systeme::Cause::Existe)
            return std::unexpected(creee.error());
    }
    return std::unexpected(systeme::Echec{systeme::Cause::Existe, 0});
}

} // namespace

std::expected<CopieFaite, Erreur> CopieDeSecours(systeme::Systeme& systeme, Fichier& source,
                                                 const std::string& reel, std::uint32_t mode,
                                                 const std::string& provisoire) {
    const Empreinte savegame = source.empreinte();
    // A copy of ours holding exactly these bytes is enough; a name that is the savegame itself
    // (a hard link) is none.
    for (const auto& copie : CopiesGardees(systeme, reel, savegame))
        if (copie.taille == source.taille() && Identique(systeme, source, copie.chemin))
            return CopieFaite{};
    const auto places = PlacesCopies(systeme, reel);
    std::optional<CopieFaite> faite;
    const auto ici =
        CopierDans(systeme, source, places.front().dossier, places.front().base, mode, provisoire);
    if (ici)
        faite = CopieFaite{*ici, false};
    else if (places.size() > 1)
        if (const auto personnel = dossier::DossierUtilisateur(systeme, dossier::Usage::Copies))
            if (const auto ailleurs = CopierDans(systeme, source, *personnel, places[1].base, mode))
                faite = CopieFaite{*ailleurs, true};
    if (!faite)
        return std::unexpected(ErreurCopie(ici.error()));
    ElaguerCopies(systeme, reel, savegame);
    return *faite;
}

} // namespace calvorne
