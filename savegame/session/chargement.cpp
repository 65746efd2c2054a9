#include "session/chargement.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "fichiers/copies.h"
#include "fichiers/dossier.h"
#include "octets/lecteur.h"

namespace calvorne {

namespace {

// Removes the temporary files of ours that a save of that savegame killed in the middle left:
// those found beside it and in the journal folders and, for a save, those of its copies in the
// user's copy folders (listed: a load need not pay for that).
void NettoyerProvisoires(systeme::Systeme& systeme, const Emplacements& emplacements,
                         const std::vector<std::string>& provisoires, bool copies) {
    for (const std::string& chemin : provisoires)
        (void)systeme.supprimer(chemin);
    if (!copies)
        return;
    const auto& places = emplacements.placesCopies();
    for (std::size_t i = 1; i < places.size(); ++i)
        dossier::NettoyerProvisoires(systeme, places[i].dossier,
                                     {places[i].base + std::string(SuffixeCopies)});
}

// The longest name a folder takes, on every file system the editor meets (bytes or UTF-16 units).
constexpr std::size_t NomMax = 255;

// Up to this size, a file is always read twice: the second read costs a player nothing.
constexpr std::uint64_t RelectureToujoursMax = 64 << 20;

// Past this size, the system is told that the file is read from start to end.
constexpr std::uint64_t LectureSequentielleMin = 1 << 20;

// More than the coarsest change time a trusted file system keeps: a write made that long after
// the file's last change cannot carry the same change time.
constexpr auto Granularite = std::chrono::seconds(2);

using Horloge = std::chrono::system_clock;

// Whether the file's last change (its change time, or its modification time where the file
// system keeps no change time) lies within the time stamps' granularity of `debut`, or after it.
bool ChangementRecent(const systeme::Etat& etat, Horloge::time_point debut) {
    const auto changement = Horloge::time_point(std::chrono::duration_cast<Horloge::duration>(
        std::chrono::seconds(etat.changement[0]) + std::chrono::nanoseconds(etat.changement[1])));
    return changement + Granularite >= debut;
}

// Whether the file's times alone can tell that it was written during a read that starts at
// `debut`: the file system keeps a real change time, which no program can put back, and the
// file's last change is older than the read by more than the time stamps' granularity (a write
// within the same tick would leave the same change time).
bool DatesSuffisent(const systeme::Etat& etat, Horloge::time_point debut) {
    return etat.changementFiable && !ChangementRecent(etat, debut);
}

// How long a file that reads as no savegame, changed just before, is watched for a writer that
// is not done with it: far longer than a game takes to write its savegame.
constexpr auto AttenteDUnEcrivain = std::chrono::milliseconds(50);

// Whether what the system says of the file after the read is what it said before.
bool MemesDates(const systeme::Etat& avant, const systeme::Etat& apres) {
    return avant.peripherique == apres.peripherique && avant.inode == apres.inode &&
           avant.taille == apres.taille && avant.dates[2] == apres.dates[2] &&
           avant.dates[3] == apres.dates[3] && avant.changement == apres.changement;
}

} // namespace

std::expected<journal::Reglement, Erreur>
ReglerEtNettoyer(systeme::Systeme& systeme, Fichier& fichier, Emplacements& emplacements,
                 const journal::Alentours& alentours, bool sauvegarde) {
    const auto regle = journal::Regler(systeme, fichier, emplacements, alentours);
    if (regle)
        NettoyerProvisoires(systeme, emplacements, alentours.provisoires, sauvegarde);
    return regle;
}

namespace {

// The load, once the savegame's folder is open (see LectureSauvegarde).
std::expected<Lecture, Erreur> LectureDans(Ancre& systeme, const std::string& reel,
                                           const Rapport& rapport, const Avancement& avancement) {
    // Opened by that real name, never through a link put there since; the name must still hold
    // the file opened, since its journals and copies go beside the name.
    auto fichier = OuvrirFichier(systeme, reel, systeme::Acces::LectureEcriture, false);
    if (!fichier &&
        (fichier.error() == Erreur::AccesRefuse || fichier.error() == Erreur::LectureSeule ||
         fichier.error() == Erreur::FichierUtilise))
        fichier = OuvrirFichier(systeme, reel, systeme::Acces::Lecture, false);
    // A loop of links where the name resolved a moment ago: it changed meanwhile. A link the
    // system names as one (LienRefuse) is told as what it is.
    if (!fichier && fichier.error() == Erreur::BoucleDeLiens)
        return std::unexpected(fichier.error().comme(Erreur::FichierModifiePendantLecture));
    if (!fichier)
        return std::unexpected(fichier.error());
    if (!NomDuFichier(systeme, reel, *fichier))
        return std::unexpected(Erreur::FichierModifiePendantLecture);
    // Where our files of it are, decided once for the whole load.
    auto emplacements = Emplacements::De(systeme, reel, fichier->taille());
    // A save in progress in another editor finishes first; an interrupted one is settled.
    const auto alentours = journal::Chercher(systeme, emplacements);
    if (!alentours)
        return std::unexpected(alentours.error());
    const auto verrou = !alentours->vide() && fichier->modifiable() ? systeme::Verrou::Exclusif
                                                                    : systeme::Verrou::Partage;
    // The wait for another program's lock listens to the stop too.
    const auto continuer = [&] { return !avancement || avancement(0, fichier->taille()); };
    if (!fichier->verrouiller(verrou, continuer))
        return std::unexpected(continuer() ? Erreur::FichierOccupe : Erreur::ChargementAnnule);
    // Under the lock, what lies around is looked at again only if there was a journal (a save
    // may have finished while the lock was awaited).
    const auto autour = alentours->vide() ? alentours : journal::Chercher(systeme, emplacements);
    if (!autour)
        return std::unexpected(autour.error());
    const auto regle = ReglerEtNettoyer(systeme, *fichier, emplacements, *autour, false);
    if (!regle)
        return std::unexpected(regle.error());
    const bool annulee = regle->annulee;
    const auto debutLecture = Horloge::now();
    const auto debut = fichier->actualiser();
    if (!debut)
        return std::unexpected(debut.error());

    if (fichier->taille() > LectureSequentielleMin)
        fichier->lectureSequentielle();
    auto decodage = LectureSupport(*fichier, rapport, avancement);
    if (!decodage) {
        // A file that moved during the read (a game rewriting it from its start) is told as
        // such, whatever the decoder made of the bytes it saw.
        // So is one that changed just before the read, read as no savegame, and changes again
        // a moment later: a program is writing it (the load caught it truncated, or
        // part-written). A file simply not a savegame gets its own message, a moment later.
        if (decodage.error() != Erreur::ChargementAnnule &&
            decodage.error() != Erreur::LectureImpossible) {
            const auto bouge = [&](const systeme::Etat& avant) {
                const auto apres = fichier->etat();
                return apres && (apres->taille != avant.taille || !MemesDates(avant, *apres));
            };
            if (bouge(*debut))
                return std::unexpected(Erreur::FichierModifiePendantLecture);
            if (ChangementRecent(*debut, debutLecture)) {
                systeme.patienter(AttenteDUnEcrivain);
                if (bouge(*debut))
                    return std::unexpected(Erreur::FichierModifiePendantLecture);
            }
            // A program writing it through a shared mapping moves none of its times: where the
            // bytes are read again anyway, a file whose bytes moved, or that reads as a savegame
            // now, changed under the first read.
            if (fichier->taille() <= RelectureToujoursMax ||
                !DatesSuffisent(*debut, debutLecture)) {
                const auto arreter = [&](std::uint64_t, std::uint64_t total) {
                    return !avancement || avancement(total, total);
                };
                const auto premier = CondensatDe(*fichier, arreter);
                if (!premier)
                    return std::unexpected(premier.error());
                const auto encore = LectureSupport(*fichier, {}, arreter);
                if (!encore && encore.error() == Erreur::ChargementAnnule)
                    return std::unexpected(encore.error());
                const auto second = CondensatDe(*fichier, arreter);
                if (!second)
                    return std::unexpected(second.error());
                if (encore || encore.error() != decodage.error() || *premier != *second ||
                    bouge(*debut))
                    return std::unexpected(Erreur::FichierModifiePendantLecture);
            }
        }
        return std::unexpected(decodage.error());
    }
    // The same file, size and times as before the read. Another program may have written it
    // and put its modification time back: only a real change time, older than the read, rules
    // that out. Otherwise the content is hashed again, the read being done.
    const auto fin = fichier->etat();
    const auto ouvert = fichier->empreinte();
    if (!fin)
        return std::unexpected(fin.error());
    if (fin->taille != ouvert.taille || !MemesDates(*debut, *fin))
        return std::unexpected(Erreur::FichierModifiePendantLecture);
    const std::uint64_t contenu = decodage->contenu;
    // A savegame of a usual size is always read again and compared: a program writing it
    // through a shared mapping changes its bytes without moving its times. A larger one is read
    // again when its times cannot tell.
    if (fichier->taille() <= RelectureToujoursMax || !DatesSuffisent(*debut, debutLecture)) {
        const auto relu = CondensatDe(*fichier, [&](std::uint64_t, std::uint64_t total) {
            return !avancement || avancement(total, total);
        });
        if (!relu)
            return std::unexpected(relu.error());
        if (*relu != contenu)
            return std::unexpected(Erreur::FichierModifiePendantLecture);
    }
    Lecture lecture{std::move(decodage->valeurs),
                    {decodage->places, ouvert, reel, systeme.identite(), fichier->modifiable()}};
    lecture.souvenirs.empreinte.contenu = contenu;
    if (annulee) {
        lecture.valeurs.etat = etats::LueApresAnnulation;
        if (rapport)
            rapport(etats::LueApresAnnulation);
    }
    return lecture;
}

} // namespace

namespace {

// A path refused as too long: when one of its names is longer than any a folder takes, it is
// that name the player must change, not where the file lies.
Erreur NomOuChemin(const systeme::Systeme& systeme, const std::string& chemin, Erreur erreur) {
    if (erreur != Erreur::CheminTropLong)
        return erreur;
    const std::string_view separateurs = systeme.separateurs();
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        const std::size_t fin = std::min(chemin.find_first_of(separateurs, debut), chemin.size());
        if (fin - debut > NomMax)
            return erreur.comme(Erreur::NomTropLong);
        debut = fin + 1;
    }
    return erreur;
}

// The file the path leads to: the system says, links and ".." in the order it meets them.
std::expected<std::string, Erreur> CheminResolu(systeme::Systeme& systeme,
                                                const std::string& chemin) {
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    auto reel = systeme.cheminReel(chemin);
    if (!reel)
        return std::unexpected(ErreurOuverture(reel.error()));
    return std::move(*reel);
}

} // namespace

