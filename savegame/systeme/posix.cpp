// The system on POSIX machines (Linux first): names reached through an open folder with the *at
// calls, pread and pwrite, fdatasync and fsync of folders,
// both kinds of locks (open-file-description locks and flock), holes found with SEEK_DATA and
// SEEK_HOLE, anonymous new files (O_TMPFILE) linked through /proc, the home folder of the
// account entry, whether a file's group is the user's alone (from the account and group entries),
// and, from the file system's type, whether a file's change time can be trusted.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "systeme.h"
#include "systeme/hasard.h"

namespace calvorne::systeme {

namespace {

// The cause of an error number.
Cause CauseDe(int numero) {
    switch (numero) {
    case ENOENT:
        return Cause::Introuvable;
    case ENOTDIR:
        return Cause::PasUnDossier;
    case ENAMETOOLONG:
        return Cause::CheminTropLong;
    case ELOOP:
        return Cause::BoucleDeLiens;
    case EBUSY:
        return Cause::Occupe;
    case EACCES:
    case EPERM:
        return Cause::AccesRefuse;
    case EROFS:
    case ETXTBSY:
        return Cause::LectureSeule;
    case EISDIR:
    case ENXIO:
    case ENODEV:
        return Cause::PasUnFichier;
    case EEXIST:
        return Cause::Existe;
    case EOPNOTSUPP:
        return Cause::NonPrisEnCharge;
    case ENOSPC:
    case EDQUOT:
        return Cause::DisquePlein;
    default:
        return Cause::Autre;
    }
}

// The refusal of that call with that error number.
Echec Refus(const char* appel, int numero) {
    return {CauseDe(numero), numero, appel};
}

// The refusal of that call that errno tells of.
Echec Refus(const char* appel) {
    return Refus(appel, errno != 0 ? errno : EIO);
}

// strerror_r comes in two kinds: GNU's gives its text back, POSIX's writes it into the buffer.
[[maybe_unused]] const char* TexteDe(int resultat, const char* tampon) {
    return resultat == 0 ? tampon : "";
}
[[maybe_unused]] const char* TexteDe(const char* texte, const char*) {
    return texte ? texte : "";
}

int Fd(Poignee poignee) {
    return static_cast<int>(poignee);
}

// The folder and name a call of the *at family takes for the place: the open folder and the
// name in it ("." for the folder itself), or the working folder and the path.
struct Ou {
    int dossier;
    const char* nom;
};
Ou OuDe(const Lieu& lieu) {
    if (lieu.dossier == Aucune)
        return {AT_FDCWD, lieu.chemin.c_str()};
    return {Fd(lieu.dossier), lieu.nom.empty() ? "." : lieu.nom.c_str()};
}

// The effective user: the program never changes it, so it is asked once.
uid_t Moi() {
    static const uid_t moi = ::geteuid();
    return moi;
}

// Whether the group is the user's alone: it has an entry, it lists no member but the user, and
// no account but the user's has it as its main group. A group no entry names is no one's known:
// not the user's alone.
bool GroupeAMoiSeul(gid_t gid) {
    const uid_t moi = Moi();
    long taille = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> tampon(static_cast<std::size_t>(taille > 0 ? taille : 16384));
    struct group groupe {};
    struct group* trouve = nullptr;
    int resultat = 0;
    while ((resultat = ::getgrgid_r(gid, &groupe, tampon.data(), tampon.size(), &trouve)) ==
               ERANGE &&
           tampon.size() < (std::size_t{1} << 24))
        tampon.resize(tampon.size() * 2);
    if (resultat != 0 || !trouve)
        return false;
    std::vector<std::string> membres;
    for (char** membre = trouve->gr_mem; membre && *membre; ++membre)
        membres.emplace_back(*membre);

    // Every account: the user's names, and whether another has the group as its main one.
    // getpwent walks one list for the whole program: one walk at a time.
    static std::mutex comptes;
    const std::lock_guard garde(comptes);
    std::set<std::string> miens;
    bool autre = false;
    bool lu = true;
    ::setpwent();
    for (;;) {
        errno = 0;
        const struct passwd* compte = ::getpwent();
        if (!compte) {
            // The end of the list, or a failure to read it: then the answer cannot be known.
            lu = errno == 0 || errno == ENOENT;
            break;
        }
        if (compte->pw_uid == moi)
            miens.emplace(compte->pw_name ? compte->pw_name : "");
        else if (compte->pw_gid == gid)
            autre = true;
    }
    ::endpwent();
    return lu && !autre &&
           std::ranges::all_of(membres, [&](const std::string& m) { return miens.contains(m); });
}

Etat EtatDe(const struct stat& infos) {
    Etat etat;
    etat.type = S_ISREG(infos.st_mode)   ? Type::Fichier
                : S_ISDIR(infos.st_mode) ? Type::Dossier
                : S_ISLNK(infos.st_mode) ? Type::Lien
                                         : Type::Autre;
    etat.peripherique = static_cast<std::uint64_t>(infos.st_dev);
    etat.inode = static_cast<std::uint64_t>(infos.st_ino);
    etat.taille = static_cast<std::uint64_t>(infos.st_size);
    etat.mode = static_cast<std::uint32_t>(infos.st_mode & 07777);
    etat.aMoi = infos.st_uid == Moi();
    etat.aRoot = infos.st_uid == 0;
    etat.plein =
        S_ISREG(infos.st_mode) && static_cast<std::uint64_t>(infos.st_blocks) * 512 >= etat.taille;
    etat.dates = {infos.st_atim.tv_sec, infos.st_atim.tv_nsec, infos.st_mtim.tv_sec,
                  infos.st_mtim.tv_nsec};
    etat.ecriture = {infos.st_mtim.tv_sec, infos.st_mtim.tv_nsec};
    etat.changement = {infos.st_ctim.tv_sec, infos.st_ctim.tv_nsec};
    return etat;
}

// Whether the open file's file system keeps a real status change time. Only local file systems
// known to; FAT and exFAT have none (Linux makes one up from the modification time), FUSE and
// network shares report what their other end says.
[[maybe_unused]] bool TypeFiable(std::uint32_t type) {
    switch (type) {
    case 0xEF53u:     // ext2, ext3, ext4
    case 0x01021994u: // tmpfs
    case 0x858458F6u: // ramfs
    case 0x58465342u: // XFS
    case 0x9123683Eu: // Btrfs
    case 0xF2F52010u: // F2FS
    case 0x2FC12FC1u: // ZFS
    case 0xCA451A4Eu: // bcachefs
    case 0x3153464Au: // JFS
    case 0x52654973u: // ReiserFS
    case 0x794C7630u: // overlayfs (the times of the file beneath)
        return true;
    default:
        return false;
    }
}

bool ChangementFiable(int fd) {
#if defined(__linux__)
    struct statfs infos {};
    if (::fstatfs(fd, &infos) != 0)
        return false;
    return TypeFiable(static_cast<std::uint32_t>(infos.f_type));
#else
    (void)fd;
    return false;
#endif
}

class Posix final : public Systeme {
    // Whether the open file's file system keeps a real change time, asked of the system once per
    // open file (the file system under an open file never changes): fstatfs sums the disk's
    // counters over every processor, dearer than the rest of a load.
    std::mutex verrouFiables_;
    std::map<Poignee, bool> fiables_;

