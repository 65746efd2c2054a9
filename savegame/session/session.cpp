/*
 * Keeps the state of one loaded savegame between reads and writes. A load fills the path, the
 * souvenirs and the values as written; a save or a restore hands those souvenirs to the
 * transaction, which refuses a file that no longer matches them, then takes over the new
 * empreinte. Two flags steer later calls: one spares a second backup copy, the other records a
 * write cut part-way, so that the file is no longer taken for unchanged.
 */
#include "session/session.h"

#include "fichiers/copies.h"
#include "format/ecriture.h"

namespace calvorne {

std::expected<Ouverture, Erreur> Session::ouvrir(const std::string& chemin, Relecture relecture,
                                                 const Rapport& rapport,
                                                 const Avancement& avancement) {
    if (chargee() && relecture != Relecture::Toujours) {
        // The file already loaded, chosen again: its edits stay unless the file changed on disk
        // since (telling means hashing it) or a save of it failed part-way.
        const auto meme = MemeFichier(*systeme_, chemin, souvenirs_);
        if (!meme)
            return std::unexpected(meme.error()); // what its load would say
        // Set when the caller asks to stop during the hash, to tell that stop from a file found
        // changed: without it, a stop would go on to the confirmation or the read below.
        bool arrete = false;
        const Avancement suivi = [&](std::uint64_t fait, std::uint64_t total) {
            arrete = avancement && !avancement(fait, total);
            return !arrete;
        };
        if (*meme && !ecritureRatee_ && FichierInchange(*systeme_, souvenirs_, suivi))
            return Ouverture{true, false, {}};
        if (arrete)
            return std::unexpected(Erreur::ChargementAnnule);
        if (relecture == Relecture::SurAccord)
            return Ouverture{false, true, {}, *meme};
    }
    auto lecture = LectureSauvegarde(*systeme_, chemin, rapport, avancement);
    if (!lecture)
        return std::unexpected(lecture.error());
    // Reached only once the read has succeeded, so a failed load leaves the earlier file and its
    // state in place. The souvenirs and values are taken before the last line moves the Lecture
    // out.
    chemin_ = chemin;
    souvenirs_ = lecture->souvenirs;
    valeursFichier_ = ValeursEcrites(lecture->valeurs);
    copieFaite_ = false;
    ecritureRatee_ = false;
    return Ouverture{false, false, std::move(*lecture)};
}

std::expected<Ecriture, Erreur> Session::enregistrer(const ValeursEdition& valeurs,
                                                     const Rapport& rapport,
                                                     const Avancement& avancement) {
    // The first save after a load asks for a copy, the second does not. A failed save leaves the
    // flag down, so the next try asks again.
    const auto ecrite =
        EcritureSauvegarde(*systeme_, valeurs, souvenirs_, rapport,
                           copieFaite_ ? Copie::Aucune : Copie::AvantEcriture, avancement);
    if (!ecrite) {
        if (ecrite.error() == Erreur::EcritureInterrompue)
            ecritureRatee_ = true;
        return ecrite;
    }
    // Without the new empreinte, the next save would compare the file with its content before this
    // one and give FichierModifie.
    souvenirs_.empreinte = ecrite->empreinte;
    valeursFichier_ = ValeursEcrites(valeurs);
    copieFaite_ = true;
    return ecrite;
}

std::expected<std::vector<CopieListee>, Erreur> Session::copies(const Avancement& avancement) {
    if (!chargee())
        return std::unexpected(Erreur::AucuneSauvegarde);
    std::vector<CopieListee> liste;
    for (const auto& copie :
         CopiesGardees(*systeme_, souvenirs_.cheminReel, souvenirs_.empreinte)) {
        if (avancement && !avancement(0, 0))
            return std::unexpected(Erreur::ChargementAnnule);
        CopieListee listee{copie.chemin, copie.date, false, {}};
        listee.originale = copie.originale;
        if (auto fichier = OuvrirDeConfiance(*systeme_, copie.chemin))
            if (const auto lue = LectureSupport(*fichier, {}, avancement)) {
                listee.lisible = true;
                listee.valeurs = lue->valeurs;
            }
        liste.push_back(std::move(listee));
    }
    return liste;
}

std::expected<Ouverture, Erreur>
Session::restaurer(const std::string& copie, const Rapport& rapport, const Avancement& avancement) {
    if (!chargee())
        return std::unexpected(Erreur::AucuneSauvegarde);
    const auto remise = RestaurationSauvegarde(*systeme_, souvenirs_, copie, rapport, avancement);
    if (!remise) {
        if (remise.error() == Erreur::EcritureInterrompue)
            ecritureRatee_ = true;
        return std::unexpected(remise.error());
    }
    // Noted before the file is read again: the bytes are already written, whatever that read
    // gives.
    copieFaite_ = true;
    souvenirs_.empreinte = remise->empreinte;
    // The file holds the copy's bytes now: read again, the edits go.
    auto lecture = LectureSauvegarde(*systeme_, chemin_, rapport);
    if (!lecture) {
        // Written, but not readable again here: the next choice of it reads it again.
        ecritureRatee_ = true;
        return std::unexpected(lecture.error());
    }
    souvenirs_ = lecture->souvenirs;
    valeursFichier_ = ValeursEcrites(lecture->valeurs);
    return Ouverture{false, false, std::move(*lecture)};
}

Temoin Session::temoin() const {
    Temoin temoin;
    // A copy of the souvenirs: later loads and saves of the session do not reach a Temoin already
    // handed out.
    temoin.souvenirs_ = souvenirs_;
    temoin.actif_ = chargee() && !ecritureRatee_;
    return temoin;
}

SurDisque Temoin::constater(systeme::Systeme& systeme, const Avancement& avancement) const {
    if (!actif_)
        return {};
    return FichierSurDisque(systeme, souvenirs_, avancement);
}

bool Session::modifiees(const ValeursEdition& valeurs) const {
    // Both sides have gone through ValeursEcrites, so an edit that would be written the same does
    // not count as a change.
    return chargee() && !MemesValeursEcrites(ValeursEcrites(valeurs), valeursFichier_);
}

} // namespace calvorne
