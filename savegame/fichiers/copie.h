#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "erreurs.h"
#include "fichiers/fichier.h"
#include "octets/support.h"
#include "systeme/systeme.h"

namespace calvorne {

/// Where a backup copy went.
struct CopieFaite {
    std::string chemin;    ///< empty when no copy was needed
    bool ailleurs = false; ///< in the user's own folder, the savegame's refused it
};

/// Keeps a copy of the source (the savegame at this real path, as it is now) unless a copy of
/// ours already holds exactly those bytes (see copies.h). The copy is named "NAME.bak" when that
/// name is free, otherwise the first free of "NAME.bak.1", "NAME.bak.2"...: no file is ever
/// replaced, and a name held by anything else (a link, another user's file, the savegame itself
/// under another name) is simply passed over. It goes beside the savegame or, when that folder
/// refuses it, into the user's own copy folder. Then only the oldest copy and the newest ones are
/// kept (ElaguerCopies). The error says why the savegame's folder refused.
/// `provisoire` is the one temporary name of copies beside the savegame (see Emplacements).
[[nodiscard]] std::expected<CopieFaite, Erreur>
CopieDeSecours(systeme::Systeme& systeme, Fichier& source, const std::string& reel,
               std::uint32_t mode, const std::string& provisoire = {});

} // namespace calvorne