    bool Fiable(Poignee poignee) {
        {
            const std::lock_guard garde(verrouFiables_);
            if (const auto connu = fiables_.find(poignee); connu != fiables_.end())
                return connu->second;
        }
        const bool fiable = ChangementFiable(Fd(poignee));
        const std::lock_guard garde(verrouFiables_);
        fiables_.emplace(poignee, fiable);
        return fiable;
    }

  public:
    // What the system says of the file, with whether its group is the user's alone.
    Etat EtatComplet(const struct stat& infos) {
        Etat etat = EtatDe(infos);
        // Looked up only where it matters (the accounts are walked the first time: long on a
        // machine of a large directory of accounts).
        etat.groupeAMoiSeul = (infos.st_mode & S_IWGRP) != 0 && groupeAMoiSeul(infos.st_gid);
        return etat;
    }

    // Whether the group is the user's alone, looked up once per group: accounts and groups do
    // not change while the program runs, or not in a way that would matter to it.
    bool groupeAMoiSeul(gid_t gid) {
        {
            const std::lock_guard garde(groupesVerrou_);
            if (const auto connu = groupes_.find(gid); connu != groupes_.end())
                return connu->second;
        }
        const bool seul = GroupeAMoiSeul(gid);
        const std::lock_guard garde(groupesVerrou_);
        groupes_.emplace(gid, seul);
        return seul;
    }

