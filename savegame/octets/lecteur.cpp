#include "octets/lecteur.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#include "octets/condensat.h"
#include "octets/octets.h"

namespace calvorne {

namespace {

// The place of the last byte of that value, if any.
std::optional<std::size_t> DernierOctet(std::span<const std::uint8_t> octets, std::uint8_t valeur) {
#if defined(__GLIBC__)
    if (const void* trouve = ::memrchr(octets.data(), valeur, octets.size()))
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(trouve) - octets.data());
    return std::nullopt;
#else
    const auto trouve = std::find(octets.rbegin(), octets.rend(), valeur);
    if (trouve == octets.rend())
        return std::nullopt;
    return static_cast<std::size_t>(octets.rend() - trouve - 1);
#endif
}

} // namespace

// The content's hash as it is built: the bytes outside holes, then where those bytes lie.
struct Lecteur::Hachage {
    Condensat donnees;
    Condensat places;
    std::uint64_t frontiere = 0; // everything before it is hashed (a hole counts as hashed)
    std::optional<std::pair<std::uint64_t, std::uint64_t>> suite; // data run being hashed

    void ajouter(std::uint64_t debut, std::span<const std::uint8_t> octets) {
        donnees.ajouter(octets);
        if (suite && suite->second == debut) {
            suite->second += octets.size();
            return;
        }
        fermer();
        suite.emplace(debut, debut + octets.size());
    }
    void fermer() {
        if (!suite)
            return;
        std::vector<std::uint8_t> place;
        octets::Ajouter(place, suite->first, 8);
        octets::Ajouter(place, suite->second - suite->first, 8);
        places.ajouter(place);
        suite.reset();
    }
};

Lecteur::Lecteur(Support& support, Avancement avancement)
    : support_(support), avancement_(std::move(avancement)), taille_(support.taille()),
      hachage_(std::make_unique<Hachage>()) {}

Lecteur::~Lecteur() = default;

bool Lecteur::charger(std::uint64_t pos) {
    if (pos >= taille_ || arrete())
        return false;
    if (avancement_ && !avancement_(pos, taille_)) {
        erreur_ = Erreur::ChargementAnnule;
        longueur_ = 0;
        return false;
    }
    if (!morceau_) {
        tailleMorceau_ = static_cast<std::size_t>(std::min<std::uint64_t>(TailleMorceau, taille_));
        morceau_ = std::make_unique_for_overwrite<std::uint8_t[]>(tailleMorceau_);
    }
    const std::uint64_t debut = pos - pos % tailleMorceau_;
    // Never asked past the size: the end of a read stays within what an offset can hold, even
    // for a file of the largest size.
    const auto voulus =
        static_cast<std::size_t>(std::min<std::uint64_t>(tailleMorceau_, taille_ - debut));
    const auto lus = support_.lire(debut, morceau().first(voulus));
    if (!lus) {
        erreur_ = lus.error();
        longueur_ = 0;
        return false;
    }
    debut_ = debut;
    longueur_ = std::min(*lus, voulus);
    if (longueur_ < voulus) {
        // Fewer bytes than the size promised: the file ends here now. Nothing after is read
        // again, byte after byte.
        raccourci_ = true;
        taille_ = debut_ + longueur_;
    }
    hacher();
    return pos - debut_ < longueur_;
}

void Lecteur::hacher() {
    Hachage& h = *hachage_;
    const std::uint64_t fin = debut_ + longueur_;
    // Only holes between the frontier and this chunk: they count as hashed.
    if (h.frontiere < debut_ && donneesDepuis(h.frontiere) >= debut_)
        h.frontiere = debut_;
    if (h.frontiere < debut_ || h.frontiere >= fin)
        return;
    for (std::uint64_t p = h.frontiere; p < fin;) {
        const std::uint64_t donnees = donneesDepuis(p);
        if (donnees >= fin)
            break;
        const std::uint64_t arret = std::min(donneesFin_, fin);
        h.ajouter(donnees, morceau().subspan(static_cast<std::size_t>(donnees - debut_),
                                             static_cast<std::size_t>(arret - donnees)));
        p = arret;
    }
    h.frontiere = fin;
}

