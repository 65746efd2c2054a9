/*
 * Creates, removes and finds files through the Systeme it is given, so that a new file gets its
 * final name only after its content is written and flushed. CreerDurable drives the writing: the
 * caller's function receives a Sortie, whose bytes go through EcrireTout to an open handle, and
 * the naming and the folder's flush come last. Leftovers of an interrupted write are recognised by
 * name in EstProvisoire and by ownership in DeConfiance before they are removed. JugerDossier
 * walks a resolved path from the root and gives the verdict that DossierSur and
 * ErreurDossierNonSur pass on. The functions keep no state between calls.
 */
#include "fichiers/dossier.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <xxhash.h>

namespace calvorne::dossier {

namespace {

constexpr std::size_t NomMax = 255;
// Shared by the making of a temporary name, its length check and its recognition. The fixed ending
// that Emplacements gives its temporary names has this length too, otherwise EstProvisoire would
// not recognise them.
constexpr std::size_t LongueurHasard = 6;

// A file being written by CreerDurable, closed with the object.
class Nouveau final : public Sortie {
  public:
    Nouveau(systeme::Systeme& systeme, systeme::Poignee poignee)
        : systeme_(&systeme), poignee_(systeme::Garder(systeme, poignee)) {}
    // Lends the handle for flushing and naming; the object still closes it, so it must not be used
    // after the object is gone.
    [[nodiscard]] systeme::Poignee poignee() const { return poignee_.get().valeur; }
    [[nodiscard]] systeme::Resultat<void> ecrire(std::span<const std::uint8_t> octets) override {
        if (const auto ecrit = EcrireTout(*systeme_, poignee(), position_, octets); !ecrit)
            return ecrit;
        // Advances only after a complete write, so successive calls append one after another.
        position_ += octets.size();
        return {};
    }

