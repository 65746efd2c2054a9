#pragma once

// A system for tests, over the machine's own: it logs every step with its path, can stop every
// change after a given step as if the program died there, can fail one kind of step, stands in
// for the environment and the account's folder, and, for the files under a folder it follows,
// knows which writes and which names have not reached the disk yet: couperCourant() then puts
// that folder as a power cut would leave it, with any chosen part of those writes lost.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "systeme/systeme.h"

namespace calvorne::essais {

enum class Op {
    Ouvrir,
    Ecrire,
    Synchroniser,
    SynchroniserDossier,
    CreerAnonyme,
    Creer,
    Nommer,
    Lier,
    Supprimer,
    Verrou,
    CreerDossiers,
    RemettreDates,
};

/// One step of the log: what, on which path (for an open file, its name then, or its folder
/// followed by "/(anonyme)"), and which open file.
struct Pas {
    Op op;
    std::string chemin;
    systeme::Poignee poignee = -1;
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
    /// Files the system says belong to another user (a test that does not run as root cannot
    /// give a file away).
    std::set<std::string> dAutrui;
    /// Steps of that kind fail with that error number.
    std::optional<std::pair<Op, int>> panne;
    /// Files on a file system without a change time of its own (FAT, exFAT, FUSE, shares): the
    /// system says so and gives the modification time as the change time, as Linux does there.
    bool sansDateDeChangement = false;
    /// Seconds taken from every change time given: files that look unchanged for that long.
    std::int64_t vieillissement = 0;
    /// Told of every read that succeeded: the file's name, where, and how many bytes.
    std::function<void(const std::string&, std::uint64_t, std::size_t)> apresLecture;

    [[nodiscard]] const std::vector<Pas>& pas() const { return pas_; }
    void oublierPas() { pas_.clear(); }

    /// Follows, from now on, what reaches the disk of the files and names under that folder.
    void suivre(const std::string& racine) { racine_ = racine; }
    /// How many writes and name changes under the followed folder are not on the disk yet.
    [[nodiscard]] std::size_t nonDurables() const { return enAttente_.size(); }
    /// Puts the followed folder as a power cut leaves it: each change not on the disk is lost
    /// when perdu(its rank) says so; every other is kept. Then everything counts as on the disk.
    void couperCourant(const std::function<bool(std::size_t)>& perdu);

