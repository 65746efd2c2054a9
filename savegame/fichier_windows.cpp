// The file layer on Windows: paths as UTF-16 (CreateFileW), positioned ReadFile and WriteFile,
// FlushFileBuffers, the file's identity from GetFileInformationByHandle, and LockFileEx on a
// byte far past the end (an advisory lock: it stops no one's reads or writes, only another
// save's lock).

#include "fichier.h"

#include <chrono>
#include <thread>
#include <windows.h>

#include "dossier.h"
#include "windows_utf16.h"

namespace calvorne {

namespace {

HANDLE Poignee(std::intptr_t natif) {
    return reinterpret_cast<HANDLE>(natif);
}

std::intptr_t Natif(HANDLE poignee) {
    return reinterpret_cast<std::intptr_t>(poignee);
}

// The locked byte: far past the end of any savegame.
constexpr DWORD VerrouHaut = 0x40000000;

Erreur ErreurOuverture(DWORD numero) {
    // A file that another program holds without sharing is reported like a refused access.
    switch (numero) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return Erreur::FichierIntrouvable;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return Erreur::AccesRefuse;
    default:
        return Erreur::OuvertureImpossible;
    }
}

// Splits a 64-bit position into the two 32-bit halves Windows expects: 0x100000002 gives Offset 2
// and OffsetHigh 1.
OVERLAPPED A(std::uint64_t pos) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return position;
}

} // namespace

void Fichier::fermer() {
    if (natif_ != Aucun)
        ::CloseHandle(Poignee(natif_));
    natif_ = Aucun;
}

std::expected<std::size_t, Erreur> Fichier::lire(std::uint64_t pos,
                                                 std::span<std::uint8_t> tampon) {
    std::size_t lus = 0;
    while (lus < tampon.size()) {
        // Built anew in each round because the position moves with lus. The handle is opened
        // without FILE_FLAG_OVERLAPPED, so the structure only carries the position and the call
        // still waits for its result.
        OVERLAPPED position = A(pos + lus);
        DWORD n = 0;
        // A DWORD holds 32 bits, so each request is capped at 1 GiB. Without the cap, a request of
        // exactly 4 GiB would become 0 and look like the end of the file.
        const DWORD demande =
            static_cast<DWORD>(std::min<std::size_t>(tampon.size() - lus, 1u << 30));
        if (!::ReadFile(Poignee(natif_), tampon.data() + lus, demande, &n, &position)) {
            // With a position given, a read starting at or past the end fails with this code
            // instead of giving 0 bytes; both mean the end, and the bytes read so far are
            // returned.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return std::unexpected(Erreur::LectureImpossible);
        }
        if (n == 0)
            break;
        lus += n;
    }
    return lus;
}

std::expected<void, Erreur> Fichier::ecrire(std::uint64_t pos,
                                            std::span<const std::uint8_t> octets) {
    if (!dossier::Changement())
        return std::unexpected(Erreur::EcritureAnnulee);
    std::size_t ecrits = 0;
    while (ecrits < octets.size()) {
        OVERLAPPED position = A(pos + ecrits);
        DWORD n = 0;
        const DWORD demande =
            static_cast<DWORD>(std::min<std::size_t>(octets.size() - ecrits, 1u << 30));
        // A write that reports success but moves nothing is a failure too, or the loop would not
        // end.
        if (!::WriteFile(Poignee(natif_), octets.data() + ecrits, demande, &n, &position) || n == 0)
            return std::unexpected(Erreur::EcritureAnnulee);
        ecrits += n;
    }
    return {};
}

std::expected<void, Erreur> Fichier::synchroniser() {
    if (!dossier::Changement() || !::FlushFileBuffers(Poignee(natif_)))
        return std::unexpected(Erreur::EcritureAnnulee);
    return {};
}

// Holes are not looked for here: the file is read whole.
std::uint64_t Fichier::donneesDepuis(std::uint64_t pos) {
    // With pos as the next data and the file's size as the next hole, a caller going from one to
    // the other sees a single run of data up to the end.
    return pos;
}

std::uint64_t Fichier::trouDepuis(std::uint64_t) {
    return taille();
}

bool Fichier::verrouiller() {
    const auto limite = std::chrono::steady_clock::now() + dossier::DelaiVerrou();
    for (;;) {
        OVERLAPPED position{};
        position.OffsetHigh = VerrouHaut;
        // LOCKFILE_FAIL_IMMEDIATELY makes the call return at once, so the wait is bounded by
        // limite and not by the other holder. Any failure is tried again until then, and the first
        // attempt comes before the clock is looked at.
        if (::LockFileEx(Poignee(natif_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                         0, &position))
            return true;
        if (std::chrono::steady_clock::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::expected<void, Erreur> Fichier::actualiser() {
    BY_HANDLE_FILE_INFORMATION infos{};
    if (!::GetFileInformationByHandle(Poignee(natif_), &infos))
        return std::unexpected(Erreur::LectureImpossible);
    if (infos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(Erreur::PasUnFichier);
    // The volume's serial number and the file index together identify the file. The index and the
    // size each come as two 32-bit halves: a high half of 1 and a low half of 0 make 4 GiB.
    empreinte_ = {infos.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(infos.nFileIndexHigh) << 32) | infos.nFileIndexLow,
                  (static_cast<std::uint64_t>(infos.nFileSizeHigh) << 32) | infos.nFileSizeLow, 0};
    // A fixed value, not read from the file.
    mode_ = 0666;
    return {};
}

void Fichier::remettreDates() const {
    // The order, low half then high half, access then modification, must match the one
    // OuvrirFichier stores. The null argument below leaves the creation time as it is.
    FILETIME acces{static_cast<DWORD>(dates_[0]), static_cast<DWORD>(dates_[1])};
    FILETIME modification{static_cast<DWORD>(dates_[2]), static_cast<DWORD>(dates_[3])};
    if (dossier::Changement())
        ::SetFileTime(Poignee(natif_), nullptr, &acces, &modification);
}

void Fichier::lectureSequentielle() const {}

std::expected<Fichier, Erreur> OuvrirFichier(const std::string& chemin) {
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    const std::wstring large = Large(chemin);
    const DWORD attributs = ::GetFileAttributesW(large.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out first. A directory is caught here because CreateFileW, called without
    // FILE_FLAG_BACKUP_SEMANTICS, would only report a refused access.
    if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(Erreur::PasUnFichier);
    // All three kinds of sharing are granted, so other programs may still read, write, rename or
    // delete the file while it is open. OPEN_EXISTING never creates it.
    const HANDLE poignee = ::CreateFileW(large.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (poignee == INVALID_HANDLE_VALUE)
        return std::unexpected(ErreurOuverture(::GetLastError()));
    Fichier fichier(Natif(poignee));
    // Turns away pipes and character devices. The object already owns the handle, so this return
    // closes it.
    if (::GetFileType(poignee) != FILE_TYPE_DISK)
        return std::unexpected(Erreur::PasUnFichier);
    FILETIME acces{}, modification{};
    if (::GetFileTime(poignee, nullptr, &acces, &modification))
        fichier.dates_ = {acces.dwLowDateTime, acces.dwHighDateTime, modification.dwLowDateTime,
                          modification.dwHighDateTime};
    if (const auto lu = fichier.actualiser(); !lu)
        return std::unexpected(lu.error());
    return fichier;
}

} // namespace calvorne
