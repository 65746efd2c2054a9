#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/disposition.h"

namespace calvorne {

/// Status texts shown in the editor's status line.
namespace etats {
inline constexpr std::string_view Initial = "Pas de sauvegarde en cours";
inline constexpr std::string_view LectureArmes = "Lecture armes...";
inline constexpr std::string_view RechercheNiveau = "Recherche du niveau...";
inline constexpr std::string_view RechercheRepere = "Recherche repère munitions...";
inline constexpr std::string_view Lue = "Sauvegarde lue.";
inline constexpr std::string_view LueApresAnnulation =
    "Sauvegarde lue. Une écriture interrompue a été annulée : le fichier est comme avant elle.";
inline constexpr std::string_view EcritureEnCours = "Ecriture en cours...";
inline constexpr std::string_view Modifiee = "Sauvegarde modifiée.";
} // namespace etats

/// Everything the editor shows or edits, as the texts the user sees (UTF-8), plus the weapon
/// flags. Text fields are not validated when typed.
struct ValeursEdition {
    std::string Nom;                                ///< save title (read only)
    std::string Nniv;                               ///< current level number (read only)
    std::string Nsav;                               ///< save number
    std::string Mpis, Muzi, Mfus, mm16, Mgre, Mhar; ///< ammunition; Mfus as shown (file holds 6x)
    std::string Mpt, Mgt, Mtor;                     ///< small and large medipacks, flares
    bool Pi1 = false, Pis = false, Uzi = false, Fus = false, M16 = false, gre = false, Har = false;
    std::string cpis, cuzi, cfus, charp, cm16, cgre; ///< green clip texts beside the ammunition
    std::string etat{etats::Initial};

    bool operator==(const ValeursEdition&) const = default;
};

/// A field text as a signed 32-bit number, by the editor's lenient rules: leading spaces, an
/// optional sign or a "$" for hexadecimal, then digits up to the first other character.
[[nodiscard]] std::int32_t TexteVersNombre(std::string_view texte);

/// The number modulo 65536, in decimal, without sign or leading zeros.
[[nodiscard]] std::string NombreVersTexte(std::int64_t nombre);

/// A field text as the unsigned 16-bit value that is shown and written for it.
[[nodiscard]] std::uint16_t TexteVersMot(std::string_view texte);

/// How a field's number is stored in the file.
enum class Stockage {
    Mot,   ///< unsigned 16 bits
    Fusil, ///< unsigned 16 bits holding six times the number
    Octet, ///< unsigned 8 bits
};

/// The largest number that a field stored this way holds as itself.
[[nodiscard]] constexpr std::uint16_t Maximum(Stockage stockage) {
    switch (stockage) {
    case Stockage::Fusil:
        return 65535 / 6;
    case Stockage::Octet:
        return 255;
    case Stockage::Mot:
        break;
    }
    return 65535;
}

/// The number as the file holds it (the shotgun's sixfold, a byte's low 8 bits).
[[nodiscard]] constexpr std::uint16_t Stocke(std::uint16_t nombre, Stockage stockage) {
    switch (stockage) {
    case Stockage::Fusil:
        return static_cast<std::uint16_t>(nombre * disposition::FacteurFusil);
    case Stockage::Octet:
        return static_cast<std::uint16_t>(nombre & 0xFFu);
    case Stockage::Mot:
        break;
    }
    return nombre;
}

/// The number shown for what the file holds.
[[nodiscard]] constexpr std::uint16_t Lu(std::uint16_t stocke, Stockage stockage) {
    return stockage == Stockage::Fusil
               ? static_cast<std::uint16_t>(stocke / disposition::FacteurFusil)
               : stocke;
}

/// The number that reading the file back gives once the text has been written.
[[nodiscard]] std::uint16_t NombreEcrit(std::string_view texte, Stockage stockage);

/// Whether the text is a plain decimal number that is written as itself.
[[nodiscard]] bool TexteExact(std::string_view texte, Stockage stockage);

/// Recomputes the six clip texts from the ammunition texts.
void ConversionMunitions(ValeursEdition& valeurs);

} // namespace calvorne