    // The system.
    std::expected<systeme::Poignee, int> ouvrir(const std::string& chemin, systeme::Acces acces,
                                                bool suivreLien) override {
        if (acces == systeme::Acces::LectureEcriture && lectureSeule.contains(chemin)) {
            noter(Op::Ouvrir, chemin);
            return std::unexpected(EACCES);
        }
        const auto p = base_.ouvrir(chemin, acces, suivreLien);
        if (p)
            ouverts_[*p] = {chemin, CleDe(*p)};
        noter(Op::Ouvrir, chemin, p ? *p : -1);
        return p;
    }
    void fermer(systeme::Poignee p) override {
        ouverts_.erase(p);
        base_.fermer(p);
    }
    std::expected<systeme::Etat, int> etat(systeme::Poignee p) override {
        return Changement(AutreProprietaire(base_.etat(p), nom(p)));
    }
    std::expected<systeme::Etat, int> etatDe(const std::string& c) override {
        return Changement(AutreProprietaire(base_.etatDe(c), c));
    }
    std::expected<std::size_t, int> lire(systeme::Poignee p, std::uint64_t pos,
                                         std::span<std::uint8_t> t) override {
        const auto n = base_.lire(p, pos, t);
        if (n && apresLecture)
            apresLecture(nom(p), pos, *n);
        return n;
    }
    std::expected<std::size_t, int> ecrire(systeme::Poignee p, std::uint64_t pos,
                                           std::span<const std::uint8_t> o) override {
        if (const int e = changer(Op::Ecrire, nom(p), p))
            return std::unexpected(e);
        instantane(p);
        const auto n = base_.ecrire(p, pos, o);
        if (n && suivi(p))
            enAttente_.push_back({Attente::Ecriture,
                                  ouverts_[p].cle,
                                  pos,
                                  {o.begin(), o.begin() + static_cast<std::ptrdiff_t>(*n)},
                                  {}});
        return n;
    }
    std::expected<void, int> synchroniser(systeme::Poignee p) override {
        if (const int e = changer(Op::Synchroniser, nom(p), p))
            return std::unexpected(e);
        const auto r = base_.synchroniser(p);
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
        return base_.donneesDepuis(p, pos, t);
    }
    std::uint64_t trouDepuis(systeme::Poignee p, std::uint64_t pos, std::uint64_t t) override {
        return base_.trouDepuis(p, pos, t);
    }
    bool essayerVerrou(systeme::Poignee p, systeme::Verrou v) override {
        noter(Op::Verrou, nom(p), p);
        return base_.essayerVerrou(p, v);
    }
    void remettreDates(systeme::Poignee p, const std::array<std::int64_t, 4>& d) override {
        if (changer(Op::RemettreDates, nom(p), p) == 0)
            base_.remettreDates(p, d);
    }
    std::expected<systeme::Poignee, int> creerAnonyme(const std::string& dossier,
                                                      std::uint32_t mode) override {
        if (!anonymes)
            return std::unexpected(EOPNOTSUPP);
        if (const int e = changer(Op::CreerAnonyme, dossier + "/(anonyme)"))
            return std::unexpected(e);
        const auto p = base_.creerAnonyme(dossier, mode);
        if (p) {
            ouverts_[*p] = {dossier + "/(anonyme)", CleDe(*p)};
            if (sous(dossier))
                durables_[ouverts_[*p].cle] = {};
        }
        return p;
    }
    std::expected<systeme::Poignee, int> creer(const std::string& chemin,
                                               std::uint32_t mode) override {
        if (const int e = changer(Op::Creer, chemin))
            return std::unexpected(e);
        const auto p = base_.creer(chemin, mode);
        if (p) {
            ouverts_[*p] = {chemin, CleDe(*p)};
            if (sous(chemin)) {
                durables_[ouverts_[*p].cle] = {};
                enAttente_.push_back({Attente::Ajout, ouverts_[*p].cle, 0, {}, chemin});
            }
        }
        return p;
    }
    std::expected<void, int> nommer(systeme::Poignee p, const std::string& cible) override {
        if (const int e = changer(Op::Nommer, cible, p))
            return std::unexpected(e);
        const auto r = base_.nommer(p, cible);
        if (r) {
            ouverts_[p].chemin = cible;
            if (sous(cible))
                enAttente_.push_back({Attente::Ajout, ouverts_[p].cle, 0, {}, cible});
        }
        return r;
    }
    std::expected<void, int> lier(const std::string& source, const std::string& cible) override {
        if (const int e = changer(Op::Lier, cible))
            return std::unexpected(e);
        const auto avant = base_.etatDe(source);
        const auto r = base_.lier(source, cible);
        if (r && avant && sous(cible))
            enAttente_.push_back(
                {Attente::Ajout, {avant->peripherique, avant->inode}, 0, {}, cible});
        return r;
    }
    std::expected<void, int> supprimer(const std::string& chemin) override {
        if (const int e = changer(Op::Supprimer, chemin))
            return std::unexpected(e);
        const auto avant = base_.etatDe(chemin);
        if (avant && sous(chemin)) {
            const Cle cle{avant->peripherique, avant->inode};
            if (!durables_.contains(cle))
                durables_[cle] = LireTout(chemin);
            modes_[cle] = avant->mode;
        }
        const auto r = base_.supprimer(chemin);
        if (r && avant && sous(chemin))
            enAttente_.push_back(
                {Attente::Retrait, {avant->peripherique, avant->inode}, 0, {}, chemin});
        return r;
    }
    std::expected<void, int> synchroniserDossier(const std::string& dossier) override {
        if (const int e = changer(Op::SynchroniserDossier, dossier))
            return std::unexpected(e);
        const auto r = base_.synchroniserDossier(dossier);
        if (r)
            std::erase_if(enAttente_, [&](const Attente& a) {
                return a.sorte != Attente::Ecriture &&
                       std::filesystem::path(a.chemin).parent_path() ==
                           std::filesystem::path(dossier);
            });
        return r;
    }
    std::expected<void, int> creerDossiers(const std::string& chemin) override {
        if (const int e = changer(Op::CreerDossiers, chemin))
            return std::unexpected(e);
        return base_.creerDossiers(chemin);
    }
    std::expected<std::vector<std::string>, int> lister(const std::string& d) override {
        return base_.lister(d);
    }
    std::expected<std::string, int> cheminReel(const std::string& c) override {
        return base_.cheminReel(c);
    }
    std::optional<std::string> variable(const std::string& n) override {
        if (const auto trouve = environnement.find(n); trouve != environnement.end())
            return trouve->second;
        return base_.variable(n);
    }
    std::optional<std::string> dossierPersonnel() override {
        return personnel ? *personnel : base_.dossierPersonnel();
    }
    std::chrono::milliseconds delaiVerrou() override { return delai; }
    void patienter(std::chrono::milliseconds d) override { base_.patienter(d); }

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

