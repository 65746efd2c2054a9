#pragma once

// A system for tests, over the machine's own: it logs every step with its path, fails the steps
// a script names (per kind of step and per path, once or from then on), can stop every change
// after a given step as if the program died there, stands in for the environment and the
// account's folder, and, for the files under a folder it follows, knows which writes and which
// names have not reached the disk yet: couperCourant() then puts that folder as a power cut would
// leave it, each of those writes kept, lost, torn (only its first part on the disk) or garbled (a
// sector of junk where it went), each name change kept or lost. Its log and bookkeeping may be
// used from several threads at once (the editor's worker, and a load that a stop left behind).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "systeme/systeme.h"

namespace calvorne::essais {

/// The steps of the system, as the log and the script name them.
enum class Op {
    Ouvrir,
    OuvrirDossier,
    Fermer,
    Etat,
    EtatDe,
    Lire,
    Ecrire,
    Synchroniser,
    DonneesDepuis,
    TrouDepuis,
    Verrou,
    RemettreDates,
    LectureSequentielle,
    CreerAnonyme,
    Creer,
    Nommer,
    Lier,
    Supprimer,
    SynchroniserDossier,
    CreerDossiers,
    Lister,
    CheminReel,
    Variable,
    DossierPersonnel,
    Hasard,
};

/// The step's name, as the interface has it: the call a scripted refusal names.
inline const char* NomDe(Op op) {
    static constexpr const char* noms[] = {
        "ouvrir",
        "ouvrirDossier",
        "fermer",
        "etat",
        "etatDe",
        "lire",
        "ecrire",
        "synchroniser",
        "donneesDepuis",
        "trouDepuis",
        "essayerVerrou",
        "remettreDates",
        "lectureSequentielle",
        "creerAnonyme",
        "creer",
        "nommer",
        "lier",
        "supprimer",
        "synchroniserDossier",
        "creerDossiers",
        "lister",
        "cheminReel",
        "variable",
        "dossierPersonnel",
        "auHasard",
    };
    static_assert(std::size(noms) == static_cast<std::size_t>(Op::Hasard) + 1);
    return noms[static_cast<std::size_t>(op)];
}

/// One step of the log: what, on which path (for an open file, its name then, or its folder
/// followed by "/(anonyme)"; for a variable, its name), and which open file.
struct Pas {
    Op op;
    std::string chemin;
    systeme::Poignee poignee = systeme::Aucune;
};

/// A line of the script: steps of that kind, on that path, fail with that cause. A step that
/// cannot say why fails its own way: a lock is not taken, holes are not known, a variable or the
/// account's folder has no value, dates are not put back, the read-ahead hint is not given. A
/// closing and the random names never fail (they are logged all the same).
struct Panne {
    Op op;
    std::string chemin{}; ///< the step's path as the log has it; empty: any path
    systeme::Cause cause = systeme::Cause::Autre;
    bool toujours = true;    ///< from then on; otherwise once
    long apres = 0;          ///< matching steps that go through first
    std::int64_t numero = 0; ///< the system's error number the refusal gives (0: none)
};

/// What a power cut does to a write not yet on the disk.
enum class Sort {
    Ecrite,    ///< on the disk whole
    Perdue,    ///< not on the disk at all
    Dechiree,  ///< its first part only: up to the first sector boundary inside it, or half of it
    Brouillee, ///< not written, and the sector where it starts filled with junk
};

class SystemeEssai final : public systeme::Systeme {
  public:
    explicit SystemeEssai(systeme::Systeme& base = systeme::Natif()) : base_(base) {}

