/*
 * Carries out reads, writes, locks and identity checks on one open regular file by passing them to
 * the system object with the handle it holds. OuvrirFichier builds a Fichier from the state of the
 * open handle: it keeps the dates, then appliquer caches identity, size, mode and whether the file
 * has no holes. Size and hole queries rest on that cache, which ecrire does not touch, so after a
 * write that changes the size actualiser() must run before they are right again.
 */
#include "fichiers/fichier.h"

#include <chrono>
#include <utility>

#include "octets/lecteur.h"

namespace calvorne {

Fichier::Fichier(systeme::Systeme& systeme, systeme::Poignee poignee, systeme::Acces acces)
    : systeme_(&systeme), poignee_(systeme::Garder(systeme, poignee)), acces_(acces) {}

std::expected<std::size_t, Erreur> Fichier::lire(std::uint64_t pos,
                                                 std::span<std::uint8_t> tampon) {
    std::size_t lus = 0;
    // One system read may give less than asked, so it is repeated. With 30 bytes left and a buffer
    // of 100, it reads 30, then 0, and returns 30: a short count means the end was reached, not an
    // error.
    while (lus < tampon.size()) {
        const auto n = systeme_->lire(poignee(), pos + lus, tampon.subspan(lus));
        if (!n)
            return std::unexpected(Erreur(Erreur::LectureImpossible, n.error()));
        if (*n == 0)
            break;
        lus += *n;
    }
    return lus;
}

std::expected<void, Erreur> Fichier::ecrire(std::uint64_t pos,
                                            std::span<const std::uint8_t> octets) {
    std::size_t ecrits = 0;
    while (ecrits < octets.size()) {
        const auto n = systeme_->ecrire(poignee(), pos + ecrits, octets.subspan(ecrits));
        if (!n)
            return std::unexpected(Erreur(Erreur::EcritureAnnulee, n.error()));
        // A write that takes nothing would repeat forever, so it counts as a failure. Bytes
        // written by earlier turns stay in the file.
        if (*n == 0)
            return std::unexpected(Erreur::EcritureAnnulee);
        ecrits += *n;
    }
    return {};
}

std::expected<void, Erreur> Fichier::synchroniser() {
    if (const auto fait = systeme_->synchroniser(poignee()); !fait)
        return std::unexpected(Erreur(Erreur::EcritureAnnulee, fait.error()));
    return {};
}

std::uint64_t Fichier::donneesDepuis(std::uint64_t pos) {
    // Without holes every position is data, so the answer is pos itself, held to the size; the
    // system is not asked.
    if (plein_)
        return std::min(pos, taille());
    return systeme_->donneesDepuis(poignee(), pos, taille());
}

std::uint64_t Fichier::trouDepuis(std::uint64_t pos) {
    // The end of the file stands for the first hole when there is none.
    if (plein_)
        return taille();
    return systeme_->trouDepuis(poignee(), pos, taille());
}

std::expected<systeme::Etat, Erreur> Fichier::etat() const {
    const auto etat = systeme_->etat(poignee());
    if (!etat)
        return std::unexpected(Erreur(Erreur::LectureImpossible, etat.error()));
    return *etat;
}

bool Fichier::verrouiller(systeme::Verrou verrou, const std::function<bool()>& continuer) {
    const auto limite = std::chrono::steady_clock::now() + systeme_->delaiVerrou();
    for (;;) {
        // The lock is tried before the deadline is looked at, so even a zero delay gets one
        // attempt, and continuer is asked only after a refusal.
        if (systeme_->essayerVerrou(poignee(), verrou))
            return true;
        if (std::chrono::steady_clock::now() >= limite || (continuer && !continuer()))
            return false;
        systeme_->patienter(std::chrono::milliseconds(5));
    }
}

std::expected<void, Erreur> Fichier::appliquer(const systeme::Etat& etat) {
    // Checked before any field changes, so a refused state leaves the cached one whole.
    if (etat.type != systeme::Type::Fichier)
        return std::unexpected(Erreur::PasUnFichier);
    empreinte_ = {etat.peripherique, etat.inode, etat.taille, 0};
    mode_ = etat.mode;
    plein_ = etat.plein;
    return {};
}

std::expected<systeme::Etat, Erreur> Fichier::actualiser() {
    const auto etat = systeme_->etat(poignee());
    if (!etat)
        return std::unexpected(Erreur(Erreur::LectureImpossible, etat.error()));
    if (const auto applique = appliquer(*etat); !applique)
        return std::unexpected(applique.error());
    return *etat;
}

std::expected<Empreinte, Erreur> Fichier::empreinteActuelle(const Avancement& avancement) {
    // Refreshed first, so that the size and identity returned are those read just before hashing.
    if (const auto lu = actualiser(); !lu)
        return std::unexpected(lu.error());
    const auto contenu = CondensatDe(*this, avancement);
    if (!contenu)
        return std::unexpected(contenu.error());
    // The hash goes into a copy; the cached empreinte_ keeps its contenu at 0.
    Empreinte empreinte = empreinte_;
    empreinte.contenu = *contenu;
    return empreinte;
}

void Fichier::remettreDates() const {
    systeme_->remettreDates(poignee(), dates_);
}

void Fichier::lectureSequentielle() const {
    systeme_->lectureSequentielle(poignee());
}

std::expected<Fichier, Erreur> OuvrirFichier(systeme::Systeme& systeme, const std::string& chemin,
                                             systeme::Acces acces, bool suivreLien) {
    // C-style system calls end a path at a NUL, so such a name could open another file than the
    // one given.
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    // A FIFO or a device is refused by its name first, before an opening that could wait.
    if (const auto etat = systeme.etatDe(chemin);
        etat && etat->type != systeme::Type::Fichier && etat->type != systeme::Type::Lien)
        return std::unexpected(Erreur::PasUnFichier);
    const auto poignee = systeme.ouvrir(chemin, acces, suivreLien);
    if (!poignee)
        return std::unexpected(ErreurOuverture(poignee.error()));
    // The Fichier owns the handle from here, so the error returns below close it.
    Fichier fichier(systeme, *poignee, acces);
    const auto etat = fichier.etat();
    if (!etat)
        return std::unexpected(etat.error());
    // Set only here: actualiser() leaves the dates alone, so remettreDates() puts back those of
    // the opening.
    fichier.dates_ = etat->dates;
    if (const auto applique = fichier.appliquer(*etat); !applique)
        return std::unexpected(applique.error());
    return fichier;
}

bool NomDuFichier(systeme::Systeme& systeme, const std::string& chemin, const Fichier& fichier) {
    const auto nom = systeme.etatDe(chemin);
    // An inode number is unique only within its device, so both must match. The size is not
    // compared: a file that has grown is still the same one.
    return nom && nom->type == systeme::Type::Fichier &&
           nom->peripherique == fichier.empreinte().peripherique &&
           nom->inode == fichier.empreinte().inode;
}

std::optional<Fichier> OuvrirDeConfiance(systeme::Systeme& systeme, const std::string& chemin) {
    const auto nom = systeme.etatDe(chemin);
    if (!nom || !nom->fichierDeConfiance())
        return std::nullopt;
    auto fichier = OuvrirFichier(systeme, chemin, systeme::Acces::Lecture, false);
    if (!fichier)
        return std::nullopt;
    // The file opened must be the one judged.
    const auto ouvert = fichier->etat();
    // This asks the open handle, not the name, so a name changed since the first check cannot
    // bring in a file that fails the test.
    if (!ouvert || !ouvert->fichierDeConfiance())
        return std::nullopt;
    return std::move(*fichier);
}

} // namespace calvorne
