#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

// Files and folders beside the savegame: new files that appear whole or not at all, removals
// made durable, the folders of the user's own, and the seams that tests use to stop a save dead.
namespace calvorne::dossier {

/// The folder and the name of a path ("/a/b/savegame.1" gives "/a/b" and "savegame.1").
struct Place {
    std::string dossier;
    std::string nom;
};
[[nodiscard]] Place Decouper(const std::string& chemin);

/// The path with every symbolic link and "." or ".." resolved; errno on failure.
[[nodiscard]] std::expected<std::string, int> CheminReel(const std::string& chemin);

/// Where CreerDurable's content goes.
class Sortie {
  public:
    virtual ~Sortie() = default;
    /// Writes all the bytes; 0 or an errno.
    [[nodiscard]] virtual int ecrire(std::span<const std::uint8_t> octets) = 0;
};

/// Writes a new file `nom` in the folder so that it appears whole or not at all: written where a
/// crash leaves nothing visible (an anonymous file where the system allows, otherwise a hidden
/// name starting with "." that a failure removes), flushed, linked under its name without ever
/// replacing a file, and the folder flushed. `remplir` writes the content and returns 0 or an
/// errno. Gives errno on failure (EEXIST: the name is taken).
[[nodiscard]] std::expected<void, int> CreerDurable(const std::string& dossier,
                                                    const std::string& nom, std::uint32_t mode,
                                                    const std::function<int(Sortie&)>& remplir);

/// A path of the core (UTF-8 on Windows, the system's bytes elsewhere) for std::filesystem.
[[nodiscard]] std::filesystem::path Chemin(const std::string& chemin);
/// And back.
[[nodiscard]] std::string Texte(const std::filesystem::path& chemin);

/// The name in the folder, with the system's separator.
[[nodiscard]] std::string Joindre(const std::string& dossier, const std::string& nom);

/// Whether anything (a file, a folder, a link) bears that name.
[[nodiscard]] bool Existe(const std::string& chemin);

/// Removes the file and flushes its folder; errno on failure.
[[nodiscard]] std::expected<void, int> SupprimerDurable(const std::string& chemin);
/// Removes the file, without waiting for the removal to reach the disk; errno on failure.
[[nodiscard]] std::expected<void, int> Supprimer(const std::string& chemin);

/// Removes the hidden temporary files that a save of `nom` killed in the middle may have left in
/// the folder. Only for a caller that holds the savegame's lock.
void NettoyerRestes(const std::string& dossier, const std::string& nom);

/// The folder of the user's own for backup copies (XDG_DATA_HOME) or for journals
/// (XDG_STATE_HOME), named after the program, made if asked; errno on failure.
[[nodiscard]] std::expected<std::string, int> DossierCopies(bool creer = true);
[[nodiscard]] std::expected<std::string, int> DossierJournaux(bool creer = true);

/// Whether a change to a file (a write, a flush, a link, a removal) may happen now; false once
/// the limit set by LimiterChangements is reached. Every change of the core asks first.
[[nodiscard]] bool Changement();

/// For tests: after `nombre` more changes, every further change fails as if the program had
/// died there. Negative: no limit.
void LimiterChangements(long nombre);

/// For tests: whether new files start as anonymous files where the system allows.
void FichiersAnonymes(bool permis);

/// How long a save or a load waits for another program's lock on the savegame.
void FixerDelaiVerrou(std::chrono::milliseconds delai);
[[nodiscard]] std::chrono::milliseconds DelaiVerrou();

} // namespace calvorne::dossier
