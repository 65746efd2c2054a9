// The system on Windows: paths as UTF-16, whole behind the \\?\ prefix (so that neither the
// classic length limit nor a share's name stops them), positioned ReadFile
// and WriteFile, FlushFileBuffers, the file's identity from GetFileInformationByHandle and its
// change time from GetFileInformationByHandleEx, LockFileEx on a byte far past the end (an
// advisory lock: it stops no one's reads or writes, only another save's lock), the holes of
// sparse files from FSCTL_QUERY_ALLOCATED_RANGES, new files under a
// hidden temporary name moved to their name with MoveFileExW (never replacing a file). Windows
// has no anonymous files and no way to flush a folder: the file's own data is flushed before
// the move, and the move asks to be written through. Nor does it reach a name through an open
// folder: a folder is opened without sharing its removal, so that no one can rename or remove it
// while it is open, its names are reached by its path, and a file opened in it must have its
// final path in that folder. A reparse point is a link only when its tag says so (a symbolic
// link, a junction): OneDrive's files and folders kept in the cloud, and the other files a driver
// provides, are opened as any other, through that driver.

#include <map>
#include <mutex>
#include <shlobj.h>
#include <windows.h>
#include <winioctl.h>

#include "systeme.h"
#include "systeme/chemins_windows.h"
#include "systeme/hasard.h"
#include "windows_utf16.h"

namespace calvorne::systeme {

namespace {

// A move that meets a sharing violation is tried again that many times, that many ms apart.
constexpr int EssaisPartage = 10;
constexpr DWORD PausePartage = 20;

// The locked byte: far past the end of any savegame.
constexpr DWORD VerrouHaut = 0x40000000;

// The cause of a Windows error.
Cause CauseDe(DWORD erreur) {
    switch (erreur) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Cause::Existe;
    case ERROR_ACCESS_DENIED:
        return Cause::AccesRefuse;
    case ERROR_WRITE_PROTECT:
        return Cause::LectureSeule;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Cause::Occupe;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Cause::DisquePlein;
    case ERROR_FILENAME_EXCED_RANGE:
        return Cause::CheminTropLong;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return Cause::Introuvable;
    case ERROR_DIRECTORY:
        return Cause::PasUnDossier;
    case ERROR_CANT_RESOLVE_FILENAME:
        return Cause::BoucleDeLiens;
    case ERROR_NOT_SUPPORTED:
        return Cause::NonPrisEnCharge;
    // A symbolic link of a kind this machine does not follow (from a share, by its policy).
    case ERROR_SYMLINK_CLASS_DISABLED:
    case ERROR_SYMLINK_NOT_SUPPORTED:
        return Cause::Lien;
    default:
        return Cause::Autre;
    }
}

// The refusal of that call with that Windows error.
Echec Refus(const char* appel, DWORD erreur) {
    return {CauseDe(erreur), static_cast<std::int64_t>(erreur), appel};
}

// The refusal of that call that the last error tells of.
Echec Derniere(const char* appel) {
    return Refus(appel, ::GetLastError());
}

HANDLE H(Poignee poignee) {
    return reinterpret_cast<HANDLE>(poignee);
}

Poignee P(HANDLE poignee) {
    return reinterpret_cast<Poignee>(poignee);
}

// The current folder, as the system has it.
std::string Courant() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::wstring courant(n, L'\0');
    const DWORD ecrits = ::GetCurrentDirectoryW(n, courant.data());
    if (ecrits == 0 || ecrits >= n)
        return {};
    courant.resize(ecrits);
    return Etroit(courant);
}

// A path for the W functions: whole, behind "\\?\" (CheminEtendu), a relative one completed
// against the current folder. A drive alone ("C:"), which the core splits off as the folder of
// a file at the drive's root, is that root, not the drive's current folder.
std::string Etendu(const std::string& utf8) {
    if (utf8.size() == 2 && utf8[1] == ':')
        return CheminEtendu(utf8 + "\\", {});
    return CheminEtendu(utf8, Courant());
}
std::wstring Chemin(const std::string& utf8) {
    return Large(Etendu(utf8));
}

