#include "fichiers/copie.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "octets/lecteur.h"

namespace calvorne {

namespace {

constexpr int CopiesMax = 10000;
constexpr std::size_t NomPersonnelMax = 200;
constexpr std::size_t TailleTampon = 128 * 1024;

std::string NomCopie(const std::string& nom, int numero) {
    return numero == 0 ? nom + ".bak" : nom + ".bak." + std::to_string(numero);
}

// Whether the entry is named as a copy of that savegame ("NAME.bak" or "NAME.bak.N").
bool NomDeCopie(std::string_view entree, const std::string& nom) {
    const std::string debut = nom + ".bak";
    if (!entree.starts_with(debut))
        return false;
    entree.remove_prefix(debut.size());
    if (entree.empty())
        return true;
    if (entree.size() < 2 || entree[0] != '.' || entree[1] == '0')
        return false;
    int numero = 0;
    const auto [fin, erreur] =
        std::from_chars(entree.data() + 1, entree.data() + entree.size(), numero);
    return erreur == std::errc() && fin == entree.data() + entree.size();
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

// Whether a copy of ours of that savegame in the folder holds exactly the source's bytes.
bool CopieIdentique(systeme::Systeme& systeme, Support& source, const std::string& dossier,
                    const std::string& nom) {
    const auto noms = systeme.lister(dossier);
    if (!noms)
        return false;
    return std::ranges::any_of(*noms, [&](const std::string& entree) {
        const std::string chemin = dossier::Joindre(systeme, dossier, entree);
        return NomDeCopie(entree, nom) && dossier::DeConfiance(systeme, chemin) &&
               Identique(systeme, source, chemin);
    });
}

// Writes the copy under the first free name of the folder.
systeme::Resultat<std::string> CopierDans(systeme::Systeme& systeme, Support& source,
                                          const std::string& dossier, const std::string& nom,
                                          std::uint32_t mode) {
    const auto remplir = [&](dossier::Sortie& sortie) -> systeme::Resultat<void> {
        std::vector<std::uint8_t> tampon(TailleTampon);
        for (std::uint64_t pos = 0; pos < source.taille();) {
            const auto lus = source.lire(pos, tampon);
            if (!lus)
                return std::unexpected(systeme::Echec{systeme::Cause::Autre, 0});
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
        const auto creee = dossier::CreerDurable(systeme, dossier, nomCopie, droits, remplir);
        if (creee)
            return dossier::Joindre(systeme, dossier, nomCopie);
        if (creee.error() != systeme::Cause::Existe)
            return std::unexpected(creee.error());
    }
    return std::unexpected(systeme::Echec{systeme::Cause::Existe, 0});
}

} // namespace

std::string NomCopiePersonnel(const std::string& nomSauvegarde) {
    // A name too long for its own folder is shortened there, leaving room for ".bak.N".
    return nomSauvegarde.substr(0, NomPersonnelMax);
}

std::expected<CopieFaite, Erreur> CopieDeSecours(systeme::Systeme& systeme, Support& source,
                                                 const std::string& reel, std::uint32_t mode) {
    const auto place = dossier::Decouper(systeme, reel);
    const std::string nomPersonnel = NomCopiePersonnel(place.nom);
    const auto personnels = dossier::DossiersUtilisateur(systeme, dossier::Usage::Copies);
    if (CopieIdentique(systeme, source, place.dossier, place.nom) ||
        std::ranges::any_of(personnels, [&](const std::string& d) {
            return CopieIdentique(systeme, source, d, nomPersonnel);
        }))
        return CopieFaite{};
    const auto ici = CopierDans(systeme, source, place.dossier, place.nom, mode);
    if (ici)
        return CopieFaite{*ici, false};
    if (const auto personnel = dossier::DossierUtilisateur(systeme, dossier::Usage::Copies))
        if (const auto ailleurs = CopierDans(systeme, source, *personnel, nomPersonnel, mode))
            return CopieFaite{*ailleurs, true};
    return std::unexpected(ErreurCopie(ici.error().cause));
}

} // namespace calvorne
