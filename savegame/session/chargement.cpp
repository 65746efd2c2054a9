#include "session/chargement.h"

#include <utility>

#include "fichiers/copie.h"
#include "fichiers/dossier.h"
#include "octets/lecteur.h"

namespace calvorne {

namespace {

// Removes the temporary files of ours that a save of that savegame killed in the middle left:
// those found beside it and in the journal folders, and those of its copies in the user's copy
// folders.
void NettoyerProvisoires(systeme::Systeme& systeme, const std::string& reel,
                         const std::vector<std::string>& provisoires) {
    for (const std::string& chemin : provisoires)
        (void)systeme.supprimer(chemin);
    const auto place = dossier::Decouper(systeme, reel);
    for (const auto& d : dossier::DossiersUtilisateur(systeme, dossier::Usage::Copies))
        dossier::NettoyerProvisoires(systeme, d, {NomCopiePersonnel(place.nom) + ".bak"});
}

// Up to this size, the content is hashed again after the load to make sure it did not change.
constexpr std::uint64_t RelectureMax = 1 << 20;

} // namespace

std::expected<bool, Erreur> ReglerEtNettoyer(systeme::Systeme& systeme, Fichier& fichier,
                                             const std::string& reel,
                                             const journal::Alentours& alentours) {
    const auto regle = journal::Regler(systeme, fichier, reel, alentours.journaux);
    if (regle)
        NettoyerProvisoires(systeme, reel, alentours.provisoires);
    return regle;
}

std::expected<Lecture, Erreur> LectureSauvegarde(systeme::Systeme& systeme,
                                                 const std::string& chemin, const Rapport& rapport,
                                                 const Avancement& avancement) {
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    // The system says which file the name leads to, links and ".." in the order it meets them.
    const auto reel = systeme.cheminReel(chemin);
    if (!reel)
        return std::unexpected(ErreurOuverture(reel.error().cause));
    auto fichier = OuvrirFichier(systeme, *reel, systeme::Acces::LectureEcriture);
    if (!fichier &&
        (fichier.error() == Erreur::AccesRefuse || fichier.error() == Erreur::LectureSeule))
        fichier = OuvrirFichier(systeme, *reel, systeme::Acces::Lecture);
    if (!fichier)
        return std::unexpected(fichier.error());
    // A save in progress in another editor finishes first; an interrupted one is settled.
    const auto alentours = journal::Chercher(systeme, *reel);
    if (!alentours)
        return std::unexpected(alentours.error());
    const auto verrou = !alentours->journaux.empty() && fichier->modifiable()
                            ? systeme::Verrou::Exclusif
                            : systeme::Verrou::Partage;
    if (!fichier->verrouiller(verrou))
        return std::unexpected(Erreur::FichierOccupe);
    // Under the lock, what lies around is looked at again only if there was a journal (a save
    // may have finished while the lock was awaited).
    const auto autour = alentours->journaux.empty() ? alentours : journal::Chercher(systeme, *reel);
    if (!autour)
        return std::unexpected(autour.error());
    const auto regle = ReglerEtNettoyer(systeme, *fichier, *reel, *autour);
    if (!regle)
        return std::unexpected(regle.error());
    const bool annulee = *regle;
    if (const auto lu = fichier->actualiser(); !lu)
        return std::unexpected(lu.error());
    const auto debut = fichier->etat();

    if (fichier->taille() > RelectureMax)
        fichier->lectureSequentielle();
    auto decodage = LectureSupport(*fichier, rapport, avancement);
    if (!decodage)
        return std::unexpected(decodage.error());
    // The same file, the same size and times as before the read; small files hashed again.
    const auto fin = fichier->etat();
    const auto ouvert = fichier->empreinte();
    if (!debut || !fin)
        return std::unexpected(Erreur::LectureImpossible);
    if (fin->taille != ouvert.taille || fin->dates[2] != debut->dates[2] ||
        fin->dates[3] != debut->dates[3])
        return std::unexpected(Erreur::FichierModifiePendantLecture);
    const std::uint64_t contenu = decodage->contenu;
    if (ouvert.taille <= RelectureMax) {
        const auto relu = CondensatDe(*fichier);
        if (!relu)
            return std::unexpected(relu.error());
        if (*relu != contenu)
            return std::unexpected(Erreur::FichierModifiePendantLecture);
    }
    Lecture lecture{std::move(decodage->valeurs),
                    {decodage->places, ouvert, *reel, fichier->modifiable()}};
    lecture.souvenirs.empreinte.contenu = contenu;
    if (annulee) {
        lecture.valeurs.etat = etats::LueApresAnnulation;
        if (rapport)
            rapport(etats::LueApresAnnulation);
    }
    return lecture;
}

bool FichierInchange(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                     const Avancement& avancement) {
    if (souvenirs.cheminReel.empty())
        return false;
    auto fichier = OuvrirFichier(systeme, souvenirs.cheminReel, systeme::Acces::Lecture);
    if (!fichier || fichier->empreinte().taille != souvenirs.empreinte.taille)
        return false;
    if (const auto alentours = journal::Chercher(systeme, souvenirs.cheminReel);
        !alentours || !alentours->journaux.empty())
        return false;
    Empreinte empreinte = fichier->empreinte(); // identity and size as the opening found them
    const auto contenu = CondensatDe(*fichier, avancement);
    if (!contenu)
        return false;
    empreinte.contenu = *contenu;
    return empreinte == souvenirs.empreinte;
}

} // namespace calvorne
