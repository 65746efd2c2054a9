#include "session/session.h"

#include "format/ecriture.h"

namespace calvorne {

std::expected<Ouverture, Erreur> Session::ouvrir(const std::string& chemin, const Rapport& rapport,
                                                 const Avancement& avancement) {
    // The file already loaded, chosen again: its edits stay unless the file changed on disk
    // since (telling means hashing it) or a save of it failed part-way.
    bool arrete = false;
    const Avancement suivi = [&](std::uint64_t fait, std::uint64_t total) {
        arrete = avancement && !avancement(fait, total);
        return !arrete;
    };
    if (chargee() && chemin == chemin_ && !ecritureRatee_ &&
        FichierInchange(systeme_, souvenirs_, suivi))
        return Ouverture{true, {}};
    if (arrete)
        return std::unexpected(Erreur::ChargementAnnule);
    auto lecture = LectureSauvegarde(systeme_, chemin, rapport, avancement);
    if (!lecture)
        return std::unexpected(lecture.error());
    chemin_ = chemin;
    souvenirs_ = lecture->souvenirs;
    valeursFichier_ = ValeursEcrites(lecture->valeurs);
    copieFaite_ = false;
    ecritureRatee_ = false;
    return Ouverture{false, std::move(*lecture)};
}

std::expected<Ecriture, Erreur> Session::enregistrer(const ValeursEdition& valeurs,
                                                     const Rapport& rapport,
                                                     const Avancement& avancement) {
    const auto ecrite =
        EcritureSauvegarde(systeme_, valeurs, souvenirs_, rapport,
                           copieFaite_ ? Copie::Aucune : Copie::AvantEcriture, avancement);
    if (!ecrite) {
        if (ecrite.error() == Erreur::EcritureInterrompue)
            ecritureRatee_ = true;
        return ecrite;
    }
    souvenirs_.empreinte = ecrite->empreinte;
    valeursFichier_ = ValeursEcrites(valeurs);
    copieFaite_ = true;
    return ecrite;
}

bool Session::modifiees(const ValeursEdition& valeurs) const {
    return chargee() && !MemesValeursEcrites(ValeursEcrites(valeurs), valeursFichier_);
}

} // namespace calvorne
