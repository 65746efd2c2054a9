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
/// it, in any naming, already holds exactly those bytes (see copies.h). The copy is named with
/// the hash of its bytes: "NAME.bak.original-HASH" when no copy of the editor's naming is known
/// (the savegame before the editor first changes it), otherwise "NAME.bak.N-HASH", N above every
/// N known. No file is ever replaced, and a name held by anything else is passed over for the
/// next N. It goes beside the savegame or, when that folder refuses it, into the user's own
/// copy folder. Then only the original and the newest copies are kept (ElaguerCopies), and the
/// copy at `epargnee` (the one a restore is putting back). The error says why the savegame's
/// folder refused; Erreur::FichierModifie when the file changed while it was copied.
/// `provisoire` is the one temporary name of copies beside the savegame (see Emplacements).
[[nodiscard]] std::expected<CopieFaite, Erreur>
CopieDeSecours(systeme::Systeme& systeme, Fichier& source, const std::string& reel,
               std::uint32_t mode, const std::string& epargnee = {},
               const std::string& provisoire = {});

} // namespace calvorne