std::uint64_t Lecteur::donneesDepuis(std::uint64_t pos) {
    if (pos >= taille_)
        return taille_;
    if (pos >= donneesDebut_ && pos < donneesFin_)
        return pos;
    const std::uint64_t donnees = std::min(support_.donneesDepuis(pos), taille_);
    if (donnees < taille_) {
        donneesDebut_ = donnees;
        donneesFin_ = std::clamp(support_.trouDepuis(donnees), donnees + 1, taille_);
    }
    return donnees;
}

std::optional<std::uint64_t> Lecteur::donneesAvant(std::uint64_t pos) {
    if (donneesDepuis(pos) == pos)
        return pos;
    // pos lies in a hole. The file is asked again rather than a list of the holes kept, so that
    // memory stays the same whatever their number: the positions from which the next data lies
    // before pos are those up to the last byte of data before pos, found by halving.
    const auto donneesAvantPos = [&](std::uint64_t x) {
        return std::max(support_.donneesDepuis(x), x) < pos;
    };
    if (pos == 0 || !donneesAvantPos(0))
        return std::nullopt;
    std::uint64_t oui = 0, non = pos;
    while (non - oui > 1) {
        const std::uint64_t milieu = oui + (non - oui) / 2;
        (donneesAvantPos(milieu) ? oui : non) = milieu;
    }
    return oui;
}

std::optional<std::uint8_t> Lecteur::octetLent(std::uint64_t pos) {
    if (!charger(pos))
        return std::nullopt;
    return morceau_[pos - debut_];
}

std::span<const std::uint8_t> Lecteur::morceauDepuis(std::uint64_t pos) {
    if (pos - debut_ >= longueur_ && !charger(pos))
        return {};
    return std::span<const std::uint8_t>(morceau()).subspan(pos - debut_,
                                                            longueur_ - (pos - debut_));
}

std::optional<std::uint64_t> Lecteur::precedent(std::uint64_t pos, std::uint8_t valeur) {
    if (taille_ == 0)
        return std::nullopt;
    pos = std::min(pos, taille_ - 1);
    while (!arrete()) {
        // A hole holds zeros only: step back over it.
        const auto donnees = donneesAvant(pos);
        if (!donnees)
            return std::nullopt;
        pos = *donnees;
        if (pos - debut_ >= longueur_ && !charger(pos))
            return std::nullopt;
        const std::size_t jusqua = pos - debut_;
        if (const auto trouve = DernierOctet(morceau().first(jusqua + 1), valeur))
            return debut_ + *trouve;
        if (debut_ == 0)
            return std::nullopt;
        pos = debut_ - 1;
    }
    return std::nullopt;
}

std::expected<std::uint64_t, Erreur> Lecteur::condensat() {
    Hachage& h = *hachage_;
    while (!arrete() && h.frontiere < taille_) {
        const std::uint64_t donnees = donneesDepuis(h.frontiere);
        if (donnees >= taille_)
            break;
        const std::uint64_t avant = h.frontiere;
        h.frontiere = donnees; // the hole before it holds nothing to hash
        if (!charger(donnees) || h.frontiere <= avant)
            break; // the file is shorter than its size said
    }
    if (erreur_)
        return std::unexpected(*erreur_);
    h.fermer();
    std::vector<std::uint8_t> fin;
    octets::Ajouter(fin, h.donnees.valeur(), 8);
    octets::Ajouter(fin, h.places.valeur(), 8);
    octets::Ajouter(fin, taille_, 8);
    Condensat tout;
    tout.ajouter(fin);
    return tout.valeur();
}

std::expected<std::uint64_t, Erreur> CondensatDe(Support& support, const Avancement& avancement) {
    Lecteur lecteur(support, avancement);
    return lecteur.condensat();
}

} // namespace calvorne
