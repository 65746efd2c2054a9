#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "erreurs.h"
#include "fichier.h"
#include "lecteur.h"
#include "support.h"
#include "valeurs.h"

namespace calvorne {

/// What a load remembers for the next save of the same file.
struct Souvenirs {
    std::uint8_t NumNiveau = 0; ///< level index; the record read and written is number NumNiveau
    std::uint64_t PosMunitions = 0; ///< file offset of the inventory ammunition block
    Empreinte empreinte;
    std::string cheminReel; ///< the file that was read, every symbolic link resolved

    bool operator==(const Souvenirs&) const = default;
};

/// The result of a load: every field of the editor, and what the next save needs.
struct Lecture {
    ValeursEdition valeurs;
    Souvenirs souvenirs;
};

/// Receives the status texts while a load or a save runs.
using Rapport = std::function<void(std::string_view etat)>;

/// Reads the savegame at the path. If an earlier save of that file was interrupted (its journal
/// is still there), its original bytes are put back first and the status says so; otherwise
/// nothing is written to the file.
/// The Avancement is told how far the load has gone and may stop it (Erreur::ChargementAnnule).
[[nodiscard]] std::expected<Lecture, Erreur> LectureSauvegarde(const std::string& chemin,
                                                               const Rapport& rapport = {},
                                                               const Avancement& avancement = {});

/// Whether the file that the souvenirs come from is still as they say (same device, inode, size
/// and content) with no interrupted save's journal waiting for it. The Avancement is told how
/// far the hash of the content has gone and may stop it (the file then counts as changed).
[[nodiscard]] bool FichierInchange(const Souvenirs& souvenirs, const Avancement& avancement = {});

/// Reads a savegame from any support (of the empreinte, only the content's hash is filled).
[[nodiscard]] std::expected<Lecture, Erreur>
LectureSupport(Support& support, const Rapport& rapport = {}, const Avancement& avancement = {});

} // namespace calvorne