    Resultat<Poignee> ouvrir(const Lieu& lieu, Acces acces, bool suivreLien) override {
        int drapeaux =
            (acces == Acces::Lecture ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (!suivreLien)
            drapeaux |= O_NOFOLLOW;
        const Ou ou = OuDe(lieu);
        const int fd = ::openat(ou.dossier, ou.nom, drapeaux);
        if (fd < 0)
            return std::unexpected(Refus("openat"));
        return fd;
    }

    Resultat<Poignee> ouvrirDossier(const std::string& chemin) override {
        // Only a handle on the folder (where the system has one): a folder the user may enter
        // but not list is reached all the same.
#if defined(O_PATH)
        const int sorte = O_PATH;
#else
        const int sorte = O_RDONLY;
#endif
        const int fd = ::open(chemin.c_str(), sorte | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        // A link in the last place is told as one, whatever the system answered.
        const Echec echec = Refus("open");
        struct stat infos {};
        if (::lstat(chemin.c_str(), &infos) == 0 && S_ISLNK(infos.st_mode))
            return std::unexpected(Refus("open", ELOOP));
        return std::unexpected(echec);
    }

    void fermer(Poignee poignee) override {
        {
            const std::lock_guard garde(verrouFiables_);
            fiables_.erase(poignee);
        }
        ::close(Fd(poignee));
    }

    Resultat<Etat> etat(Poignee poignee) override {
        struct stat infos {};
        if (::fstat(Fd(poignee), &infos) != 0)
            return std::unexpected(Refus("fstat"));
        Etat etat = EtatComplet(infos);
        // Only a file's is ever looked at.
        etat.changementFiable = etat.type == Type::Fichier && Fiable(poignee);
        return etat;
    }

    Resultat<Etat> etatDe(const Lieu& lieu) override {
        struct stat infos {};
        const Ou ou = OuDe(lieu);
        if (::fstatat(ou.dossier, ou.nom, &infos, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(Refus("fstatat"));
        return EtatComplet(infos);
    }

    Resultat<std::size_t> lire(Poignee poignee, std::uint64_t pos,
                               std::span<std::uint8_t> tampon) override {
        if (pos > static_cast<std::uint64_t>(LLONG_MAX))
            return 0;
        // Never past the largest offset: pos + length must not overflow.
        const std::uint64_t place = static_cast<std::uint64_t>(LLONG_MAX) - pos;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(tampon.size(), place));
        for (;;) {
            const ssize_t lus = ::pread(Fd(poignee), tampon.data(), n, static_cast<off_t>(pos));
            if (lus < 0 && errno == EINTR)
                continue;
            if (lus < 0)
                return std::unexpected(Refus("pread"));
            return static_cast<std::size_t>(lus);
        }
    }

    Resultat<std::size_t> ecrire(Poignee poignee, std::uint64_t pos,
                                 std::span<const std::uint8_t> octets) override {
        for (;;) {
            const ssize_t n =
                ::pwrite(Fd(poignee), octets.data(), octets.size(), static_cast<off_t>(pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::unexpected(Refus("pwrite"));
            return static_cast<std::size_t>(n);
        }
    }

    Resultat<void> synchroniser(Poignee poignee) override {
        if (::fdatasync(Fd(poignee)) != 0)
            return std::unexpected(Refus("fdatasync"));
        return {};
    }

    std::uint64_t donneesDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        if (pos >= taille)
            return taille;
        const off_t donnees = ::lseek(Fd(poignee), static_cast<off_t>(pos), SEEK_DATA);
        if (donnees >= 0)
            return static_cast<std::uint64_t>(donnees);
        return errno == ENXIO ? taille : pos;
    }

    std::uint64_t trouDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        if (pos >= taille)
            return taille;
        const off_t trou = ::lseek(Fd(poignee), static_cast<off_t>(pos), SEEK_HOLE);
        return trou >= 0 ? static_cast<std::uint64_t>(trou) : taille;
    }

    bool essayerVerrou(Poignee poignee, Verrou verrou) override {
        // Programs use one kind or the other; a holder of either stands in the way.
        struct flock ofd {};
        ofd.l_type = verrou == Verrou::Exclusif ? F_WRLCK : F_RDLCK;
        ofd.l_whence = SEEK_SET;
        if (::fcntl(Fd(poignee), F_OFD_SETLK, &ofd) != 0)
            return false;
        const int sorte = verrou == Verrou::Exclusif ? LOCK_EX : LOCK_SH;
        if (::flock(Fd(poignee), sorte | LOCK_NB) != 0) {
            ofd.l_type = F_UNLCK;
            ::fcntl(Fd(poignee), F_OFD_SETLK, &ofd);
            return false;
        }
        return true;
    }

    void remettreDates(Poignee poignee, const std::array<std::int64_t, 4>& d) override {
        const struct timespec dates[2] = {{static_cast<time_t>(d[0]), static_cast<long>(d[1])},
                                          {static_cast<time_t>(d[2]), static_cast<long>(d[3])}};
        ::futimens(Fd(poignee), dates);
    }

    void lectureSequentielle(Poignee poignee) override {
        ::posix_fadvise(Fd(poignee), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    Resultat<Poignee> creerAnonyme(const Lieu& dossier, std::uint32_t mode) override {
        const Ou ou = OuDe(dossier);
        const int fd = ::openat(ou.dossier, ou.nom, O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0666);
        if (fd >= 0)
            return fd;
        // EISDIR, EINVAL: a kernel or a file system without anonymous files.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::unexpected(Refus("openat", EOPNOTSUPP));
        return std::unexpected(Refus("openat"));
    }

    Resultat<Poignee> creer(const Lieu& lieu, std::uint32_t mode) override {
        const Ou ou = OuDe(lieu);
        const int fd = ::openat(ou.dossier, ou.nom,
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
        if (fd < 0)
            return std::unexpected(Refus("openat"));
        // Whatever the umask took away, the mode asked for (never more than rw for anyone).
        ::fchmod(fd, mode & 0666);
        return fd;
    }

    Resultat<void> nommer(Poignee poignee, const Lieu& cible) override {
        const std::string source = "/proc/self/fd/" + std::to_string(Fd(poignee));
        const Ou ou = OuDe(cible);
        if (::linkat(AT_FDCWD, source.c_str(), ou.dossier, ou.nom, AT_SYMLINK_FOLLOW) != 0)
            return std::unexpected(Refus("linkat"));
        return {};
    }

    Resultat<void> lier(const Lieu& source, const Lieu& cible) override {
        const Ou de = OuDe(source);
        const Ou vers = OuDe(cible);
        if (::linkat(de.dossier, de.nom, vers.dossier, vers.nom, 0) != 0)
            return std::unexpected(Refus("linkat"));
        return {};
    }

    Resultat<void> supprimer(const Lieu& lieu) override {
        const Ou ou = OuDe(lieu);
        if (::unlinkat(ou.dossier, ou.nom, 0) != 0)
            return std::unexpected(Refus("unlinkat"));
        return {};
    }

    Resultat<void> synchroniserDossier(const Lieu& dossier) override {
        const Ou ou = OuDe(dossier);
        const int fd = ::openat(ou.dossier, ou.nom, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(Refus("openat"));
        const int resultat = ::fsync(fd);
        const Echec e = Refus("fsync");
        ::close(fd);
        if (resultat != 0)
            return std::unexpected(e);
        return {};
    }

    Resultat<void> creerDossiers(const std::string& chemin) override {
        struct stat infos {};
        if (::stat(chemin.c_str(), &infos) == 0)
            return S_ISDIR(infos.st_mode) ? Resultat<void>{}
                                          : std::unexpected(Refus("mkdir", ENOTDIR));
        const auto barre = chemin.rfind('/');
        if (barre != std::string::npos && barre > 0)
            if (const auto parent = creerDossiers(chemin.substr(0, barre)); !parent)
                return parent;
        if (::mkdir(chemin.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(Refus("mkdir"));
        return {};
    }

    Resultat<std::vector<std::string>> lister(const Lieu& dossier) override {
        // A folder of its own opened for the listing: an open folder's position is left alone.
        const Ou ou = OuDe(dossier);
        const int fd = ::openat(ou.dossier, ou.nom, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(Refus("openat"));
        DIR* d = ::fdopendir(fd);
        if (!d) {
            const Echec e = Refus("fdopendir");
            ::close(fd);
            return std::unexpected(e);
        }
        std::vector<std::string> noms;
        while (const dirent* entree = ::readdir(d)) {
            const std::string nom = entree->d_name;
            if (nom != "." && nom != "..")
                noms.push_back(nom);
        }
        ::closedir(d);
        return noms;
    }

    Resultat<std::string> cheminReel(const std::string& chemin) override {
        char* reel = ::realpath(chemin.c_str(), nullptr);
        if (!reel)
            return std::unexpected(Refus("realpath"));
        std::string resultat = reel;
        std::free(reel);
        return resultat;
    }

    std::optional<std::string> variable(const std::string& nom) override {
        if (const char* valeur = std::getenv(nom.c_str()))
            return std::string(valeur);
        return std::nullopt;
    }

    std::optional<std::string> dossierPersonnel() override {
        // The account's entry does not change while the program runs: read once.
        static const std::optional<std::string> personnel = LireDossierPersonnel();
        return personnel;
    }

    static std::optional<std::string> LireDossierPersonnel() {
        long taille = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> tampon(static_cast<std::size_t>(taille > 0 ? taille : 16384));
        struct passwd compte {};
        struct passwd* trouve = nullptr;
        if (::getpwuid_r(Moi(), &compte, tampon.data(), tampon.size(), &trouve) != 0 ||
            !trouve || !trouve->pw_dir || trouve->pw_dir[0] != '/')
            return std::nullopt;
        return std::string(trouve->pw_dir);
    }

    void patienter(std::chrono::milliseconds duree) override {
        std::this_thread::sleep_for(duree);
    }

    std::string_view separateurs() const override {
        return "/";
    }

    std::string auHasard(std::size_t longueur) override {
        return TexteAuHasard(longueur);
    }

  private:
    std::mutex groupesVerrou_; // groupes_, from every thread that uses the system
    std::map<gid_t, bool> groupes_;
};

} // namespace

Systeme& Natif() {
    // Never destroyed: a load left behind by a stop (held by a read that does not come back)
    // may still be using it while the program ends.
    static Posix& posix = *new Posix;
    return posix;
}

std::string DescriptionNumero(std::int64_t numero) {
    if (numero <= 0 || numero > INT_MAX)
        return {};
    const int n = static_cast<int>(numero);
    char tampon[256] = {};
    std::string description = TexteDe(::strerror_r(n, tampon, sizeof tampon), tampon);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // Its name, the same in every language.
    if (const char* nom = ::strerrorname_np(n))
        description = description.empty() ? nom : std::string(nom) + ", " + description;
#endif
    return description;
}

std::vector<std::string> BasesUtilisateur(Systeme& systeme, Usage usage) {
    // The XDG folder the environment names, else its place under $HOME; then the same place under
    // the account's own folder.
    const std::string xdg = usage == Usage::Copies ? "XDG_DATA_HOME" : "XDG_STATE_HOME";
    const std::string sous = usage == Usage::Copies ? "/.local/share" : "/.local/state";
    std::vector<std::string> bases;
    if (const auto valeur = systeme.variable(xdg); valeur && valeur->starts_with('/'))
        bases.push_back(*valeur);
    else if (const auto maison = systeme.variable("HOME"); maison && maison->starts_with('/'))
        bases.push_back((maison->ends_with('/') ? maison->substr(0, maison->size() - 1) : *maison) +
                        sous);
    if (const auto personnel = systeme.dossierPersonnel())
        bases.push_back(
            (personnel->ends_with('/') ? personnel->substr(0, personnel->size() - 1) : *personnel) +
            sous);
    return bases;
}

} // namespace calvorne::systeme