    // What the test sets.
    bool anonymes = true; ///< anonymous new files where the base has them
    std::map<std::string, std::optional<std::string>> environnement; ///< overrides of variables
    std::optional<std::optional<std::string>> personnel; ///< override of the account's folder
    std::chrono::milliseconds delai{2000};
    /// After that many more changes, every change fails as if the program had died there.
    long changementsPermis = -1;
    /// Files that open for reading only, as if they were read-only (the tests run as root, whom
    /// permission bits do not stop).
    std::set<std::string> lectureSeule;
    /// Paths another program holds open sharing only reading (as a game does on Windows): opened
    /// for writing, they give Cause::Occupe; for reading, they open.
    std::set<std::string> partageLecture;
    /// Files the system says belong to another user (a test that does not run as root cannot
    /// give a file away).
    std::set<std::string> dAutrui;
    /// Files the system says belong to root, not to the user (a folder left by a `sudo`).
    std::set<std::string> deRoot;
    /// Files whose group the system says has other members than the user, or is the user's
    /// alone (Etat::groupeAMoiSeul), whatever the machine's groups are.
    std::set<std::string> groupePartage;
    std::set<std::string> groupeAMoiSeul;
    /// Files on a file system without a change time of its own (FAT, exFAT, FUSE, shares): the
    /// system says so and gives the modification time as the change time, as Linux does there.
    bool sansDateDeChangement = false;
    /// Seconds taken from every change time given: files that look unchanged for that long.
    std::int64_t vieillissement = 0;
    /// Told of every read that succeeded: the file's name, where, and how many bytes.
    std::function<void(const std::string&, std::uint64_t, std::size_t)> apresLecture;
    /// Cuts reads short, as a file shortened meanwhile would: told the file's name, where and
    /// how many bytes are asked, gives how many the read may give at most.
    std::function<std::size_t(const std::string&, std::uint64_t, std::size_t)> lectureCourte;
    /// Told of every step, with its path, just before the base takes it: what another program
    /// may do meanwhile (between the moment a name is judged and its opening, say).
    std::function<void(Op, const std::string&)> avantPas;
    /// The size of a sector of the disk, for torn and garbled writes.
    std::size_t secteur = 512;
    /// Path separators in place of the base's (the first is the one written).
    std::optional<std::string> separateursImposes;
    /// The random names given first, each once, before the base's own.
    std::vector<std::string> hasards;

    /// Adds a line to the script.
    void echouer(Panne panne) { pannes_.push_back(std::move(panne)); }
    /// Clears the script: every step goes through again.
    void reparer() { pannes_.clear(); }

    [[nodiscard]] const std::vector<Pas>& pas() const { return pas_; }
    void oublierPas() { pas_.clear(); }

    /// Follows, from now on, what reaches the disk of the files and names under that folder.
    void suivre(const std::string& racine) { racine_ = racine; }
    /// How many writes and name changes under the followed folder are not on the disk yet.
    [[nodiscard]] std::size_t nonDurables() const { return enAttente_.size(); }
    /// Whether the change not on the disk of that rank is a write (its sort matters) or a name
    /// change (kept when Sort::Ecrite, lost otherwise).
    [[nodiscard]] bool estEcriture(std::size_t rang) const {
        return enAttente_.at(rang).sorte == Attente::Ecriture;
    }
    /// The path of the file the change of that rank is about, as it was named then.
    [[nodiscard]] const std::string& cheminEnAttente(std::size_t rang) const {
        return enAttente_.at(rang).chemin;
    }
    /// Puts the followed folder as a power cut leaves it: each change not on the disk meets the
    /// sort chosen for its rank. Then everything counts as on the disk.
    void couperCourant(const std::function<Sort(std::size_t)>& sort);

