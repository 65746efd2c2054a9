#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "erreurs.h"
#include "support.h"

namespace calvorne {

/// Where a backup copy went.
struct CopieFaite {
    std::string chemin;    ///< empty when no copy was needed
    bool ailleurs = false; ///< in the user's own folder, the savegame's refused it
};

/// Keeps a copy of the source (the savegame at this real path, as it is now) unless the newest
/// copy kept is byte-identical. The copy is named "NAME.bak" when that name is free, otherwise
/// the first free of "NAME.bak.1", "NAME.bak.2"...: no file is ever replaced. It goes beside the
/// savegame or, when that folder refuses it, into the user's own copy folder. The error says
/// why the savegame's folder refused.
[[nodiscard]] std::expected<CopieFaite, Erreur>
CopieDeSecours(Support& source, const std::string& reel, std::uint32_t mode);

} // namespace calvorne
