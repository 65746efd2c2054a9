#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "erreurs.h"
#include "support.h"
#include "valeurs.h"

namespace calvorne {

/// What identifies the file as it was at the last load or save: a save refuses a file that is
/// no longer the same (replaced, resized or written by another program).
struct Empreinte {
    std::uint64_t peripherique = 0;
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    std::int64_t modification_s = 0;
    std::int64_t modification_ns = 0;

    bool operator==(const Empreinte&) const = default;
};

/// What a load remembers for the next save of the same file.
struct Souvenirs {
    std::uint8_t NumNiveau = 0; ///< level index; the record read and written is number NumNiveau
    std::uint64_t PosMunitions = 0; ///< file offset of the inventory ammunition block
    Empreinte empreinte;

    bool operator==(const Souvenirs&) const = default;
};

/// The result of a load: every field of the editor, and what the next save needs.
struct Lecture {
    ValeursEdition valeurs;
    Souvenirs souvenirs;
};

/// Receives the status texts while a load or a save runs.
using Rapport = std::function<void(std::string_view etat)>;

/// Reads the savegame at the path. Nothing is written to the file.
[[nodiscard]] std::expected<Lecture, Erreur> LectureSauvegarde(const std::string& chemin,
                                                               const Rapport& rapport = {});

/// Reads a savegame from any support (the empreinte of the result is left empty).
[[nodiscard]] std::expected<Lecture, Erreur> LectureSupport(Support& support,
                                                            const Rapport& rapport = {});

/// Whether a save first copies the file, as it is then, to the same name with ".bak" added.
enum class Copie { Aucune, AvantEcriture };

/// Writes the values into the savegame at the path, in place, at the places the load found.
/// Gives the file's new empreinte, to be kept in the Souvenirs for the next save. On failure
/// the file is left as it was. A backup copy asked for is made once every check has passed,
/// just before the first write; if it cannot be made, nothing is written.
[[nodiscard]] std::expected<Empreinte, Erreur> EcritureSauvegarde(const std::string& chemin,
                                                                  const ValeursEdition& valeurs,
                                                                  const Souvenirs& souvenirs,
                                                                  const Rapport& rapport = {},
                                                                  Copie copie = Copie::Aucune);

/// Runs just before the first byte is written; an error stops the save there.
using AvantEcriture = std::function<std::expected<void, Erreur>()>;

/// Writes the values into any support, with the same checks and the same undoing of a failed
/// write as EcritureSauvegarde, but without the empreinte.
[[nodiscard]] std::expected<void, Erreur> EcritureSupport(Support& support,
                                                          const ValeursEdition& valeurs,
                                                          const Souvenirs& souvenirs,
                                                          const AvantEcriture& avant = {});

/// The values as a load would show them after they have been written: each number reduced to
/// what the file can hold (16 bits, the shotgun's sixfold, 8-bit medipacks and flares).
[[nodiscard]] ValeursEdition ValeursEcrites(const ValeursEdition& valeurs);

} // namespace calvorne
