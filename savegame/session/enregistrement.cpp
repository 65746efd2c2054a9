#include "session/enregistrement.h"

#include <algorithm>
#include <functional>
#include <span>

#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "fichiers/journal.h"
#include "octets/annulation.h"
#include "octets/lecteur.h"
#include "octets/surcharge.h"
#include "session/chargement.h"

namespace calvorne {

namespace {

// The runs a save writes into the savegame, checked (given the system that reaches its folder
// and the file, checked and locked), or why there are none.
using Planifier =
    std::function<std::expected<std::vector<Zone>, Erreur>(systeme::Systeme&, Fichier&)>;

// A save of any plan, all or nothing, and the one place that orders its steps: under the
// savegame's exclusive lock, after settling any journal of an earlier save and checking that the
// file is the one loaded, the plan made, its originals read whole, the copy if asked, the journal
// (flushed with its folder), the plan written and flushed, the journal removed.
std::expected<Ecriture, Erreur> Transaction(systeme::Systeme& base, const Souvenirs& souvenirs,
                                            const Rapport& rapport, Copie copie,
                                            const Avancement& avancement,
                                            const Planifier& planifier,
                                            const std::string& epargnee = {}) { // being put back
    // Asked before each step that comes ahead of the first byte written: a stop there leaves
    // every file as it was.
    const auto continuer = [&] { return !avancement || avancement(0, 0); };
    if (rapport)
        rapport(etats::EcritureEnCours);
    const std::string& reel = souvenirs.cheminReel;
    if (reel.empty())
        return std::unexpected(Erreur::AucuneSauvegarde);
    // The folder the load read the savegame in, opened once: the savegame, its journal and its
    // copy are reached through it, whatever takes the place of its path meanwhile.
    const auto ancre = DossierDeLaLecture(base, souvenirs);
    if (!ancre)
        return std::unexpected(ancre.error());
    Ancre& systeme = **ancre;
    // By the name resolved at the load, never through a link put there since.
    auto fichier = OuvrirFichier(systeme, reel, systeme::Acces::LectureEcriture, false);
    if (!fichier) {
        if (fichier.error() == Erreur::AccesRefuse)
            return std::unexpected(fichier.error().comme(Erreur::LectureSeule));
        // A link where the load found the file: another file now (the next load follows it).
        if (fichier.error() == Erreur::BoucleDeLiens || fichier.error() == Erreur::LienRefuse)
            return std::unexpected(fichier.error().comme(Erreur::FichierModifie));
        return std::unexpected(fichier.error());
    }
    // One writer at a time, from the checks to the last flush; no reader meanwhile.
    if (!fichier->verrouiller(systeme::Verrou::Exclusif, continuer))
        return std::unexpected(continuer() ? Erreur::VerrouPris : Erreur::EnregistrementAnnule);
    // Where our files of it are, decided once for the whole save.
    auto emplacements = Emplacements::De(systeme, reel, fichier->taille());
    // No save while an older journal waits: it would be settled against the wrong bytes later.
    const auto alentours = journal::Chercher(systeme, emplacements);
    if (!alentours)
        return std::unexpected(alentours.error());
    const auto regle = ReglerEtNettoyer(systeme, *fichier, emplacements, *alentours, true);
    if (!regle)
        return std::unexpected(regle.error());
    if (regle->restants)
        return std::unexpected(Erreur::JournalImpossible);

    // The same file, really: same identity and size, and the same content, whatever its times.
    const auto empreinte = fichier->empreinteActuelle(avancement);
    if (!empreinte)
        return std::unexpected(empreinte.error() == Erreur::ChargementAnnule
                                   ? Erreur::EnregistrementAnnule
                                   : empreinte.error());
    if (*empreinte != souvenirs.empreinte)
        return std::unexpected(Erreur::FichierModifie);
    const auto plan = planifier(systeme, *fichier);
    if (!plan)
        return std::unexpected(plan.error());

    Ecriture resultat;
    std::string cheminJournal;
    bool temoin = false;
    const journal::Jeton jeton = journal::NouveauJeton(systeme);
    // The journal finished with, then the mark beside the savegame, if one was left.
    const auto clore = [&] {
        if (journal::Clore(systeme, cheminJournal) && temoin)
            journal::RetirerTemoin(systeme, emplacements);
    };
    const auto avant = [&](const std::vector<Zone>& plan,
                           const std::vector<Zone>&) -> std::expected<void, Erreur> {
        if (!continuer())
            return std::unexpected(Erreur::EnregistrementAnnule);
        if (copie == Copie::AvantEcriture) {
            const auto faite = CopieDeSecours(systeme, *fichier, reel, fichier->mode(), epargnee,
                                              emplacements.provisoireCopie());
            if (!faite)
                return std::unexpected(faite.error());
            resultat.copie = *faite;
        }
        if (!continuer())
            return std::unexpected(Erreur::EnregistrementAnnule);
        SupportSurcharge ecrit(*fichier, plan);
        const auto apres = CondensatDe(ecrit);
        if (!apres)
            return std::unexpected(apres.error());
        // The journal goes beside the name: it must still hold the file about to be written.
        if (!NomDuFichier(systeme, reel, *fichier))
            return std::unexpected(Erreur::FichierModifie);
        auto contenu = journal::Preparer(*fichier, reel, empreinte->contenu, *apres, plan);
        if (!contenu)
            return std::unexpected(contenu.error());
        contenu->jeton = jeton;
        const auto etat = fichier->etat();
        if (!etat)
            return std::unexpected(etat.error());
        contenu->changementAvant = etat->changement;
        const auto journal = journal::Ecrire(systeme, emplacements, *contenu);
        if (!journal)
            return std::unexpected(journal.error());
        cheminJournal = *journal;
        // A journal away from the savegame leaves a mark beside it, for the other accounts that
        // may open it; one that cannot be left only keeps them from knowing.
        if (dossier::Decouper(systeme, cheminJournal).dossier != emplacements.dossier())
            temoin = journal::PoserTemoin(systeme, emplacements, {jeton, cheminJournal})
                         .has_value();
        return {};
    };
    if (const auto ecrite = EcritureZones(*fichier, *plan, avant); !ecrite) {
        if (ecrite.error() == Erreur::EcritureAnnulee) {
            // Same bytes as before: the journal has nothing left to undo, and the file gets its
            // times back too.
            if (!cheminJournal.empty())
                clore();
            fichier->remettreDates();
        }
        return std::unexpected(ecrite.error());
    }
    // Written and flushed: the save is done. Its journal is marked finished in itself, on the
    // disk, then goes: no copy of it, from wherever it comes back, can undo the save then (a copy
    // taken before the mark is newer than the savegame once it is put back). Should the mark
    // fail, the journal stays: the next load or save sees the file hash to "after". The mark
    // beside the savegame goes after the journal.
    clore();

    const auto nouvelle = fichier->empreinteActuelle();
    if (!nouvelle)
        return std::unexpected(nouvelle.error());
    resultat.empreinte = *nouvelle;
    if (rapport)
        rapport(etats::Modifiee);
    return resultat;
}

// Up to this many sectors of a copy may differ from the savegame for it to be put back: the
// journal keeps each whole sector twice, and a journal stays small enough to be read back.
constexpr std::uint64_t SecteursMax = 64;
// Runs of differing bytes closer than this are written as one.
constexpr std::uint64_t Ecart = 16;

// The runs where the copy's bytes differ from the file's, as the copy has them; an error when
// they are too many.
std::expected<std::vector<Zone>, Erreur> Differences(Support& fichier, Support& copie,
                                                     const Avancement& avancement) {
    std::vector<Zone> plan;
    std::uint64_t secteurs = 0;
    std::uint64_t dernierSecteur = ~std::uint64_t{0};
    std::vector<std::uint8_t> a(Lecteur::TailleMorceau), b(Lecteur::TailleMorceau);
    for (std::uint64_t pos = 0; pos < fichier.taille();) {
        if (avancement && !avancement(pos, fichier.taille()))
            return std::unexpected(Erreur::EnregistrementAnnule);
        const auto n = std::min<std::uint64_t>(a.size(), fichier.taille() - pos);
        const auto lusA = fichier.lire(pos, std::span(a).first(n));
        const auto lusB = copie.lire(pos, std::span(b).first(n));
        if (!lusA || !lusB)
            return std::unexpected(Erreur::LectureImpossible);
        if (*lusA != n || *lusB != n)
            return std::unexpected(Erreur::FichierTropCourt);
        for (std::uint64_t i = 0; i < n; ++i) {
            if (a[i] == b[i])
                continue;
            const std::uint64_t ici = pos + i;
            const std::uint64_t finAvant =
                plan.empty() ? 0 : plan.back().pos + plan.back().octets.size();
            if (!plan.empty() && finAvant >= pos && ici - finAvant < Ecart) {
                // Joined to the run before (in this chunk), with the equal bytes between.
                Zone& zone = plan.back();
                for (std::uint64_t p = finAvant; p < ici; ++p)
                    zone.octets.push_back(b[p - pos]);
                zone.octets.push_back(b[i]);
            } else {
                plan.push_back({ici, {b[i]}});
            }
            if (ici / journal::Secteur != dernierSecteur) {
                dernierSecteur = ici / journal::Secteur;
                if (++secteurs > SecteursMax)
                    return std::unexpected(Erreur::CopieTropDifferente);
            }
        }
        pos += n;
    }
    return plan;
}

} // namespace

std::expected<Ecriture, Erreur> EcritureSauvegarde(systeme::Systeme& systeme,
                                                   const ValeursEdition& valeurs,
                                                   const Souvenirs& souvenirs,
                                                   const Rapport& rapport, Copie copie,
                                                   const Avancement& avancement) {
    return Transaction(systeme, souvenirs, rapport, copie, avancement,
                       [&](systeme::Systeme&, Fichier& fichier) {
                           return PlanVerifie(fichier, valeurs, souvenirs);
                       });
}

std::expected<Ecriture, Erreur> RestaurationSauvegarde(systeme::Systeme& systeme,
                                                       const Souvenirs& souvenirs,
                                                       const std::string& copie,
                                                       const Rapport& rapport,
                                                       const Avancement& avancement) {
    return Transaction(systeme, souvenirs, rapport, Copie::AvantEcriture, avancement,
                       [&](systeme::Systeme& dossier,
                           Fichier& fichier) -> std::expected<std::vector<Zone>, Erreur> {
                           // A copy beside the savegame is read in the folder the savegame is
                           // written in.
                           auto source = OuvrirDeConfiance(dossier, copie);
                           if (!source)
                               return std::unexpected(Erreur::CopieIllisible);
                           if (source->taille() != fichier.taille())
                               return std::unexpected(Erreur::CopieAutreTaille);
                           // Only a copy that reads as a savegame is put back.
                           if (!LectureSupport(*source))
                               return std::unexpected(Erreur::CopieIllisible);
                           return Differences(fichier, *source, avancement);
                       },
                       copie);
}

} // namespace calvorne
