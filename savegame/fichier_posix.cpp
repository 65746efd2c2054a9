// The file layer on POSIX systems: pread and pwrite, fdatasync, open-file-description locks,
// holes found with SEEK_DATA and SEEK_HOLE.

#include "fichier.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "dossier.h"

namespace calvorne {

namespace {

Erreur ErreurOuverture(int numero) {
    // Over-long paths and link loops count here as a file not found, and a read-only file system
    // as a refused access, because the file is opened for reading and writing at once.
    switch (numero) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return Erreur::FichierIntrouvable;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return Erreur::AccesRefuse;
    case EISDIR:
        return Erreur::PasUnFichier;
    default:
        return Erreur::OuvertureImpossible;
    }
}

int Fd(std::intptr_t natif) {
    return static_cast<int>(natif);
}

} // namespace

void Fichier::fermer() {
    // A moved-from or already closed object holds Aucun, so a second call does nothing.
    if (natif_ != Aucun)
        ::close(Fd(natif_));
    natif_ = Aucun;
}

std::expected<std::size_t, Erreur> Fichier::lire(std::uint64_t pos,
                                                 std::span<std::uint8_t> tampon) {
    std::size_t lus = 0;
    // pread may return less than asked, so the loop goes on until the buffer is full or the file
    // ends. A short count is no error: with 10 bytes in the file, pos 6 and a buffer of 8, the
    // first call gives 4, the next one at 10 gives 0, and 4 is returned.
    while (lus < tampon.size()) {
        const ssize_t n = ::pread(Fd(natif_), tampon.data() + lus, tampon.size() - lus,
                                  static_cast<off_t>(pos + lus));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(Erreur::LectureImpossible);
        if (n == 0)
            break;
        lus += static_cast<std::size_t>(n);
    }
    return lus;
}

std::expected<void, Erreur> Fichier::ecrire(std::uint64_t pos,
                                            std::span<const std::uint8_t> octets) {
    if (!dossier::Changement())
        return std::unexpected(Erreur::EcritureAnnulee);
    std::size_t ecrits = 0;
    while (ecrits < octets.size()) {
        const ssize_t n = ::pwrite(Fd(natif_), octets.data() + ecrits, octets.size() - ecrits,
                                   static_cast<off_t>(pos + ecrits));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since a write that never advances would keep the loop
        // turning for ever.
        if (n <= 0)
            return std::unexpected(Erreur::EcritureAnnulee);
        ecrits += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, Erreur> Fichier::synchroniser() {
    if (!dossier::Changement() || ::fdatasync(Fd(natif_)) != 0)
        return std::unexpected(Erreur::EcritureAnnulee);
    return {};
}

// The holes of a sparse file, as the file system reports them; a file system that cannot tell
// has none.
std::uint64_t Fichier::donneesDepuis(std::uint64_t pos) {
    const off_t donnees = ::lseek(Fd(natif_), static_cast<off_t>(pos), SEEK_DATA);
    if (donnees >= 0)
        return static_cast<std::uint64_t>(donnees);
    // ENXIO means no data from pos to the end, so the answer is the end of the file. After another
    // error pos itself counts as data, and nothing is skipped by mistake.
    return errno == ENXIO ? taille() : pos;
}

std::uint64_t Fichier::trouDepuis(std::uint64_t pos) {
    const off_t trou = ::lseek(Fd(natif_), static_cast<off_t>(pos), SEEK_HOLE);
    return trou >= 0 ? static_cast<std::uint64_t>(trou) : taille();
}

bool Fichier::verrouiller() {
    // The zeroed fields matter: l_start and l_len at 0 lock the whole file however much it grows,
    // and F_OFD_SETLK requires l_pid to be 0.
    struct flock verrou {};
    verrou.l_type = F_WRLCK;
    verrou.l_whence = SEEK_SET;
    const auto limite = std::chrono::steady_clock::now() + dossier::DelaiVerrou();
    for (;;) {
        if (::fcntl(Fd(natif_), F_OFD_SETLK, &verrou) == 0)
            return true;
        // Only a lock held elsewhere or an interrupted call is worth another try. The deadline is
        // checked after the attempt, so even a zero delay tries once.
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) ||
            std::chrono::steady_clock::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::expected<void, Erreur> Fichier::actualiser() {
    struct stat infos {};
    if (::fstat(Fd(natif_), &infos) != 0)
        return std::unexpected(Erreur::LectureImpossible);
    if (!S_ISREG(infos.st_mode))
        return std::unexpected(Erreur::PasUnFichier);
    // The fourth value stays 0 here; empreinteActuelle puts the content hash only in the copy it
    // returns.
    empreinte_ = {static_cast<std::uint64_t>(infos.st_dev),
                  static_cast<std::uint64_t>(infos.st_ino),
                  static_cast<std::uint64_t>(infos.st_size), 0};
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    mode_ = static_cast<std::uint32_t>(infos.st_mode & 07777);
    return {};
}

void Fichier::remettreDates() const {
    const struct timespec dates[2] = {
        {static_cast<time_t>(dates_[0]), static_cast<long>(dates_[1])},
        {static_cast<time_t>(dates_[2]), static_cast<long>(dates_[3])}};
    if (dossier::Changement())
        ::futimens(Fd(natif_), dates);
}

void Fichier::lectureSequentielle() const {
    ::posix_fadvise(Fd(natif_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::expected<Fichier, Erreur> OuvrirFichier(const std::string& chemin) {
    // c_str() would end at an embedded null character, and a file other than the one named would
    // be opened.
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    struct stat infos {};
    if (::stat(chemin.c_str(), &infos) == 0 && !S_ISREG(infos.st_mode))
        return std::unexpected(Erreur::PasUnFichier);
    // O_NONBLOCK keeps the open from waiting on a FIFO that took the file's place after the stat
    // above.
    const int descripteur = ::open(chemin.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descripteur < 0)
        return std::unexpected(ErreurOuverture(errno));
    Fichier fichier(descripteur);
    if (::fstat(descripteur, &infos) != 0)
        return std::unexpected(Erreur::LectureImpossible);
    // Kept once, at opening: actualiser leaves them alone, so remettreDates goes back to the dates
    // found before any write through this object.
    fichier.dates_ = {infos.st_atim.tv_sec, infos.st_atim.tv_nsec, infos.st_mtim.tv_sec,
                      infos.st_mtim.tv_nsec};
    if (const auto lu = fichier.actualiser(); !lu)
        return std::unexpected(lu.error());
    return fichier;
}

} // namespace calvorne
