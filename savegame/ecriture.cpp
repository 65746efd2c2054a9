#include "ecriture.h"

#include <algorithm>

#include "champs.h"
#include "copie.h"
#include "disposition.h"
#include "fichier.h"
#include "octets.h"

namespace calvorne {

namespace d = disposition;

namespace {

// Puts a field's bytes at pos, inside the zone that holds it.
void Poser(std::vector<Zone>& plan, std::uint64_t pos, std::uint16_t stocke, std::size_t taille) {
    const auto octets = octets::Octets16(stocke);
    for (Zone& zone : plan)
        if (pos >= zone.pos && pos + taille <= zone.pos + zone.octets.size()) {
            std::copy_n(octets.begin(), taille,
                        zone.octets.begin() + static_cast<std::ptrdiff_t>(pos - zone.pos));
            return;
        }
}

// The file as it will read once the plan is written, without writing it.
class SupportSurcharge : public Support {
  public:
    SupportSurcharge(Support& base, const std::vector<Zone>& plan) : base_(base), plan_(plan) {}
    [[nodiscard]] std::uint64_t taille() const override { return base_.taille(); }
    [[nodiscard]] std::expected<std::size_t, Erreur> lire(std::uint64_t pos,
                                                          std::span<std::uint8_t> tampon) override {
        auto lus = base_.lire(pos, tampon);
        if (!lus)
            return lus;
        const std::uint64_t fin = pos + *lus;
        for (const Zone& zone : plan_) {
            const std::uint64_t debut = std::max(pos, zone.pos);
            const std::uint64_t arret = std::min(fin, zone.pos + zone.octets.size());
            for (std::uint64_t p = debut; p < arret; ++p)
                tampon[p - pos] = zone.octets[p - zone.pos];
        }
        return lus;
    }
    [[nodiscard]] std::expected<void, Erreur> ecrire(std::uint64_t,
                                                     std::span<const std::uint8_t>) override {
        return std::unexpected(Erreur::EcritureAnnulee);
    }
    [[nodiscard]] std::expected<void, Erreur> synchroniser() override { return {}; }

