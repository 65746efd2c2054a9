/*
 * Wraps another system and turns places in one folder into names relative to a handle held open on
 * it. Ouvrir is the way in, since the constructor is private: it opens the folder, checks it and
 * hands the handle over. Calls that take a place send it through Ici before the wrapped system
 * does the work. Calls that take a handle, a plain path or nothing are forwarded as they are,
 * except cheminReel, which answers by itself for the held folder. The wrapped system is kept by
 * reference and must outlive this object.
 */
#include "fichiers/ancre.h"

#include <utility>

#include "fichiers/dossier.h"

namespace calvorne {

// Takes ownership of the handle: the caller must have given up its own guard first.
Ancre::Ancre(systeme::Systeme& base, std::string dossier, systeme::Poignee poignee,
             Identite identite)
    : base_(base), dossier_(std::move(dossier)), poignee_(systeme::Garder(base, poignee)),
      identite_(identite) {}

Ancre::~Ancre() = default;

// A failure to open, to read the state or to find a folder there comes back as an opening error,
// and no object is made.
std::expected<std::unique_ptr<Ancre>, Erreur> Ancre::Ouvrir(systeme::Systeme& systeme,
                                                            const std::string& reel) {
    std::string dossier = dossier::Decouper(systeme, reel).dossier;
    const auto poignee = systeme.ouvrirDossier(dossier);
    if (!poignee)
        return std::unexpected(ErreurOuverture(poignee.error()));
    // Guards the handle through the checks below, so that an early return does not leave it open.
    auto garde = systeme::Garder(systeme, *poignee);
    // Read from the handle, not the path, so the identity kept is that of the folder really
    // opened, even if the path is moved meanwhile.
    const auto etat = systeme.etat(*poignee);
    if (!etat)
        return std::unexpected(ErreurOuverture(etat.error()));
    if (etat->type != systeme::Type::Dossier)
        return std::unexpected(ErreurOuverture(systeme::Cause::PasUnDossier));
    (void)garde.release();
    // The guard let go just before, as the new object guards the same handle and two owners would
    // close it twice.
    return std::unique_ptr<Ancre>(
        new Ancre(systeme, std::move(dossier), *poignee, {etat->peripherique, etat->inode}));
}

// Folders are compared as text, so another spelling of the held path is not recognised and goes by
// its path.
systeme::Lieu Ancre::Ici(const systeme::Lieu& lieu) const {
    // Already relative to an open folder: its name must not be reinterpreted against this one.
    if (lieu.dossier != systeme::Aucune)
        return lieu;
    const systeme::Poignee dossier = poignee_.get().valeur;
    // The folder itself: the handle with an empty name.
    if (lieu.chemin == dossier_)
        return {lieu.chemin, dossier, {}};
    const auto place = dossier::Decouper(base_, lieu.chemin);
    // With "/jeux/s" held, "/jeux/s/a.sav" becomes the handle and "a.sav", while "/jeux/s/b/a.sav"
    // has "/jeux/s/b" as its folder and stays as it is. "." and ".." name no entry of the folder,
    // and ".." would lead out of it.
    if (place.dossier != dossier_ || place.nom.empty() || place.nom == "." || place.nom == "..")
        return lieu;
    return {lieu.chemin, dossier, place.nom};
}

systeme::Resultat<systeme::Poignee> Ancre::ouvrir(const systeme::Lieu& lieu, systeme::Acces acces,
                                                  bool suivreLien) {
    return base_.ouvrir(Ici(lieu), acces, suivreLien);
}
// Goes by path even for the held folder's own path; comparing the state of the result with
// identite() tells whether it is the same folder.
systeme::Resultat<systeme::Poignee> Ancre::ouvrirDossier(const std::string& chemin) {
    return base_.ouvrirDossier(chemin);
}
// For handles given out by this object; the held one is closed by its owner, poignee_.
void Ancre::fermer(systeme::Poignee poignee) {
    base_.fermer(poignee);
}
systeme::Resultat<systeme::Etat> Ancre::etat(systeme::Poignee poignee) {
    return base_.etat(poignee);
}
systeme::Resultat<systeme::Etat> Ancre::etatDe(const systeme::Lieu& lieu) {
    return base_.etatDe(Ici(lieu));
}
systeme::Resultat<std::size_t> Ancre::lire(systeme::Poignee poignee, std::uint64_t pos,
                                           std::span<std::uint8_t> tampon) {
    return base_.lire(poignee, pos, tampon);
}
systeme::Resultat<std::size_t> Ancre::ecrire(systeme::Poignee poignee, std::uint64_t pos,
                                             std::span<const std::uint8_t> octets) {
    return base_.ecrire(poignee, pos, octets);
}
systeme::Resultat<void> Ancre::synchroniser(systeme::Poignee poignee) {
    return base_.synchroniser(poignee);
}
std::uint64_t Ancre::donneesDepuis(systeme::Poignee poignee, std::uint64_t pos,
                                   std::uint64_t taille) {
    return base_.donneesDepuis(poignee, pos, taille);
}
std::uint64_t Ancre::trouDepuis(systeme::Poignee poignee, std::uint64_t pos, std::uint64_t taille) {
    return base_.trouDepuis(poignee, pos, taille);
}
bool Ancre::essayerVerrou(systeme::Poignee poignee, systeme::Verrou verrou) {
    return base_.essayerVerrou(poignee, verrou);
}
void Ancre::remettreDates(systeme::Poignee poignee, const std::array<std::int64_t, 4>& dates) {
    base_.remettreDates(poignee, dates);
}
void Ancre::lectureSequentielle(systeme::Poignee poignee) {
    base_.lectureSequentielle(poignee);
}
systeme::Resultat<systeme::Poignee> Ancre::creerAnonyme(const systeme::Lieu& dossier,
                                                        std::uint32_t mode) {
    return base_.creerAnonyme(Ici(dossier), mode);
}
systeme::Resultat<systeme::Poignee> Ancre::creer(const systeme::Lieu& lieu, std::uint32_t mode) {
    return base_.creer(Ici(lieu), mode);
}
systeme::Resultat<void> Ancre::nommer(systeme::Poignee poignee, const systeme::Lieu& cible) {
    return base_.nommer(poignee, Ici(cible));
}
// The two ends are translated separately, so one may be in the held folder and the other reached
// by its path.
systeme::Resultat<void> Ancre::lier(const systeme::Lieu& source, const systeme::Lieu& cible) {
    return base_.lier(Ici(source), Ici(cible));
}
systeme::Resultat<void> Ancre::supprimer(const systeme::Lieu& lieu) {
    return base_.supprimer(Ici(lieu));
}
systeme::Resultat<void> Ancre::synchroniserDossier(const systeme::Lieu& dossier) {
    return base_.synchroniserDossier(Ici(dossier));
}
systeme::Resultat<void> Ancre::creerDossiers(const std::string& chemin) {
    return base_.creerDossiers(chemin);
}
systeme::Resultat<std::vector<std::string>> Ancre::lister(const systeme::Lieu& dossier) {
    return base_.lister(Ici(dossier));
}
systeme::Resultat<std::string> Ancre::cheminReel(const std::string& chemin) {
    // The folder held is where its names are, whatever its path leads to now.
    if (chemin == dossier_)
        return dossier_;
    // Names inside the held folder come here too, since only the folder's exact path matches
    // above.
    return base_.cheminReel(chemin);
}
std::optional<std::string> Ancre::variable(const std::string& nom) {
    return base_.variable(nom);
}
std::optional<std::string> Ancre::dossierPersonnel() {
    return base_.dossierPersonnel();
}
std::chrono::milliseconds Ancre::delaiVerrou() {
    return base_.delaiVerrou();
}
void Ancre::patienter(std::chrono::milliseconds duree) {
    base_.patienter(duree);
}
std::string_view Ancre::separateurs() const {
    return base_.separateurs();
}
std::string Ancre::auHasard(std::size_t longueur) {
    return base_.auHasard(longueur);
}

} // namespace calvorne
