// Speed and memory of the editor, each against a plain reference measured in the same run.
// Every case prints its figure, the reference's, their ratio ("rapport"), and its goal in the
// label ("objectif : ..."). A subject and its references are timed in turn within one loop, so
// that all of them see the machine as it is at that moment; a ratio is the median of the
// iterations' own ratios.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fabrique.h"
#include "fichiers/dossier.h"
#include "fichiers/journal.h"
#include "restes.h"
#include "sauvegarde.h"
#include "systeme_banc.h"
#include "systeme_essai.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using calvorne::essais::FabriqueSauvegarde;
using calvorne::mesures::Reste;

double Secondes(Horloge::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The benchmark's folder in the system's temporary folder, made by main before any case runs,
// with the user's folders (HOME, XDG_*) inside it.
const fs::path* dossierDuBanc = nullptr;

const fs::path& Dossier() {
    return *dossierDuBanc;
}

// The machine's system, the account's folder being one of the run's (see SystemeDuBanc).
calvorne::mesures::SystemeDuBanc* systemeDuBanc = nullptr;

calvorne::systeme::Systeme& Banc() {
    return *systemeDuBanc;
}

// Where the files of real bytes that only a few cases need go: tmpfs (/dev/shm) where there is
// one, else the benchmark's folder. CALVORNE_BANC_SHM names another (for the tests of the
// clean-up).
fs::path DossierEnMemoire() {
    if (const char* autre = std::getenv("CALVORNE_BANC_SHM"); autre && *autre)
        return autre;
    std::error_code erreur;
    return fs::is_directory("/dev/shm", erreur) ? fs::path("/dev/shm") : Dossier();
}

// A file of ours of that name in that folder, removed when it goes.
Reste FichierDuBanc(const fs::path& dossier, const std::string& nom) {
    return Reste(dossier / (calvorne::mesures::PrefixeDesRestes() + nom));
}

fs::path DossierDesOutils() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A typical save: 8 KiB, block near the end; nothing when it cannot be written.
const std::optional<std::string>& Sauvegarde8K() {
    static const std::optional<std::string> chemin = []() -> std::optional<std::string> {
        const auto c = Dossier() / "savegame.1";
        if (!calvorne::essais::EcrireFichier(c, FabriqueSauvegarde::Type().octets()))
            return std::nullopt;
        return c.string();
    }();
    return chemin;
}

// 1 GiB of arbitrary bytes, as a file picked by mistake, with the marker at its very end;
// nothing when there is no room for it.
const std::optional<std::string>& Fichier1G() {
    static const std::optional<std::string> chemin = []() -> std::optional<std::string> {
        constexpr std::uint64_t Taille = 1ull << 30;
        const auto c = (Dossier() / "video.mkv").string();
        const int fd = ::open(c.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0)
            return std::nullopt;
        std::vector<std::uint8_t> morceau(1 << 20);
        std::mt19937_64 hasard(42);
        auto debut = FabriqueSauvegarde::Type().octets();
        for (std::uint64_t ecrits = 0; ecrits < Taille; ecrits += morceau.size()) {
            for (std::size_t i = 0; i < morceau.size(); i += 8) {
                const std::uint64_t v = hasard();
                std::memcpy(morceau.data() + i, &v, 8);
            }
            if (ecrits == 0)
                std::copy(debut.begin(), debut.begin() + 2000, morceau.begin());
            if (ecrits + morceau.size() == Taille) {
                auto fin = morceau.end() - 20;
                std::fill(fin, morceau.end(), 0);
                std::fill(fin, fin + 4, 0xFF);
                fin[-28] = 0xE7;
                fin[-27] = 0x03;
            }
            if (::write(fd, morceau.data(), morceau.size()) !=
                static_cast<ssize_t>(morceau.size())) {
                ::close(fd);
                ::unlink(c.c_str());
                return std::nullopt;
            }
        }
        ::fsync(fd); // written back before anything is timed
        ::close(fd);
        return c;
    }();
    return chemin;
}

std::uint64_t LectureSimple(const std::string& chemin, std::size_t tailleMorceau) {
    const int fd = ::open(chemin.c_str(), O_RDONLY);
    std::vector<char> tampon(tailleMorceau);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, tampon.data(), tampon.size())) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

// Runs a program (no shell between), waits for it, and gives its time and the system's figure
// of its peak memory (KiB); nothing when it cannot start or fails (said on standard error).
// With a file named, the program's standard output goes there.
std::optional<std::pair<double, long>> Executer(const std::vector<std::string>& arguments,
                                                const std::string& sortie = {}) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!sortie.empty())
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto debut = Horloge::now();
    pid_t pid = 0;
    const int lance = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (lance != 0) {
        std::fprintf(stderr, "%s ne démarre pas : %s\n", argv[0], std::strerror(lance));
        return std::nullopt;
    }
    int statut = 0;
    rusage usage{};
    ::wait4(pid, &statut, 0, &usage);
    const double duree = Secondes(Horloge::now() - debut);
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
        std::fprintf(stderr, "échec de %s\n", argv[0]);
        return std::nullopt;
    }
    return std::pair{duree, usage.ru_maxrss};
}

// Runs one of the benchmark's own programs, which prints its peak memory (KiB) as its last
// line: gives its time and that figure. The system's own figure (ru_maxrss) is no use here: a
// program started by a process counts that process's memory as its own until it runs.
std::optional<std::pair<double, long>> ExecuterMesure(const std::vector<std::string>& arguments) {
    const std::string sortie = (Dossier() / "crete.txt").string();
    const auto execution = Executer(arguments, sortie);
    if (!execution)
        return std::nullopt;
    const double duree = execution->first;
    long crete = 0;
    if (FILE* f = std::fopen(sortie.c_str(), "r")) {
        char ligne[64] = {};
        while (std::fgets(ligne, sizeof ligne, f))
            crete = std::atol(ligne);
        std::fclose(f);
    }
    return std::pair{duree, crete};
}

void Rapport(benchmark::State& state, double sujet, double reference, const char* unite) {
    state.counters[std::string("sujet_") + unite] = sujet;
    state.counters[std::string("reference_") + unite] = reference;
    state.counters["rapport"] = sujet / reference;
}

