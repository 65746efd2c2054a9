#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "erreurs.h"
#include "format/valeurs.h"
#include "octets/lecteur.h"
#include "octets/support.h"

namespace calvorne {

/// Where a load found what the next save of the same file writes.
struct Places {
    std::uint8_t NumNiveau = 0; ///< level index; the record read and written is number NumNiveau
    std::uint64_t PosMunitions = 0; ///< file offset of the inventory ammunition block

    bool operator==(const Places&) const = default;
};

/// What a savegame's bytes hold: every field of the editor, the places the next save writes,
/// and the hash of the content that was read.
struct Decodage {
    ValeursEdition valeurs;
    Places places;
    std::uint64_t contenu = 0; ///< XXH3 of the content, as Lecteur::condensat computes it
};

/// Receives the status texts while a load or a save runs.
using Rapport = std::function<void(std::string_view etat)>;

/// Reads a savegame from any support. The Avancement is told how far the load has gone and may
/// stop it (Erreur::ChargementAnnule).
[[nodiscard]] std::expected<Decodage, Erreur>
LectureSupport(Support& support, const Rapport& rapport = {}, const Avancement& avancement = {});

} // namespace calvorne
