#pragma once

#include <expected>
#include <string>
#include <sys/types.h>

#include "erreurs.h"
#include "support.h"

namespace calvorne {

/// Copies the source to the path with ".bak" added: written under a name of its own, flushed,
/// then renamed over any older copy, so that a failure never leaves a half-written backup.
[[nodiscard]] std::expected<void, Erreur> CopieDeSecours(Support& source, const std::string& chemin,
                                                         mode_t mode);

} // namespace calvorne
