#include "format/lecture.h"

#include <algorithm>
#include <optional>

#include "format/champs.h"
#include "format/disposition.h"
#include "format/repere.h"
#include "format/titre.h"
#include "octets/octets.h"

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

std::expected<Decodage, Erreur> Lire(Lecteur& lecteur, const Rapport& rapport) {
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

    Decodage lecture;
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

    lecture.contenu = *contenu;
    lecture.places.NumNiveau = numNiveau;
    lecture.places.PosMunitions = *bloc;
    v.etat = etats::Lue;
    ConversionMunitions(v);
    dire(etats::Lue);
    return lecture;
}

} // namespace

std::expected<Decodage, Erreur> LectureSupport(Support& support, const Rapport& rapport,
                                               const Avancement& avancement) {
    Lecteur lecteur(support, avancement);
    return Lire(lecteur, rapport);
}

} // namespace calvorne