std::expected<bool, Erreur> MemeFichier(systeme::Systeme& systeme, const std::string& chemin,
                                        const Souvenirs& souvenirs) {
    const auto reel = CheminResolu(systeme, chemin);
    if (!reel)
        return std::unexpected(reel.error());
    const auto etat = systeme.etatDe(*reel);
    if (!etat)
        return std::unexpected(ErreurOuverture(etat.error()));
    return etat->peripherique == souvenirs.empreinte.peripherique &&
           etat->inode == souvenirs.empreinte.inode;
}

std::expected<Lecture, Erreur> LectureSauvegarde(systeme::Systeme& systeme,
                                                 const std::string& chemin, const Rapport& rapport,
                                                 const Avancement& avancement) {
    const auto reel = CheminResolu(systeme, chemin);
    if (!reel)
        return std::unexpected(NomOuChemin(systeme, chemin, reel.error()));
    // Its folder opened once: the savegame, its journals and copies are reached through it,
    // whatever takes the place of the folder or of one above it meanwhile.
    auto ancre = Ancre::Ouvrir(systeme, *reel);
    if (!ancre)
        return std::unexpected(ancre.error() == Erreur::BoucleDeLiens
                                   ? ancre.error().comme(Erreur::FichierModifiePendantLecture)
                                   : ancre.error());
    auto lecture = LectureDans(**ancre, *reel, rapport, avancement);
    if (!lecture)
        return std::unexpected(NomOuChemin(systeme, *reel, lecture.error()));
    return lecture;
}

