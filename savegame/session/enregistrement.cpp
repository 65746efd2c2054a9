#include "session/enregistrement.h"

#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "fichiers/journal.h"
#include "octets/lecteur.h"
#include "octets/surcharge.h"
#include "session/chargement.h"

namespace calvorne {

std::expected<Ecriture, Erreur> EcritureSauvegarde(systeme::Systeme& systeme,
                                                   const ValeursEdition& valeurs,
                                                   const Souvenirs& souvenirs,
                                                   const Rapport& rapport, Copie copie,
                                                   const Avancement& avancement) {
    // Asked before each step that comes ahead of the first byte written: a stop there leaves
    // every file as it was.
    const auto continuer = [&] { return !avancement || avancement(0, 0); };
    if (rapport)
        rapport(etats::EcritureEnCours);
    const std::string& reel = souvenirs.cheminReel;
    if (reel.empty())
        return std::unexpected(Erreur::AucuneSauvegarde);
    auto fichier = OuvrirFichier(systeme, reel, systeme::Acces::LectureEcriture);
    if (!fichier) {
        if (fichier.error() == Erreur::AccesRefuse)
            return std::unexpected(Erreur::LectureSeule);
        return std::unexpected(fichier.error());
    }
    // One writer at a time, from the checks to the last flush; no reader meanwhile.
    if (!fichier->verrouiller(systeme::Verrou::Exclusif, continuer))
        return std::unexpected(continuer() ? Erreur::VerrouPris : Erreur::EnregistrementAnnule);
    // No save while an older journal waits: it would be settled against the wrong bytes later.
    const auto alentours = journal::Chercher(systeme, reel);
    if (!alentours)
        return std::unexpected(alentours.error());
    if (const auto regle = ReglerEtNettoyer(systeme, *fichier, reel, *alentours); !regle)
        return std::unexpected(regle.error());

    // The same file, really: same identity and size, and the same content, whatever its times.
    const auto empreinte = fichier->empreinteActuelle(avancement);
    if (!empreinte)
        return std::unexpected(empreinte.error() == Erreur::ChargementAnnule
                                   ? Erreur::EnregistrementAnnule
                                   : empreinte.error());
    if (*empreinte != souvenirs.empreinte)
        return std::unexpected(Erreur::FichierModifie);

    Ecriture resultat;
    std::string cheminJournal;
    const auto avant = [&](const std::vector<Zone>& plan,
                           const std::vector<Zone>&) -> std::expected<void, Erreur> {
        if (!continuer())
            return std::unexpected(Erreur::EnregistrementAnnule);
        if (copie == Copie::AvantEcriture) {
            const auto faite = CopieDeSecours(systeme, *fichier, reel, fichier->mode());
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
        const auto contenu = journal::Preparer(*fichier, reel, empreinte->contenu, *apres, plan);
        if (!contenu)
            return std::unexpected(contenu.error());
        const auto journal = journal::Ecrire(systeme, reel, *contenu);
        if (!journal)
            return std::unexpected(journal.error());
        cheminJournal = *journal;
        return {};
    };
    if (const auto ecrite = EcritureSupport(*fichier, valeurs, souvenirs, avant); !ecrite) {
        if (ecrite.error() == Erreur::EcritureAnnulee) {
            // Same bytes as before: the journal has nothing left to undo, and the file gets its
            // times back too.
            if (!cheminJournal.empty())
                (void)dossier::SupprimerDurable(systeme, cheminJournal);
            fichier->remettreDates();
        }
        return std::unexpected(ecrite.error());
    }
    // Written and flushed: the save is done. The journal goes; if its removal is lost (a power
    // cut) or fails, whatever finds it sees the file hash to "after" and keeps it.
    (void)systeme.supprimer(cheminJournal);

    const auto nouvelle = fichier->empreinteActuelle();
    if (!nouvelle)
        return std::unexpected(nouvelle.error());
    resultat.empreinte = *nouvelle;
    if (rapport)
        rapport(etats::Modifiee);
    return resultat;
}

} // namespace calvorne
