#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "systeme/cause.h"

// What the core asks of the system: files read and written at explicit positions, flushes of
// files and folders, locks, new files, names made and removed, folders listed, paths resolved,
// and the user's folders. The core holds no file or folder but through this interface, which the
// caller passes in: the machine's own (Natif), or a test's, which can log each step and cut the
// power between two of them. A refusal is an Echec: a Cause of the core's own, mapped from the
// system's error number at its edge. Paths, their separators, the user's folders and random names
// are the system's too: nothing above this layer knows which system it runs on.
namespace calvorne::systeme {

/// An open file; opaque to the core.
using Poignee = std::intptr_t;
/// No open file.
inline constexpr Poignee Aucune = -1;

/// What a step of the system gives, or why it was refused.
template <typename T> using Resultat = std::expected<T, Echec>;

/// The folders of the user's own, by what the program keeps there.
enum class Usage { Copies, Journaux };

enum class Type { Fichier, Dossier, Lien, Autre };

/// What the system says of a file or of a name.
struct Etat {
    Type type = Type::Autre;
    std::uint64_t peripherique = 0;
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    std::uint32_t mode = 0; ///< permission bits (with the sticky bit, 01000)
    bool aMoi = true;       ///< owned by the user running the program
    bool aRoot = false;     ///< owned by the system's administrator (root)
    /// Whether the file's group is the user's alone: no other account has it as its main group
    /// and it lists no member but the user (a group of the user's own, as where each account
    /// gets a group of its name). Then the group's rights give no one else a hand on the file.
    /// Looked up only for a file its group may write (false otherwise).
    bool groupeAMoiSeul = false;
    bool plein = false;                  ///< known to have no holes (no need to look for them)
    std::array<std::int64_t, 4> dates{}; ///< access and modification times, as the system has them
    /// The last write time as (seconds, nanoseconds) since 1970 UTC, whatever the system: for
    /// ordering and showing, where dates is for putting the times back.
    std::array<std::int64_t, 2> ecriture{};
    /// The status change time (seconds, nanoseconds): set by the system at every write or change
    /// of the file, never by a program.
    std::array<std::int64_t, 2> changement{};
    /// Whether the file system keeps a real status change time (not FAT or exFAT, not through
    /// FUSE, not a network share): only then may changement tell that the file was written.
    bool changementFiable = false;

    /// A regular file of the user's that no one else may write: the only kind of journal, copy
    /// or temporary file the program reads, compares or removes.
    [[nodiscard]] bool fichierDeConfiance() const {
        return type == Type::Fichier && aMoi && (mode & 022) == 0;
    }
};

/// Where a name is: a path, or a name in a folder opened by ouvrirDossier, reached through that
/// open folder whatever is put in place of the folder, or of a folder above it, meanwhile.
struct Lieu {
    std::string chemin;       ///< the whole path: for a name in an open folder, for logs alone
    Poignee dossier = Aucune; ///< the open folder the name is in
    std::string nom;          ///< the name in it; empty: the folder itself

    Lieu(std::string c) : chemin(std::move(c)) {}
    Lieu(const char* c) : chemin(c) {}
    Lieu(std::string c, Poignee d, std::string n)
        : chemin(std::move(c)), dossier(d), nom(std::move(n)) {}
};

enum class Acces { Lecture, LectureEcriture };
enum class Verrou { Partage, Exclusif };

class Systeme {
  public:
    virtual ~Systeme() = default;

    /// Opens an existing file without blocking (a FIFO or a device opens, the caller checks the
    /// type). With suivreLien false a symbolic link in the last place is refused
    /// (Cause::BoucleDeLiens).
    [[nodiscard]] virtual Resultat<Poignee> ouvrir(const Lieu& lieu, Acces acces,
                                                   bool suivreLien = true) = 0;
    /// Opens a folder, never through a symbolic link in the last place (Cause::BoucleDeLiens),
    /// so that the names in it can be reached through it (Lieu) and it can be flushed and
    /// listed; closed with fermer(). Where the system can, the folder cannot be renamed or
    /// removed while it is open.
    [[nodiscard]] virtual Resultat<Poignee> ouvrirDossier(const std::string& chemin) = 0;
    virtual void fermer(Poignee poignee) = 0;
    [[nodiscard]] virtual Resultat<Etat> etat(Poignee poignee) = 0;
    /// The name itself: a symbolic link is reported as one.
    [[nodiscard]] virtual Resultat<Etat> etatDe(const Lieu& lieu) = 0;
    /// Reads up to tampon.size() bytes at pos, in one call: fewer at the end of the file.
    [[nodiscard]] virtual Resultat<std::size_t> lire(Poignee poignee, std::uint64_t pos,
                                                     std::span<std::uint8_t> tampon) = 0;
    /// Writes at pos, in one call; may write fewer than given.
    [[nodiscard]] virtual Resultat<std::size_t> ecrire(Poignee poignee, std::uint64_t pos,
                                                       std::span<const std::uint8_t> octets) = 0;
    /// The file's data on the disk.
    [[nodiscard]] virtual Resultat<void> synchroniser(Poignee poignee) = 0;
    /// The first position at or after pos that may hold data, or the size; everything before
    /// reads as zeros (the holes of a sparse file).
    [[nodiscard]] virtual std::uint64_t donneesDepuis(Poignee poignee, std::uint64_t pos,
                                                      std::uint64_t taille) = 0;
    /// The first position at or after pos that starts a hole, or the size.
    [[nodiscard]] virtual std::uint64_t trouDepuis(Poignee poignee, std::uint64_t pos,
                                                   std::uint64_t taille) = 0;
    /// Takes the lock of that kind, of every kind the system has, without waiting; false when
    /// another program holds one that stands in the way.
    [[nodiscard]] virtual bool essayerVerrou(Poignee poignee, Verrou verrou) = 0;
    /// Puts back access and modification times read by etat().
    virtual void remettreDates(Poignee poignee, const std::array<std::int64_t, 4>& dates) = 0;
    /// Tells the system that the file will be read from start to end.
    virtual void lectureSequentielle(Poignee) {}

