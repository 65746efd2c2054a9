#pragma once

#include <expected>
#include <vector>

#include "erreurs.h"
#include "octets/support.h"

namespace calvorne {

/// Writes the runs back, last first, flushes, and reads them back: on success the file holds
/// them all. Stopped dead at any point, the file is what it was with only the first runs still
/// to put back.
[[nodiscard]] std::expected<void, Erreur> RemettreOriginaux(Support& support,
                                                            const std::vector<Zone>& originaux);

} // namespace calvorne