  private:
    Support& base_;
    const std::vector<Zone>& plan_;
};

// Puts back the original bytes of the first `nombre` zones, last written first, so that the
// file is at every moment the original with the first zones of the plan written. Then reads
// them back: a write that failed part-way may have left some of them untouched, which is as
// good.
Erreur Annuler(Support& support, const std::vector<Zone>& originaux, std::size_t nombre) {
    for (std::size_t i = nombre; i-- > 0;)
        (void)support.ecrire(originaux[i].pos, originaux[i].octets);
    (void)support.synchroniser();
    for (std::size_t i = 0; i < nombre; ++i) {
        Zone relue = originaux[i];
        const auto lus = support.lire(relue.pos, relue.octets);
        if (!lus || *lus != relue.octets.size() || relue.octets != originaux[i].octets)
            return Erreur::EcritureInterrompue;
    }
    return Erreur::EcritureAnnulee;
}

} // namespace

bool MemesValeursEcrites(const ValeursEdition& a, const ValeursEdition& b) {
    for (const auto& champ : champs::Champs)
        if (a.*champ.texte != b.*champ.texte)
            return false;
    for (const auto& arme : champs::Armes)
        if (a.*arme.drapeau != b.*arme.drapeau)
            return false;
    return true;
}

std::vector<Zone> PlanEcriture(const ValeursEdition& v, const Souvenirs& souvenirs) {
    const std::uint64_t fiche = d::PositionFiche(souvenirs.NumNiveau);
    std::vector<Zone> plan;
    plan.push_back({d::PosNumeroSauvegarde, std::vector<std::uint8_t>(2)});
    for (const auto& etendue : d::FicheEcrite)
        plan.push_back({fiche + etendue.debut, std::vector<std::uint8_t>(etendue.taille)});
    // The block: owned weapons' entries, every other byte zero.
    plan.push_back({souvenirs.PosMunitions, std::vector<std::uint8_t>(d::TailleBloc)});
    Zone& bloc = plan.back();

    // The record's words are written whatever the flags say.
    for (const auto& champ : champs::Champs) {
        const std::uint16_t stocke = Stocke(TexteVersMot(v.*champ.texte), champ.stockage);
        Poser(plan, champs::Position(champ, fiche), stocke, champs::Taille(champ.stockage));
        if (champ.munitions() && v.*champ.drapeau)
            std::ranges::copy(octets::Octets16(stocke),
                              bloc.octets.begin() +
                                  static_cast<std::ptrdiff_t>(champs::PositionBloc(champ, 0)));
    }
    std::uint8_t armes = d::BitToujours;
    for (const auto& arme : champs::Armes)
        if (v.*arme.drapeau)
            armes |= arme.bit;
    Poser(plan, fiche + d::FicheArmes, armes, 1);
    return plan;
}

ValeursEdition ValeursEcrites(const ValeursEdition& valeurs) {
    ValeursEdition v = valeurs;
    for (const auto& champ : champs::Champs)
        v.*champ.texte = NombreVersTexte(NombreEcrit(v.*champ.texte, champ.stockage));
    ConversionMunitions(v);
    return v;
}

std::expected<void, Erreur> EcritureSupport(Support& support, const ValeursEdition& valeurs,
                                            const Souvenirs& souvenirs,
                                            const AvantEcriture& avant) {
    if (souvenirs.NumNiveau == 0)
        return std::unexpected(Erreur::AucuneSauvegarde);
    const auto plan = PlanEcriture(valeurs, souvenirs);
    for (const Zone& zone : plan)
        if (zone.pos + zone.octets.size() > support.taille())
            return std::unexpected(Erreur::FichierTropCourt);

    // The next load must find the same places and the values written; otherwise a later save
    // would write at the wrong places.
    SupportSurcharge apres(support, plan);
    const auto relue = LectureSupport(apres);
    if (!relue) {
        if (relue.error() == Erreur::LectureImpossible)
            return std::unexpected(relue.error());
        return std::unexpected(Erreur::RelectureDifferente);
    }
    if (relue->souvenirs.NumNiveau != souvenirs.NumNiveau ||
        relue->souvenirs.PosMunitions != souvenirs.PosMunitions ||
        !MemesValeursEcrites(relue->valeurs, ValeursEcrites(valeurs)))
        return std::unexpected(Erreur::RelectureDifferente);

    auto originaux = plan;
    for (Zone& zone : originaux) {
        const auto lus = support.lire(zone.pos, zone.octets);
        if (!lus)
            return std::unexpected(lus.error());
        if (*lus != zone.octets.size())
            return std::unexpected(Erreur::FichierTropCourt);
    }

    if (avant)
        if (const auto pret = avant(); !pret)
            return pret;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (!support.ecrire(plan[i].pos, plan[i].octets))
            return std::unexpected(Annuler(support, originaux, i + 1));
    if (!support.synchroniser())
        return std::unexpected(Annuler(support, originaux, plan.size()));
    return {};
}

std::expected<Empreinte, Erreur> EcritureSauvegarde(const std::string& chemin,
                                                    const ValeursEdition& valeurs,
                                                    const Souvenirs& souvenirs,
                                                    const Rapport& rapport, Copie copie) {
    if (rapport)
        rapport(etats::EcritureEnCours);
    if (chemin.empty())
        return std::unexpected(Erreur::AucuneSauvegarde);
    auto fichier = OuvrirFichier(chemin);
    if (!fichier)
        return std::unexpected(fichier.error());
    if (fichier->empreinte() != souvenirs.empreinte)
        return std::unexpected(Erreur::FichierModifie);

    AvantEcriture avant;
    if (copie == Copie::AvantEcriture)
        avant = [&] { return CopieDeSecours(*fichier, chemin, fichier->infos().st_mode); };
    if (const auto ecrite = EcritureSupport(*fichier, valeurs, souvenirs, avant); !ecrite) {
        // Same bytes as before: give the file back its times too, so that it still matches
        // what was loaded and the save can be tried again.
        if (ecrite.error() == Erreur::EcritureAnnulee)
            fichier->remettreDates();
        return std::unexpected(ecrite.error());
    }
    if (const auto lu = fichier->actualiser(); !lu)
        return std::unexpected(lu.error());
    if (rapport)
        rapport(etats::Modifiee);
    return fichier->empreinte();
}

} // namespace calvorne
