#pragma once

#include <expected>

#include "erreurs.h"
#include "fichiers/copie.h"
#include "format/ecriture.h"
#include "format/valeurs.h"
#include "session/chargement.h"
#include "systeme/systeme.h"

namespace calvorne {

/// Whether a save first keeps a copy of the file as it is then (see CopieDeSecours).
enum class Copie { Aucune, AvantEcriture };

/// What a save did.
struct Ecriture {
    Empreinte empreinte; ///< the file's new empreinte, for the Souvenirs of the next save
    CopieFaite copie;    ///< the backup copy made, if any
};

/// Writes the values into the savegame that the load behind the souvenirs read, in place, at
/// the places it found. All or nothing: under the savegame's exclusive lock, after settling any
/// journal of an earlier save and checking that the file is the same (identity and content),
/// that it is long enough and that it would read back as written, the save keeps a backup copy
/// if asked, writes the journal (flushed with its folder), writes the savegame, flushes it and
/// removes the journal. A failure leaves the file as it was; a crash or a power cut leaves it for
/// the next load or save to settle. The Avancement is asked before every step that comes ahead
/// of the first byte written (the lock's wait and the content's hash included) and may stop the
/// save there (Erreur::EnregistrementAnnule); once a byte is written, the save goes to its end.
[[nodiscard]] std::expected<Ecriture, Erreur>
EcritureSauvegarde(systeme::Systeme& systeme, const ValeursEdition& valeurs,
                   const Souvenirs& souvenirs, const Rapport& rapport = {},
                   Copie copie = Copie::Aucune, const Avancement& avancement = {});

/// Puts the bytes of a backup copy of ours (the path of one, see CopiesGardees) back into the
/// savegame that the load behind the souvenirs read: a save like any other, all or nothing,
/// refused if the file changed since it was read, and keeping first a copy of what it replaces.
/// Only a copy of the same size that reads as a savegame is put back, and only where it differs.
[[nodiscard]] std::expected<Ecriture, Erreur>
RestaurationSauvegarde(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                       const std::string& copie, const Rapport& rapport = {},
                       const Avancement& avancement = {});

} // namespace calvorne
