#include "copie.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dossier.h"

namespace calvorne {

namespace {

constexpr int CopiesMax = 10000;
constexpr std::size_t NomPersonnelMax = 200;

std::string NomCopie(const std::string& nom, int numero) {
    return numero == 0 ? nom + ".bak" : nom + ".bak." + std::to_string(numero);
}

// The number of a copy's name ("NAME.bak" is 0, "NAME.bak.N" is N), or nothing.
std::optional<int> NumeroCopie(std::string_view entree, const std::string& nom) {
    const std::string debut = nom + ".bak";
    if (!entree.starts_with(debut))
        return std::nullopt;
    entree.remove_prefix(debut.size());
    if (entree.empty())
        return 0;
    if (entree.size() < 2 || entree[0] != '.' || entree[1] == '0')
        return std::nullopt;
    int numero = 0;
    const auto [fin, erreur] =
        std::from_chars(entree.data() + 1, entree.data() + entree.size(), numero);
    if (erreur != std::errc() || fin != entree.data() + entree.size())
        return std::nullopt;
    return numero;
}

// Whether the file holds exactly the source's bytes.
bool Identique(Support& source, const std::string& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat infos {};
    bool identique = ::fstat(fd, &infos) == 0 && S_ISREG(infos.st_mode) &&
                     static_cast<std::uint64_t>(infos.st_size) == source.taille();
    std::vector<std::uint8_t> a(Lecteur::TailleMorceau), b(Lecteur::TailleMorceau);
    for (std::uint64_t pos = 0; identique && pos < source.taille();) {
        const auto lus = source.lire(pos, a);
        const ssize_t n = lus ? ::pread(fd, b.data(), *lus, static_cast<off_t>(pos)) : -1;
        identique = lus && *lus > 0 && n == static_cast<ssize_t>(*lus) &&
                    std::equal(a.begin(), a.begin() + n, b.begin());
        pos += lus ? *lus : 0;
    }
    ::close(fd);
    return identique;
}

// Whether the newest copy of the savegame in the folder (latest modification, then highest
// number) holds exactly the source's bytes.
bool DerniereCopieIdentique(Support& source, const std::string& dossier, const std::string& nom) {
    DIR* d = ::opendir(dossier.c_str());
    if (!d)
        return false;
    std::optional<std::pair<struct timespec, int>> derniere;
    std::string chemin;
    while (const dirent* entree = ::readdir(d)) {
        const auto numero = NumeroCopie(entree->d_name, nom);
        struct stat infos {};
        if (!numero || ::fstatat(::dirfd(d), entree->d_name, &infos, 0) != 0 ||
            !S_ISREG(infos.st_mode))
            continue;
        const auto date = infos.st_mtim;
        const bool plusRecente =
            !derniere || date.tv_sec > derniere->first.tv_sec ||
            (date.tv_sec == derniere->first.tv_sec &&
             (date.tv_nsec > derniere->first.tv_nsec ||
              (date.tv_nsec == derniere->first.tv_nsec && *numero > derniere->second)));
        if (plusRecente) {
            derniere.emplace(date, *numero);
            chemin = dossier + "/" + entree->d_name;
        }
    }
    ::closedir(d);
    return derniere && Identique(source, chemin);
}

// Writes the copy under the first free name of the folder; errno on failure.
std::expected<std::string, int> CopierDans(Support& source, const std::string& dossier,
                                           const std::string& nom, mode_t mode) {
    const auto remplir = [&](int fd) {
        std::vector<std::uint8_t> tampon(Lecteur::TailleMorceau);
        for (std::uint64_t pos = 0; pos < source.taille();) {
            const auto lus = source.lire(pos, tampon);
            if (!lus)
                return EIO;
            if (*lus == 0)
                break;
            if (const int e = dossier::EcrireTout(fd, std::span(tampon).first(*lus)); e != 0)
                return e;
            pos += *lus;
        }
        return 0;
    };
    for (int numero = 0; numero < CopiesMax; ++numero) {
        const std::string nomCopie = NomCopie(nom, numero);
        const auto creee = dossier::CreerDurable(dossier, nomCopie, mode, remplir);
        if (creee)
            return dossier + "/" + nomCopie;
        if (creee.error() != EEXIST)
            return std::unexpected(creee.error());
    }
    return std::unexpected(EEXIST);
}

} // namespace

std::expected<CopieFaite, Erreur> CopieDeSecours(Support& source, const std::string& reel,
                                                 mode_t mode) {
    const auto place = dossier::Decouper(reel);
    if (DerniereCopieIdentique(source, place.dossier, place.nom))
        return CopieFaite{};
    const auto ici = CopierDans(source, place.dossier, place.nom, mode);
    if (ici)
        return CopieFaite{*ici, false};
    if (const auto personnel = dossier::DossierCopies()) {
        // A name too long for its own folder is shortened there, leaving room for ".bak.N".
        const std::string nom = place.nom.substr(0, NomPersonnelMax);
        if (DerniereCopieIdentique(source, *personnel, nom))
            return CopieFaite{};
        if (const auto ailleurs = CopierDans(source, *personnel, nom, mode))
            return CopieFaite{*ailleurs, true};
    }
    return std::unexpected(ErreurCopie(ici.error()));
}

} // namespace calvorne