  private:
    systeme::Systeme* systeme_;
    systeme::PoigneeUnique poignee_;
    std::uint64_t position_ = 0;
};

// For refusals decided here rather than returned by a call, such as a name that is too long.
systeme::Echec Refus(systeme::Cause cause) {
    return {cause, 0};
}

} // namespace

// A short write moves both the position and the remaining bytes: if 10 bytes go at 0 and the first
// call takes 4, the next one writes 6 at 4. On failure, the bytes already written stay in the
// file.
systeme::Resultat<void> EcrireTout(systeme::Systeme& systeme, systeme::Poignee poignee,
                                   std::uint64_t pos, std::span<const std::uint8_t> octets) {
    while (!octets.empty()) {
        const auto n = systeme.ecrire(poignee, pos, octets);
        if (!n)
            return std::unexpected(n.error());
        // Without this stop, a call that takes nothing would repeat forever.
        if (*n == 0)
            return std::unexpected(Refus(systeme::Cause::DisquePlein));
        pos += *n;
        octets = octets.subspan(*n);
    }
    return {};
}

// An empty folder gives the name alone, and a folder already ending in a separator gets no second
// one: "/" and "a" give "/a".
std::string Joindre(const systeme::Systeme& systeme, const std::string& dossier,
                    const std::string& nom) {
    const std::string_view separateurs = systeme.separateurs();
    if (dossier.empty())
        return nom;
    std::string chemin = dossier;
    if (separateurs.find(chemin.back()) == std::string_view::npos)
        chemin += separateurs.front();
    return chemin + nom;
}

// A bare name is placed in ".", and a name directly under the root keeps the root as its folder:
// "/a" gives "/" and "a", not an empty folder.
Place Decouper(const systeme::Systeme& systeme, const std::string& chemin) {
    const auto barre = chemin.find_last_of(systeme.separateurs());
    if (barre == std::string::npos)
        return {".", chemin};
    return {barre == 0 ? chemin.substr(0, 1) : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

bool EstProvisoire(std::string_view nom, const std::vector<std::string>& debuts) {
    const std::size_t suffixe = MarqueProvisoire.size() + LongueurHasard;
    // At least one character must stand between the leading dot and the suffix, so an empty final
    // name is refused and the subtractions below cannot wrap.
    if (nom.size() <= 1 + suffixe || nom[0] != '.')
        return false;
    const std::string_view fin = nom.substr(nom.size() - suffixe);
    if (!fin.starts_with(MarqueProvisoire))
        return false;
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    for (const char c : fin.substr(MarqueProvisoire.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    // In ".savegame.1.calvorne-Ab12Cd", 27 characters with a suffix of 16, this takes 10
    // characters from index 1: "savegame.1".
    const std::string_view final = nom.substr(1, nom.size() - 1 - suffixe);
    return std::ranges::any_of(debuts, [&](const std::string& d) { return final.starts_with(d); });
}

systeme::Resultat<void>
CreerDurable(systeme::Systeme& systeme, const std::string& dossier, const std::string& nom,
             std::uint32_t mode, const std::function<systeme::Resultat<void>(Sortie&)>& remplir,
             const std::string& unique) {
    const std::string cible = Joindre(systeme, dossier, nom);
    if (nom.size() > NomMax)
        return std::unexpected(Refus(systeme::Cause::CheminTropLong));
    // Refuses a taken name before any content is written. Only Introuvable lets the work go on:
    // another error does not show that the name is free.
    if (const auto etat = systeme.etatDe(cible); etat)
        return std::unexpected(Refus(systeme::Cause::Existe));
    else if (etat.error() != systeme::Cause::Introuvable)
        return std::unexpected(etat.error());

    // First choice: a file with no name until it is whole.
    if (const auto anonyme = systeme.creerAnonyme(dossier, mode); anonyme) {
        // A return before the naming closes a file that never had a name, so there is nothing to
        // remove.
        Nouveau sortie(systeme, *anonyme);
        if (const auto rempli = remplir(sortie); !rempli)
            return rempli;
        if (const auto flushe = systeme.synchroniser(sortie.poignee()); !flushe)
            return flushe;
        if (const auto nomme = systeme.nommer(sortie.poignee(), cible); !nomme)
            return nomme;
        return systeme.synchroniserDossier(dossier);
    } else if (anonyme.error() != systeme::Cause::NonPrisEnCharge) {
        // Only a system without anonymous files leads to the temporary name; any other failure
        // ends the call.
        return std::unexpected(anonyme.error());
    }

    // Otherwise a temporary name, given its final name (never over anything) once whole.
    const std::string debut = "." + nom + std::string(MarqueProvisoire);
    // The temporary name is 17 bytes longer than the final one, so this way accepts names of at
    // most 238 bytes.
    if (debut.size() + LongueurHasard > NomMax)
        return std::unexpected(Refus(systeme::Cause::CheminTropLong));
    std::string provisoire;
    // Starting from Existe lets the loop below run when no unique name is given, and also when
    // that name is held by a file that cannot be removed.
    systeme::Resultat<systeme::Poignee> poignee = std::unexpected(Refus(systeme::Cause::Existe));
    if (!unique.empty()) {
        // The caller's one name: one left there by a write killed in the middle goes first.
        provisoire = unique;
        poignee = systeme.creer(provisoire, mode);
        if (!poignee && poignee.error() == systeme::Cause::Existe &&
            DeConfiance(systeme, provisoire) && systeme.supprimer(provisoire))
            poignee = systeme.creer(provisoire, mode);
    }
    // Only a collision is worth another random name; any other error ends the loop and is
    // returned.
    for (int essai = 0; essai < 100 && !poignee && poignee.error() == systeme::Cause::Existe;
         ++essai) {
        provisoire = Joindre(systeme, dossier, debut + systeme.auHasard(LongueurHasard));
        poignee = systeme.creer(provisoire, mode);
    }
    if (!poignee)
        return std::unexpected(poignee.error());
    systeme::Resultat<void> fait;
    {
        // The inner block closes the handle before the file is linked and its temporary name
        // removed. The flush comes before the link, so the final name never points to content not
        // yet flushed.
        Nouveau sortie(systeme, *poignee);
        fait = remplir(sortie);
        if (fait)
            fait = systeme.synchroniser(sortie.poignee());
    }
    if (fait)
        fait = systeme.lier(provisoire, cible);
    // A hard link leaves the temporary name: it goes, whatever happened.
    if (systeme.etatDe(provisoire))
        (void)systeme.supprimer(provisoire);
    // Flushed after both changes of name, so one flush covers the new name and the removal of the
    // temporary one.
    if (fait)
        fait = systeme.synchroniserDossier(dossier);
    return fait;
}

// Without the folder's flush, a crash could bring the removed name back.
systeme::Resultat<void> SupprimerDurable(systeme::Systeme& systeme, const std::string& chemin) {
    if (const auto supprime = systeme.supprimer(chemin); !supprime)
        return supprime;
    return systeme.synchroniserDossier(Decouper(systeme, chemin).dossier);
}

// A path whose state cannot be read, a missing one included, gives false.
bool DeConfiance(systeme::Systeme& systeme, const std::string& chemin) {
    const auto etat = systeme.etatDe(chemin);
    return etat && etat->fichierDeConfiance();
}

namespace {

// Where a path that does not resolve stops: the file that stands where a folder should be (as
// the system resolved it), or the first folder on the way that is not there (as given).
Jugement OuLeCheminSArrete(systeme::Systeme& systeme, const std::string& dossier) {
    using enum Jugement::Raison;
    const std::string_view separateurs = systeme.separateurs();
    std::string resolu;
    for (std::size_t i = 1; i <= dossier.size(); ++i) {
        // Stops at each separator and at the end: "/a/b" is tried as "/a", then "/a/b".
        if (i < dossier.size() && separateurs.find(dossier[i]) == std::string_view::npos)
            continue;
        const std::string debut = dossier.substr(0, i);
        const auto reel = systeme.cheminReel(debut);
        // The last prefix that resolved is then the file itself: for "/a/f/c" with f a file,
        // "/a/f" resolves, "/a/f/c" fails, and "/a/f" is reported.
        if (!reel && reel.error() == systeme::Cause::PasUnDossier && !resolu.empty())
            return {PasUnDossier, resolu};
        if (!reel)
            return {Introuvable, debut};
        resolu = *reel;
    }
    // Reached when every prefix resolves after all, as when the path changed between the two
    // looks, or when the path is empty.
    return {Introuvable, dossier};
}

} // namespace

Jugement JugerDossier(systeme::Systeme& systeme, const std::string& dossier) {
    using enum Jugement::Raison;
    const auto reel = systeme.cheminReel(dossier);
    if (!reel)
        return OuLeCheminSArrete(systeme, dossier);
    if (reel->empty())
        return {Introuvable, dossier};
    const std::string_view separateurs = systeme.separateurs();
    // Each folder on the way: the root, every prefix up to a separator, the folder itself.
    std::vector<std::string> chemins;
    // "/home/u" gives "/", "/home" and, after the loop, "/home/u"; the root keeps its separator so
    // that it is not an empty path.
    for (std::size_t i = 0; i < reel->size(); ++i)
        if (separateurs.find((*reel)[i]) != std::string_view::npos)
            chemins.push_back(reel->substr(0, i == 0 ? 1 : i));
    chemins.push_back(*reel);
    for (std::size_t i = 0; i < chemins.size(); ++i) {
        const std::string& chemin = chemins[i];
        // A drive's name ("C:") is no folder of its own.
        if (chemin.size() > 1 && chemin.back() == ':')
            continue;
        const auto etat = systeme.etatDe(chemin);
        if (!etat)
            return {etat.error() == systeme::Cause::PasUnDossier ? PasUnDossier : Introuvable,
                    chemin};
        if (etat->type == systeme::Type::Lien)
            return {Lien, chemin};
        if (etat->type != systeme::Type::Dossier)
            return {PasUnDossier, chemin};
        if (!etat->aMoi && !etat->aRoot)
            return {AutreProprietaire, chemin};
        // Who else may write in it: anyone, or the members of its group when it has others.
        const bool autrui =
            (etat->mode & 002) != 0 || ((etat->mode & 020) != 0 && !etat->groupeAMoiSeul);
        const bool dernier = i + 1 == chemins.size();
        const bool collant = (etat->mode & 01000) != 0;
        // A folder of mode 01777 passes above the last one, where the sticky bit protects others'
        // names, but fails as the last one, where anyone could still add names.
        if (autrui && (dernier || !collant))
            return {EcritureAutrui, chemin};
    }
    return {};
}

bool DossierSur(systeme::Systeme& systeme, const std::string& dossier) {
    return JugerDossier(systeme, dossier).sur();
}

Erreur ErreurDossierNonSur(const Jugement& jugement) {
    const Erreur erreur = Erreur::JournalSansDossierSur;
    return jugement.sur() ? erreur : erreur.avecLieu({jugement.fautif, jugement.raison});
}

// Does what it can: an unreadable folder or a failed removal is not reported. Both tests are
// needed, since a matching name alone does not show whose file it is.
void NettoyerProvisoires(systeme::Systeme& systeme, const std::string& dossier,
                         const std::vector<std::string>& debuts) {
    const auto noms = systeme.lister(dossier);
    if (!noms)
        return;
    for (const std::string& nom : *noms) {
        const std::string chemin = Joindre(systeme, dossier, nom);
        if (EstProvisoire(nom, debuts) && DeConfiance(systeme, chemin))
            (void)systeme.supprimer(chemin);
    }
}

std::vector<std::string> DossiersUtilisateur(systeme::Systeme& systeme, Usage usage) {
    const std::string fin = usage == Usage::Copies ? "copies" : "journaux";
    std::vector<std::string> bases = systeme::BasesUtilisateur(systeme, usage);
    // A journal must be found again whatever the environment of the next run: it goes first to
    // the folder the account names, which every run looks in.
    if (usage == Usage::Journaux && bases.size() > 1)
        std::rotate(bases.begin(), bases.end() - 1, bases.end());
    std::vector<std::string> dossiers;
    for (const std::string& base : bases) {
        const std::string dossier =
            Joindre(systeme, Joindre(systeme, base, "calvorne-editeur"), fin);
        // Two bases may be the same folder; keeping the first occurrence preserves the order of
        // preference.
        if (std::ranges::find(dossiers, dossier) == dossiers.end())
            dossiers.push_back(dossier);
    }
    return dossiers;
}

// Makes only the preferred folder; if that fails, the error is returned and the others are not
// tried.
systeme::Resultat<std::string> DossierUtilisateur(systeme::Systeme& systeme, Usage usage) {
    const auto dossiers = DossiersUtilisateur(systeme, usage);
    if (dossiers.empty())
        return std::unexpected(Refus(systeme::Cause::Introuvable));
    if (const auto cree = systeme.creerDossiers(dossiers.front()); !cree)
        return std::unexpected(cree.error());
    return dossiers.front();
}

std::string MarqueDuChemin(const std::string& reel) {
    // Sixteen digits and the final null. Zero padding keeps the length fixed, which PlacesCopies
    // counts on, and existing files are found again only while the same input gives the same
    // digits.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(XXH3_64bits(reel.data(), reel.size())));
    return hex;
}

} // namespace calvorne::dossier