    // The system.
    systeme::Resultat<systeme::Poignee> ouvrir(const systeme::Lieu& lieu, systeme::Acces acces,
                                               bool suivreLien) override {
        const std::string& chemin = lieu.chemin;
        if (const auto e = etape(Op::Ouvrir, chemin))
            return std::unexpected(*e);
        if (acces == systeme::Acces::LectureEcriture && lectureSeule.contains(chemin))
            return std::unexpected(systeme::Echec{systeme::Cause::AccesRefuse, 0});
        if (acces == systeme::Acces::LectureEcriture && partageLecture.contains(chemin))
            return std::unexpected(systeme::Echec{systeme::Cause::Occupe, 0});
        const auto p = base_.ouvrir(lieu, acces, suivreLien);
        if (p) {
            const std::lock_guard garde(verrou_);
            ouverts_[*p] = {chemin, CleDe(*p)};
            pas_.back().poignee = *p;
        }
        return p;
    }
    systeme::Resultat<systeme::Poignee> ouvrirDossier(const std::string& chemin) override {
        if (const auto e = etape(Op::OuvrirDossier, chemin))
            return std::unexpected(*e);
        const auto p = base_.ouvrirDossier(chemin);
        if (p) {
            const std::lock_guard garde(verrou_);
            ouverts_[*p] = {chemin, CleDe(*p)};
            pas_.back().poignee = *p;
        }
        return p;
    }
    void fermer(systeme::Poignee p) override {
        {
            const std::lock_guard garde(verrou_);
            noter(Op::Fermer, nom(p), p);
            ouverts_.erase(p);
        }
        base_.fermer(p);
    }
    systeme::Resultat<systeme::Etat> etat(systeme::Poignee p) override {
        if (const auto e = etape(Op::Etat, nom(p), p))
            return std::unexpected(*e);
        return Changement(Appartenance(base_.etat(p), nom(p)));
    }
    systeme::Resultat<systeme::Etat> etatDe(const systeme::Lieu& lieu) override {
        if (const auto e = etape(Op::EtatDe, lieu.chemin))
            return std::unexpected(*e);
        return Changement(Appartenance(base_.etatDe(lieu), lieu.chemin));
    }
    systeme::Resultat<std::size_t> lire(systeme::Poignee p, std::uint64_t pos,
                                        std::span<std::uint8_t> t) override {
        if (const auto e = etape(Op::Lire, nom(p), p))
            return std::unexpected(*e);
        if (lectureCourte)
            t = t.first(std::min(t.size(), lectureCourte(nom(p), pos, t.size())));
        const auto n = base_.lire(p, pos, t);
        if (n && apresLecture)
            apresLecture(nom(p), pos, *n);
        return n;
    }
    systeme::Resultat<std::size_t> ecrire(systeme::Poignee p, std::uint64_t pos,
                                          std::span<const std::uint8_t> o) override {
        if (const auto e = changer(Op::Ecrire, nom(p), p))
            return std::unexpected(*e);
        instantane(p);
        const auto n = base_.ecrire(p, pos, o);
        const std::lock_guard garde(verrou_);
        if (n && suivi(p))
            enAttente_.push_back({Attente::Ecriture,
                                  ouverts_[p].cle,
                                  pos,
                                  {o.begin(), o.begin() + static_cast<std::ptrdiff_t>(*n)},
                                  ouverts_[p].chemin});
        return n;
    }
    systeme::Resultat<void> synchroniser(systeme::Poignee p) override {
        if (const auto e = changer(Op::Synchroniser, nom(p), p))
            return std::unexpected(*e);
        const auto r = base_.synchroniser(p);
        const std::lock_guard garde(verrou_);
        if (r && suivi(p)) {
            const Cle cle = ouverts_[p].cle;
            durables_[cle] = Contenu(p);
            std::erase_if(enAttente_, [&](const Attente& a) {
                return a.sorte == Attente::Ecriture && a.cle == cle;
            });
        }
        return r;
    }
    std::uint64_t donneesDepuis(systeme::Poignee p, std::uint64_t pos, std::uint64_t t) override {
        if (etape(Op::DonneesDepuis, nom(p), p))
            return pos; // data may be anywhere
        return base_.donneesDepuis(p, pos, t);
    }
    std::uint64_t trouDepuis(systeme::Poignee p, std::uint64_t pos, std::uint64_t t) override {
        if (etape(Op::TrouDepuis, nom(p), p))
            return t; // no hole known
        return base_.trouDepuis(p, pos, t);
    }
    bool essayerVerrou(systeme::Poignee p, systeme::Verrou v) override {
        if (etape(Op::Verrou, nom(p), p))
            return false;
        return base_.essayerVerrou(p, v);
    }
    void remettreDates(systeme::Poignee p, const std::array<std::int64_t, 4>& d) override {
        if (!changer(Op::RemettreDates, nom(p), p))
            base_.remettreDates(p, d);
    }
    void lectureSequentielle(systeme::Poignee p) override {
        if (!etape(Op::LectureSequentielle, nom(p), p))
            base_.lectureSequentielle(p);
    }
    systeme::Resultat<systeme::Poignee> creerAnonyme(const systeme::Lieu& lieu,
                                                     std::uint32_t mode) override {
        const std::string& dossier = lieu.chemin;
        if (!anonymes)
            return std::unexpected(systeme::Echec{systeme::Cause::NonPrisEnCharge, 0});
        if (const auto e = changer(Op::CreerAnonyme, dossier + "/(anonyme)"))
            return std::unexpected(*e);
        const auto p = base_.creerAnonyme(lieu, mode);
        const std::lock_guard garde(verrou_);
        if (p) {
            ouverts_[*p] = {dossier + "/(anonyme)", CleDe(*p)};
            if (sous(dossier + "/"))
                durables_[ouverts_[*p].cle] = {};
        }
        return p;
    }
    systeme::Resultat<systeme::Poignee> creer(const systeme::Lieu& lieu,
                                              std::uint32_t mode) override {
        const std::string& chemin = lieu.chemin;
        if (const auto e = changer(Op::Creer, chemin))
            return std::unexpected(*e);
        const auto p = base_.creer(lieu, mode);
        const std::lock_guard garde(verrou_);
        if (p) {
            ouverts_[*p] = {chemin, CleDe(*p)};
            if (sous(chemin)) {
                durables_[ouverts_[*p].cle] = {};
                enAttente_.push_back({Attente::Ajout, ouverts_[*p].cle, 0, {}, chemin});
            }
        }
        return p;
    }
    systeme::Resultat<void> nommer(systeme::Poignee p, const systeme::Lieu& lieu) override {
        const std::string& cible = lieu.chemin;
        if (const auto e = changer(Op::Nommer, cible, p))
            return std::unexpected(*e);
        const auto r = base_.nommer(p, lieu);
        const std::lock_guard garde(verrou_);
        if (r) {
            ouverts_[p].chemin = cible;
            if (sous(cible))
                enAttente_.push_back({Attente::Ajout, ouverts_[p].cle, 0, {}, cible});
        }
        return r;
    }
    systeme::Resultat<void> lier(const systeme::Lieu& source, const systeme::Lieu& lieu) override {
        const std::string& cible = lieu.chemin;
        if (const auto e = changer(Op::Lier, cible))
            return std::unexpected(*e);
        const auto avant = base_.etatDe(source);
        const auto r = base_.lier(source, lieu);
        const std::lock_guard garde(verrou_);
        if (r && avant && sous(cible))
            enAttente_.push_back(
                {Attente::Ajout, {avant->peripherique, avant->inode}, 0, {}, cible});
        return r;
    }
    systeme::Resultat<void> supprimer(const systeme::Lieu& lieu) override {
        const std::string& chemin = lieu.chemin;
        if (const auto e = changer(Op::Supprimer, chemin))
            return std::unexpected(*e);
        const auto avant = base_.etatDe(lieu);
        const std::lock_guard garde(verrou_);
        if (avant && sous(chemin)) {
            const Cle cle{avant->peripherique, avant->inode};
            if (!durables_.contains(cle))
                durables_[cle] = LireTout(chemin);
            modes_[cle] = avant->mode;
        }
        const auto r = base_.supprimer(lieu);
        if (r && avant && sous(chemin))
            enAttente_.push_back(
                {Attente::Retrait, {avant->peripherique, avant->inode}, 0, {}, chemin});
        return r;
    }
    systeme::Resultat<void> synchroniserDossier(const systeme::Lieu& lieu) override {
        const std::string& dossier = lieu.chemin;
        if (const auto e = changer(Op::SynchroniserDossier, dossier))
            return std::unexpected(*e);
        const auto r = base_.synchroniserDossier(lieu);
        const std::lock_guard garde(verrou_);
        if (r)
            std::erase_if(enAttente_, [&](const Attente& a) {
                return a.sorte != Attente::Ecriture &&
                       std::filesystem::path(a.chemin).parent_path() ==
                           std::filesystem::path(dossier);
            });
        return r;
    }
    systeme::Resultat<void> creerDossiers(const std::string& chemin) override {
        if (const auto e = changer(Op::CreerDossiers, chemin))
            return std::unexpected(*e);
        return base_.creerDossiers(chemin);
    }
    systeme::Resultat<std::vector<std::string>> lister(const systeme::Lieu& d) override {
        if (const auto e = etape(Op::Lister, d.chemin))
            return std::unexpected(*e);
        return base_.lister(d);
    }
    systeme::Resultat<std::string> cheminReel(const std::string& c) override {
        if (const auto e = etape(Op::CheminReel, c))
            return std::unexpected(*e);
        return base_.cheminReel(c);
    }
    std::optional<std::string> variable(const std::string& n) override {
        if (etape(Op::Variable, n))
            return std::nullopt;
        if (const auto trouve = environnement.find(n); trouve != environnement.end())
            return trouve->second;
        return base_.variable(n);
    }
    std::optional<std::string> dossierPersonnel() override {
        if (etape(Op::DossierPersonnel, {}))
            return std::nullopt;
        return personnel ? *personnel : base_.dossierPersonnel();
    }
    std::chrono::milliseconds delaiVerrou() override { return delai; }
    void patienter(std::chrono::milliseconds d) override { base_.patienter(d); }
    std::string_view separateurs() const override {
        return separateursImposes ? std::string_view(*separateursImposes) : base_.separateurs();
    }
    std::string auHasard(std::size_t longueur) override {
        const std::lock_guard garde(verrou_);
        noter(Op::Hasard, {});
        if (hasards.empty())
            return base_.auHasard(longueur);
        std::string nom = hasards.front();
        hasards.erase(hasards.begin());
        return nom;
    }

