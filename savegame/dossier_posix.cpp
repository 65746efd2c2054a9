// New files that appear whole or not at all, and durable removals, on POSIX systems: anonymous
// files (O_TMPFILE) linked once whole, or hidden names linked (never renamed over anything),
// and folders flushed with fsync.

#include "dossier.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvorne::dossier {

namespace {

bool anonymesPermis = true;

// A descriptor closed with the object, and the content's way in.
class Descripteur final : public Sortie {
  public:
    explicit Descripteur(int fd) : fd_(fd) {}
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] int ecrire(std::span<const std::uint8_t> octets) override {
        while (!octets.empty()) {
            if (!Changement())
                return EIO;
            const ssize_t n = ::write(fd_, octets.data(), octets.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;
            octets = octets.subspan(static_cast<std::size_t>(n));
        }
        return 0;
    }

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

} // namespace

void FichiersAnonymes(bool permis) {
    anonymesPermis = permis;
}

std::expected<void, int> CreerDurable(const std::string& dossier, const std::string& nom,
                                      std::uint32_t mode,
                                      const std::function<int(Sortie&)>& remplir) {
    const std::string cible = dossier + "/" + nom;
    if (nom.size() > NAME_MAX)
        return std::unexpected(ENAMETOOLONG);
    if (::access(cible.c_str(), F_OK) == 0)
        return std::unexpected(EEXIST);

    // First choice: a file with no name until it is whole.
    if (anonymesPermis) {
        Descripteur anonyme(::open(dossier.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0666));
        if (anonyme.fd() >= 0) {
            if (const int e = remplir(anonyme); e != 0)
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
    std::string provisoire = dossier + "/." + nom + ".XXXXXX";
    if (Decouper(provisoire).nom.size() > NAME_MAX)
        return std::unexpected(ENAMETOOLONG);
    if (!Changement())
        return std::unexpected(EIO);
    Descripteur nomme(::mkostemp(provisoire.data(), O_CLOEXEC));
    if (nomme.fd() < 0)
        return std::unexpected(Errno());
    int e = ::fchmod(nomme.fd(), mode & 0666) == 0 ? 0 : Errno();
    if (e == 0)
        e = remplir(nomme);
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

} // namespace calvorne::dossier