    /// A new file with no name in the folder, for writing; Cause::NonPrisEnCharge where the system
    /// has none.
    [[nodiscard]] virtual Resultat<Poignee> creerAnonyme(const Lieu& dossier,
                                                         std::uint32_t mode) = 0;
    /// A new file under that name, for writing; Cause::Existe when the name is taken (even by
    /// a link).
    [[nodiscard]] virtual Resultat<Poignee> creer(const Lieu& lieu, std::uint32_t mode) = 0;
    /// Gives an anonymous file its name, never replacing anything (Cause::Existe).
    [[nodiscard]] virtual Resultat<void> nommer(Poignee poignee, const Lieu& cible) = 0;
    /// Makes the file at source reachable as cible, never replacing anything (Cause::Existe).
    /// Whether source stays (a hard link) or goes (a move) is the system's: the caller removes it
    /// if it is still there.
    [[nodiscard]] virtual Resultat<void> lier(const Lieu& source, const Lieu& cible) = 0;
    /// Removes the name (never a folder).
    [[nodiscard]] virtual Resultat<void> supprimer(const Lieu& lieu) = 0;
    /// The folder's names (new, removed) on the disk.
    [[nodiscard]] virtual Resultat<void> synchroniserDossier(const Lieu& dossier) = 0;
    /// Makes the folder and those above it, readable by the user alone.
    [[nodiscard]] virtual Resultat<void> creerDossiers(const std::string& chemin) = 0;
    /// The names in the folder ("." and ".." left out).
    [[nodiscard]] virtual Resultat<std::vector<std::string>> lister(const Lieu& dossier) = 0;
    /// The path as the system resolves it: absolute, every symbolic link, "." and ".." resolved
    /// in the order the system meets them.
    [[nodiscard]] virtual Resultat<std::string> cheminReel(const std::string& chemin) = 0;

    /// An environment variable.
    [[nodiscard]] virtual std::optional<std::string> variable(const std::string& nom) = 0;
    /// The user's own folder as the account says it, whatever the environment says: the home
    /// folder on POSIX systems, the local application data folder on Windows.
    [[nodiscard]] virtual std::optional<std::string> dossierPersonnel() = 0;
    /// How long a lock held by another program is waited for.
    [[nodiscard]] virtual std::chrono::milliseconds delaiVerrou() {
        return std::chrono::seconds(2);
    }
    virtual void patienter(std::chrono::milliseconds duree) = 0;

    /// The characters that end a folder's name in a path; the first is the one the system writes.
    [[nodiscard]] virtual std::string_view separateurs() const = 0;
    /// That many letters and digits drawn at random, for a name no one else would choose.
    [[nodiscard]] virtual std::string auHasard(std::size_t longueur) = 0;
};

/// The machine's own system; safe to use from several threads.
[[nodiscard]] Systeme& Natif();

/// The machine's own name and words for one of its error numbers (an Echec's numero), for the
/// detail of a message: for errno, its name and text ("ENOSPC, No space left on device", the text
/// in the user's language where the system has it); for a Windows error, its text. Empty when the
/// system has none.
[[nodiscard]] std::string DescriptionNumero(std::int64_t numero);

/// The folders under which the user's own folders of that use go, most wanted first, as this
/// machine's conventions place them; read through the given system (its variables and the
/// account's folder), so that a test's system is heard.
[[nodiscard]] std::vector<std::string> BasesUtilisateur(Systeme& systeme, Usage usage);

/// Closes an open file of a system (for std::unique_ptr); its pointer is a Poignee that may be
/// none.
struct Fermeture {
    /// A Poignee that can be null, as std::unique_ptr wants of its pointer.
    struct pointer {
        Poignee valeur = Aucune;
        pointer() = default;
        pointer(std::nullptr_t) {}
        pointer(Poignee p) : valeur(p) {}
        explicit operator bool() const { return valeur != Aucune; }
        friend bool operator==(pointer, pointer) = default;
    };
    Systeme* systeme = nullptr;
    void operator()(pointer p) const { systeme->fermer(p.valeur); }
};

/// An open file, closed with the object; moves, never copies.
using PoigneeUnique = std::unique_ptr<Poignee, Fermeture>;

/// Takes charge of an open file of that system.
[[nodiscard]] inline PoigneeUnique Garder(Systeme& systeme, Poignee poignee) {
    return PoigneeUnique(poignee, Fermeture{&systeme});
}

} // namespace calvorne::systeme
