#pragma once

#include <expected>
#include <functional>
#include <string>

#include "champs.h"
#include "copie.h"
#include "erreurs.h"
#include "lecture.h"
#include "support.h"
#include "valeurs.h"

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
/// the next load or save to settle.
[[nodiscard]] std::expected<Ecriture, Erreur> EcritureSauvegarde(systeme::Systeme& systeme,
                                                                 const ValeursEdition& valeurs,
                                                                 const Souvenirs& souvenirs,
                                                                 const Rapport& rapport = {},
                                                                 Copie copie = Copie::Aucune);

/// Runs just before the first byte is written, with the runs the save writes and the original
/// bytes of the same places; an error stops the save there.
using AvantEcriture = std::function<std::expected<void, Erreur>(
    const std::vector<Zone>& plan, const std::vector<Zone>& originaux)>;

/// Writes the values into any support, with the same checks and the same undoing of a failed
/// write as EcritureSauvegarde, but without lock, identity, copy or journal.
[[nodiscard]] std::expected<void, Erreur> EcritureSupport(Support& support,
                                                          const ValeursEdition& valeurs,
                                                          const Souvenirs& souvenirs,
                                                          const AvantEcriture& avant = {});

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
[[nodiscard]] std::vector<Zone> PlanEcriture(const ValeursEdition& valeurs,
                                             const Souvenirs& souvenirs);

} // namespace calvorne
