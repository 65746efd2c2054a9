// New files that appear whole or not at all, and removals, on Windows: written under a hidden
// name of their own, flushed, then moved to their name with MoveFileExW, which never replaces a
// file and returns once the move is on the disk (MOVEFILE_WRITE_THROUGH). Windows has no way to
// flush a folder; the write-through move stands for it.

#include "dossier.h"
#include "windows_utf16.h"

#include <cerrno>
#include <random>
#include <windows.h>

namespace calvorne::dossier {

namespace {

// The errno that says the same as a Windows error.
int Numero(DWORD erreur) {
    switch (erreur) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

class Poignee final : public Sortie {
  public:
    explicit Poignee(HANDLE poignee) : poignee_(poignee) {}
    Poignee(const Poignee&) = delete;
    Poignee& operator=(const Poignee&) = delete;
    ~Poignee() override {
        if (poignee_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(poignee_);
    }
    [[nodiscard]] HANDLE poignee() const { return poignee_; }
    void fermer() {
        if (poignee_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(poignee_);
        poignee_ = INVALID_HANDLE_VALUE;
    }
    [[nodiscard]] int ecrire(std::span<const std::uint8_t> octets) override {
        while (!octets.empty()) {
            if (!Changement())
                return EIO;
            DWORD n = 0;
            const DWORD demande =
                static_cast<DWORD>(std::min<std::size_t>(octets.size(), 1u << 30));
            if (!::WriteFile(poignee_, octets.data(), demande, &n, nullptr) || n == 0)
                return Numero(::GetLastError());
            octets = octets.subspan(n);
        }
        return 0;
    }

  private:
    HANDLE poignee_;
};

} // namespace

void FichiersAnonymes(bool) {}

std::expected<void, int> CreerDurable(const std::string& dossier, const std::string& nom,
                                      std::uint32_t, const std::function<int(Sortie&)>& remplir) {
    const std::string cible = Joindre(dossier, nom);
    if (nom.size() > 255)
        return std::unexpected(ENAMETOOLONG);
    if (Existe(cible))
        return std::unexpected(EEXIST);
    static std::mt19937 hasard(std::random_device{}());
    const char* const signes = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffixe = ".";
    for (int i = 0; i < 6; ++i)
        suffixe += signes[hasard() % 36];
    const std::string provisoire = Joindre(dossier, "." + nom + suffixe);
    if (nom.size() + 1 + suffixe.size() > 255)
        return std::unexpected(ENAMETOOLONG);
    if (!Changement())
        return std::unexpected(EIO);
    Poignee sortie(::CreateFileW(Large(provisoire).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (sortie.poignee() == INVALID_HANDLE_VALUE)
        return std::unexpected(Numero(::GetLastError()));
    int e = remplir(sortie);
    if (e == 0)
        e = !Changement()                          ? EIO
            : ::FlushFileBuffers(sortie.poignee()) ? 0
                                                   : Numero(::GetLastError());
    sortie.fermer();
    if (e == 0) {
        ::SetFileAttributesW(Large(provisoire).c_str(), FILE_ATTRIBUTE_NORMAL);
        e = !Changement() ? EIO
            : ::MoveFileExW(Large(provisoire).c_str(), Large(cible).c_str(), MOVEFILE_WRITE_THROUGH)
                ? 0
                : Numero(::GetLastError());
    }
    if (e != 0) {
        if (Changement())
            ::DeleteFileW(Large(provisoire).c_str());
        return std::unexpected(e);
    }
    return {};
}

std::expected<void, int> SupprimerDurable(const std::string& chemin) {
    if (!Changement())
        return std::unexpected(EIO);
    if (!::DeleteFileW(Large(chemin).c_str()))
        return std::unexpected(Numero(::GetLastError()));
    return {};
}

} // namespace calvorne::dossier
