#include "fichiers/copies.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>

#include "fichiers/dossier.h"
#include "octets/condensat.h"

namespace calvorne {

namespace {

constexpr std::string_view Suffixe = SuffixeCopies;
constexpr std::string_view MotOriginal = "original-";
constexpr std::size_t ChiffresMarque = 16;
constexpr std::size_t TailleTampon = 128 * 1024;

std::string Hex(std::uint64_t valeur) {
    char hex[ChiffresMarque + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(valeur));
    return hex;
}

// The 16 lower-case hex digits of a hash, and nothing after them.
std::optional<std::uint64_t> LireMarque(std::string_view texte) {
    if (texte.size() != ChiffresMarque || !std::ranges::all_of(texte, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    std::uint64_t marque = 0;
    std::from_chars(texte.data(), texte.data() + texte.size(), marque, 16);
    return marque;
}

// Whether a file is the savegame itself, under another name (a hard link).
bool EstLaSauvegarde(std::uint64_t peripherique, std::uint64_t inode, const Empreinte& savegame) {
    return peripherique == savegame.peripherique && inode == savegame.inode;
}

// Newest first: the numbered copies by N, the original, then the copies named the earlier way
// by their times.
int Rang(GenreCopie genre) {
    switch (genre) {
    case GenreCopie::Numerotee:
        return 0;
    case GenreCopie::Originale:
        return 1;
    case GenreCopie::Ancienne:
        break;
    }
    return 2;
}

// The copy opened for reading when the editor can prove it wrote it (see CopieProuvee).
std::optional<Fichier> OuvrirProuvee(systeme::Systeme& systeme, const CopieGardee& copie,
                                     const Empreinte& savegame) {
    if (copie.nom.genre == GenreCopie::Ancienne)
        return std::nullopt;
    auto fichier = OuvrirDeConfiance(systeme, copie.chemin);
    if (!fichier)
        return std::nullopt;
    if (const Empreinte lue = fichier->empreinte();
        EstLaSauvegarde(lue.peripherique, lue.inode, savegame))
        return std::nullopt;
    const auto contenu = MarqueDuContenu(*fichier);
    if (!contenu || *contenu != copie.nom.marque)
        return std::nullopt;
    return fichier;
}

} // namespace

std::expected<std::uint64_t, Erreur> MarqueDuContenu(Support& support) {
    std::vector<std::uint8_t> tampon(TailleTampon);
    Condensat condensat;
    for (std::uint64_t pos = 0; pos < support.taille();) {
        const auto lus = support.lire(pos, tampon);
        if (!lus)
            return std::unexpected(lus.error());
        if (*lus == 0)
            return std::unexpected(Erreur::FichierTropCourt);
        condensat.ajouter(std::span<const std::uint8_t>(tampon).first(*lus));
        pos += *lus;
    }
    return condensat.valeur();
}

std::optional<NomCopie> LireNomCopie(std::string_view entree, const std::string& base) {
    if (!entree.starts_with(base) || !entree.substr(base.size()).starts_with(Suffixe))
        return std::nullopt;
    entree.remove_prefix(base.size() + Suffixe.size());
    if (entree.empty())
        return NomCopie{};
    if (entree[0] != '.')
        return std::nullopt;
    entree.remove_prefix(1);
    if (entree.starts_with(MotOriginal)) {
        const auto marque = LireMarque(entree.substr(MotOriginal.size()));
        if (!marque)
            return std::nullopt;
        return NomCopie{GenreCopie::Originale, 0, *marque};
    }
    // A number as the editor writes it: digits alone, no sign, no leading zero.
    if (entree.empty() || entree[0] < '1' || entree[0] > '9')
        return std::nullopt;
    std::uint64_t numero = 0;
    const auto [fin, erreur] =
        std::from_chars(entree.data(), entree.data() + entree.size(), numero);
    if (erreur != std::errc() || numero > NumeroCopieMax)
        return std::nullopt;
    const std::string_view reste = entree.substr(static_cast<std::size_t>(fin - entree.data()));
    if (reste.empty())
        return NomCopie{GenreCopie::Ancienne, numero, 0};
    if (reste[0] != '-')
        return std::nullopt;
    const auto marque = LireMarque(reste.substr(1));
    if (!marque)
        return std::nullopt;
    return NomCopie{GenreCopie::Numerotee, numero, *marque};
}

bool NomDeCopie(std::string_view entree, const std::string& base) {
    return LireNomCopie(entree, base).has_value();
}

std::string NommerCopie(const std::string& base, const NomCopie& nom) {
    std::string nomme = base + std::string(Suffixe);
    switch (nom.genre) {
    case GenreCopie::Originale:
        return nomme + "." + std::string(MotOriginal) + Hex(nom.marque);
    case GenreCopie::Numerotee:
        return nomme + "." + std::to_string(nom.numero) + "-" + Hex(nom.marque);
    case GenreCopie::Ancienne:
        break;
    }
    return nom.numero == 0 ? nomme : nomme + "." + std::to_string(nom.numero);
}

InventaireCopies InventorierCopies(systeme::Systeme& systeme, const std::string& reel,
                                   const Empreinte& savegame) {
    InventaireCopies inventaire;
    auto& copies = inventaire.copies;
    for (const auto& [dossier, base] : PlacesCopies(systeme, reel)) {
        const auto noms = systeme.lister(dossier);
        if (!noms)
            continue;
        for (const std::string& entree : *noms) {
            const auto nom = LireNomCopie(entree, base);
            if (!nom)
                continue;
            const std::string chemin = dossier::Joindre(systeme, dossier, entree);
            const auto etat = systeme.etatDe(chemin);
            if (!etat || !etat->fichierDeConfiance() ||
                EstLaSauvegarde(etat->peripherique, etat->inode, savegame))
                continue;
            copies.push_back({chemin, etat->ecriture, etat->taille, *nom, false});
            if (nom->genre == GenreCopie::Numerotee)
                inventaire.numeroMax = std::max(inventaire.numeroMax, nom->numero);
        }
    }
    std::ranges::sort(copies, [](const CopieGardee& a, const CopieGardee& b) {
        const auto cle = [](const CopieGardee& c) {
            // The number counts only among the numbered copies: the others go by their times.
            const std::uint64_t numero = c.nom.genre == GenreCopie::Numerotee ? c.nom.numero : 0;
            return std::tuple(-Rang(c.nom.genre), numero, c.date, std::string_view(c.chemin));
        };
        return cle(a) > cle(b);
    });
    // The copies named the earlier way were all made before any named the new way: the oldest
    // of them is the savegame as it was before the editor first changed it.
    if (!copies.empty() && copies.back().nom.genre == GenreCopie::Ancienne)
        copies.back().originale = true;
    else if (const auto originale = std::ranges::find(
                 copies, GenreCopie::Originale, [](const CopieGardee& c) { return c.nom.genre; });
             originale != copies.end())
        originale->originale = true;
    return inventaire;
}

bool CopieProuvee(systeme::Systeme& systeme, const CopieGardee& copie, const Empreinte& savegame) {
    return OuvrirProuvee(systeme, copie, savegame).has_value();
}

std::vector<CopieGardee> CopiesGardees(systeme::Systeme& systeme, const std::string& reel,
                                       const Empreinte& savegame) {
    return InventorierCopies(systeme, reel, savegame).copies;
}

void ElaguerCopies(systeme::Systeme& systeme, const std::string& reel, const Empreinte& savegame,
                   const std::string& epargnee) {
    // The copy being put back, by its identity: however its path was written.
    std::optional<systeme::Etat> epargne;
    if (!epargnee.empty())
        if (const auto etat = systeme.etatDe(epargnee);
            etat && etat->type == systeme::Type::Fichier)
            epargne = *etat;
    std::size_t gardees = 0;
    for (const CopieGardee& copie : CopiesGardees(systeme, reel, savegame)) {
        if (copie.nom.genre != GenreCopie::Numerotee || copie.chemin == epargnee)
            continue;
        auto fichier = OuvrirProuvee(systeme, copie, savegame);
        // Not proved the editor's: the player's, whatever its name says; it stays, and does not
        // count among the copies kept.
        if (!fichier)
            continue;
        const Empreinte lue = fichier->empreinte();
        if (epargne && lue.peripherique == epargne->peripherique && lue.inode == epargne->inode)
            continue;
        if (gardees < CopiesRecentes) {
            ++gardees;
            continue;
        }
        // The name must still hold the file whose content was proved; closed before it goes.
        const bool meme = NomDuFichier(systeme, copie.chemin, *fichier);
        fichier.reset();
        if (meme)
            (void)dossier::SupprimerDurable(systeme, copie.chemin);
    }
}

} // namespace calvorne