    std::expected<systeme::Etat, int> AutreProprietaire(std::expected<systeme::Etat, int> etat,
                                                        const std::string& chemin) const {
        if (etat && dAutrui.contains(chemin))
            etat->aMoi = false;
        return etat;
    }
    std::expected<systeme::Etat, int> Changement(std::expected<systeme::Etat, int> etat) const {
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
        const auto o = ouverts_.find(p);
        return o != ouverts_.end() && sous(o->second.chemin);
    }
    std::string nom(systeme::Poignee p) const {
        const auto o = ouverts_.find(p);
        return o == ouverts_.end() ? std::string() : o->second.chemin;
    }
    void noter(Op op, const std::string& chemin, systeme::Poignee p = -1) {
        pas_.push_back({op, chemin, p});
    }
    int changer(Op op, const std::string& chemin, systeme::Poignee p = -1) {
        noter(op, chemin, p);
        if (panne && panne->first == op)
            return panne->second;
        if (changementsPermis == 0)
            return EIO;
        if (changementsPermis > 0)
            --changementsPermis;
        return 0;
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
        if (!suivi(p))
            return;
        const Cle cle = ouverts_[p].cle;
        if (!durables_.contains(cle))
            durables_[cle] = Contenu(p);
        if (const auto e = base_.etat(p))
            modes_[cle] = e->mode;
    }

    systeme::Systeme& base_;
    std::vector<Pas> pas_;
    std::map<systeme::Poignee, Ouvert> ouverts_;
    std::string racine_;
    std::map<Cle, std::vector<std::uint8_t>> durables_;
    std::map<Cle, std::uint32_t> modes_;
    std::vector<Attente> enAttente_;
};

inline void SystemeEssai::couperCourant(const std::function<bool(std::size_t)>& perdu) {
    namespace fs = std::filesystem;
    // Each file's content after the cut: on the disk, plus the unflushed writes that made it.
    std::map<Cle, std::vector<std::uint8_t>> apres = durables_;
    std::set<Cle> touches;
    for (std::size_t i = 0; i < enAttente_.size(); ++i) {
        const Attente& a = enAttente_[i];
        if (a.sorte != Attente::Ecriture)
            continue;
        touches.insert(a.cle);
        if (perdu(i))
            continue;
        auto& octets = apres[a.cle];
        if (octets.size() < a.pos + a.octets.size())
            octets.resize(static_cast<std::size_t>(a.pos + a.octets.size()));
        std::copy(a.octets.begin(), a.octets.end(),
                  octets.begin() + static_cast<std::ptrdiff_t>(a.pos));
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
        if (a.sorte == Attente::Ecriture || !perdu(i))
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
