#include "lecture.h"

#include <algorithm>
#include <optional>

#include "champs.h"
#include "condensat.h"
#include "copie.h"
#include "disposition.h"
#include "dossier.h"
#include "journal.h"
#include "octets.h"
#include "repere.h"
#include "titre.h"

namespace calvorne {

namespace d = disposition;

namespace {

bool FicheVierge(Lecteur& lecteur, std::uint64_t pos) {
    for (std::size_t i = 0; i < d::TailleFiche; ++i) {
        const auto octet = lecteur.octet(pos + i);
        if (!octet || *octet != d::MotifNiveauVierge[i])
            return false;
    }
    return true;
}

// A byte or a word at a fixed place; past the end of the file, or after a read error, it
// counts as 0 (the error is reported once the load is done).
std::uint8_t Octet(Lecteur& lecteur, std::uint64_t pos) {
    return lecteur.octet(pos).value_or(0);
}

std::uint16_t Mot(Lecteur& lecteur, std::uint64_t pos) {
    return octets::Mot16(Octet(lecteur, pos), Octet(lecteur, pos + 1));
}

std::uint16_t Nombre(Lecteur& lecteur, std::uint64_t pos, Stockage stockage) {
    return stockage == Stockage::Octet ? Octet(lecteur, pos) : Mot(lecteur, pos);
}

std::expected<Lecture, Erreur> Lire(Lecteur& lecteur, const Rapport& rapport) {
    const auto dire = [&](std::string_view etat) {
        if (rapport)
            rapport(etat);
    };
    // Why the reader stopped, if it did: a read error, a stop asked for, or a file that ended
    // before its size (it changed under the load: what was read may be of no version of it).
    const auto arret = [&]() -> std::optional<Erreur> {
        if (lecteur.raccourci())
            return Erreur::FichierModifiePendantLecture;
        return lecteur.erreur();
    };
    // That explains the failure better than what it led to.
    const auto echec = [&](Erreur erreur) { return std::unexpected(arret().value_or(erreur)); };

    Lecture lecture;
    ValeursEdition& v = lecture.valeurs;

    dire(etats::LectureArmes);
    v.Nom = LireTitre(lecteur);

    dire(etats::RechercheNiveau);
    int compteur = 0;
    do {
        ++compteur;
    } while (!FicheVierge(lecteur, d::PositionFiche(compteur)) && compteur < d::FichesExaminees &&
             !lecteur.arrete());
    const auto numNiveau = static_cast<std::uint8_t>(compteur - 1);
    v.Nniv = NombreVersTexte(numNiveau);
    if (numNiveau == 0)
        return echec(Erreur::NiveauVierge);

    const std::uint64_t fiche = d::PositionFiche(numNiveau);
    const std::uint8_t armes = Octet(lecteur, fiche + d::FicheArmes);
    for (const auto& arme : champs::Armes)
        v.*arme.drapeau = (armes & arme.bit) != 0;

    dire(etats::RechercheRepere);
    const auto finRepere = ChercherRepere(lecteur);
    if (!finRepere)
        return echec(Erreur::RepereAbsent);
    const auto bloc = ChercherDebutBloc(lecteur, *finRepere);
    if (!bloc)
        return echec(Erreur::DebutBlocAbsent);

    for (const auto& champ : champs::Champs) {
        const bool duBloc = champ.munitions() && v.*champ.drapeau;
        const std::uint16_t stocke =
            duBloc ? Mot(lecteur, champs::PositionBloc(champ, *bloc))
                   : Nombre(lecteur, champs::Position(champ, fiche), champ.stockage);
        v.*champ.texte = NombreVersTexte(Lu(stocke, champ.stockage));
    }
    if (const auto erreur = arret())
        return std::unexpected(*erreur);
    const auto contenu = lecteur.condensat();
    if (!contenu)
        return std::unexpected(contenu.error());
    if (const auto erreur = arret())
        return std::unexpected(*erreur); // the end met while hashing what lies after the block

    lecture.souvenirs.empreinte.contenu = *contenu;
    lecture.souvenirs.NumNiveau = numNiveau;
    lecture.souvenirs.PosMunitions = *bloc;
    v.etat = etats::Lue;
    ConversionMunitions(v);
    dire(etats::Lue);
    return lecture;
}

} // namespace

std::expected<Lecture, Erreur> LectureSupport(Support& support, const Rapport& rapport,
                                              const Avancement& avancement) {
    Lecteur lecteur(support, avancement);
    return Lire(lecteur, rapport);
}

namespace {

// Removes the temporary files of ours that a save of that savegame killed in the middle left:
// those found beside it and in the journal folders, and those of its copies in the user's copy
// folders.
void NettoyerProvisoires(systeme::Systeme& systeme, const std::string& reel,
                         const std::vector<std::string>& provisoires) {
    for (const std::string& chemin : provisoires)
        (void)systeme.supprimer(chemin);
    const auto place = dossier::Decouper(reel);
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
        return std::unexpected(ErreurOuverture(reel.error()));
    auto fichier = OuvrirFichier(systeme, *reel, systeme::Acces::LectureEcriture);
    if (!fichier &&
        (fichier.error() == Erreur::AccesRefuse || fichier.error() == Erreur::LectureSeule))
        fichier = OuvrirFichier(systeme, *reel, systeme::Acces::Lecture);
    if (!fichier)
        return std::unexpected(fichier.error());
    // A save in progress in another editor finishes first; an interrupted one is settled.
    const auto alentours = journal::Chercher(systeme, *reel);
    const auto verrou = !alentours.journaux.empty() && fichier->modifiable()
                            ? systeme::Verrou::Exclusif
                            : systeme::Verrou::Partage;
    if (!fichier->verrouiller(verrou))
        return std::unexpected(Erreur::FichierOccupe);
    // Under the lock, what lies around is looked at again only if there was a journal (a save
    // may have finished while the lock was awaited).
    const auto regle = ReglerEtNettoyer(
        systeme, *fichier, *reel,
        alentours.journaux.empty() ? alentours : journal::Chercher(systeme, *reel));
    if (!regle)
        return std::unexpected(regle.error());
    const bool annulee = *regle;
    if (const auto lu = fichier->actualiser(); !lu)
        return std::unexpected(lu.error());
    const auto debut = fichier->etat();

    if (fichier->taille() > RelectureMax)
        fichier->lectureSequentielle();
    auto lecture = LectureSupport(*fichier, rapport, avancement);
    if (!lecture)
        return lecture;
    // The same file, the same size and times as before the read; small files hashed again.
    const auto fin = fichier->etat();
    const auto ouvert = fichier->empreinte();
    if (!debut || !fin || fin->taille != ouvert.taille || fin->dates[2] != debut->dates[2] ||
        fin->dates[3] != debut->dates[3])
        return std::unexpected(Erreur::FichierModifiePendantLecture);
    const std::uint64_t contenu = lecture->souvenirs.empreinte.contenu;
    if (ouvert.taille <= RelectureMax) {
        const auto relu = CondensatDe(*fichier);
        if (!relu || *relu != contenu)
            return std::unexpected(Erreur::FichierModifiePendantLecture);
    }
    lecture->souvenirs.empreinte = ouvert;
    lecture->souvenirs.empreinte.contenu = contenu;
    lecture->souvenirs.cheminReel = *reel;
    lecture->souvenirs.modifiable = fichier->modifiable();
    if (annulee) {
        lecture->valeurs.etat = etats::LueApresAnnulation;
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
    if (!journal::Chercher(systeme, souvenirs.cheminReel).journaux.empty())
        return false;
    Empreinte empreinte = fichier->empreinte(); // identity and size as the opening found them
    const auto contenu = CondensatDe(*fichier, avancement);
    if (!contenu)
        return false;
    empreinte.contenu = *contenu;
    return empreinte == souvenirs.empreinte;
}

} // namespace calvorne