  private:
    using Cle = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct Ouvert {
        std::string chemin;
        Cle cle;
    };
    struct Attente {
        enum Sorte { Ecriture, Ajout, Retrait } sorte;
        Cle cle;
        std::uint64_t pos;
        std::vector<std::uint8_t> octets;
        std::string chemin;
    };

    std::expected<systeme::Etat, systeme::Echec>
    Appartenance(std::expected<systeme::Etat, systeme::Echec> etat,
                 const std::string& chemin) const {
        if (etat && dAutrui.contains(chemin)) {
            etat->aMoi = false;
            etat->aRoot = false;
        }
        if (etat && deRoot.contains(chemin)) {
            etat->aMoi = false;
            etat->aRoot = true;
        }
        if (etat && groupePartage.contains(chemin))
            etat->groupeAMoiSeul = false;
        if (etat && groupeAMoiSeul.contains(chemin))
            etat->groupeAMoiSeul = true;
        return etat;
    }
    systeme::Resultat<systeme::Etat> Changement(systeme::Resultat<systeme::Etat> etat) const {
        if (etat && sansDateDeChangement) {
            etat->changementFiable = false;
            etat->changement = {etat->dates[2], etat->dates[3]};
        }
        if (etat)
            etat->changement[0] -= vieillissement;
        return etat;
    }
    Cle CleDe(systeme::Poignee p) {
        const auto e = base_.etat(p);
        return e ? std::pair(e->peripherique, e->inode) : std::pair<std::uint64_t, std::uint64_t>();
    }
    [[nodiscard]] bool sous(const std::string& chemin) const {
        return !racine_.empty() && chemin.starts_with(racine_ + "/");
    }
    [[nodiscard]] bool suivi(systeme::Poignee p) const {
        const std::lock_guard garde(verrou_);
        const auto o = ouverts_.find(p);
        return o != ouverts_.end() && sous(o->second.chemin);
    }
    std::string nom(systeme::Poignee p) const {
        const std::lock_guard garde(verrou_);
        const auto o = ouverts_.find(p);
        return o == ouverts_.end() ? std::string() : o->second.chemin;
    }
    void noter(Op op, const std::string& chemin, systeme::Poignee p = systeme::Aucune) {
        const std::lock_guard garde(verrou_);
        pas_.push_back({op, chemin, p});
    }
    // Logs the step; the refusal the script gives it, if any.
    std::optional<systeme::Echec> etape(Op op, const std::string& chemin,
                                        systeme::Poignee p = systeme::Aucune) {
        if (avantPas)
            avantPas(op, chemin);
        const std::lock_guard garde(verrou_);
        noter(op, chemin, p);
        for (auto ligne = pannes_.begin(); ligne != pannes_.end(); ++ligne) {
            if (ligne->op != op || (!ligne->chemin.empty() && ligne->chemin != chemin))
                continue;
            if (ligne->apres > 0) {
                --ligne->apres;
                continue;
            }
            const systeme::Echec echec{ligne->cause, ligne->numero, NomDe(op)};
            if (!ligne->toujours)
                pannes_.erase(ligne);
            return echec;
        }
        return std::nullopt;
    }
    // A change: as etape(), and refused once the program counts as dead.
    std::optional<systeme::Echec> changer(Op op, const std::string& chemin,
                                          systeme::Poignee p = systeme::Aucune) {
        if (const auto e = etape(op, chemin, p))
            return e;
        const std::lock_guard garde(verrou_);
        if (changementsPermis == 0)
            return systeme::Echec{systeme::Cause::Autre, 0};
        if (changementsPermis > 0)
            --changementsPermis;
        return std::nullopt;
    }
    std::vector<std::uint8_t> Contenu(systeme::Poignee p) {
        std::vector<std::uint8_t> tout;
        const auto e = base_.etat(p);
        if (!e)
            return tout;
        tout.resize(static_cast<std::size_t>(e->taille));
        std::size_t lus = 0;
        while (lus < tout.size()) {
            const auto n = base_.lire(p, lus, std::span(tout).subspan(lus));
            if (!n || *n == 0)
                break;
            lus += *n;
        }
        tout.resize(lus);
        return tout;
    }
    static std::vector<std::uint8_t> LireTout(const std::string& chemin) {
        std::ifstream f(chemin, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The content on the disk of a followed file, taken before its first unflushed write.
    void instantane(systeme::Poignee p) {
        const std::lock_guard garde(verrou_);
        if (!suivi(p))
            return;
        const Cle cle = ouverts_[p].cle;
        if (!durables_.contains(cle))
            durables_[cle] = Contenu(p);
        if (const auto e = base_.etat(p))
            modes_[cle] = e->mode;
    }

    systeme::Systeme& base_;
    mutable std::recursive_mutex verrou_; // the log and the bookkeeping below
    std::vector<Pas> pas_;
    std::vector<Panne> pannes_;
    std::map<systeme::Poignee, Ouvert> ouverts_;
    std::string racine_;
    std::map<Cle, std::vector<std::uint8_t>> durables_;
    std::map<Cle, std::uint32_t> modes_;
    std::vector<Attente> enAttente_;
};

inline void SystemeEssai::couperCourant(const std::function<Sort(std::size_t)>& sort) {
    namespace fs = std::filesystem;
    const std::lock_guard garde(verrou_);
    // Each file's content after the cut: on the disk, plus what reached it of the unflushed
    // writes that made it.
    std::map<Cle, std::vector<std::uint8_t>> apres = durables_;
    std::set<Cle> touches;
    for (std::size_t i = 0; i < enAttente_.size(); ++i) {
        const Attente& a = enAttente_[i];
        if (a.sorte != Attente::Ecriture)
            continue;
        touches.insert(a.cle);
        auto& octets = apres[a.cle];
        const auto poser = [&](std::uint64_t pos, std::span<const std::uint8_t> morceau) {
            if (octets.size() < pos + morceau.size())
                octets.resize(static_cast<std::size_t>(pos + morceau.size()));
            std::ranges::copy(morceau, octets.begin() + static_cast<std::ptrdiff_t>(pos));
        };
        switch (sort(i)) {
        case Sort::Ecrite:
            poser(a.pos, a.octets);
            break;
        case Sort::Perdue:
            break;
        case Sort::Dechiree: {
            const std::uint64_t limite = (a.pos / secteur + 1) * secteur;
            const std::size_t garde = limite < a.pos + a.octets.size()
                                          ? static_cast<std::size_t>(limite - a.pos)
                                          : a.octets.size() / 2;
            poser(a.pos, std::span(a.octets).first(garde));
            break;
        }
        case Sort::Brouillee: {
            // Junk over the whole sector, within the file as the write would have left it.
            const std::uint64_t debut = a.pos / secteur * secteur;
            const std::uint64_t fin =
                std::max<std::uint64_t>(octets.size(), a.pos + a.octets.size());
            std::vector<std::uint8_t> bruit(
                static_cast<std::size_t>(std::min<std::uint64_t>(secteur, fin - debut)));
            std::uint32_t graine = 2463534242u + static_cast<std::uint32_t>(i);
            for (auto& octet : bruit) {
                graine ^= graine << 13;
                graine ^= graine >> 17;
                graine ^= graine << 5;
                octet = static_cast<std::uint8_t>(graine);
            }
            poser(debut, bruit);
            break;
        }
        }
    }
    const auto ecrireFichier = [&](const std::string& chemin, const Cle& cle) {
        std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
        const auto& octets = apres[cle];
        f.write(reinterpret_cast<const char*>(octets.data()),
                static_cast<std::streamsize>(octets.size()));
        f.close();
        if (const auto mode = modes_.find(cle); mode != modes_.end())
            fs::permissions(chemin, static_cast<fs::perms>(mode->second),
                            fs::perm_options::replace);
    };
    // Names: a lost addition goes, a lost removal comes back; last change first.
    for (std::size_t i = enAttente_.size(); i-- > 0;) {
        const Attente& a = enAttente_[i];
        if (a.sorte == Attente::Ecriture || sort(i) == Sort::Ecrite)
            continue;
        std::error_code ignore;
        if (a.sorte == Attente::Ajout)
            fs::remove(a.chemin, ignore);
        else
            ecrireFichier(a.chemin, a.cle);
    }
    // Every name under the folder of a file whose writes were not all on the disk.
    std::error_code erreur;
    for (const auto& entree : fs::recursive_directory_iterator(racine_, erreur)) {
        std::error_code ignore;
        if (!entree.is_regular_file(ignore) || entree.is_symlink(ignore))
            continue;
        const auto e = base_.etatDe(entree.path().string());
        if (e && touches.contains({e->peripherique, e->inode}))
            ecrireFichier(entree.path().string(), {e->peripherique, e->inode});
    }
    enAttente_.clear();
    durables_.clear();
}

} // namespace calvorne::essais
