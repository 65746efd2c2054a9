#include "copie.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace calvorne {

namespace {

bool ToutEcrire(int fd, const std::uint8_t* octets, std::size_t taille) {
    while (taille > 0) {
        const ssize_t n = ::write(fd, octets, taille);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        octets += n;
        taille -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::expected<void, Erreur> CopieDeSecours(Support& source, const std::string& chemin,
                                           mode_t mode) {
    const std::string cible = chemin + ".bak";
    std::string provisoire = cible + ".XXXXXX";
    const int copie = ::mkostemp(provisoire.data(), O_CLOEXEC);
    if (copie < 0)
        return std::unexpected(Erreur::CopieImpossible);
    std::vector<std::uint8_t> tampon(64 * 1024);
    bool reussie = true;
    for (std::uint64_t pos = 0; reussie && pos < source.taille();) {
        const auto lus = source.lire(pos, tampon);
        reussie = lus && *lus > 0 && ToutEcrire(copie, tampon.data(), *lus);
        pos += lus ? *lus : 0;
    }
    reussie = reussie && ::fchmod(copie, mode & 0666) == 0 && ::fsync(copie) == 0;
    ::close(copie);
    if (!reussie || ::rename(provisoire.c_str(), cible.c_str()) != 0) {
        ::unlink(provisoire.c_str());
        return std::unexpected(Erreur::CopieImpossible);
    }
    return {};
}

} // namespace calvorne
