#pragma once

#include <expected>
#include <functional>
#include <string>

#include "erreurs.h"
#include "format/champs.h"
#include "format/lecture.h"
#include "format/valeurs.h"
#include "octets/annulation.h"
#include "octets/support.h"

namespace calvorne {

/// Writes the values into any support at the places a load found, in place: the plan checked
/// (PlanVerifie), then written as every save writes (EcritureZones: the originals read whole, a
/// write or flush that fails puts back what was written, last first). Lock, identity, copy and
/// journal are the caller's.
[[nodiscard]] std::expected<void, Erreur> EcritureSupport(Support& support,
                                                          const ValeursEdition& valeurs,
                                                          const Places& places,
                                                          const AvantEcriture& avant = {});

/// The runs a save of the values writes into the support (PlanEcriture), once checked: the
/// support is long enough (Erreur::FichierTropCourt), and reading it back would find the same
/// places and the values written (Erreur::RelectureDifferente).
[[nodiscard]] std::expected<std::vector<Zone>, Erreur>
PlanVerifie(Support& support, const ValeursEdition& valeurs, const Places& places);

/// The values as a load would show them after they have been written: each number reduced to
/// what the file can hold (16 bits, the shotgun's sixfold, 8-bit medipacks and flares).
[[nodiscard]] ValeursEdition ValeursEcrites(const ValeursEdition& valeurs);

/// Whether the two hold the same numeric texts and weapon flags.
[[nodiscard]] bool MemesValeursEcrites(const ValeursEdition& a, const ValeursEdition& b);

/// Whether the field, as the values would write it, puts a word 999 or 1000 inside the
/// inventory block (an owned weapon's ammunition): the next load would take it for the block's
/// start, so such a save is refused.
[[nodiscard]] bool DeplaceraitLeBloc(const champs::Champ& champ, const ValeursEdition& valeurs);

/// The runs of bytes a save of these values writes, in the order they are written: the save
/// number, the level record's runs, the inventory block.
[[nodiscard]] std::vector<Zone> PlanEcriture(const ValeursEdition& valeurs, const Places& places);

} // namespace calvorne
