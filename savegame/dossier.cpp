/*
 * Converts the core's string paths to std::filesystem and back, and builds on that the splitting,
 * resolving, removal and clean-up helpers shared by both platforms. Removals ask Changement()
 * first; it counts down a limit kept in this namespace, so a test can stop the core at a chosen
 * step. The user's own folders are worked out from the environment at each call and nothing is
 * cached.
 */
#include "dossier.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace calvorne::dossier {

namespace fs = std::filesystem;

namespace {

// Changes still allowed: negative means no limit, zero means that every further change is refused.
long changementsPermis = -1;
std::chrono::milliseconds delaiVerrou{2000};

// The temporary names of CreerDurable: "." + the final name + "." + six characters.
constexpr std::size_t LongueurSuffixe = 7;

// The folder of the user's own for the program: XDG on Linux, %LOCALAPPDATA% on Windows.
std::expected<std::string, int> DossierUtilisateur(const char* variable, const char* defaut,
                                                   const char* sousDossier, bool creer) {
    fs::path base;
#if defined(_WIN32)
    (void)variable;
    (void)defaut;
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        base = Chemin(local);
#else
    // A relative or empty value is passed over, otherwise the folder would depend on the current
    // directory. With only HOME=/home/u, the copies go to
    // /home/u/.local/share/calvorne-editeur/copies.
    if (const char* valeur = std::getenv(variable); valeur && valeur[0] == '/')
        base = valeur;
    else if (const char* maison = std::getenv("HOME"); maison && maison[0] == '/')
        base = fs::path(maison) / defaut;
#endif
    if (base.empty())
        return std::unexpected(ENOENT);
    const fs::path dossier = base / "calvorne-editeur" / sousDossier;
    std::error_code erreur;
    // Without creer the path is returned even if nothing exists there, so a caller that only looks
    // leaves no empty folder behind.
    if (creer && !fs::is_directory(dossier, erreur)) {
        fs::create_directories(dossier, erreur);
        if (erreur)
            return std::unexpected(erreur.value() ? erreur.value() : EIO);
    }
    return Texte(dossier);
}

} // namespace

fs::path Chemin(const std::string& chemin) {
#if defined(_WIN32)
    // Going through char8_t makes the library read the bytes as UTF-8; a plain std::string would
    // be read in the system's code page and accented names would break.
    return fs::path(std::u8string(chemin.begin(), chemin.end()));
#else
    return fs::path(chemin);
#endif
}

std::string Texte(const fs::path& chemin) {
#if defined(_WIN32)
    const std::u8string texte = chemin.u8string();
    return std::string(texte.begin(), texte.end());
#else
    return chemin.string();
#endif
}

std::string Joindre(const std::string& dossier, const std::string& nom) {
    return Texte(Chemin(dossier) / Chemin(nom));
}

std::expected<void, int> Supprimer(const std::string& chemin) {
    if (!Changement())
        return std::unexpected(EIO);
    std::error_code erreur;
    // remove() returns false without an error when the file was already absent, hence the ENOENT.
    if (!fs::remove(Chemin(chemin), erreur))
        return std::unexpected(erreur ? erreur.value() : ENOENT);
    return {};
}

bool Existe(const std::string& chemin) {
    std::error_code erreur;
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name.
    return fs::exists(fs::symlink_status(Chemin(chemin), erreur));
}

Place Decouper(const std::string& chemin) {
#if defined(_WIN32)
    const auto barre = chemin.find_last_of("/\\");
#else
    const auto barre = chemin.rfind('/');
#endif
    if (barre == std::string::npos)
        return {".", chemin};
    // A slash at position 0 is kept: "/savegame.1" gives "/" and "savegame.1", not an empty
    // folder.
    return {barre == 0 ? chemin.substr(0, 1) : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

std::expected<std::string, int> CheminReel(const std::string& chemin) {
    std::error_code erreur;
    const fs::path reel = fs::canonical(Chemin(chemin), erreur);
    if (erreur)
        return std::unexpected(erreur.value() ? erreur.value() : ENOENT);
    return Texte(reel);
}

// A save in progress uses names of the same shape, so without the lock this could remove a file
// still being written.
void NettoyerRestes(const std::string& dossier, const std::string& nom) {
    // The hidden names CreerDurable gives the copies ("NAME.bak", "NAME.bak.N") and the journal
    // (".NAME.journal") while they are written: "." + that name + "." + six characters.
    const auto reste = [&](std::string_view n) {
        // The length test keeps the indexes below in range and leaves at least one character for
        // the name.
        if (n.size() <= 1 + LongueurSuffixe || n[0] != '.' || n[n.size() - LongueurSuffixe] != '.')
            return false;
        for (const char c : n.substr(n.size() - LongueurSuffixe + 1))
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return false;
        // For nom "save", ".save.bak.1.Ab12Cd" has 18 characters, so fin takes 10 of them:
        // "save.bak.1".
        std::string_view fin = n.substr(1, n.size() - 1 - LongueurSuffixe);
        if (fin == "." + nom + ".journal")
            return true;
        const std::string copie = nom + ".bak";
        if (!fin.starts_with(copie))
            return false;
        fin.remove_prefix(copie.size());
        if (fin.empty())
            return true;
        // After "save.bak", ".12" is accepted, while "." alone or ".old" is not, so only numbered
        // copies match.
        if (fin[0] != '.' || fin.size() == 1)
            return false;
        for (const char c : fin.substr(1))
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    std::error_code erreur;
    for (const auto& entree : fs::directory_iterator(Chemin(dossier), erreur)) {
        std::error_code ignore;
        // The name is tested first, so unrelated files do not use up the limit.
        if (reste(Texte(entree.path().filename())) && Changement())
            fs::remove(entree.path(), ignore);
    }
}

std::expected<std::string, int> DossierCopies(bool creer) {
    return DossierUtilisateur("XDG_DATA_HOME", ".local/share", "copies", creer);
}

std::expected<std::string, int> DossierJournaux(bool creer) {
    return DossierUtilisateur("XDG_STATE_HOME", ".local/state", "journaux", creer);
}

// Each true answer uses up one change: after LimiterChangements(2), two calls give true, then all
// later ones false, since the counter stays at zero.
bool Changement() {
    if (changementsPermis < 0)
        return true;
    if (changementsPermis == 0)
        return false;
    --changementsPermis;
    return true;
}

void LimiterChangements(long nombre) {
    changementsPermis = nombre;
}

void FixerDelaiVerrou(std::chrono::milliseconds delai) {
    delaiVerrou = delai;
}

std::chrono::milliseconds DelaiVerrou() {
    return delaiVerrou;
}

} // namespace calvorne::dossier
