#include "dossier.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace calvorne::dossier {

namespace {

long changementsPermis = -1;
bool anonymesPermis = true;
std::chrono::milliseconds delaiVerrou{2000};

// A descriptor closed with the object.
class Descripteur {
  public:
    explicit Descripteur(int fd) : fd_(fd) {}
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }

  private:
    int fd_;
};

int Errno(int defaut = EIO) {
    return errno != 0 ? errno : defaut;
}

int SynchroniserDossier(const std::string& dossier) {
    if (!Changement())
        return EIO;
    const Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd() < 0)
        return Errno();
    return ::fsync(d.fd()) == 0 ? 0 : Errno();
}

int Synchroniser(int fd) {
    if (!Changement())
        return EIO;
    return ::fsync(fd) == 0 ? 0 : Errno();
}

// Hidden temporary names: "." + the final name + "." + six characters of mkostemp.
constexpr std::string_view Suffixe = ".XXXXXX";

std::expected<std::string, int> DossierUtilisateur(const char* variable, const char* defaut,
                                                   const char* sousDossier, bool creer) {
    std::string base;
    if (const char* valeur = std::getenv(variable); valeur && valeur[0] == '/')
        base = valeur;
    else if (const char* maison = std::getenv("HOME"); maison && maison[0] == '/')
        base = std::string(maison) + "/" + defaut;
    else
        return std::unexpected(ENOENT);
    std::string chemin;
    for (const std::string& partie :
         {base, std::string("calvorne-editeur"), std::string(sousDossier)}) {
        chemin = chemin.empty() ? partie : chemin + "/" + partie;
        if (creer && ::mkdir(chemin.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(Errno());
    }
    return chemin;
}

} // namespace

Place Decouper(const std::string& chemin) {
    const auto barre = chemin.rfind('/');
    if (barre == std::string::npos)
        return {".", chemin};
    return {barre == 0 ? "/" : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

std::expected<std::string, int> CheminReel(const std::string& chemin) {
    char* reel = ::realpath(chemin.c_str(), nullptr);
    if (!reel)
        return std::unexpected(Errno());
    std::string resultat(reel);
    std::free(reel);
    return resultat;
}

int EcrireTout(int descripteur, std::span<const std::uint8_t> octets) {
    while (!octets.empty()) {
        if (!Changement())
            return EIO;
        const ssize_t n = ::write(descripteur, octets.data(), octets.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? Errno() : ENOSPC;
        octets = octets.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

std::expected<void, int> CreerDurable(const std::string& dossier, const std::string& nom,
                                      mode_t mode, const std::function<int(int)>& remplir) {
    const std::string cible = dossier + "/" + nom;
    if (nom.size() > NAME_MAX)
        return std::unexpected(ENAMETOOLONG);
    if (::access(cible.c_str(), F_OK) == 0)
        return std::unexpected(EEXIST);

    // First choice: a file with no name until it is whole.
    if (anonymesPermis) {
        const Descripteur anonyme(
            ::open(dossier.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0666));
        if (anonyme.fd() >= 0) {
            if (const int e = remplir(anonyme.fd()); e != 0)
                return std::unexpected(e);
            if (const int e = Synchroniser(anonyme.fd()); e != 0)
                return std::unexpected(e);
            if (!Changement())
                return std::unexpected(EIO);
            const std::string source = "/proc/self/fd/" + std::to_string(anonyme.fd());
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, cible.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return std::unexpected(Errno());
            if (const int e = SynchroniserDossier(dossier); e != 0)
                return std::unexpected(e);
            return {};
        }
        // EOPNOTSUPP, EISDIR, EINVAL: the file system has none; other errors say why.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return std::unexpected(Errno());
    }

    // Otherwise a hidden name of its own, linked (never renamed over anything) once whole.
    std::string provisoire = dossier + "/." + nom + std::string(Suffixe);
    if (Decouper(provisoire).nom.size() > NAME_MAX)
        return std::unexpected(ENAMETOOLONG);
    if (!Changement())
        return std::unexpected(EIO);
    const Descripteur nomme(::mkostemp(provisoire.data(), O_CLOEXEC));
    if (nomme.fd() < 0)
        return std::unexpected(Errno());
    int e = ::fchmod(nomme.fd(), mode & 0666) == 0 ? 0 : Errno();
    if (e == 0)
        e = remplir(nomme.fd());
    if (e == 0)
        e = Synchroniser(nomme.fd());
    if (e == 0)
        e = !Changement() ? EIO : ::link(provisoire.c_str(), cible.c_str()) == 0 ? 0 : Errno();
    if (Changement())
        ::unlink(provisoire.c_str());
    if (e == 0)
        e = SynchroniserDossier(dossier);
    if (e != 0)
        return std::unexpected(e);
    return {};
}

std::expected<void, int> SupprimerDurable(const std::string& chemin) {
    if (!Changement())
        return std::unexpected(EIO);
    if (::unlink(chemin.c_str()) != 0)
        return std::unexpected(Errno());
    if (const int e = SynchroniserDossier(Decouper(chemin).dossier); e != 0)
        return std::unexpected(e);
    return {};
}

void NettoyerRestes(const std::string& dossier, const std::string& nom) {
    // The hidden names CreerDurable gives the copies ("NAME.bak", "NAME.bak.N") and the journal
    // (".NAME.journal") while they are written: "." + that name + "." + six characters.
    const auto reste = [&](std::string_view n) {
        if (n.size() <= 1 + Suffixe.size() || n[0] != '.' || n[n.size() - Suffixe.size()] != '.')
            return false;
        for (const char c : n.substr(n.size() - Suffixe.size() + 1))
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return false;
        std::string_view fin = n.substr(1, n.size() - 1 - Suffixe.size());
        if (fin == "." + nom + ".journal")
            return true;
        const std::string copie = nom + ".bak";
        if (!fin.starts_with(copie))
            return false;
        fin.remove_prefix(copie.size());
        if (fin.empty())
            return true;
        if (fin[0] != '.' || fin.size() == 1)
            return false;
        for (const char c : fin.substr(1))
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    DIR* d = ::opendir(dossier.c_str());
    if (!d)
        return;
    while (const dirent* entree = ::readdir(d))
        if (reste(entree->d_name) && Changement())
            ::unlinkat(::dirfd(d), entree->d_name, 0);
    ::closedir(d);
}

std::expected<std::string, int> DossierCopies(bool creer) {
    return DossierUtilisateur("XDG_DATA_HOME", ".local/share", "copies", creer);
}

std::expected<std::string, int> DossierJournaux(bool creer) {
    return DossierUtilisateur("XDG_STATE_HOME", ".local/state", "journaux", creer);
}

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

void FichiersAnonymes(bool permis) {
    anonymesPermis = permis;
}

void FixerDelaiVerrou(std::chrono::milliseconds delai) {
    delaiVerrou = delai;
}

std::chrono::milliseconds DelaiVerrou() {
    return delaiVerrou;
}

} // namespace calvorne::dossier
