#include "fichiers/emplacements.h"

#include <algorithm>

#include "fichiers/dossier.h"

namespace calvorne {

namespace {

// The six letters that end the one temporary name of each file of ours beside a savegame.
constexpr const char* FinProvisoire = "unique";
// In the user's folders, a name too long is shortened, leaving room for the hash of the path
// and the copy's own ending.
constexpr std::size_t NomPersonnelMax = 180;

} // namespace

std::vector<PlaceCopies> PlacesCopies(systeme::Systeme& systeme, const std::string& reel) {
    const auto place = dossier::Decouper(systeme, reel);
    // In the user's folders, a name too long is shortened, leaving room for the hash of the path
    // and the copy's own ending: 180 + 17 + at most 40 (".bak.N-HASH", N of 18 digits), and 17
    // more for its temporary name, within 255 bytes.
    const std::string personnel =
        place.nom.substr(0, NomPersonnelMax) + "-" + dossier::MarqueDuChemin(reel);
    std::vector<PlaceCopies> places{{place.dossier, place.nom}};
    for (const auto& d : dossier::DossiersUtilisateur(systeme, dossier::Usage::Copies))
        places.push_back({d, personnel});
    return places;
}

Emplacements Emplacements::De(systeme::Systeme& systeme, const std::string& reel,
                              std::uint64_t taille) {
    Emplacements e;
    e.systeme_ = &systeme;
    e.reel_ = reel;
    auto place = dossier::Decouper(systeme, reel);
    e.dossier_ = std::move(place.dossier);
    e.nom_ = std::move(place.nom);
    e.taille_ = taille;
    e.dossiersJournaux_ = dossier::DossiersUtilisateur(systeme, dossier::Usage::Journaux);
    e.journauxSurs_.resize(e.dossiersJournaux_.size());
    e.basePersonnelle_ =
        dossier::MarqueDuChemin(e.nom_ + '\n' + std::to_string(taille)) + ".journal";
    e.baseAncienne_ = dossier::MarqueDuChemin(reel) + ".journal";
    e.placesCopies_ = PlacesCopies(systeme, reel);
    return e;
}

const dossier::Jugement& Emplacements::jugement() {
    if (!jugement_)
        jugement_ = dossier::JugerDossier(*systeme_, dossier_);
    return *jugement_;
}

bool Emplacements::voisinSur() {
    return jugement().sur();
}

std::string Emplacements::journalVoisin(int numero) const {
    const std::string nom = "." + nom_ + ".journal";
    return dossier::Joindre(*systeme_, dossier_,
                            numero == 0 ? nom : nom + "." + std::to_string(numero));
}

bool Emplacements::journauxSurs(std::size_t dossier, bool creer) {
    auto& jugement = journauxSurs_.at(dossier);
    if (jugement && (*jugement || !creer))
        return *jugement;
    const std::string& chemin = dossiersJournaux_[dossier];
    if (creer && !systeme_->creerDossiers(chemin))
        return false;
    jugement = dossier::DossierSur(*systeme_, chemin);
    return *jugement;
}

std::string Emplacements::provisoireJournal() const {
    return dossier::Joindre(*systeme_, dossier_,
                            ".." + nom_ + ".journal" + std::string(dossier::MarqueProvisoire) +
                                FinProvisoire);
}

std::string Emplacements::provisoireCopie() const {
    return dossier::Joindre(*systeme_, dossier_,
                            "." + nom_ + std::string(SuffixeCopies) +
                                std::string(dossier::MarqueProvisoire) +
                                FinProvisoire);
}

std::string Emplacements::temoin() const {
    return dossier::Joindre(*systeme_, dossier_, "." + nom_ + ".ecriture-en-cours");
}

bool Emplacements::PorteLeNom(const std::string& nom, const std::string& base) {
    if (nom == base)
        return true;
    if (!nom.starts_with(base + ".") || nom.size() == base.size() + 1)
        return false;
    return std::all_of(nom.begin() + static_cast<std::ptrdiff_t>(base.size() + 1), nom.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace calvorne
