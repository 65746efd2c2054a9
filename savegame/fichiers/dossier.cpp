#include "fichiers/dossier.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>

namespace calvorne::dossier {

namespace {

constexpr std::size_t NomMax = 255;
constexpr std::size_t LongueurHasard = 6;

// A file being written by CreerDurable, closed with the object.
class Nouveau final : public Sortie {
  public:
    Nouveau(systeme::Systeme& systeme, systeme::Poignee poignee)
        : systeme_(systeme), poignee_(poignee) {}
    Nouveau(const Nouveau&) = delete;
    Nouveau& operator=(const Nouveau&) = delete;
    ~Nouveau() override { systeme_.fermer(poignee_); }
    [[nodiscard]] systeme::Poignee poignee() const { return poignee_; }
    [[nodiscard]] int ecrire(std::span<const std::uint8_t> octets) override {
        while (!octets.empty()) {
            const auto n = systeme_.ecrire(poignee_, position_, octets);
            if (!n)
                return n.error();
            if (*n == 0)
                return ENOSPC;
            position_ += *n;
            octets = octets.subspan(*n);
        }
        return 0;
    }

  private:
    systeme::Systeme& systeme_;
    systeme::Poignee poignee_;
    std::uint64_t position_ = 0;
};

std::string Hasard() {
    static thread_local std::mt19937 generateur(std::random_device{}());
    constexpr std::string_view signes = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string texte;
    for (std::size_t i = 0; i < LongueurHasard; ++i)
        texte += signes[generateur() % signes.size()];
    return texte;
}

int Erreur(const std::expected<void, int>& resultat) {
    return resultat ? 0 : resultat.error();
}

} // namespace

std::string Joindre(const std::string& dossier, const std::string& nom) {
#if defined(_WIN32)
    constexpr std::string_view separateurs = "/\\";
    constexpr char separateur = '\\';
#else
    constexpr std::string_view separateurs = "/";
    constexpr char separateur = '/';
#endif
    if (dossier.empty())
        return nom;
    std::string chemin = dossier;
    if (separateurs.find(chemin.back()) == std::string_view::npos)
        chemin += separateur;
    return chemin + nom;
}

Place Decouper(const std::string& chemin) {
#if defined(_WIN32)
    const auto barre = chemin.find_last_of("/\\");
#else
    const auto barre = chemin.rfind('/');
#endif
    if (barre == std::string::npos)
        return {".", chemin};
    return {barre == 0 ? chemin.substr(0, 1) : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

bool EstProvisoire(std::string_view nom, const std::vector<std::string>& debuts) {
    const std::size_t suffixe = MarqueProvisoire.size() + LongueurHasard;
    if (nom.size() <= 1 + suffixe || nom[0] != '.')
        return false;
    const std::string_view fin = nom.substr(nom.size() - suffixe);
    if (!fin.starts_with(MarqueProvisoire))
        return false;
    for (const char c : fin.substr(MarqueProvisoire.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    const std::string_view final = nom.substr(1, nom.size() - 1 - suffixe);
    return std::ranges::any_of(debuts, [&](const std::string& d) { return final.starts_with(d); });
}

std::expected<void, int> CreerDurable(systeme::Systeme& systeme, const std::string& dossier,
                                      const std::string& nom, std::uint32_t mode,
                                      const std::function<int(Sortie&)>& remplir) {
    const std::string cible = Joindre(dossier, nom);
    if (nom.size() > NomMax)
        return std::unexpected(ENAMETOOLONG);
    if (const auto etat = systeme.etatDe(cible); etat || etat.error() != ENOENT)
        return std::unexpected(etat ? EEXIST : etat.error());

    // First choice: a file with no name until it is whole.
    if (const auto anonyme = systeme.creerAnonyme(dossier, mode); anonyme) {
        Nouveau sortie(systeme, *anonyme);
        if (const int e = remplir(sortie); e != 0)
            return std::unexpected(e);
        if (const int e = Erreur(systeme.synchroniser(*anonyme)); e != 0)
            return std::unexpected(e);
        if (const int e = Erreur(systeme.nommer(*anonyme, cible)); e != 0)
            return std::unexpected(e);
        if (const int e = Erreur(systeme.synchroniserDossier(dossier)); e != 0)
            return std::unexpected(e);
        return {};
    } else if (anonyme.error() != EOPNOTSUPP) {
        return std::unexpected(anonyme.error());
    }

    // Otherwise a temporary name, given its final name (never over anything) once whole.
    const std::string debut = "." + nom + std::string(MarqueProvisoire);
    if (debut.size() + LongueurHasard > NomMax)
        return std::unexpected(ENAMETOOLONG);
    std::string provisoire;
    std::expected<systeme::Poignee, int> poignee = std::unexpected(EEXIST);
    for (int essai = 0; essai < 100 && !poignee && poignee.error() == EEXIST; ++essai) {
        provisoire = Joindre(dossier, debut + Hasard());
        poignee = systeme.creer(provisoire, mode);
    }
    if (!poignee)
        return std::unexpected(poignee.error());
    int e = 0;
    {
        Nouveau sortie(systeme, *poignee);
        e = remplir(sortie);
        if (e == 0)
            e = Erreur(systeme.synchroniser(*poignee));
    }
    if (e == 0)
        e = Erreur(systeme.lier(provisoire, cible));
    // A hard link leaves the temporary name: it goes, whatever happened.
    if (systeme.etatDe(provisoire))
        (void)systeme.supprimer(provisoire);
    if (e == 0)
        e = Erreur(systeme.synchroniserDossier(dossier));
    if (e != 0)
        return std::unexpected(e);
    return {};
}

std::expected<void, int> SupprimerDurable(systeme::Systeme& systeme, const std::string& chemin) {
    if (const auto supprime = systeme.supprimer(chemin); !supprime)
        return supprime;
    return systeme.synchroniserDossier(Decouper(chemin).dossier);
}

bool DeConfiance(systeme::Systeme& systeme, const std::string& chemin) {
    const auto etat = systeme.etatDe(chemin);
    return etat && etat->fichierDeConfiance();
}

void NettoyerProvisoires(systeme::Systeme& systeme, const std::string& dossier,
                         const std::vector<std::string>& debuts) {
    const auto noms = systeme.lister(dossier);
    if (!noms)
        return;
    for (const std::string& nom : *noms) {
        const std::string chemin = Joindre(dossier, nom);
        if (EstProvisoire(nom, debuts) && DeConfiance(systeme, chemin))
            (void)systeme.supprimer(chemin);
    }
}

std::vector<std::string> DossiersUtilisateur(systeme::Systeme& systeme, Usage usage) {
    const std::string fin = usage == Usage::Copies ? "copies" : "journaux";
    std::vector<std::string> bases;
#if defined(_WIN32)
    if (const auto local = systeme.variable("LOCALAPPDATA"); local && !local->empty())
        bases.push_back(*local);
    if (const auto personnel = systeme.dossierPersonnel())
        bases.push_back(*personnel);
#else
    const std::string xdg = usage == Usage::Copies ? "XDG_DATA_HOME" : "XDG_STATE_HOME";
    const std::string sous = usage == Usage::Copies ? ".local/share" : ".local/state";
    if (const auto valeur = systeme.variable(xdg); valeur && valeur->starts_with('/'))
        bases.push_back(*valeur);
    else if (const auto maison = systeme.variable("HOME"); maison && maison->starts_with('/'))
        bases.push_back(Joindre(*maison, sous));
    if (const auto personnel = systeme.dossierPersonnel())
        bases.push_back(Joindre(*personnel, sous));
#endif
    // A journal must be found again whatever the environment of the next run: it goes first to
    // the folder the account names, which every run looks in.
    if (usage == Usage::Journaux && bases.size() > 1)
        std::rotate(bases.begin(), bases.end() - 1, bases.end());
    std::vector<std::string> dossiers;
    for (const std::string& base : bases) {
        const std::string dossier = Joindre(Joindre(base, "calvorne-editeur"), fin);
        if (std::ranges::find(dossiers, dossier) == dossiers.end())
            dossiers.push_back(dossier);
    }
    return dossiers;
}

std::expected<std::string, int> DossierUtilisateur(systeme::Systeme& systeme, Usage usage) {
    const auto dossiers = DossiersUtilisateur(systeme, usage);
    if (dossiers.empty())
        return std::unexpected(ENOENT);
    if (const auto cree = systeme.creerDossiers(dossiers.front()); !cree)
        return std::unexpected(cree.error());
    return dossiers.front();
}

} // namespace calvorne::dossier
