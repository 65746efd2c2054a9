#include "fichiers/journal.h"

#include <algorithm>
#include <optional>
#include <xxhash.h>

#include "fichiers/dossier.h"
#include "octets/octets.h"

// Where a journal and the mark of a save under way are written, and how a journal is closed.
namespace calvorne::journal {

namespace {

// Names passed over when held by files that are not ours.
constexpr int NumerosMax = 20;

constexpr std::array<std::uint8_t, 8> MagieTemoin{'C', 'A', 'L', 'V', 'T', 'E', 'M', '1'};

std::string NomNumero(const std::string& base, int numero) {
    return numero == 0 ? base : base + "." + std::to_string(numero);
}

} // namespace

std::expected<std::string, Erreur> Ecrire(systeme::Systeme& systeme, Emplacements& emplacements,
                                          const Contenu& contenu) {
    const auto octets = Encoder(contenu);
    const auto remplir = [&](dossier::Sortie& sortie) { return sortie.ecrire(octets); };
    // Why the savegame's own folder refused it: all its names taken counts as any other reason.
    std::optional<systeme::Echec> raison;
    if (emplacements.voisinSur()) {
        for (int numero = 0; numero < NumerosMax; ++numero) {
            const std::string chemin = emplacements.journalVoisin(numero);
            const auto cree =
                dossier::CreerDurable(systeme, emplacements.dossier(),
                                      dossier::Decouper(systeme, chemin).nom, 0600, remplir,
                                      emplacements.provisoireJournal());
            if (cree)
                return chemin;
            raison = cree.error() == systeme::Cause::Existe ? systeme::Echec{systeme::Cause::Autre}
                                                             : cree.error();
            if (cree.error() != systeme::Cause::Existe)
                break;
        }
    }
    // Else why the user's folders refused it (a full disk, say), when they were safe.
    std::optional<systeme::Echec> raisonPersonnelle;
    const auto& dossiers = emplacements.dossiersJournaux();
    for (std::size_t i = 0; i < dossiers.size(); ++i) {
        if (!emplacements.journauxSurs(i, true))
            continue;
        for (int numero = 0; numero < NumerosMax; ++numero) {
            const std::string nom = NomNumero(emplacements.basePersonnelle(), numero);
            const auto cree = dossier::CreerDurable(systeme, dossiers[i], nom, 0600, remplir);
            if (cree)
                return dossier::Joindre(systeme, dossiers[i], nom);
            if (cree.error() != systeme::Cause::Existe) {
                if (!raisonPersonnelle)
                    raisonPersonnelle = cree.error();
                break;
            }
        }
    }
    if (raison)
        return std::unexpected(ErreurJournal(*raison));
    if (raisonPersonnelle)
        return std::unexpected(ErreurJournal(*raisonPersonnelle));
    // No safe place at all: the message names the savegame's folder and what is wrong with it,
    // the one thing the player can change.
    return std::unexpected(dossier::ErreurDossierNonSur(emplacements.jugement()));
}

std::expected<void, Erreur> Clore(systeme::Systeme& systeme, const std::string& chemin) {
    // Only a file of ours, never through a link.
    if (!dossier::DeConfiance(systeme, chemin))
        return std::unexpected(Erreur::JournalImpossible);
    const auto poignee = systeme.ouvrir(chemin, systeme::Acces::LectureEcriture, false);
    if (!poignee)
        return std::unexpected(ErreurJournal(poignee.error()));
    {
        const auto garde = systeme::Garder(systeme, *poignee);
        const auto ouvert = systeme.etat(*poignee);
        if (!ouvert || !ouvert->fichierDeConfiance())
            return std::unexpected(Erreur::JournalImpossible);
        if (const auto marque = dossier::EcrireTout(systeme, *poignee, 0, MagieFinie()); !marque)
            return std::unexpected(ErreurJournal(marque.error()));
        if (const auto flushe = systeme.synchroniser(*poignee); !flushe)
            return std::unexpected(ErreurJournal(flushe.error()));
    }
    // Finished on the disk: its removal may fail or be lost, it never writes a byte again.
    (void)systeme.supprimer(chemin);
    return {};
}

std::expected<void, Erreur> PoserTemoin(systeme::Systeme& systeme,
                                        const Emplacements& emplacements, const Temoin& temoin) {
    std::vector<std::uint8_t> octets(MagieTemoin.size() + temoin.jeton.size());
    std::ranges::copy(MagieTemoin, octets.begin());
    std::ranges::copy(temoin.jeton, octets.begin() + MagieTemoin.size());
    octets::Ajouter(octets, temoin.journal.size(), 4);
    octets.insert(octets.end(), temoin.journal.begin(), temoin.journal.end());
    octets::Ajouter(octets, XXH3_64bits(octets.data(), octets.size()), 8);
    const std::string chemin = emplacements.temoin();
    // Readable by the other accounts that share the folder: it tells them whose save it is.
    const auto cree = dossier::CreerDurable(
        systeme, emplacements.dossier(), dossier::Decouper(systeme, chemin).nom, 0644,
        [&](dossier::Sortie& sortie) { return sortie.ecrire(octets); });
    if (!cree)
        return std::unexpected(ErreurJournal(cree.error()));
    return {};
}

void RetirerTemoin(systeme::Systeme& systeme, const Emplacements& emplacements) {
    const std::string chemin = emplacements.temoin();
    if (dossier::DeConfiance(systeme, chemin))
        (void)dossier::SupprimerDurable(systeme, chemin);
}

std::optional<Temoin> LireTemoin(std::span<const std::uint8_t> octets) {
    constexpr std::size_t Fixe = 8 + sizeof(Jeton) + 4;
    if (octets.size() < Fixe + 8 ||
        !std::equal(MagieTemoin.begin(), MagieTemoin.end(), octets.begin()))
        return std::nullopt;
    const std::size_t fin = octets.size() - 8;
    if (octets::Lire(octets, fin, 8) != XXH3_64bits(octets.data(), fin))
        return std::nullopt;
    Temoin temoin;
    std::copy_n(octets.begin() + 8, sizeof(Jeton), temoin.jeton.begin());
    const std::uint64_t longueur = octets::Lire(octets, 8 + sizeof(Jeton), 4);
    if (fin - Fixe != longueur)
        return std::nullopt;
    temoin.journal.assign(octets.begin() + Fixe, octets.begin() + static_cast<std::ptrdiff_t>(fin));
    return temoin;
}

} // namespace calvorne::journal
