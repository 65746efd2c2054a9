#pragma once

// The benchmark's own files: each is named with the benchmark's mark and its process id
// ("calvorne-banc-1234-..."), removed when it goes out of use, and also when a signal ends the
// program (Ctrl+C, kill, a crash). What an earlier run could not remove (kill -9) is removed by
// the next one, which can tell it is ours: our mark, our user, and a process id no longer alive.

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace calvorne::mesures {

inline constexpr const char* MarqueDesRestes = "calvorne-banc-";

/// The start of the name of every file and folder this process makes: the mark, then its id.
inline std::string PrefixeDesRestes() {
    return MarqueDesRestes + std::to_string(::getpid()) + "-";
}

namespace detail {

// The paths that a signal ending the program removes, in fixed places, so that the handler
// needs no memory of its own.
struct Place {
    std::atomic<int> etat{Libre}; // Libre, Remplie (being written) or Prise
    static constexpr int Libre = 0, Remplie = 1, Prise = 2;
    std::array<char, 4096> chemin{};
};
inline std::array<Place, 32> places;

// Removes the file or folder `nom` of the folder `parent`, everything in it included, with
// calls that a signal handler may make.
inline void SupprimerSansAllouer(int parent, const char* nom, int profondeur) {
    if (::unlinkat(parent, nom, 0) == 0 || (errno != EISDIR && errno != EPERM) || profondeur > 16)
        return;
    const int dossier = ::openat(parent, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dossier < 0)
        return;
    // A folder changes while it is listed: listed again from its start until nothing goes.
    for (bool encore = true; encore;) {
        encore = false;
        ::lseek(dossier, 0, SEEK_SET);
        alignas(dirent64) char tampon[4096];
        for (ssize_t n; (n = ::getdents64(dossier, tampon, sizeof tampon)) > 0;)
            for (ssize_t i = 0; i < n;) {
                const auto* entree = reinterpret_cast<const dirent64*>(tampon + i);
                i += entree->d_reclen;
                const char* e = entree->d_name;
                if (std::strcmp(e, ".") == 0 || std::strcmp(e, "..") == 0)
                    continue;
                SupprimerSansAllouer(dossier, e, profondeur + 1);
                encore = true;
            }
    }
    ::close(dossier);
    ::unlinkat(parent, nom, AT_REMOVEDIR);
}

inline void QuandUnSignalFinit(int signal) {
    for (auto& place : places)
        if (place.etat.load(std::memory_order_acquire) == Place::Prise)
            SupprimerSansAllouer(AT_FDCWD, place.chemin.data(), 0);
    // The handler was reset as it ran (SA_RESETHAND): the signal, raised again, ends the
    // program as it would have.
    ::raise(signal);
}

} // namespace detail

/// Sets what removes the registered files when SIGINT, SIGTERM, SIGHUP, SIGQUIT or a crash
/// (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) ends the program. A signal that the program was
/// started ignoring (SIGINT for a job started in the background) stays ignored.
inline void SupprimerAuxSignaux() {
    struct sigaction action {};
    action.sa_handler = detail::QuandUnSignalFinit;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int s :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction avant {};
        if (::sigaction(s, nullptr, &avant) == 0 && avant.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
    }
}

/// A file or folder of ours, removed (everything in it included) when this goes, and by a
/// signal that ends the program meanwhile.
class Reste {
  public:
    explicit Reste(std::filesystem::path chemin) : chemin_(std::move(chemin)) {
        const std::string texte = chemin_.string();
        for (std::size_t i = 0; i < detail::places.size() && texte.size() < 4096; ++i) {
            auto& place = detail::places[i];
            int libre = detail::Place::Libre;
            if (!place.etat.compare_exchange_strong(libre, detail::Place::Remplie,
                                                    std::memory_order_acq_rel))
                continue;
            // Read by the handler only once the path is whole.
            std::memcpy(place.chemin.data(), texte.c_str(), texte.size() + 1);
            place.etat.store(detail::Place::Prise, std::memory_order_release);
            place_ = static_cast<int>(i);
            break;
        }
    }
    ~Reste() {
        std::error_code ignore;
        if (!chemin_.empty())
            std::filesystem::remove_all(chemin_, ignore);
        if (place_ >= 0)
            detail::places[static_cast<std::size_t>(place_)].etat.store(detail::Place::Libre,
                                                                        std::memory_order_release);
    }
    Reste(Reste&& autre) noexcept
        : chemin_(std::exchange(autre.chemin_, {})), place_(std::exchange(autre.place_, -1)) {}
    Reste& operator=(Reste&&) = delete;
    Reste(const Reste&) = delete;
    Reste& operator=(const Reste&) = delete;

    [[nodiscard]] const std::filesystem::path& chemin() const { return chemin_; }
    [[nodiscard]] std::string texte() const { return chemin_.string(); }

  private:
    std::filesystem::path chemin_;
    int place_ = -1;
};

/// A new folder of ours in `parent` (the system's temporary folder by default), or nothing when
/// none can be made.
inline std::optional<Reste> NouveauDossier(const std::filesystem::path& parent = {}) {
    std::error_code erreur;
    const auto base = parent.empty() ? std::filesystem::temp_directory_path(erreur) : parent;
    if (erreur)
        return std::nullopt;
    std::random_device hasard;
    for (int essai = 0; essai < 100; ++essai) {
        auto chemin = base / (PrefixeDesRestes() + std::to_string(hasard()));
        if (std::filesystem::create_directory(chemin, erreur))
            return Reste(std::move(chemin));
    }
    return std::nullopt;
}

/// The process id in the name of a file or folder of ours, if it is one.
inline std::optional<pid_t> ProcessusDuReste(const std::string& nom) {
    const std::string marque = MarqueDesRestes;
    if (!nom.starts_with(marque))
        return std::nullopt;
    const auto fin = nom.find('-', marque.size());
    if (fin == std::string::npos || fin == marque.size() || fin - marque.size() > 9)
        return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = marque.size(); i < fin; ++i) {
        if (nom[i] < '0' || nom[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (nom[i] - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

/// Removes from each folder what an earlier run of ours left there: a file or folder (never a
/// link) named with our mark, owned by this user, whose process is no longer alive. Says on
/// standard error what it removed; gives how many.
inline int NettoyerRestes(const std::vector<std::filesystem::path>& dossiers) {
    int enleves = 0;
    for (const auto& dossier : dossiers) {
        std::error_code erreur;
        for (const auto& entree : std::filesystem::directory_iterator(dossier, erreur)) {
            const std::string nom = entree.path().filename().string();
            const auto pid = ProcessusDuReste(nom);
            struct stat etat {};
            if (!pid || ::lstat(entree.path().c_str(), &etat) != 0 || etat.st_uid != ::geteuid() ||
                !(S_ISREG(etat.st_mode) || S_ISDIR(etat.st_mode)))
                continue;
            // Alive, or another user's: not ours to take. This very process has made nothing
            // yet, so a name with its id is from an earlier one.
            if (*pid != ::getpid() && (::kill(*pid, 0) == 0 || errno != ESRCH))
                continue;
            std::error_code ignore;
            if (std::filesystem::remove_all(entree.path(), ignore) > 0) {
                std::fprintf(stderr, "reste d'une mesure interrompue supprimé : %s\n",
                             entree.path().c_str());
                ++enleves;
            }
        }
    }
    return enleves;
}

} // namespace calvorne::mesures
