#include "fichiers/journal.h"

#include <algorithm>

#include "fichiers/dossier.h"

// Where a savegame's journals, its temporaries and the mark of a save under way are found: by
// their names beside it (its folder, which may hold any number of other files, is never
// listed), and in the user's journal folders, which hold the program's files alone.
namespace calvorne::journal {

namespace {

// A mark holds an id and a path: anything much larger is not one of ours.
constexpr std::uint64_t TemoinMax = 1 << 16;
// Names beside the savegame looked at in turn: ".NAME.journal", ".NAME.journal.1"...
constexpr int NumerosMax = 20;

// Whether the name is there; an error when that cannot be known.
std::expected<bool, Erreur> Present(systeme::Systeme& systeme, const std::string& chemin) {
    const auto etat = systeme.etatDe(chemin);
    if (etat)
        return true;
    // A name too long for the folder can hold nothing.
    if (etat.error() == systeme::Cause::Introuvable || etat.error() == systeme::Cause::PasUnDossier ||
        etat.error() == systeme::Cause::CheminTropLong)
        return false;
    return std::unexpected(Erreur(Erreur::JournauxIllisibles, etat.error()));
}

std::optional<Temoin> TemoinDe(systeme::Systeme& systeme, const std::string& chemin) {
    const auto poignee = systeme.ouvrir(chemin, systeme::Acces::Lecture, false);
    if (!poignee)
        return std::nullopt;
    const auto garde = systeme::Garder(systeme, *poignee);
    const auto etat = systeme.etat(*poignee);
    if (!etat || etat->type != systeme::Type::Fichier || etat->taille > TemoinMax)
        return std::nullopt;
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(etat->taille));
    const auto lus = systeme.lire(*poignee, 0, octets);
    if (!lus || *lus != octets.size())
        return std::nullopt;
    return LireTemoin(octets);
}

} // namespace

std::expected<Alentours, Erreur> Chercher(systeme::Systeme& systeme, Emplacements& emplacements) {
    Alentours alentours;
    const auto garder = [&](const std::string& chemin, std::vector<std::string>& liste) {
        if (dossier::DeConfiance(systeme, chemin))
            liste.push_back(chemin);
    };
    // Beside the savegame, by their names; kept only when no one else can have put or moved
    // anything there (judged only when something is there).
    std::vector<std::string> journaux, provisoires;
    for (int numero = 0; numero < NumerosMax; ++numero) {
        const std::string chemin = emplacements.journalVoisin(numero);
        const auto present = Present(systeme, chemin);
        if (!present)
            return std::unexpected(present.error());
        if (!*present)
            break;
        journaux.push_back(chemin);
    }
    for (const std::string& chemin :
         {emplacements.provisoireJournal(), emplacements.provisoireCopie()}) {
        const auto present = Present(systeme, chemin);
        if (!present)
            return std::unexpected(present.error());
        if (*present)
            provisoires.push_back(chemin);
    }
    if ((!journaux.empty() || !provisoires.empty()) && emplacements.voisinSur()) {
        for (const std::string& chemin : journaux)
            garder(chemin, alentours.journaux);
        for (const std::string& chemin : provisoires)
            garder(chemin, alentours.provisoires);
    }
    // The mark of a save whose journal went to a user's folder, wherever the folder stands.
    const std::string temoin = emplacements.temoin();
    const auto present = Present(systeme, temoin);
    if (!present)
        return std::unexpected(present.error());
    if (*present) {
        alentours.temoin = true;
        alentours.temoinAMoi = dossier::DeConfiance(systeme, temoin);
        alentours.contenuTemoin = TemoinDe(systeme, temoin);
    }
    // The user's journal folders: looked in only when safe (a journal that others could have
    // moved aside and back must not count).
    const auto& dossiers = emplacements.dossiersJournaux();
    const std::vector<std::string> bases{emplacements.basePersonnelle(), emplacements.baseAncienne()};
    for (std::size_t i = 0; i < dossiers.size(); ++i) {
        const auto noms = systeme.lister(dossiers[i]);
        // A folder that is not there holds no journal; one that cannot be listed may hold one.
        if (!noms && (noms.error() == systeme::Cause::Introuvable ||
                      noms.error() == systeme::Cause::PasUnDossier))
            continue;
        if (systeme.etatDe(dossiers[i]) && !emplacements.journauxSurs(i))
            continue;
        if (!noms)
            return std::unexpected(Erreur(Erreur::JournauxIllisibles, noms.error()));
        for (const std::string& nom : *noms) {
            const bool journal = Emplacements::PorteLeNom(nom, bases[0]) ||
                                 Emplacements::PorteLeNom(nom, bases[1]);
            if (journal || dossier::EstProvisoire(nom, bases))
                garder(dossier::Joindre(systeme, dossiers[i], nom),
                       journal ? alentours.journaux : alentours.provisoires);
        }
    }
    // The journal that the user's own mark names, wherever the environment of this run puts the
    // journal folders.
    if (alentours.temoinAMoi && alentours.contenuTemoin &&
        std::ranges::find(alentours.journaux, alentours.contenuTemoin->journal) ==
            alentours.journaux.end())
        garder(alentours.contenuTemoin->journal, alentours.journaux);
    return alentours;
}

} // namespace calvorne::journal