std::expected<std::unique_ptr<Ancre>, Erreur> DossierDeLaLecture(systeme::Systeme& systeme,
                                                                 const Souvenirs& souvenirs) {
    auto ancre = Ancre::Ouvrir(systeme, souvenirs.cheminReel);
    if (!ancre)
        return std::unexpected(ancre.error() == Erreur::BoucleDeLiens ||
                                       ancre.error() == Erreur::LienRefuse
                                   ? ancre.error().comme(Erreur::FichierModifie)
                                   : ancre.error());
    if ((*ancre)->identite() != souvenirs.dossier)
        return std::unexpected(Erreur::FichierModifie);
    return ancre;
}

namespace {

// FichierSurDisque; with `toutDire` false, a file of another size is Change with no hash.
SurDisque Constater(systeme::Systeme& base, const Souvenirs& souvenirs,
                    const Avancement& avancement, bool toutDire) {
    using G = SurDisque::Genre;
    if (souvenirs.cheminReel.empty())
        return {};
    const auto ancre = DossierDeLaLecture(base, souvenirs);
    if (!ancre) {
        if (ancre.error() != Erreur::FichierModifie)
            return {};
        // Another folder at its path: a change whatever it holds; the file at the name in it,
        // hashed, tells one save made there from the next.
        SurDisque vu{G::Change, {}};
        if (auto autre = OuvrirFichier(base, souvenirs.cheminReel, systeme::Acces::Lecture, false))
            if (const auto empreinte = autre->empreinteActuelle(avancement))
                vu.empreinte = *empreinte;
        return vu;
    }
    Ancre& systeme = **ancre;
    auto fichier = OuvrirFichier(systeme, souvenirs.cheminReel, systeme::Acces::Lecture, false);
    if (!fichier)
        return {};
    if (!toutDire && fichier->empreinte().taille != souvenirs.empreinte.taille)
        return {G::Change, fichier->empreinte()};
    auto emplacements = Emplacements::De(systeme, souvenirs.cheminReel, fichier->taille());
    if (const auto alentours = journal::Chercher(systeme, emplacements);
        !alentours || !alentours->vide())
        return {};
    // The save's own check: identity and size read again, the whole content hashed.
    const auto empreinte = fichier->empreinteActuelle(avancement);
    if (!empreinte)
        return {};
    if (*empreinte == souvenirs.empreinte)
        return {G::Inchange, {}};
    return {G::Change, *empreinte};
}

} // namespace

SurDisque FichierSurDisque(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                           const Avancement& avancement) {
    return Constater(systeme, souvenirs, avancement, true);
}

bool FichierInchange(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                     const Avancement& avancement) {
    return Constater(systeme, souvenirs, avancement, false).genre == SurDisque::Genre::Inchange;
}

} // namespace calvorne
