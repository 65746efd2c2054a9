#pragma once

#include <expected>
#include <functional>
#include <string>

#include "erreurs.h"
#include "lecture.h"
#include "support.h"
#include "valeurs.h"

namespace calvorne {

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

/// Whether the two hold the same numeric texts and weapon flags.
[[nodiscard]] bool MemesValeursEcrites(const ValeursEdition& a, const ValeursEdition& b);

/// One run of bytes that a save writes.
struct Zone {
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> octets;
};

/// The runs of bytes a save of these values writes, in the order they are written: the save
/// number, the level record's runs, the inventory block.
[[nodiscard]] std::vector<Zone> PlanEcriture(const ValeursEdition& valeurs,
                                             const Souvenirs& souvenirs);

} // namespace calvorne