OVERLAPPED A(std::uint64_t pos) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return position;
}

std::uint64_t Mot64(DWORD haut, DWORD bas) {
    return (static_cast<std::uint64_t>(haut) << 32) | bas;
}

// A time counted as a FILETIME is (100 ns since 1601-01-01 UTC, 11,644,473,600 s before 1970),
// as (seconds, nanoseconds) since 1970.
std::array<std::int64_t, 2> Depuis1970(std::uint64_t temps) {
    return {static_cast<std::int64_t>(temps / 10'000'000) - 11'644'473'600,
            static_cast<std::int64_t>(temps % 10'000'000) * 100};
}

// Whether the open file or folder, of those attributes, is a link: a reparse point whose tag
// says so (GenreDeReparation). A tag that cannot be read counts as a link's.
bool EstUnLien(HANDLE poignee, DWORD attributs) {
    if (!(attributs & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_ATTRIBUTE_TAG_INFO etiquette{};
    if (!::GetFileInformationByHandleEx(poignee, FileAttributeTagInfo, &etiquette,
                                        sizeof etiquette))
        return true;
    return GenreDeReparation(etiquette.ReparseTag) == Reparation::Lien;
}

// Whether two open files are the same file: the same volume and file index.
bool MemeFichier(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION un{}, autre{};
    return ::GetFileInformationByHandle(a, &un) && ::GetFileInformationByHandle(b, &autre) &&
           un.dwVolumeSerialNumber == autre.dwVolumeSerialNumber &&
           un.nFileIndexHigh == autre.nFileIndexHigh && un.nFileIndexLow == autre.nFileIndexLow;
}

DWORD Attributs(HANDLE poignee) {
    BY_HANDLE_FILE_INFORMATION infos{};
    return ::GetFileInformationByHandle(poignee, &infos) ? infos.dwFileAttributes : 0;
}

Resultat<Etat> EtatPoignee(HANDLE poignee) {
    BY_HANDLE_FILE_INFORMATION infos{};
    if (!::GetFileInformationByHandle(poignee, &infos))
        return std::unexpected(Derniere("GetFileInformationByHandle"));
    Etat etat;
    const DWORD attributs = infos.dwFileAttributes;
    etat.type = EstUnLien(poignee, attributs)              ? Type::Lien
                : (attributs & FILE_ATTRIBUTE_DIRECTORY)   ? Type::Dossier
                : ::GetFileType(poignee) == FILE_TYPE_DISK ? Type::Fichier
                                                           : Type::Autre;
    etat.peripherique = infos.dwVolumeSerialNumber;
    etat.inode = Mot64(infos.nFileIndexHigh, infos.nFileIndexLow);
    etat.taille = Mot64(infos.nFileSizeHigh, infos.nFileSizeLow);
    // No owner is looked at here: the user's own folders are the user's alone.
    etat.mode = (attributs & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    etat.aMoi = true;
    // No POSIX groups: no one else gets a hand on a file through one.
    etat.groupeAMoiSeul = true;
    etat.plein = !(attributs & FILE_ATTRIBUTE_SPARSE_FILE);
    etat.dates = {infos.ftLastAccessTime.dwLowDateTime, infos.ftLastAccessTime.dwHighDateTime,
                  infos.ftLastWriteTime.dwLowDateTime, infos.ftLastWriteTime.dwHighDateTime};
    etat.ecriture = Depuis1970(
        Mot64(infos.ftLastWriteTime.dwHighDateTime, infos.ftLastWriteTime.dwLowDateTime));
    // The change time, counted as a FILETIME is; left at zero where the system does not give it.
    FILE_BASIC_INFO base{};
    if (::GetFileInformationByHandleEx(poignee, FileBasicInfo, &base, sizeof base) &&
        base.ChangeTime.QuadPart > 0)
        etat.changement = Depuis1970(static_cast<std::uint64_t>(base.ChangeTime.QuadPart));
    // changementFiable stays false: FAT, exFAT and shares keep no change time a program cannot
    // set, and the handle does not say which of them holds the file, so a load hashes again.
    return etat;
}

// The path the system gives the open file or folder, every link resolved, behind "\\?\"; empty
// when it cannot.
std::wstring CheminFinal(HANDLE poignee) {
    const DWORD drapeaux = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD n = ::GetFinalPathNameByHandleW(poignee, nullptr, 0, drapeaux);
    if (n == 0)
        return {};
    std::wstring chemin(n, L'\0');
    const DWORD ecrits = ::GetFinalPathNameByHandleW(poignee, chemin.data(), n, drapeaux);
    if (ecrits == 0 || ecrits >= n)
        return {};
    chemin.resize(ecrits);
    return chemin;
}

// Whether the system's own paths of the open file and of the open folder say that the file is
// in that folder; true when either cannot be known.
bool DansLeDossier(HANDLE fichier, HANDLE dossier) {
    const std::wstring cheminFichier = CheminFinal(fichier);
    std::wstring cheminDossier = CheminFinal(dossier);
    if (cheminFichier.empty() || cheminDossier.empty())
        return true;
    if (cheminDossier.back() != L'\\')
        cheminDossier += L'\\';
    const auto barre = cheminFichier.find_last_of(L'\\');
    if (barre == std::wstring::npos)
        return false;
    return ::CompareStringOrdinal(cheminFichier.c_str(), static_cast<int>(barre + 1),
                                  cheminDossier.c_str(), static_cast<int>(cheminDossier.size()),
                                  TRUE) == CSTR_EQUAL;
}

// The allocated runs from pos on, as the file system reports them; false when it cannot.
bool Plages(HANDLE poignee, std::uint64_t pos, std::uint64_t taille,
            FILE_ALLOCATED_RANGE_BUFFER& premiere, bool& aucune) {
    FILE_ALLOCATED_RANGE_BUFFER demande{};
    demande.FileOffset.QuadPart = static_cast<LONGLONG>(pos);
    demande.Length.QuadPart = static_cast<LONGLONG>(taille - pos);
    FILE_ALLOCATED_RANGE_BUFFER reponse[1]{};
    DWORD octets = 0;
    const BOOL ok = ::DeviceIoControl(poignee, FSCTL_QUERY_ALLOCATED_RANGES, &demande,
                                      sizeof demande, reponse, sizeof reponse, &octets, nullptr);
    if (!ok && ::GetLastError() != ERROR_MORE_DATA)
        return false;
    aucune = octets < sizeof(FILE_ALLOCATED_RANGE_BUFFER);
    premiere = reponse[0];
    return true;
}

class Windows final : public Systeme {
  public:
    Resultat<Poignee> ouvrir(const Lieu& lieu, Acces acces, bool suivreLien) override {
        const std::wstring chemin = Chemin(CheminDe(lieu));
        const DWORD droits = acces == Acces::Lecture ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        const auto ouvrirAvec = [&](DWORD demande, DWORD drapeaux) {
            return ::CreateFileW(chemin.c_str(), demande,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | drapeaux, nullptr);
        };
        HANDLE h = INVALID_HANDLE_VALUE;
        if (suivreLien) {
            h = ouvrirAvec(droits, 0);
        } else {
            // What stands at the name, itself, asked first without touching its content: a
            // link is refused as one; a file that a driver provides (OneDrive's in the cloud)
            // is opened through that driver, which brings its content, and must be the same
            // file; any other is opened without following anything put there meanwhile.
            const HANDLE nom = ouvrirAvec(FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
            if (nom == INVALID_HANDLE_VALUE)
                return std::unexpected(Derniere("CreateFileW"));
            const DWORD attributs = Attributs(nom);
            if (EstUnLien(nom, attributs)) {
                ::CloseHandle(nom);
                return std::unexpected(Echec{Cause::Lien, 0, "CreateFileW"});
            }
            const bool fourni = attributs & FILE_ATTRIBUTE_REPARSE_POINT;
            h = ouvrirAvec(droits, fourni ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
            if (h == INVALID_HANDLE_VALUE) {
                const Echec echec = Derniere("CreateFileW");
                ::CloseHandle(nom);
                return std::unexpected(echec);
            }
            const bool meme =
                MemeFichier(nom, h) && (fourni || !(Attributs(h) & FILE_ATTRIBUTE_REPARSE_POINT));
            ::CloseHandle(nom);
            if (!meme) {
                ::CloseHandle(h);
                return std::unexpected(Echec{Cause::BoucleDeLiens, 0, "CreateFileW"});
            }
        }
        if (h == INVALID_HANDLE_VALUE)
            return std::unexpected(Derniere("CreateFileW"));
        if (lieu.dossier != Aucune && !DansLeDossier(h, H(lieu.dossier))) {
            ::CloseHandle(h);
            return std::unexpected(Echec{Cause::BoucleDeLiens, 0, "GetFinalPathNameByHandleW"});
        }
        return P(h);
    }

    Resultat<Poignee> ouvrirDossier(const std::string& chemin) override {
        // Its removal not shared: no one renames or removes the folder while it is open.
        const std::wstring large = Chemin(chemin);
        const auto ouvrirAvec = [&](DWORD drapeaux) {
            return ::CreateFileW(large.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | drapeaux, nullptr);
        };
        HANDLE h = ouvrirAvec(FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE)
            return std::unexpected(Derniere("CreateFileW"));
        BY_HANDLE_FILE_INFORMATION infos{};
        if (!::GetFileInformationByHandle(h, &infos)) {
            const Echec e = Derniere("GetFileInformationByHandle");
            ::CloseHandle(h);
            return std::unexpected(e);
        }
        if (EstUnLien(h, infos.dwFileAttributes)) {
            ::CloseHandle(h);
            return std::unexpected(Echec{Cause::Lien, 0, "CreateFileW"});
        }
        if (!(infos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::CloseHandle(h);
            return std::unexpected(Echec{Cause::PasUnDossier, 0, "GetFileInformationByHandle"});
        }
        // A folder a driver provides (OneDrive's): opened again through that driver, which lists
        // what is in the cloud too; the same folder.
        if (infos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            const HANDLE suivi = ouvrirAvec(0);
            if (suivi == INVALID_HANDLE_VALUE) {
                const Echec e = Derniere("CreateFileW");
                ::CloseHandle(h);
                return std::unexpected(e);
            }
            const bool meme = MemeFichier(h, suivi);
            ::CloseHandle(h);
            h = suivi;
            if (!meme) {
                ::CloseHandle(h);
                return std::unexpected(Echec{Cause::BoucleDeLiens, 0, "CreateFileW"});
            }
        }
        const std::lock_guard garde(verrou_);
        dossiers_[P(h)] = chemin;
        return P(h);
    }

    void fermer(Poignee poignee) override {
        {
            const std::lock_guard garde(verrou_);
            dossiers_.erase(poignee);
        }
        ::CloseHandle(H(poignee));
    }

    Resultat<Etat> etat(Poignee poignee) override { return EtatPoignee(H(poignee)); }

    Resultat<Etat> etatDe(const Lieu& lieu) override {
        if (lieu.dossier != Aucune && lieu.nom.empty())
            return EtatPoignee(H(lieu.dossier));
        const HANDLE h = ::CreateFileW(
            Chemin(CheminDe(lieu)).c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return std::unexpected(Derniere("CreateFileW"));
        auto etat = EtatPoignee(h);
        ::CloseHandle(h);
        return etat;
    }

    Resultat<std::size_t> lire(Poignee poignee, std::uint64_t pos,
                               std::span<std::uint8_t> tampon) override {
        OVERLAPPED position = A(pos);
        DWORD n = 0;
        const DWORD demande = static_cast<DWORD>(std::min<std::size_t>(tampon.size(), 1u << 30));
        if (!::ReadFile(H(poignee), tampon.data(), demande, &n, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                return 0;
            return std::unexpected(Derniere("ReadFile"));
        }
        return n;
    }

    Resultat<std::size_t> ecrire(Poignee poignee, std::uint64_t pos,
                                 std::span<const std::uint8_t> octets) override {
        OVERLAPPED position = A(pos);
        DWORD n = 0;
        const DWORD demande = static_cast<DWORD>(std::min<std::size_t>(octets.size(), 1u << 30));
        if (!::WriteFile(H(poignee), octets.data(), demande, &n, &position))
            return std::unexpected(Derniere("WriteFile"));
        return n;
    }

    Resultat<void> synchroniser(Poignee poignee) override {
        if (!::FlushFileBuffers(H(poignee)))
            return std::unexpected(Derniere("FlushFileBuffers"));
        return {};
    }

    std::uint64_t donneesDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        if (pos >= taille)
            return taille;
        FILE_ALLOCATED_RANGE_BUFFER premiere{};
        bool aucune = false;
        if (!Plages(H(poignee), pos, taille, premiere, aucune))
            return pos;
        if (aucune)
            return taille;
        return std::max(pos, static_cast<std::uint64_t>(premiere.FileOffset.QuadPart));
    }

    std::uint64_t trouDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        if (pos >= taille)
            return taille;
        FILE_ALLOCATED_RANGE_BUFFER premiere{};
        bool aucune = false;
        if (!Plages(H(poignee), pos, taille, premiere, aucune))
            return taille;
        if (aucune || static_cast<std::uint64_t>(premiere.FileOffset.QuadPart) > pos)
            return pos;
        const auto fin =
            static_cast<std::uint64_t>(premiere.FileOffset.QuadPart + premiere.Length.QuadPart);
        return std::min(std::max(fin, pos + 1), taille);
    }

    bool essayerVerrou(Poignee poignee, Verrou verrou) override {
        OVERLAPPED position{};
        position.OffsetHigh = VerrouHaut;
        const DWORD drapeaux =
            LOCKFILE_FAIL_IMMEDIATELY | (verrou == Verrou::Exclusif ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        return ::LockFileEx(H(poignee), drapeaux, 0, 1, 0, &position) != 0;
    }

    void remettreDates(Poignee poignee, const std::array<std::int64_t, 4>& d) override {
        FILETIME acces{static_cast<DWORD>(d[0]), static_cast<DWORD>(d[1])};
        FILETIME modification{static_cast<DWORD>(d[2]), static_cast<DWORD>(d[3])};
        ::SetFileTime(H(poignee), nullptr, &acces, &modification);
    }

    Resultat<Poignee> creerAnonyme(const Lieu&, std::uint32_t) override {
        return std::unexpected(Refus(nullptr, ERROR_NOT_SUPPORTED));
    }

    Resultat<Poignee> creer(const Lieu& lieu, std::uint32_t) override {
        const HANDLE h = ::CreateFileW(Chemin(CheminDe(lieu)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return std::unexpected(Derniere("CreateFileW"));
        return P(h);
    }

    Resultat<void> nommer(Poignee, const Lieu&) override {
        return std::unexpected(Refus(nullptr, ERROR_NOT_SUPPORTED));
    }

    Resultat<void> lier(const Lieu& source, const Lieu& cible) override {
        const std::wstring de = Chemin(CheminDe(source));
        const std::string versChemin = CheminDe(cible);
        // A name of ours that starts with a dot (a journal, the mark of a save under way) stays
        // hidden, as such names are elsewhere; a copy is shown.
        const auto barre = versChemin.find_last_of("\\/");
        const bool cache =
            versChemin.compare(barre == std::string::npos ? 0 : barre + 1, 1, ".") == 0;
        if (!cache)
            ::SetFileAttributesW(de.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Without MOVEFILE_REPLACE_EXISTING: a file already there makes the move fail. A sharing
        // violation (an antivirus or the indexer looking at the new file) is tried again a few
        // times, within a fraction of a second.
        const std::wstring vers = Chemin(versChemin);
        for (int essai = 0;; ++essai) {
            if (::MoveFileExW(de.c_str(), vers.c_str(), MOVEFILE_WRITE_THROUGH))
                return {};
            const DWORD erreur = ::GetLastError();
            if ((erreur != ERROR_SHARING_VIOLATION && erreur != ERROR_LOCK_VIOLATION) ||
                essai == EssaisPartage) {
                ::SetFileAttributesW(de.c_str(), FILE_ATTRIBUTE_HIDDEN);
                return std::unexpected(Refus("MoveFileExW", erreur));
            }
            ::Sleep(PausePartage);
        }
    }

    Resultat<void> supprimer(const Lieu& lieu) override {
        if (!::DeleteFileW(Chemin(CheminDe(lieu)).c_str()))
            return std::unexpected(Derniere("DeleteFileW"));
        return {};
    }

    Resultat<void> synchroniserDossier(const Lieu&) override { return {}; }

    Resultat<void> creerDossiers(const std::string& chemin) override {
        return CreerDossiers(Etendu(chemin));
    }

    Resultat<std::vector<std::string>> lister(const Lieu& dossier) override {
        WIN32_FIND_DATAW entree{};
        std::wstring motif = Chemin(CheminDe(dossier));
        if (motif.empty() || motif.back() != L'\\')
            motif += L'\\';
        motif += L'*';
        const HANDLE h = ::FindFirstFileW(motif.c_str(), &entree);
        if (h == INVALID_HANDLE_VALUE)
            return std::unexpected(Derniere("FindFirstFileW"));
        std::vector<std::string> noms;
        do {
            const std::string nom = Etroit(entree.cFileName);
            if (nom != "." && nom != "..")
                noms.push_back(nom);
        } while (::FindNextFileW(h, &entree));
        ::FindClose(h);
        return noms;
    }

    Resultat<std::string> cheminReel(const std::string& chemin) override {
        const std::wstring large = Chemin(chemin);
        const HANDLE h = ::CreateFileW(large.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const Echec echec = Derniere("CreateFileW");
            // A link that the system does not follow (one made by WSL): said to be one.
            if (echec.cause != Cause::Introuvable && LienAuBout(large))
                return std::unexpected(Echec{Cause::Lien, echec.numero, echec.appel});
            return std::unexpected(echec);
        }
        const std::wstring final = CheminFinal(h);
        ::CloseHandle(h);
        // Where the system cannot say (some network file systems), the path as Windows
        // completes it: a link in it is then refused when the file is opened.
        if (final.empty())
            return CheminSansPrefixe(Etroit(large));
        return CheminSansPrefixe(Etroit(final));
    }

    std::optional<std::string> variable(const std::string& nom) override {
        const std::wstring large = Large(nom);
        const DWORD n = ::GetEnvironmentVariableW(large.c_str(), nullptr, 0);
        if (n == 0)
            return std::nullopt;
        std::wstring valeur(n, L'\0');
        const DWORD lus = ::GetEnvironmentVariableW(large.c_str(), valeur.data(), n);
        valeur.resize(lus);
        return Etroit(valeur);
    }

    std::optional<std::string> dossierPersonnel() override {
        PWSTR dossier = nullptr;
        if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &dossier) != S_OK) {
            ::CoTaskMemFree(dossier);
            return std::nullopt;
        }
        const std::string resultat = CheminSansPrefixe(Etroit(dossier));
        ::CoTaskMemFree(dossier);
        return resultat;
    }

    void patienter(std::chrono::milliseconds duree) override {
        ::Sleep(static_cast<DWORD>(duree.count()));
    }

    std::string_view separateurs() const override { return "\\/"; }

    std::string auHasard(std::size_t longueur) override { return TexteAuHasard(longueur); }

  private:
    // Makes the folder of that extended path (CheminEtendu's), and those above it that are
    // missing.
    Resultat<void> CreerDossiers(const std::string& etendu) {
        const std::wstring large = Large(etendu);
        if (::CreateDirectoryW(large.c_str(), nullptr))
            return {};
        DWORD erreur = ::GetLastError();
        if (erreur == ERROR_PATH_NOT_FOUND) {
            const std::string parent = ParentEtendu(etendu);
            if (!parent.empty()) {
                if (auto fait = CreerDossiers(parent); !fait)
                    return fait;
                if (::CreateDirectoryW(large.c_str(), nullptr))
                    return {};
                erreur = ::GetLastError();
            }
        }
        // There already (a drive's root may answer that it is refused): a folder is fine.
        if (erreur == ERROR_ALREADY_EXISTS || erreur == ERROR_ACCESS_DENIED) {
            const DWORD attributs = ::GetFileAttributesW(large.c_str());
            if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY))
                return {};
            if (erreur == ERROR_ALREADY_EXISTS)
                erreur = ERROR_DIRECTORY;
        }
        return std::unexpected(Refus("CreateDirectoryW", erreur));
    }

    // Whether the name itself is a link (its last part, not followed).
    static bool LienAuBout(const std::wstring& large) {
        const HANDLE h = ::CreateFileW(
            large.c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool lien = EstUnLien(h, Attributs(h));
        ::CloseHandle(h);
        return lien;
    }

    // The path of a place: a name in an open folder is reached by the folder's path, the folder
    // being held so that nothing can take its place.
    std::string CheminDe(const Lieu& lieu) {
        if (lieu.dossier == Aucune)
            return lieu.chemin;
        std::string dossier;
        {
            const std::lock_guard garde(verrou_);
            const auto trouve = dossiers_.find(lieu.dossier);
            if (trouve == dossiers_.end())
                return lieu.chemin;
            dossier = trouve->second;
        }
        if (lieu.nom.empty())
            return dossier;
        if (dossier.back() != '\\' && dossier.back() != '/')
            dossier += '\\';
        return dossier + lieu.nom;
    }

    std::mutex verrou_;
    std::map<Poignee, std::string> dossiers_; // the open folders and their paths
};

} // namespace

Systeme& Natif() {
    // Never destroyed: a load left behind by a stop (held by a read that does not come back)
    // may still be using it while the program ends.
    static Windows& windows = *new Windows;
    return windows;
}

std::string DescriptionNumero(std::int64_t numero) {
    if (numero <= 0 || numero > 0xFFFFFFFF)
        return {};
    // In the user's language, as Windows has it.
    wchar_t texte[512] = {};
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(numero), 0, texte,
                                     static_cast<DWORD>(std::size(texte)), nullptr);
    std::wstring description(texte, n);
    // Without the end of line and the full stop that end it.
    while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                    description.back() == L' ' || description.back() == L'.'))
        description.pop_back();
    return Etroit(description);
}

std::vector<std::string> BasesUtilisateur(Systeme& systeme, Usage) {
    // The local application data folder the environment names, then the one the account has.
    std::vector<std::string> bases;
    if (const auto local = systeme.variable("LOCALAPPDATA"); local && !local->empty())
        bases.push_back(*local);
    if (const auto personnel = systeme.dossierPersonnel())
        bases.push_back(*personnel);
    return bases;
}

} // namespace calvorne::systeme
