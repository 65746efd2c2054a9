#include "fichiers/journal.h"

#include <array>

#include "fichiers/dossier.h"
#include "octets/annulation.h"
#include "octets/lecteur.h"
#include "octets/surcharge.h"

// How the journals found around a savegame are settled (see journal.h).
namespace calvorne::journal {

namespace {

// A journal holds a few dozen bytes and a path, and at most a few hundred KiB of sectors;
// anything much larger is not one of ours.
constexpr std::size_t TailleMax = 1 << 20;

// The whole of a small journal of ours, or nothing.
std::optional<std::vector<std::uint8_t>> LireJournal(systeme::Systeme& systeme,
                                                     const std::string& chemin) {
    auto fichier = OuvrirDeConfiance(systeme, chemin);
    if (!fichier || fichier->taille() > TailleMax)
        return std::nullopt;
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(fichier->taille()));
    const auto lus = fichier->lire(0, octets);
    if (!lus || *lus != octets.size())
        return std::nullopt;
    return octets;
}

// What the journal's save left in the file now: a cut save (its old bytes to put back), or
// nothing to do (done, nothing written yet, or another program's bytes since).
std::expected<bool, Erreur> SauvegardeCoupee(Fichier& fichier, const Contenu& contenu) {
    if (fichier.taille() != contenu.taille)
        return false;
    const auto actuel = CondensatDe(fichier);
    if (!actuel)
        return std::unexpected(actuel.error());
    if (*actuel == contenu.apres || *actuel == contenu.avant)
        return false;
    SupportSurcharge remis(fichier, contenu.originaux);
    const auto avant = CondensatDe(remis);
    if (!avant)
        return std::unexpected(avant.error());
    return *avant == contenu.avant && CoupureReconnue(fichier, contenu);
}

// The coarsest clock of the file systems that keep no real change time: FAT's two seconds.
constexpr std::int64_t GranulariteGrossiere = 2;

// Whether a journal last changed at `journal` is no newer than a savegame last changed at
// `sauvegarde`. Where the savegame's file system keeps no real change time (FAT, exFAT, shares:
// its times are rounded, down to two seconds on FAT), a journal in the user's folder, on a finer
// clock, may read a little later than the writes that followed it: that much is allowed.
bool PasPlusRecent(const std::array<std::int64_t, 2>& journal,
                   const std::array<std::int64_t, 2>& sauvegarde, bool fiable) {
    std::array<std::int64_t, 2> limite = sauvegarde;
    if (!fiable)
        limite[0] += GranulariteGrossiere;
    return journal <= limite;
}

} // namespace

std::expected<Reglement, Erreur> Regler(systeme::Systeme& systeme, Fichier& fichier,
                                        Emplacements& emplacements, const Alentours& alentours) {
    Reglement reglement;
    const auto etatFichier = fichier.etat();
    if (!etatFichier)
        return std::unexpected(etatFichier.error());
    for (const std::string& chemin : alentours.journaux) {
        const auto etatJournal = systeme.etatDe(chemin);
        const auto octets = LireJournal(systeme, chemin);
        if (!etatJournal || !octets)
            continue;
        const auto contenu = Decoder(*octets);
        if (!contenu)
            continue; // not a journal of ours: left alone
        // Whose journal it is. Beside the savegame, its name says (the disk may come back at
        // another mount point); in the user's folder, the recorded path, or the mark beside the
        // savegame. A journal of a savegame of the same name and size elsewhere (a USB stick
        // mounted again at another place) may be this one's: only its content can tell.
        const bool voisin = dossier::Decouper(systeme, chemin).dossier == emplacements.dossier();
        const bool temoin = alentours.temoinAMoi && alentours.contenuTemoin &&
                            alentours.contenuTemoin->jeton == contenu->jeton;
        const bool sien = voisin || temoin || contenu->chemin == emplacements.reel();
        const bool semblable =
            dossier::Decouper(systeme, contenu->chemin).nom == emplacements.nom() &&
            contenu->taille == emplacements.taille();
        if (!sien && !semblable)
            continue;
        if (contenu->fini) {
            // Its save finished: it only goes.
            if (sien)
                (void)systeme.supprimer(chemin);
            continue;
        }
        const auto coupee = SauvegardeCoupee(fichier, *contenu);
        if (!coupee)
            return std::unexpected(coupee.error());
        // A journal newer than the savegame's last change was put there after it: copied back,
        // moved back or restored after later saves. It writes nothing. The save's own journal is
        // no newer: the savegame's change time is still the one recorded (the cut kept none of
        // the save's changes to the file), or later than the journal's own.
        const bool frais = contenu->version == 3 ||
                           etatFichier->changement == contenu->changementAvant ||
                           PasPlusRecent(etatJournal->changement, etatFichier->changement,
                                         etatFichier->changementFiable);
        if (*coupee && frais) {
            // Cut part-way: the old bytes go back, and must be on the disk before the journal
            // is closed.
            if (!fichier.modifiable())
                return std::unexpected(Erreur::AnnulationImpossible);
            if (const auto remis = RemettreOriginaux(fichier, contenu->originaux); !remis)
                return std::unexpected(remis.error());
            reglement.annulee = true;
        } else if (!sien) {
            continue; // perhaps another savegame's: left for it
        }
        // Done, put back, nothing written yet, another program's bytes, or a journal come back:
        // finished with, for good.
        if (!Clore(systeme, chemin))
            reglement.restants = true;
    }
    if (alentours.temoin) {
        if (!alentours.temoinAMoi)
            return std::unexpected(Erreur::EcritureEnSuspens);
        RetirerTemoin(systeme, emplacements);
    }
    return reglement;
}

} // namespace calvorne::journal
