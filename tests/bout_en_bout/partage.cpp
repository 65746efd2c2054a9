// A share for the end-to-end cases that can stop answering, as a network share that hangs: a
// folder served read-only through the kernel's FUSE protocol, spoken on /dev/fuse directly.
//   calvorne-partage [--fige-a-l-ouverture] FOLDER MOUNT_POINT
// It mounts FOLDER at MOUNT_POINT (in the caller's mount namespace) and prints "prêt" once the
// kernel has opened the connection. From SIGUSR1 on it reads no more request: each call into the
// share, from then on, waits in the kernel and is never answered (a wait that a fatal signal
// ends, as on a network share). With --fige-a-l-ouverture it does the same from the first open
// of a file, that open read and never answered (a wait that nothing but the connection's end
// ends: the kernel's rule for a request its server has taken). It prints "figé" when it stops.
// SIGTERM, SIGINT, the end of the process that started it, or the end of this process (killed
// included) end the connection: every call still waiting returns, with an error, and the mount
// is taken away.
// Exit codes: 0 once ended by a signal; 77 when the system refuses the mount (the reason on
// standard error, in French); 1 on any other fault.
#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// Nothing is cached by the kernel: every call into the share reaches this server, so that none
// is answered once it stops.
constexpr std::uint64_t Validite = 0;

struct Partage {
    std::string racine;
    int fuse = -1;
    bool figeALOuverture = false;
    bool fige = false;
    std::vector<std::string> chemins{"", ""}; // by node: the path under racine (node 1: "")
    std::map<std::string, std::uint64_t> noeuds{{"", FUSE_ROOT_ID}};
    struct Entree {
        std::string nom;
        std::uint64_t noeud;
        unsigned char genre; // DT_*
    };
    struct Dossier {
        std::vector<Entree> entrees;
    };
    std::map<std::uint64_t, Dossier> dossiers; // the folders open, by handle
    std::uint64_t prochainDossier = 1;
};

