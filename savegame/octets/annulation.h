#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "erreurs.h"
#include "octets/support.h"

namespace calvorne {

/// Runs just before the first byte is written, with the runs the save writes and the original
/// bytes of the same places; an error stops the save there.
using AvantEcriture = std::function<std::expected<void, Erreur>(
    const std::vector<Zone>& plan, const std::vector<Zone>& originaux)>;

/// Writes the runs of a plan into the support as every save does: first the original bytes of
/// their places are read (a place that reads short, past the end or cut meanwhile, is refused:
/// Erreur::FichierTropCourt, nothing written), then avant runs with both, then EcrirePlan writes
/// and flushes, putting the originals back if it fails.
[[nodiscard]] std::expected<void, Erreur>
EcritureZones(Support& support, const std::vector<Zone>& plan, const AvantEcriture& avant = {});

/// Writes the runs back, last first, flushes, and reads them back: on success the file holds
/// them all. Stopped dead at any point, the file is what it was with only the first runs still
/// to put back.
[[nodiscard]] std::expected<void, Erreur> RemettreOriginaux(Support& support,
                                                            const std::vector<Zone>& originaux);

/// Writes the runs of the plan in order and flushes. A write or flush that fails puts back the
/// originals (the same places as the plan, as they were) of what may have been written, last
/// first: Erreur::EcritureAnnulee when the file is as it was again, Erreur::EcritureInterrompue
/// when it could not be put back.
[[nodiscard]] std::expected<void, Erreur>
EcrirePlan(Support& support, const std::vector<Zone>& plan, const std::vector<Zone>& originaux);

} // namespace calvorne
