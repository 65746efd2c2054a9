#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "erreurs.h"
#include "octets/support.h"
#include "systeme/systeme.h"

namespace calvorne {

/// Where a backup copy went.
struct CopieFaite {
    std::string chemin;    ///< empty when no copy was needed
    bool ailleurs = false; ///< in the user's own folder, the savegame's refused it
};

/// Keeps a copy of the source (the savegame at this real path, as it is now) unless a copy of
/// ours already holds exactly those bytes, beside it or in the user's own copy folder. The copy
/// is named "NAME.bak" when that name is free, otherwise the first free of "NAME.bak.1",
/// "NAME.bak.2"...: no file is ever replaced, and a name held by a file that is not ours (a
/// link, another user's file) is simply taken. It goes beside the savegame or, when that folder
/// refuses it, into the user's own copy folder. The error says why the savegame's folder
/// refused.
[[nodiscard]] std::expected<CopieFaite, Erreur> CopieDeSecours(systeme::Systeme& systeme,
                                                               Support& source,
                                                               const std::string& reel,
                                                               std::uint32_t mode);

/// The starts of the final names of the copies of that savegame in the folder beside it and in
/// the user's own, for the clean-up of temporary files.
[[nodiscard]] std::string NomCopiePersonnel(const std::string& nomSauvegarde);

} // namespace calvorne
