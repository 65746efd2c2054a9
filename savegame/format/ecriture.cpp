/*
 * Turns the edited values into runs of bytes laid over an existing savegame, whose length never
 * changes. EcritureSupport takes its plan from PlanVerifie, which builds it with PlanEcriture and
 * reads the file back with the plan laid over it. The bytes reach EcritureZones only if that
 * reading finds the same places and values, so a refused plan writes nothing.
 */
#include "format/ecriture.h"

#include <algorithm>

#include "format/champs.h"
#include "format/disposition.h"
#include "octets/annulation.h"
#include "octets/octets.h"
#include "octets/surcharge.h"

namespace calvorne {

namespace d = disposition;

namespace {

// Puts a field's bytes at pos, inside the zone that holds it.
void Poser(std::vector<Zone>& plan, std::uint64_t pos, std::uint16_t stocke, std::size_t taille) {
    // Low byte first, so a one-byte field copies only the low half of the word.
    const auto octets = octets::Octets16(stocke);
    for (Zone& zone : plan)
        if (pos >= zone.pos && pos + taille <= zone.pos + zone.octets.size()) {
            std::copy_n(octets.begin(), taille,
                        zone.octets.begin() + static_cast<std::ptrdiff_t>(pos - zone.pos));
            return;
        }
}

} // namespace

// Texts are compared as strings, so "07" and "7" differ; title, level and status are left out.
bool MemesValeursEcrites(const ValeursEdition& a, const ValeursEdition& b) {
    for (const auto& champ : champs::Champs)
        if (a.*champ.texte != b.*champ.texte)
            return false;
    for (const auto& arme : champs::Armes)
        if (a.*arme.drapeau != b.*arme.drapeau)
            return false;
    return true;
}

std::vector<Zone> PlanEcriture(const ValeursEdition& v, const Places& souvenirs) {
    // Records count from 1: level 3 starts at 123 + 2 * 44 = 211.
    const std::uint64_t fiche = d::PositionFiche(souvenirs.NumNiveau);
    std::vector<Zone> plan;
    plan.push_back({d::PosNumeroSauvegarde, std::vector<std::uint8_t>(2)});
    for (const auto& etendue : d::FicheEcrite)
        plan.push_back({fiche + etendue.debut, std::vector<std::uint8_t>(etendue.taille)});
    // The block: owned weapons' entries, every other byte zero.
    plan.push_back({souvenirs.PosMunitions, std::vector<std::uint8_t>(d::TailleBloc)});
    // This reference holds only while nothing more is added to the plan, as growing the vector may
    // move its zones.
    Zone& bloc = plan.back();

    // The record's words are written whatever the flags say.
    for (const auto& champ : champs::Champs) {
        const std::uint16_t stocke = Stocke(TexteVersMot(v.*champ.texte), champ.stockage);
        Poser(plan, champs::Position(champ, fiche), stocke, champs::Taille(champ.stockage));
        // The zone starts at the block, hence the base of 0: Mhar, of rank 3, goes to 3 * 4 + 2 =
        // 14.
        if (champ.munitions() && v.*champ.drapeau)
            std::ranges::copy(octets::Octets16(stocke),
                              bloc.octets.begin() +
                                  static_cast<std::ptrdiff_t>(champs::PositionBloc(champ, 0)));
    }
    // With only Pis and Uzi owned, the byte is 1 + 4 + 8 = 0x0D.
    std::uint8_t armes = d::BitToujours;
    for (const auto& arme : champs::Armes)
        if (v.*arme.drapeau)
            armes |= arme.bit;
    Poser(plan, fiche + d::FicheArmes, armes, 1);
    return plan;
}

bool DeplaceraitLeBloc(const champs::Champ& champ, const ValeursEdition& valeurs) {
    if (!champ.munitions() || !(valeurs.*champ.drapeau))
        return false;
    // The stored word counts, not the number shown: 1000 in a plain word is E8 03 and matches,
    // while 1000 shotgun shells are stored as 6000 (70 17) and do not.
    const std::uint16_t stocke = Stocke(TexteVersMot(valeurs.*champ.texte), champ.stockage);
    const auto [bas, haut] = octets::Octets16(stocke);
    return haut == d::DebutBlocHaut && (bas == d::DebutBlocBas999 || bas == d::DebutBlocBas1000);
}

ValeursEdition ValeursEcrites(const ValeursEdition& valeurs) {
    ValeursEdition v = valeurs;
    for (const auto& champ : champs::Champs)
        v.*champ.texte = NombreVersTexte(NombreEcrit(v.*champ.texte, champ.stockage));
    // Comes last, as in a load, so that both sides of PlanVerifie's comparison have the same form.
    ConversionMunitions(v);
    return v;
}

std::expected<std::vector<Zone>, Erreur>
PlanVerifie(Support& support, const ValeursEdition& valeurs, const Places& souvenirs) {
    // Level 0 would put the record at 123 - 44 = 79, inside the header.
    if (souvenirs.NumNiveau == 0)
        return std::unexpected(Erreur::AucuneSauvegarde);
    auto plan = PlanEcriture(valeurs, souvenirs);
    for (const Zone& zone : plan)
        if (zone.pos + zone.octets.size() > support.taille())
            return std::unexpected(Erreur::FichierTropCourt);

    // The next load must find the same places and the values written; otherwise a later save
    // would write at the wrong places.
    SupportSurcharge apres(support, plan);
    const auto relue = LectureSupport(apres);
    if (!relue) {
        // A failed read says nothing about the plan, so it keeps its own error.
        if (relue.error() == Erreur::LectureImpossible)
            return std::unexpected(relue.error());
        return std::unexpected(Erreur::RelectureDifferente);
    }
    if (relue->places != souvenirs || !MemesValeursEcrites(relue->valeurs, ValeursEcrites(valeurs)))
        return std::unexpected(Erreur::RelectureDifferente);
    return plan;
}

std::expected<void, Erreur> EcritureSupport(Support& support, const ValeursEdition& valeurs,
                                            const Places& souvenirs, const AvantEcriture& avant) {
    const auto plan = PlanVerifie(support, valeurs, souvenirs);
    if (!plan)
        return std::unexpected(plan.error());
    return EcritureZones(support, *plan, avant);
}

} // namespace calvorne