void Dire(const char* texte) {
    std::fputs(texte, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Complet(const Partage& p, std::uint64_t noeud) {
    return p.racine + p.chemins[noeud];
}

std::uint64_t Noeud(Partage& p, const std::string& chemin) {
    if (auto trouve = p.noeuds.find(chemin); trouve != p.noeuds.end())
        return trouve->second;
    p.chemins.push_back(chemin);
    const std::uint64_t noeud = p.chemins.size() - 1;
    p.noeuds.emplace(chemin, noeud);
    return noeud;
}

void Attributs(const struct stat& s, std::uint64_t noeud, fuse_attr& a) {
    a = {};
    a.ino = noeud;
    a.size = static_cast<std::uint64_t>(s.st_size);
    a.blocks = static_cast<std::uint64_t>(s.st_blocks);
    a.atime = static_cast<std::uint64_t>(s.st_atim.tv_sec);
    a.mtime = static_cast<std::uint64_t>(s.st_mtim.tv_sec);
    a.ctime = static_cast<std::uint64_t>(s.st_ctim.tv_sec);
    a.atimensec = static_cast<std::uint32_t>(s.st_atim.tv_nsec);
    a.mtimensec = static_cast<std::uint32_t>(s.st_mtim.tv_nsec);
    a.ctimensec = static_cast<std::uint32_t>(s.st_ctim.tv_nsec);
    // Read-only: no write permission shows.
    a.mode = s.st_mode & ~static_cast<std::uint32_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    a.nlink = static_cast<std::uint32_t>(s.st_nlink);
    a.uid = getuid();
    a.gid = getgid();
    a.blksize = 4096;
}

// One answer: the header, then the bytes given (none for an error).
bool Repondre(const Partage& p, std::uint64_t unique, int erreur, const void* donnees = nullptr,
              std::size_t taille = 0) {
    fuse_out_header entete{};
    entete.len = static_cast<std::uint32_t>(sizeof entete + (erreur ? 0 : taille));
    entete.error = -erreur;
    entete.unique = unique;
    iovec morceaux[2] = {{&entete, sizeof entete}, {const_cast<void*>(donnees), taille}};
    const int nombre = (erreur || taille == 0) ? 1 : 2;
    const ssize_t ecrit = writev(p.fuse, morceaux, nombre);
    // ENOENT: the call was interrupted meanwhile, and no longer waits for this.
    return ecrit == static_cast<ssize_t>(entete.len) || (ecrit < 0 && errno == ENOENT);
}

// A request's fixed part, copied out of the buffer (which holds it at any alignment).
template <class T> T Lire(const char* corps) {
    T valeur;
    std::memcpy(&valeur, corps, sizeof valeur);
    return valeur;
}

template <class T> bool RepondreAvec(const Partage& p, std::uint64_t unique, const T& valeur) {
    return Repondre(p, unique, 0, &valeur, sizeof valeur);
}

bool Initialiser(Partage& p, const fuse_in_header& entete, const char* corps) {
    const auto demande = Lire<fuse_init_in>(corps);
    fuse_init_out reponse{};
    reponse.major = FUSE_KERNEL_VERSION;
    if (demande.major != FUSE_KERNEL_VERSION) {
        // The kernel offers another major version: it asks again with ours.
        return RepondreAvec(p, entete.unique, reponse);
    }
    reponse.minor = std::min<std::uint32_t>(demande.minor, FUSE_KERNEL_MINOR_VERSION);
    reponse.max_readahead = demande.max_readahead;
    reponse.flags = 0; // nothing asked: no READDIRPLUS, no asynchronous reads, no locks
    reponse.max_background = 16;
    reponse.congestion_threshold = 12;
    reponse.max_write = 4096;
    reponse.time_gran = 1;
    return RepondreAvec(p, entete.unique, reponse);
}

bool Traiter(Partage& p, const fuse_in_header& entete, const char* corps) {
    const std::uint64_t unique = entete.unique;
    if (entete.opcode != FUSE_INIT && entete.opcode != FUSE_FORGET &&
        entete.opcode != FUSE_BATCH_FORGET && entete.opcode != FUSE_INTERRUPT &&
        entete.nodeid >= p.chemins.size())
        return Repondre(p, unique, ESTALE);
    switch (entete.opcode) {
    case FUSE_INIT:
        return Initialiser(p, entete, corps);
    case FUSE_DESTROY:
        return Repondre(p, unique, 0);
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true; // no answer is awaited; nodes are kept for the run
    case FUSE_LOOKUP: {
        const std::string nom(corps);
        if (nom.empty() || nom.find('/') != std::string::npos)
            return Repondre(p, unique, ENOENT);
        const std::string chemin = p.chemins[entete.nodeid] + "/" + nom;
        struct stat s {};
        if (lstat((p.racine + chemin).c_str(), &s) != 0)
            return Repondre(p, unique, errno);
        fuse_entry_out reponse{};
        reponse.nodeid = Noeud(p, chemin);
        reponse.entry_valid = Validite;
        reponse.attr_valid = Validite;
        Attributs(s, reponse.nodeid, reponse.attr);
        return RepondreAvec(p, unique, reponse);
    }
    case FUSE_GETATTR: {
        struct stat s {};
        if (lstat(Complet(p, entete.nodeid).c_str(), &s) != 0)
            return Repondre(p, unique, errno);
        fuse_attr_out reponse{};
        reponse.attr_valid = Validite;
        Attributs(s, entete.nodeid, reponse.attr);
        return RepondreAvec(p, unique, reponse);
    }
    case FUSE_ACCESS: {
        const auto demande = Lire<fuse_access_in>(corps);
        if (demande.mask & W_OK)
            return Repondre(p, unique, EROFS);
        return Repondre(
            p, unique,
            access(Complet(p, entete.nodeid).c_str(), static_cast<int>(demande.mask)) ? errno : 0);
    }
    case FUSE_OPEN: {
        if (p.figeALOuverture) {
            p.fige = true; // this open is never answered
            Dire("figé");
            return true;
        }
        const auto demande = Lire<fuse_open_in>(corps);
        if ((demande.flags & O_ACCMODE) != O_RDONLY)
            return Repondre(p, unique, EROFS);
        const int fd = open(Complet(p, entete.nodeid).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Repondre(p, unique, errno);
        fuse_open_out reponse{};
        reponse.fh = static_cast<std::uint64_t>(fd);
        return RepondreAvec(p, unique, reponse);
    }
    case FUSE_READ: {
        const auto demande = Lire<fuse_read_in>(corps);
        std::vector<char> octets(demande.size);
        const ssize_t lu = pread(static_cast<int>(demande.fh), octets.data(), octets.size(),
                                 static_cast<off_t>(demande.offset));
        if (lu < 0)
            return Repondre(p, unique, errno);
        return Repondre(p, unique, 0, octets.data(), static_cast<std::size_t>(lu));
    }
    case FUSE_RELEASE: {
        const auto demande = Lire<fuse_release_in>(corps);
        close(static_cast<int>(demande.fh));
        return Repondre(p, unique, 0);
    }
    case FUSE_FLUSH:
        return Repondre(p, unique, 0);
    case FUSE_OPENDIR: {
        DIR* d = opendir(Complet(p, entete.nodeid).c_str());
        if (!d)
            return Repondre(p, unique, errno);
        Partage::Dossier dossier;
        while (const dirent* e = readdir(d)) {
            const std::string nom = e->d_name;
            const std::uint64_t noeud = (nom == "." || nom == "..")
                                            ? entete.nodeid
                                            : Noeud(p, p.chemins[entete.nodeid] + "/" + nom);
            dossier.entrees.push_back({nom, noeud, e->d_type});
        }
        closedir(d);
        const std::uint64_t poignee = p.prochainDossier++;
        p.dossiers.emplace(poignee, std::move(dossier));
        fuse_open_out reponse{};
        reponse.fh = poignee;
        return RepondreAvec(p, unique, reponse);
    }
    case FUSE_READDIR: {
        const auto demande = Lire<fuse_read_in>(corps);
        const auto trouve = p.dossiers.find(demande.fh);
        if (trouve == p.dossiers.end())
            return Repondre(p, unique, EBADF);
        const auto& entrees = trouve->second.entrees;
        std::vector<char> octets;
        // Each entry's offset is the place of the next one: a listing goes on from there.
        for (std::size_t i = demande.offset; i < entrees.size(); ++i) {
            const auto& [nom, noeud, genre] = entrees[i];
            const std::size_t place = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + nom.size());
            if (octets.size() + place > demande.size)
                break;
            const std::size_t debut = octets.size();
            octets.resize(debut + place, 0);
            fuse_dirent e{};
            e.ino = noeud;
            e.off = i + 1;
            e.namelen = static_cast<std::uint32_t>(nom.size());
            e.type = genre;
            std::memcpy(octets.data() + debut, &e, FUSE_NAME_OFFSET);
            std::memcpy(octets.data() + debut + FUSE_NAME_OFFSET, nom.data(), nom.size());
        }
        return Repondre(p, unique, 0, octets.data(), octets.size());
    }
    case FUSE_RELEASEDIR: {
        const auto demande = Lire<fuse_release_in>(corps);
        p.dossiers.erase(demande.fh);
        return Repondre(p, unique, 0);
    }
    case FUSE_STATFS: {
        struct statvfs s {};
        if (statvfs(p.racine.c_str(), &s) != 0)
            return Repondre(p, unique, errno);
        fuse_statfs_out reponse{};
        reponse.st.blocks = s.f_blocks;
        reponse.st.bfree = 0;
        reponse.st.bavail = 0;
        reponse.st.files = s.f_files;
        reponse.st.ffree = 0;
        reponse.st.bsize = static_cast<std::uint32_t>(s.f_bsize);
        reponse.st.frsize = static_cast<std::uint32_t>(s.f_frsize);
        reponse.st.namelen = 255;
        return RepondreAvec(p, unique, reponse);
    }
    case FUSE_GETXATTR:
    case FUSE_LISTXATTR:
    case FUSE_LSEEK:
    case FUSE_POLL:
    default:
        return Repondre(p, unique, ENOSYS);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    Partage p;
    int premier = 1;
    if (argc > 1 && std::strcmp(argv[1], "--fige-a-l-ouverture") == 0) {
        p.figeALOuverture = true;
        premier = 2;
    }
    if (argc - premier != 2) {
        std::fputs("usage : calvorne-partage [--fige-a-l-ouverture] DOSSIER POINT_DE_MONTAGE\n",
                   stderr);
        return 2;
    }
    p.racine = argv[premier];
    const char* point = argv[premier + 1];

    // The signals are read in the loop, between two requests, never in the middle of one.
    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGUSR1);
    sigaddset(&signaux, SIGTERM);
    sigaddset(&signaux, SIGINT);
    sigprocmask(SIG_BLOCK, &signaux, nullptr);
    // The share ends with whoever started it, even killed: nothing it holds outlives a case.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;
    const int sfd = signalfd(-1, &signaux, SFD_CLOEXEC);
    if (sfd < 0) {
        std::perror("calvorne-partage : signalfd");
        return 1;
    }

    p.fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (p.fuse < 0) {
        std::fprintf(stderr,
                     "calvorne-partage : /dev/fuse ne s'ouvre pas (%s) ; ce système ne "
                     "permet pas de monter un partage de test.\n",
                     std::strerror(errno));
        return 77;
    }
    const std::string options = "fd=" + std::to_string(p.fuse) +
                                ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid());
    if (mount("calvorne-partage", point, "fuse", MS_RDONLY | MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
        std::fprintf(stderr,
                     "calvorne-partage : le montage FUSE est refusé (%s) ; ce système ne "
                     "permet pas de monter un partage de test.\n",
                     std::strerror(errno));
        return 77;
    }

    std::vector<char> tampon((1 << 20) + 1);
    bool pret = false;
    for (;;) {
        pollfd attentes[2] = {{sfd, POLLIN, 0}, {p.fuse, POLLIN, 0}};
        // Frozen: the requests stay in the kernel, unread.
        if (poll(attentes, p.fige ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("calvorne-partage : poll");
            break;
        }
        if (attentes[0].revents & POLLIN) {
            signalfd_siginfo signal{};
            if (read(sfd, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal)) {
                if (signal.ssi_signo == SIGUSR1) {
                    if (!p.fige) {
                        p.fige = true;
                        Dire("figé");
                    }
                    continue;
                }
                // The connection's end: every call still waiting returns; the mount goes.
                close(p.fuse);
                umount2(point, MNT_DETACH);
                return 0;
            }
        }
        if (p.fige || !(attentes[1].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const ssize_t lu = read(p.fuse, tampon.data(), tampon.size() - 1);
        if (lu < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT)
                continue;
            if (errno == ENODEV) // unmounted from outside
                return 0;
            std::perror("calvorne-partage : lecture de /dev/fuse");
            break;
        }
        if (static_cast<std::size_t>(lu) < sizeof(fuse_in_header))
            continue;
        fuse_in_header entete;
        std::memcpy(&entete, tampon.data(), sizeof entete);
        // The body after the header and its extensions; a name is followed by a zero.
        tampon[static_cast<std::size_t>(lu)] = 0;
        const char* corps = tampon.data() + sizeof entete;
        if (!Traiter(p, entete, corps)) {
            std::perror("calvorne-partage : réponse");
            break;
        }
        if (entete.opcode == FUSE_INIT && !pret) {
            pret = true;
            Dire("prêt");
        }
    }
    close(p.fuse);
    umount2(point, MNT_DETACH);
    return 1;
}