// The case's goal, printed beside its figures.
void Objectif(benchmark::State& state, const std::string& objectif) {
    state.SetLabel("objectif : " + objectif);
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Mediane(std::vector<double> valeurs) {
    if (valeurs.empty())
        return 0;
    const auto milieu = valeurs.begin() + static_cast<std::ptrdiff_t>(valeurs.size() / 2);
    std::nth_element(valeurs.begin(), milieu, valeurs.end());
    if (valeurs.size() % 2 == 1)
        return *milieu;
    return (*milieu + *std::max_element(valeurs.begin(), milieu)) / 2;
}

// What Comparer measured: each one's mean time in seconds (the subject's first), and each
// iteration's times in the same order.
template <std::size_t N> struct Comparaison {
    std::array<double, N> moyennes{};
    std::vector<std::array<double, N>> tours;

    /// The median, over the iterations, of the subject's time over that reference's in the same
    /// iteration: what a moment of a busy machine changes least.
    [[nodiscard]] double rapport(std::size_t reference) const {
        std::vector<double> rapports;
        for (const auto& t : tours)
            rapports.push_back(t[0] / t[reference]);
        return Mediane(std::move(rapports));
    }
};

// Times, in each iteration, the subject and then each reference in turn (subject, first
// reference, second..., subject again...). The iteration's time is the subject's. A subject
// that fails ends the case with an error.
template <typename Sujet, typename... References>
Comparaison<1 + sizeof...(References)> Comparer(benchmark::State& state, Sujet sujet,
                                                References... references) {
    Comparaison<1 + sizeof...(References)> c;
    for (auto _ : state) {
        std::array<double, 1 + sizeof...(References)> tour{};
        const auto t0 = Horloge::now();
        const bool reussi = sujet();
        const auto t1 = Horloge::now();
        auto avant = t1;
        std::size_t rang = 1;
        (
            [&] {
                references();
                const auto apres = Horloge::now();
                tour[rang++] = Secondes(apres - avant);
                avant = apres;
            }(),
            ...);
        if (!reussi) {
            state.SkipWithError("échec du cas mesuré");
            break;
        }
        tour[0] = Secondes(t1 - t0);
        state.SetIterationTime(tour[0]);
        c.tours.push_back(tour);
        for (std::size_t k = 0; k < tour.size(); ++k)
            c.moyennes[k] += tour[k];
    }
    for (double& t : c.moyennes)
        t /= std::max<double>(1, static_cast<double>(c.tours.size()));
    return c;
}

// Mean times as counters, in the unit the factor gives.
template <std::size_t N>
void Temps(benchmark::State& state, const std::array<double, N>& moyennes,
           const std::array<const char*, N>& noms, double facteur) {
    for (std::size_t k = 0; k < N; ++k)
        state.counters[noms[k]] = moyennes[k] * facteur;
}

// Throughputs of a load of 1 GiB and of read(), and their ratio (the median of the iterations').
void Debits(benchmark::State& state, const Comparaison<2>& c) {
    constexpr double Go = (1ull << 30) / 1e9;
    state.counters["sujet_GBps"] = Go / c.moyennes[0];
    state.counters["reference_GBps"] = Go / c.moyennes[1];
    state.counters["rapport"] = 1 / c.rapport(1);
}

void LectureSimpleDe(const std::string& chemin) {
    benchmark::DoNotOptimize(LectureSimple(chemin, 1 << 16));
}

// The floors below are the steps that a safe load or save of a savegame needs, made with the
// system's own calls, whatever this program's own steps are: the subject is measured against what
// any editor that keeps the same promises has to do.

// The savegame's folder and its name in it, as the system splits its real path.
std::pair<std::string, std::string> DossierEtNom(const std::string& reel) {
    const auto barre = reel.rfind('/');
    return {reel.substr(0, barre == 0 ? 1 : barre), reel.substr(barre + 1)};
}

// The user's own journal folder (of the account's home), where a journal goes when the
// savegame's folder is not safe. Found once: where it is does not change during the run.
const std::string& JournauxDeLUtilisateur() {
    static const std::string dossier =
        calvorne::dossier::DossiersUtilisateur(Banc(), calvorne::dossier::Usage::Journaux).front();
    return dossier;
}

// Lists the folder when there is one: true when it is not there or was listed to its end.
bool ListerSiPresent(const std::string& dossier) {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    alignas(dirent64) char tampon[4096];
    ssize_t n = 0;
    while ((n = ::getdents64(fd, tampon, sizeof tampon)) > 0)
        benchmark::DoNotOptimize(tampon);
    ::close(fd);
    return n == 0;
}

// Takes the lock of that kind of both kinds programs use (open-file-description and flock),
// without waiting.
bool Verrouiller(int fd, bool exclusif) {
    struct flock ofd {};
    ofd.l_type = exclusif ? F_WRLCK : F_RDLCK;
    ofd.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &ofd) == 0 &&
           ::flock(fd, (exclusif ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

// Whether the journal's name beside the savegame is free: one fstatat, the folder never listed.
bool SansJournalVoisin(int dossier, const std::string& nom) {
    struct stat etat {};
    return ::fstatat(dossier, ("." + nom + ".journal").c_str(), &etat,
                     AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

// Whether no mark of a save under way lies beside the savegame: one fstatat.
bool SansTemoin(int dossier, const std::string& nom) {
    struct stat etat {};
    return ::fstatat(dossier, ("." + nom + ".ecriture-en-cours").c_str(), &etat,
                     AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

bool MemeEtat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What a safe load does at the least, with no check of content: resolve the path; open its
// folder (a handle on it only) and the file in it, never through a link; read the file's state;
// look for its journal beside it by name (one fstatat; the folder, which may hold any number of
// names, is never listed); list the user's journal folder when there is one: a journal put there,
// for a savegame whose own folder was not safe, has to be found by what it holds wherever the
// savegame shows up again (a stick mounted elsewhere gives it another path), so no name alone
// finds it; that folder holds only such journals. Look by name for the mark that another
// account's save of it is under way (one fstatat: a load in a folder shared with others must not
// show what that save left half written), and ask what file system holds the file (fstatfs: only
// one that keeps a real change time lets the times alone tell that the file did not change
// during the read; elsewhere it must be read twice). Then take the shared lock of both kinds,
// read the whole file in one call, read its state again (a change during the read), read it
// again and compare (a writer through a shared mapping moves no times), close.
bool LectureSurePlancher(const std::string& chemin) {
    char* resolu = ::realpath(chemin.c_str(), nullptr);
    if (!resolu)
        return false;
    const auto [dossier, nom] = DossierEtNom(resolu);
    std::free(resolu);
    const int d = ::open(dossier.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0)
        return false;
    const int fd =
        ::openat(d, nom.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    struct stat avant {
    }, apres{};
    struct statfs systeme {};
    bool reussie = fd >= 0 && ::fstat(fd, &avant) == 0 && ::fstatfs(fd, &systeme) == 0 &&
                   SansJournalVoisin(d, nom) && SansTemoin(d, nom) &&
                   ListerSiPresent(JournauxDeLUtilisateur()) && Verrouiller(fd, false);
    if (reussie) {
        // Read twice and compared: a program writing through a shared mapping moves no times.
        std::vector<std::uint8_t> tampon(static_cast<std::size_t>(avant.st_size)),
            relu(tampon.size());
        reussie =
            ::pread(fd, tampon.data(), tampon.size(), 0) == static_cast<ssize_t>(tampon.size()) &&
            ::fstat(fd, &apres) == 0 && MemeEtat(avant, apres) &&
            ::pread(fd, relu.data(), relu.size(), 0) == static_cast<ssize_t>(relu.size()) &&
            std::memcmp(tampon.data(), relu.data(), tampon.size()) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    ::close(d);
    return reussie;
}

// A savegame whose last change lies more than a few seconds back, as a game's savegame does
// when the player opens it: waits until that is so.
void AttendreQueLeFichierVieillisse(const std::string& chemin) {
    struct stat etat {};
    if (::stat(chemin.c_str(), &etat) != 0)
        return;
    const auto change = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(etat.st_ctim.tv_sec) +
            std::chrono::nanoseconds(etat.st_ctim.tv_nsec)));
    std::this_thread::sleep_until(change + std::chrono::milliseconds(2500));
}

// The typical savegame, or nothing, the case then skipped with the reason.
std::optional<std::string> Sauvegarde8KPour(benchmark::State& state) {
    if (!Sauvegarde8K())
        state.SkipWithError("sauvegarde de 8 Kio impossible à écrire");
    return Sauvegarde8K();
}

void Chargement8K(benchmark::State& state) {
    const auto sauvegarde = Sauvegarde8KPour(state);
    if (!sauvegarde)
        return;
    const std::string& chemin = *sauvegarde;
    AttendreQueLeFichierVieillisse(chemin);
    bool plancherFait = true;
    const auto c = Comparer(
        state, [&] { return calvorne::LectureSauvegarde(Banc(), chemin).has_value(); },
        [&] { plancherFait = LectureSurePlancher(chemin) && plancherFait; },
        [&] { LectureSimpleDe(chemin); });
    if (!plancherFait)
        state.SkipWithError("échec du plancher : sa mesure ne vaudrait rien");
    Temps(state, c.moyennes, {"sujet_us", "plancher_us", "reference_us"}, 1e6);
    state.counters["sujet_sur_plancher"] = c.rapport(1);
    state.counters["rapport"] = c.rapport(2);
    Objectif(state, "sujet_sur_plancher <= 1.5");
}
BENCHMARK(Chargement8K)->UseManualTime()->MinTime(2);

// The folder that other names fill, and the number of them.
constexpr int AutresNoms = 100'000;

// The typical savegame's bytes alone in a folder of their own, and the same bytes in a folder
// that holds AutresNoms other names besides (hard links to a few empty files: cheap to make, and
// as many names to look through as as many files); made once per run. Nothing when one of them
// cannot be made.
const std::optional<std::pair<std::string, std::string>>& SeuleEtEntouree() {
    static const std::optional<std::pair<std::string, std::string>> chemins =
        []() -> std::optional<std::pair<std::string, std::string>> {
        const auto octets = FabriqueSauvegarde::Type().octets();
        const fs::path seule = Dossier() / "seule", entouree = Dossier() / "entouree";
        std::error_code erreur;
        if (!fs::create_directory(seule, erreur) || !fs::create_directory(entouree, erreur) ||
            !calvorne::essais::EcrireFichier(seule / "savegame.1", octets) ||
            !calvorne::essais::EcrireFichier(entouree / "savegame.1", octets))
            return std::nullopt;
        const int d = ::open(entouree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0)
            return std::nullopt;
        std::string source;
        bool fait = true;
        for (int i = 0; fait && i < AutresNoms; ++i) {
            char nom[32];
            std::snprintf(nom, sizeof nom, "autre-%06d", i);
            // A file system limits the links of one file (65,000 on ext4): a new file then.
            if (!source.empty() && ::linkat(d, source.c_str(), d, nom, 0) == 0)
                continue;
            if (!source.empty() && errno != EMLINK)
                fait = false;
            const int fd =
                fait ? ::openat(d, nom, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600) : -1;
            fait = fd >= 0;
            if (fait)
                ::close(fd);
            source = nom;
        }
        fait = fait && ::fsync(d) == 0;
        ::close(d);
        if (!fait)
            return std::nullopt;
        return std::pair{(seule / "savegame.1").string(), (entouree / "savegame.1").string()};
    }();
    return chemins;
}

// A load of the typical savegame in a folder of 100,000 other names, against the same load of the
// same bytes alone in a folder: what the names around it cost.
void Chargement100000Noms(benchmark::State& state) {
    const auto& chemins = SeuleEtEntouree();
    if (!chemins) {
        state.SkipWithError("dossier de 100 000 noms impossible à créer");
        return;
    }
    const auto& [seule, entouree] = *chemins;
    AttendreQueLeFichierVieillisse(entouree);
    AttendreQueLeFichierVieillisse(seule);
    // The lone load runs twice and the second is the reference: the first comes right after the
    // subject, which has just gone through the cache with its names.
    bool seuleLue = true;
    const auto seuleFaite = [&] {
        seuleLue = calvorne::LectureSauvegarde(Banc(), seule).has_value() && seuleLue;
    };
    const auto c = Comparer(
        state, [&] { return calvorne::LectureSauvegarde(Banc(), entouree).has_value(); },
        seuleFaite, seuleFaite);
    if (!seuleLue)
        state.SkipWithError("échec du chargement de la sauvegarde seule");
    Temps(state, c.moyennes, {"sujet_us", "seule_apres_sujet_us", "seule_us"}, 1e6);
    state.counters["noms"] = AutresNoms;
    state.counters["rapport"] = c.rapport(2);
    Objectif(state, "rapport <= 2");
}
BENCHMARK(Chargement100000Noms)->UseManualTime()->MinTime(2);

// The plain reference of a save: open the file, write the same runs with pwrite, one
// fdatasync, close. No lock, no checks, no journal.
bool EcritureSimple(const std::string& chemin, const std::vector<calvorne::Zone>& plan) {
    const int fd = ::open(chemin.c_str(), O_RDWR);
    bool reussie = fd >= 0;
    for (const auto& zone : plan)
        reussie = reussie && ::pwrite(fd, zone.octets.data(), zone.octets.size(),
                                      static_cast<off_t>(zone.pos)) ==
                                 static_cast<ssize_t>(zone.octets.size());
    reussie = reussie && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return reussie;
}

// A minimal journalled write, with as many flushes as the save makes (four): open the
// savegame's folder (a handle only) and the savegame, never through a link, read its state (the
// file as it was loaded), take its exclusive lock of both kinds; look for journals by name as a
// load does (one fstatat beside it, the user's journal folder listed when there is one); read the
// old bytes of the sectors the journal keeps; write the journal (of the same size as the save's)
// into a new file with no name in the savegame's folder, flush it (1, fdatasync: a new file's
// size comes with it), give it its name, flush the folder (2, fsync); write the runs, flush the
// savegame (3, fdatasync); mark the journal finished by writing over its first 8 bytes, flush it
// (4, fdatasync); remove its name; close.
bool EcritureJournaliseePlancher(const std::string& reel, const std::vector<calvorne::Zone>& plan,
                                 const std::vector<calvorne::Zone>& gardes,
                                 std::span<const std::uint8_t> journal) {
    const auto [dossier, nom] = DossierEtNom(reel);
    const std::string nomJournal = "." + nom + ".journal";
    const int d = ::open(dossier.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0)
        return false;
    const int fd =
        ::openat(d, nom.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    struct stat etat {};
    bool reussie = fd >= 0 && ::fstat(fd, &etat) == 0 && Verrouiller(fd, true) &&
                   SansJournalVoisin(d, nom) && ListerSiPresent(JournauxDeLUtilisateur());
    std::vector<std::uint8_t> anciens;
    for (const auto& zone : gardes) {
        anciens.resize(zone.octets.size());
        reussie =
            reussie && ::pread(fd, anciens.data(), anciens.size(), static_cast<off_t>(zone.pos)) ==
                           static_cast<ssize_t>(anciens.size());
    }
    const int j = reussie ? ::openat(d, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    reussie =
        reussie && j >= 0 &&
        ::pwrite(j, journal.data(), journal.size(), 0) == static_cast<ssize_t>(journal.size()) &&
        ::fdatasync(j) == 0;
    bool nomme = false;
    if (reussie) {
        const std::string source = "/proc/self/fd/" + std::to_string(j);
        nomme = ::linkat(AT_FDCWD, source.c_str(), d, nomJournal.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int lu = ::openat(d, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        reussie = nomme && lu >= 0 && ::fsync(lu) == 0;
        if (lu >= 0)
            ::close(lu);
    }
    for (const auto& zone : plan)
        reussie = reussie && ::pwrite(fd, zone.octets.data(), zone.octets.size(),
                                      static_cast<off_t>(zone.pos)) ==
                                 static_cast<ssize_t>(zone.octets.size());
    reussie = reussie && ::fdatasync(fd) == 0;
    const std::array<std::uint8_t, 8> fini{};
    reussie = reussie && ::pwrite(j, fini.data(), fini.size(), 0) == 8 && ::fdatasync(j) == 0;
    if (nomme)
        reussie = ::unlinkat(d, nomJournal.c_str(), 0) == 0 && reussie;
    if (j >= 0)
        ::close(j);
    if (fd >= 0)
        ::close(fd);
    ::close(d);
    return reussie;
}

void Ecriture8K(benchmark::State& state) {
    const auto sauvegarde = Sauvegarde8KPour(state);
    if (!sauvegarde)
        return;
    auto lecture = calvorne::LectureSauvegarde(Banc(), *sauvegarde);
    if (!lecture) {
        state.SkipWithError("chargement impossible");
        return;
    }
    const auto plan = calvorne::PlanEcriture(lecture->valeurs, lecture->souvenirs);
    // A journal as the save makes it: the whole sectors the plan writes in, before and after.
    std::ifstream source(lecture->souvenirs.cheminReel, std::ios::binary);
    calvorne::SupportMemoire octets(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(source), {}));
    const auto contenu =
        calvorne::journal::Preparer(octets, lecture->souvenirs.cheminReel, 1, 2, plan);
    if (!contenu) {
        state.SkipWithError("journal impossible");
        return;
    }
    const auto journal = calvorne::journal::Encoder(*contenu);
    const std::string reel = lecture->souvenirs.cheminReel;
    bool plancherFait = true;
    const auto c = Comparer(
        state,
        [&] {
            const auto ecrite =
                calvorne::EcritureSauvegarde(Banc(), lecture->valeurs, lecture->souvenirs);
            if (ecrite)
                lecture->souvenirs.empreinte = ecrite->empreinte;
            return ecrite.has_value();
        },
        [&] {
            plancherFait = EcritureJournaliseePlancher(reel, plan, contenu->originaux, journal) &&
                           plancherFait;
        },
        [&] { benchmark::DoNotOptimize(EcritureSimple(reel, plan)); });
    if (!plancherFait)
        state.SkipWithError("échec du plancher : sa mesure ne vaudrait rien");
    Temps(state, c.moyennes, {"sujet_us", "plancher_us", "reference_us"}, 1e6);
    state.counters["sujet_sur_plancher"] = c.rapport(1);
    state.counters["rapport"] = c.rapport(2);
    Objectif(state, "sujet_sur_plancher <= 1.3");
}
BENCHMARK(Ecriture8K)->UseManualTime()->MinTime(2);

// The 1 GiB file, or nothing, the case then skipped with the reason.
std::optional<std::string> Fichier1GPour(benchmark::State& state) {
    if (!Fichier1G())
        state.SkipWithError("pas la place pour le fichier de 1 Gio");
    return Fichier1G();
}

void Chargement1G(benchmark::State& state) {
    const auto fichier = Fichier1GPour(state);
    if (!fichier)
        return;
    const std::string& chemin = *fichier;
    AttendreQueLeFichierVieillisse(chemin);
    LectureSimpleDe(chemin); // into the page cache
    const auto c = Comparer(
        state, [&] { return calvorne::LectureSauvegarde(Banc(), chemin).has_value(); },
        [&] { LectureSimpleDe(chemin); });
    Debits(state, c);
    Objectif(state, "rapport >= 0.5");
}
BENCHMARK(Chargement1G)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The same load where the file system keeps no change time of its own (FAT, exFAT, FUSE,
// network shares): the content is hashed again after the read. What that costs.
void Chargement1GSansDateDeChangement(benchmark::State& state) {
    const auto fichier = Fichier1GPour(state);
    if (!fichier)
        return;
    const std::string& chemin = *fichier;
    calvorne::essais::SystemeEssai systeme(Banc());
    systeme.sansDateDeChangement = true;
    LectureSimpleDe(chemin);
    const auto c = Comparer(
        state,
        [&] {
            systeme.oublierPas();
            return calvorne::LectureSauvegarde(systeme, chemin).has_value();
        },
        [&] { LectureSimpleDe(chemin); });
    Debits(state, c);
    Objectif(state, "aucun (le contenu haché deux fois)");
}
BENCHMARK(Chargement1GSansDateDeChangement)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A sparse file of `taille` bytes: the savegame's first 8 KiB without their marker, and, when
// asked, a marker 4 KiB before the end. Gives it, or nothing when the file system refuses that
// size.
std::optional<Reste> FichierCreux(const fs::path& dossier, const char* nom, std::uint64_t taille,
                                  bool repere) {
    Reste fichier = FichierDuBanc(dossier, nom);
    const int fd = ::open(fichier.chemin().c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    if (fd < 0)
        return std::nullopt;
    const auto debut = FabriqueSauvegarde::Type().octet(7100, 0).octets();
    FabriqueSauvegarde fin(40);
    fin.repere(10);
    bool fait = ::pwrite(fd, debut.data(), debut.size(), 0) == static_cast<ssize_t>(debut.size()) &&
                ::ftruncate(fd, static_cast<off_t>(taille)) == 0;
    if (fait && repere)
        fait = ::pwrite(fd, fin.octets().data(), 40, static_cast<off_t>(taille - 4096)) == 40;
    ::close(fd);
    if (!fait)
        return std::nullopt;
    return fichier;
}

// Loads of sparse files: the load steps over holes, so its time follows the data, not the size.
void Creux(benchmark::State& state, const fs::path& dossier, std::uint64_t taille, bool repere) {
    const auto fichier =
        FichierCreux(dossier, repere ? "creux-repere" : "creux-vide", taille, repere);
    if (!fichier) {
        state.SkipWithError("le système de fichiers refuse cette taille");
        return;
    }
    const std::string chemin = fichier->texte();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Horloge::now();
        const auto lu = calvorne::LectureSauvegarde(Banc(), chemin);
        const double duree = Secondes(Horloge::now() - t0);
        if (lu.has_value() != repere) {
            state.SkipWithError("résultat inattendu");
            break;
        }
        state.SetIterationTime(duree);
        total += duree;
    }
    state.counters["taille_Gio"] = static_cast<double>(taille) / (1ull << 30);
    state.counters["sujet_ms"] =
        total / std::max<double>(1, static_cast<double>(state.iterations())) * 1e3;
}

void Creux4EiBSansRepere(benchmark::State& state) {
    // tmpfs takes files up to 8 EiB; ext4 stops at 16 TiB.
    Creux(state, DossierEnMemoire(), 4ull << 60, false);
    Objectif(state, "refusé sans lire ses trous");
}
BENCHMARK(Creux4EiBSansRepere)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void Creux100GiBAvecRepere(benchmark::State& state) {
    Creux(state, Dossier(), 100ull << 30, true);
}
BENCHMARK(Creux100GiBAvecRepere)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// 100 GiB of `suites` data runs of 4 KiB spread evenly between holes: the savegame's first
// 8 KiB, runs of bytes that start no probe, the marker in the last run. The load scans to the
// marker and walks back over every hole to the block at the start.
std::optional<Reste> FichierEnSuites(int suites) {
    constexpr std::uint64_t Taille = 100ull << 30;
    Reste fichier = FichierDuBanc(Dossier(), "suites-" + std::to_string(suites));
    const int fd = ::open(fichier.chemin().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0)
        return std::nullopt;
    const auto debut = FabriqueSauvegarde::Type().octet(7100, 0).octets();
    bool fait = ::pwrite(fd, debut.data(), debut.size(), 0) == static_cast<ssize_t>(debut.size());
    const std::uint64_t pas = Taille / static_cast<std::uint64_t>(suites) / 4096 * 4096;
    std::vector<std::uint8_t> suite(4096, 0x11);
    for (int i = 1; fait && i < suites; ++i) {
        if (i == suites - 1)
            std::copy_n(FabriqueSauvegarde(40).repere(10).octets().begin(), 40,
                        suite.begin() + 100);
        fait = ::pwrite(fd, suite.data(), suite.size(), static_cast<off_t>(pas * i)) == 4096;
    }
    fait = fait && ::ftruncate(fd, static_cast<off_t>(Taille)) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!fait)
        return std::nullopt;
    return fichier;
}

void Creux100GiB5000Suites(benchmark::State& state) {
    const auto sauvegarde = Sauvegarde8KPour(state);
    if (!sauvegarde)
        return;
    const auto fichier = FichierEnSuites(5000);
    if (!fichier) {
        state.SkipWithError("le système de fichiers refuse 100 Gio creux");
        return;
    }
    const std::string chemin = fichier->texte();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Horloge::now();
        const auto lu = calvorne::LectureSauvegarde(Banc(), chemin);
        const double duree = Secondes(Horloge::now() - t0);
        if (!lu || lu->souvenirs.PosMunitions != 7000) {
            state.SkipWithError("chargement raté");
            break;
        }
        state.SetIterationTime(duree);
        total += duree;
    }
    const std::string outil = (DossierDesOutils() / "calvorne-memoire").string();
    const auto creux = ExecuterMesure({outil, chemin});
    const auto petit = ExecuterMesure({outil, *sauvegarde});
    if (!creux || !petit) {
        state.SkipWithError("calvorne-memoire a échoué");
        return;
    }
    state.counters["sujet_ms"] =
        total / std::max<double>(1, static_cast<double>(state.iterations())) * 1e3;
    state.counters["crete_KiB"] = static_cast<double>(creux->second);
    state.counters["crete_8K_KiB"] = static_cast<double>(petit->second);
    state.counters["rapport_memoire"] =
        static_cast<double>(creux->second) / static_cast<double>(petit->second);
    Objectif(state, "sujet_ms < 2000, rapport_memoire ~ 1");
}
BENCHMARK(Creux100GiB5000Suites)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Another program holds the savegame's exclusive lock; the load is told to stop 100 ms into
// its wait: how long it takes to return after that.
void ArretPendantLeVerrou(benchmark::State& state) {
    const auto sauvegarde = Sauvegarde8KPour(state);
    if (!sauvegarde)
        return;
    auto& systeme = Banc();
    auto autre = calvorne::OuvrirFichier(systeme, *sauvegarde);
    if (!autre || !autre->verrouiller(calvorne::systeme::Verrou::Exclusif)) {
        state.SkipWithError("verrou impossible");
        return;
    }
    double pire = 0;
    for (auto _ : state) {
        const auto demande = Horloge::now() + std::chrono::milliseconds(100);
        const auto lu = calvorne::LectureSauvegarde(
            systeme, *sauvegarde, {},
            [&](std::uint64_t, std::uint64_t) { return Horloge::now() < demande; });
        const double retour = Secondes(Horloge::now() - demande);
        if (lu || lu.error() != calvorne::Erreur::ChargementAnnule) {
            state.SkipWithError("le chargement n'a pas été arrêté");
            break;
        }
        state.SetIterationTime(retour);
        pire = std::max(pire, retour);
    }
    state.counters["retour_max_ms"] = pire * 1e3;
    Objectif(state, "retour_max_ms < 300 (délai du verrou : 2000 ms)");
}
BENCHMARK(ArretPendantLeVerrou)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A file of `taille` bytes on tmpfs (else in the benchmark's folder), each 8 bytes the same
// `motif`, with the savegame's first 2000 bytes at its start and no marker: real data all
// through, no hole to step over. Gives it, or nothing when there is no room.
std::optional<Reste> FichierPlein(const char* nom, std::uint64_t taille, const char* motif) {
    Reste fichier = FichierDuBanc(DossierEnMemoire(), nom);
    const int fd = ::open(fichier.chemin().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    std::vector<std::uint8_t> morceau(1 << 20);
    for (std::size_t i = 0; i < morceau.size(); i += 8)
        std::memcpy(&morceau[i], motif, 8);
    const auto debut = FabriqueSauvegarde::Type().octets();
    bool fait = fd >= 0;
    for (std::uint64_t ecrits = 0; fait && ecrits < taille; ecrits += morceau.size()) {
        auto bloc = morceau;
        if (ecrits == 0)
            std::copy(debut.begin(), debut.begin() + 2000, bloc.begin());
        fait = ::write(fd, bloc.data(), bloc.size()) == static_cast<ssize_t>(bloc.size());
    }
    if (fd >= 0)
        ::close(fd);
    if (!fait)
        return std::nullopt;
    return fichier;
}

// A load of a whole file on a thread of its own, and how far it has gone. The case acts on the
// file (a stop, a cut) once the load has read a given share of it: a moment that follows the
// load's own speed, so that it falls within the load on a fast machine as on a slow one.
class ChargementSuivi {
  public:
    explicit ChargementSuivi(std::string chemin)
        : fil_([this, chemin = std::move(chemin)] {
              auto lu = calvorne::LectureSauvegarde(Banc(), chemin, {},
                                                    [this](std::uint64_t fait, std::uint64_t) {
                                                        if (fait > lus_.load())
                                                            lus_ = fait;
                                                        return !arret_.load();
                                                    });
              fin_ = Horloge::now();
              if (!lu)
                  erreur_ = lu.error();
              fini_ = true;
          }) {}
    ~ChargementSuivi() {
        arret_ = true;
        fil_.join();
    }
    ChargementSuivi(const ChargementSuivi&) = delete;
    ChargementSuivi& operator=(const ChargementSuivi&) = delete;

    /// Waits until the load has read `octets` or has ended; gives whether it still runs.
    [[nodiscard]] bool attendre(std::uint64_t octets) const {
        while (!fini_ && lus_ < octets)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return !fini_;
    }
    void arreter() { arret_ = true; }
    /// Waits for the end of the load; gives when it ended and its error (if it failed).
    std::pair<Horloge::time_point, std::optional<calvorne::Erreur>> fin() {
        fil_.join();
        fil_ = std::thread([] {});
        return {fin_, erreur_};
    }

  private:
    std::atomic<std::uint64_t> lus_ = 0;
    std::atomic<bool> arret_ = false, fini_ = false;
    Horloge::time_point fin_;
    std::optional<calvorne::Erreur> erreur_;
    std::thread fil_;
};

// The share of the file read, in a counter's name ("0.025" -> "2.5pc").
std::string Pourcent(double part) {
    char texte[16];
    std::snprintf(texte, sizeof texte, "%gpc", part * 100);
    return texte;
}

// "Annuler" at several moments of a load of 4 GiB without a marker, all of it runs of FF that
// start probes and fail them: how long the load takes to return once told to stop
// (retour_max_ms, the longest of all; goal: under 100 ms). The stop is asked once the load has
// read 2.5 %, 10 %, 30 % and 90 % of the file (the seconds at which that came are given too).
void Annulation4GiB(benchmark::State& state) {
    constexpr std::uint64_t Taille = 4ull << 30;
    const auto fichier = FichierPlein("sans-repere", Taille, "\xFF\xFF\xFF\xFF\x07\x01\x02\x04");
    if (!fichier) {
        state.SkipWithError("pas la place pour 4 Gio");
        return;
    }
    const double parts[] = {0.025, 0.1, 0.3, 0.9};
    double pire = 0;
    for (auto _ : state) {
        for (const double part : parts) {
            ChargementSuivi chargement(fichier->texte());
            const auto debut = Horloge::now();
            const bool enCours =
                chargement.attendre(static_cast<std::uint64_t>(part * static_cast<double>(Taille)));
            const auto demande = Horloge::now();
            chargement.arreter();
            const auto [fin, erreur] = chargement.fin();
            if (!enCours || erreur != calvorne::Erreur::ChargementAnnule) {
                state.SkipWithError(("le chargement a fini avant l'annulation à " + Pourcent(part) +
                                     " : rien à mesurer")
                                        .c_str());
                return;
            }
            const double retour = Secondes(fin - demande);
            state.counters["retour_" + Pourcent(part) + "_ms"] = retour * 1e3;
            state.counters["demande_" + Pourcent(part) + "_s"] = Secondes(demande - debut);
            pire = std::max(pire, retour);
        }
        state.SetIterationTime(pire);
    }
    state.counters["retour_max_ms"] = pire * 1e3;
    Objectif(state, "retour_max_ms < 100");
}
BENCHMARK(Annulation4GiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A 2 GiB file cut to 4 KiB once its load has read a tenth of it: how long the load takes to
// end after the cut (goal: under a second), with the message that the file changed.
void FichierCoupe2GiB(benchmark::State& state) {
    constexpr std::uint64_t Taille = 2ull << 30;
    const auto fichier = FichierPlein("coupe", Taille, "\x11\x22\x33\x44\x55\x66\x77\x88");
    if (!fichier) {
        state.SkipWithError("pas la place pour 2 Gio");
        return;
    }
    double apresCoupe = 0;
    for (auto _ : state) {
        ChargementSuivi chargement(fichier->texte());
        const auto debut = Horloge::now();
        const bool enCours = chargement.attendre(Taille / 10);
        const auto coupe = Horloge::now();
        const bool coupee = ::truncate(fichier->chemin().c_str(), 4096) == 0;
        const auto [fin, erreur] = chargement.fin();
        if (!coupee) {
            state.SkipWithError("le fichier ne se laisse pas couper");
            return;
        }
        if (!enCours) {
            state.SkipWithError("le chargement a fini avant la coupe : rien à mesurer");
            return;
        }
        if (erreur != calvorne::Erreur::FichierModifiePendantLecture) {
            state.SkipWithError("le chargement n'a pas vu la coupe");
            return;
        }
        apresCoupe = Secondes(fin - coupe);
        state.SetIterationTime(apresCoupe);
        state.counters["coupe_s"] = Secondes(coupe - debut);
    }
    state.counters["apres_coupe_ms"] = apresCoupe * 1e3;
    Objectif(state, "apres_coupe_ms < 1000");
}
BENCHMARK(FichierCoupe2GiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A file opened for reading only, counting its reads (pread calls).
class LectureSeuleComptee final : public calvorne::Support {
  public:
    explicit LectureSeuleComptee(const char* chemin) : fd_(::open(chemin, O_RDONLY)) {
        struct stat etat {};
        if (fd_ >= 0 && ::fstat(fd_, &etat) == 0)
            taille_ = static_cast<std::uint64_t>(etat.st_size);
    }
    ~LectureSeuleComptee() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LectureSeuleComptee(const LectureSeuleComptee&) = delete;
    LectureSeuleComptee& operator=(const LectureSeuleComptee&) = delete;
    [[nodiscard]] bool ouvert() const { return fd_ >= 0; }
    [[nodiscard]] long lectures() const { return lectures_; }
    std::uint64_t taille() const override { return taille_; }
    std::expected<std::size_t, calvorne::Erreur> lire(std::uint64_t pos,
                                                      std::span<std::uint8_t> tampon) override {
        std::size_t lus = 0;
        while (lus < tampon.size()) {
            ++lectures_;
            const ssize_t n = ::pread(fd_, tampon.data() + lus, tampon.size() - lus,
                                      static_cast<off_t>(pos + lus));
            if (n < 0)
                return std::unexpected(calvorne::Erreur::LectureImpossible);
            if (n == 0)
                break;
            lus += static_cast<std::size_t>(n);
        }
        return lus;
    }
    std::expected<void, calvorne::Erreur> ecrire(std::uint64_t,
                                                 std::span<const std::uint8_t>) override {
        return std::unexpected(calvorne::Erreur::EcritureAnnulee);
    }
    std::expected<void, calvorne::Erreur> synchroniser() override { return {}; }

  private:
    int fd_;
    std::uint64_t taille_ = 0;
    long lectures_ = 0;
};

// A file of /sys: a size of 4096, a few real bytes. The reads a load makes of it (goal: a few).
void FichierDeSys(benchmark::State& state) {
    const char* chemin = "/sys/kernel/mm/transparent_hugepage/enabled";
    long lectures = 0;
    for (auto _ : state) {
        LectureSeuleComptee fichier(chemin);
        if (!fichier.ouvert() || fichier.taille() == 0) {
            state.SkipWithError("pas de fichier de /sys à lire");
            return;
        }
        benchmark::DoNotOptimize(calvorne::LectureSupport(fichier));
        lectures = fichier.lectures();
    }
    state.counters["lectures"] = static_cast<double>(lectures);
    Objectif(state, "quelques lectures");
}
BENCHMARK(FichierDeSys)->Iterations(1);

// How the system a load goes through tells of the file's change time.
enum class Dates {
    Natives,        // as the file system keeps them
    SansChangement, // no change time of its own, as on FAT or exFAT: the content hashed again
    Vieillies,      // every file's last change looks an hour old: the change time alone tells
};

// How the other program writes.
enum class Ecriture {
    Appels,     // pwrite, then its access and modification times put back
    Projection, // through a shared mapping of the file (a trainer, a game that maps its save):
                // once its pages are dirty, no write moves the file's times
    Troncature, // as a game's fopen("wb"): truncated, then written again from its start
};

// Another program rewrites the savegame in place, over and over, alternating two versions whose
// values lie in different places, each whole in one write, and puts the file's access and
// modification times back after each, then waits up to a millisecond. 1000 loads: each
// shows one version, the other, or refuses ("Le fichier a changé pendant la lecture"); `dechirees`
// counts those that showed values of neither (goal: 0).
void Ecrivain(benchmark::State& state, const char* ou, std::size_t taille, Dates dates,
              Ecriture maniere = Ecriture::Appels, int chargements = 1000) {
    const Reste fichier =
        FichierDuBanc(std::string(ou) == "tmpfs" ? DossierEnMemoire() : Dossier(), "ecrivain.sav");
    const std::string chemin = fichier.texte();
    FabriqueSauvegarde fa(taille), fb(taille);
    fa.numero(1111)
        .niveauxJoues(3)
        .bloc(taille * 3 / 4, {200, 280, 60, 4, 9, 120})
        .repere(taille * 3 / 4 + 100);
    fb.numero(2222).niveauxJoues(5).bloc(taille / 2, {7, 8, 9, 10, 11, 12}).repere(taille - 1000);
    const std::vector<std::uint8_t>* versions[] = {&fa.octets(), &fb.octets()};
    calvorne::SupportMemoire memA(fa.octets()), memB(fb.octets());
    const auto va = calvorne::LectureSupport(memA), vb = calvorne::LectureSupport(memB);
    if (!va || !vb || !calvorne::essais::EcrireFichier(chemin, fa.octets())) {
        state.SkipWithError("versions impossibles");
        return;
    }
    struct stat avant {};
    ::stat(chemin.c_str(), &avant);
    calvorne::essais::SystemeEssai essai(Banc());
    essai.sansDateDeChangement = dates == Dates::SansChangement;
    essai.vieillissement = dates == Dates::Vieillies ? 3600 : 0;
    calvorne::systeme::Systeme& systeme = dates == Dates::Natives ? Banc() : essai;
    long montrees = 0, refusees = 0, dechirees = 0, ecritures = 0, autresCauses = 0;
    for (auto _ : state) {
        std::atomic<bool> fin = false;
        std::thread ecrivain([&] {
            std::mt19937 hasard(7);
            const int fd = ::open(chemin.c_str(), O_RDWR);
            const timespec remises[2] = {avant.st_atim, avant.st_mtim};
            void* carte = fd >= 0 && maniere == Ecriture::Projection
                              ? ::mmap(nullptr, taille, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                              : MAP_FAILED;
            for (std::size_t i = 0; fd >= 0 && !fin; ++i) {
                const auto& v = *versions[(i + 1) % 2];
                if (maniere == Ecriture::Projection) {
                    if (carte == MAP_FAILED)
                        break;
                    std::memcpy(carte, v.data(), v.size());
                } else if (maniere == Ecriture::Troncature) {
                    if (::ftruncate(fd, 0) != 0)
                        break;
                    // In the pieces a C library's buffer writes.
                    for (std::size_t pos = 0; pos < v.size(); pos += 4096)
                        if (::pwrite(fd, v.data() + pos, std::min<std::size_t>(4096, v.size() - pos),
                                     static_cast<off_t>(pos)) < 0)
                            break;
                } else {
                    if (::pwrite(fd, v.data(), v.size(), 0) != static_cast<ssize_t>(v.size()))
                        break;
                    ::futimens(fd, remises);
                }
                // Through a mapping, a write is a copy in memory: many during each load.
                std::this_thread::sleep_for(std::chrono::microseconds(
                    hasard() % (maniere == Ecriture::Projection ? 20 : 1000)));
                ++ecritures;
            }
            if (carte != MAP_FAILED)
                ::munmap(carte, taille);
            if (fd >= 0)
                ::close(fd);
        });
        for (int essaiChargement = 0; essaiChargement < chargements; ++essaiChargement) {
            essai.oublierPas();
            const auto lu = calvorne::LectureSauvegarde(systeme, chemin);
            if (!lu) {
                ++refusees;
                // A file caught while another program writes it is one that changed, nothing
                // else (never "not a savegame").
                autresCauses += lu.error() != calvorne::Erreur::FichierModifiePendantLecture;
            }
            else if (lu->valeurs == va->valeurs || lu->valeurs == vb->valeurs)
                ++montrees;
            else
                ++dechirees;
        }
        fin = true;
        ecrivain.join();
    }
    state.counters["montrees"] = static_cast<double>(montrees);
    state.counters["refusees"] = static_cast<double>(refusees);
    state.counters["dechirees"] = static_cast<double>(dechirees);
    state.counters["reecritures"] = static_cast<double>(ecritures);
    state.counters["autres_causes"] = static_cast<double>(autresCauses);
    Objectif(state, "dechirees = 0, autres_causes = 0");
}
BENCHMARK_CAPTURE(Ecrivain, ext4_2MiB, "ext4", 2 << 20, Dates::Natives)->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, ext4_16MiB, "ext4", 16 << 20, Dates::Natives)->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, tmpfs_2MiB, "tmpfs", 2 << 20, Dates::Natives)->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, tmpfs_16MiB, "tmpfs", 16 << 20, Dates::Natives)->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, sans_date_de_changement_2MiB, "ext4", 2 << 20, Dates::SansChangement)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, sans_date_de_changement_16MiB, "ext4", 16 << 20, Dates::SansChangement)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, date_de_changement_seule_2MiB, "ext4", 2 << 20, Dates::Vieillies)
    ->Iterations(1);
// Rewritten from its start as a game does, 300 loads.
BENCHMARK_CAPTURE(Ecrivain, troncature_ext4_8KiB, "ext4", 8 << 10, Dates::Natives,
                  Ecriture::Troncature, 300)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, troncature_tmpfs_8KiB, "tmpfs", 8 << 10, Dates::Natives,
                  Ecriture::Troncature, 300)
    ->Iterations(1);
// Through a shared mapping, 200 loads each. Its pages were dirtied long before (a trainer
// running for a while): the file's times, an hour old, never move.
BENCHMARK_CAPTURE(Ecrivain, projection_ext4_8KiB, "ext4", 8 << 10, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, projection_ext4_2MiB, "ext4", 2 << 20, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, projection_ext4_16MiB, "ext4", 16 << 20, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, projection_tmpfs_8KiB, "tmpfs", 8 << 10, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, projection_tmpfs_2MiB, "tmpfs", 2 << 20, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);
BENCHMARK_CAPTURE(Ecrivain, projection_tmpfs_16MiB, "tmpfs", 16 << 20, Dates::Vieillies,
                  Ecriture::Projection, 200)
    ->Iterations(1);

void MemoireCrete(benchmark::State& state) {
    const auto fichier = Fichier1GPour(state);
    const auto sauvegarde = Sauvegarde8KPour(state);
    if (!fichier || !sauvegarde)
        return;
    const std::string outil = (DossierDesOutils() / "calvorne-memoire").string();
    long gros = 0, petit = 0;
    for (auto _ : state) {
        const auto g = ExecuterMesure({outil, *fichier});
        const auto p = ExecuterMesure({outil, *sauvegarde});
        if (!g || !p) {
            state.SkipWithError("calvorne-memoire a échoué");
            return;
        }
        gros = g->second;
        petit = p->second;
    }
    state.counters["crete_1G_KiB"] = static_cast<double>(gros);
    state.counters["crete_8K_KiB"] = static_cast<double>(petit);
    state.counters["ecart_KiB"] = static_cast<double>(gros - petit);
    state.counters["rapport"] = static_cast<double>(gros) / static_cast<double>(petit);
    Objectif(state, "ecart_KiB <= 16384");
}
BENCHMARK(MemoireCrete)->Iterations(1)->Unit(benchmark::kMillisecond);

void Demarrage(benchmark::State& state) {
    const std::string outil = (DossierDesOutils() / "calvorne-demarrage").string();
    if (!fs::exists(outil)) {
        state.SkipWithError("programme de démarrage absent (fenêtres non construites)");
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string enfants = "0";
    const std::string compte = (Dossier() / "enfants.txt").string();
    if (!Executer({outil, "compter"}, compte)) {
        state.SkipWithError("calvorne-demarrage compter a échoué");
        return;
    }
    if (FILE* f = std::fopen(compte.c_str(), "r")) {
        char ligne[32] = {};
        if (std::fgets(ligne, sizeof ligne, f))
            enfants = std::to_string(std::atoi(ligne));
        std::fclose(f);
    }
    double tSujet = 0, tReference = 0;
    long mSujet = 0, mReference = 0;
    std::vector<double> rapports;
    for (auto _ : state) {
        const auto sujet = ExecuterMesure({outil, "editeur"});
        const auto reference = ExecuterMesure({outil, "reference", enfants});
        if (!sujet || !reference) {
            state.SkipWithError("calvorne-demarrage a échoué");
            return;
        }
        const auto [ts, ms] = *sujet;
        const auto [tr, mr] = *reference;
        state.SetIterationTime(ts);
        tSujet += ts;
        tReference += tr;
        rapports.push_back(ts / tr);
        mSujet = std::max(mSujet, ms);
        mReference = std::max(mReference, mr);
    }
    const double n = static_cast<double>(state.iterations());
    Rapport(state, tSujet / n * 1e3, tReference / n * 1e3, "ms");
    state.counters["rapport"] = Mediane(std::move(rapports));
    state.counters["enfants"] = std::stod(enfants);
    state.counters["memoire_KiB"] = static_cast<double>(mSujet);
    state.counters["memoire_reference_KiB"] = static_cast<double>(mReference);
    state.counters["rapport_memoire"] =
        static_cast<double>(mSujet) / static_cast<double>(mReference);
    Objectif(state, "rapport <= 1.3");
}
BENCHMARK(Demarrage)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    namespace m = calvorne::mesures;
    // What an earlier run killed on the way left, then this run's own folder, removed at the
    // end and by a signal that ends the run.
    std::error_code erreur;
    const fs::path temporaire = fs::temp_directory_path(erreur);
    m::NettoyerRestes({DossierEnMemoire(), temporaire});
    m::SupprimerAuxSignaux();
    auto dossier = m::NouveauDossier(temporaire);
    if (erreur || !dossier) {
        std::fprintf(stderr, "calvorne-mesures : aucun dossier temporaire ne peut être créé\n");
        return 1;
    }
    dossierDuBanc = &dossier->chemin();
    // The saves measured keep their copies, journals in folders
    // of the run's own, never the account's.
    m::SystemeDuBanc systeme((dossier->chemin() / "maison").string());
    systemeDuBanc = &systeme;
    for (const auto& [variable, sous] : {std::pair{"HOME", "maison"},
                                         {"XDG_DATA_HOME", "donnees"},
                                         {"XDG_STATE_HOME", "etat"},
                                         {"XDG_CONFIG_HOME", "config"}}) {
        fs::create_directories(dossier->chemin() / sous, erreur);
        ::setenv(variable, (dossier->chemin() / sous).c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
