/*
 * Backs up a savegame under numbered names, beside it or, when that fails, in the folder that
 * dossier::DossierCopies gives. In each folder, CopieDeSecours first compares the source with the
 * newest copy there and writes nothing when they match. Otherwise CopierDans tries the numbers in
 * order, and a name already taken, reported as EEXIST, sends it to the next one.
 */
#include "copie.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "dossier.h"
#include "lecteur.h"

namespace calvorne {

namespace {

namespace fs = std::filesystem;

constexpr int CopiesMax = 10000;
// The longest suffix, ".bak.9999", brings a name cut to 200 bytes to 209, under the usual limit of
// 255.
constexpr std::size_t NomPersonnelMax = 200;

std::string NomCopie(const std::string& nom, int numero) {
    return numero == 0 ? nom + ".bak" : nom + ".bak." + std::to_string(numero);
}

// The number of a copy's name ("NAME.bak" is 0, "NAME.bak.N" is N), or nothing.
std::optional<int> NumeroCopie(std::string_view entree, const std::string& nom) {
    const std::string debut = nom + ".bak";
    if (!entree.starts_with(debut))
        return std::nullopt;
    entree.remove_prefix(debut.size());
    if (entree.empty())
        return 0;
    // Number 0 is written as plain ".bak", so "NAME.bak.0" and "NAME.bak.07" are not names that
    // NomCopie gives.
    if (entree.size() < 2 || entree[0] != '.' || entree[1] == '0')
        return std::nullopt;
    int numero = 0;
    const auto [fin, erreur] =
        std::from_chars(entree.data() + 1, entree.data() + entree.size(), numero);
    // The digits must reach the end of the name: "NAME.bak.3.tmp" stops after the 3 and is
    // refused, as is a number too large for an int.
    if (erreur != std::errc() || fin != entree.data() + entree.size())
        return std::nullopt;
    return numero;
}

// Whether the file holds exactly the source's bytes.
bool Identique(Support& source, const std::string& chemin) {
    std::error_code erreur;
    // Equal sizes are required first, since the loop below only reads as far as the source goes
    // and would miss extra bytes at the copy's end.
    if (!fs::is_regular_file(dossier::Chemin(chemin), erreur) ||
        fs::file_size(dossier::Chemin(chemin), erreur) != source.taille() || erreur)
        return false;
    std::ifstream copie(dossier::Chemin(chemin), std::ios::binary);
    std::vector<std::uint8_t> a(Lecteur::TailleMorceau), b(Lecteur::TailleMorceau);
    for (std::uint64_t pos = 0; pos < source.taille();) {
        const auto lus = source.lire(pos, a);
        // A read of 0 bytes before the end would leave pos where it is and loop forever; it counts
        // as a difference.
        if (!lus || *lus == 0)
            return false;
        copie.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(*lus));
        if (!copie ||
            !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(*lus), b.begin()))
            return false;
        pos += *lus;
    }
    return true;
}

// Whether the newest copy of the savegame in the folder (latest modification, then highest
// number) holds exactly the source's bytes.
bool DerniereCopieIdentique(Support& source, const std::string& dossier, const std::string& nom) {
    std::error_code erreur;
    std::optional<std::pair<fs::file_time_type, int>> derniere;
    std::string chemin;
    // A folder that cannot be opened gives no entries, hence no newest copy, and the caller goes
    // on to try writing one.
    for (const auto& entree : fs::directory_iterator(dossier::Chemin(dossier), erreur)) {
        const auto numero = NumeroCopie(dossier::Texte(entree.path().filename()), nom);
        std::error_code ignore;
        if (!numero || !entree.is_regular_file(ignore))
            continue;
        const auto date = entree.last_write_time(ignore);
        // The date comes before the number because a deleted copy's number is used again: a new
        // ".bak.1" may be more recent than ".bak.5". Numbers compare as integers, so 10 beats 2 on
        // equal dates.
        if (!derniere || std::pair(date, *numero) > *derniere) {
            derniere.emplace(date, *numero);
            chemin = dossier::Texte(entree.path());
        }
    }
    // Older copies are not compared: content that goes from A to B and back to A is copied again.
    return derniere && Identique(source, chemin);
}

// Writes the copy under the first free name of the folder; errno on failure.
std::expected<std::string, int> CopierDans(Support& source, const std::string& dossier,
                                           const std::string& nom, std::uint32_t mode) {
    const auto remplir = [&](dossier::Sortie& sortie) {
        std::vector<std::uint8_t> tampon(Lecteur::TailleMorceau);
        for (std::uint64_t pos = 0; pos < source.taille();) {
            const auto lus = source.lire(pos, tampon);
            // The callback answers with an errno value, 0 for success, so a failed read of the
            // source becomes EIO.
            if (!lus)
                return EIO;
            if (*lus == 0)
                break;
            if (const int e = sortie.ecrire(std::span(tampon).first(*lus)); e != 0)
                return e;
            pos += *lus;
        }
        return 0;
    };
    for (int numero = 0; numero < CopiesMax; ++numero) {
        const std::string nomCopie = NomCopie(nom, numero);
        const auto creee = dossier::CreerDurable(dossier, nomCopie, mode, remplir);
        if (creee)
            return dossier::Joindre(dossier, nomCopie);
        // Another number only helps when the name is taken; any other error ends the search at
        // once.
        if (creee.error() != EEXIST)
            return std::unexpected(creee.error());
    }
    return std::unexpected(EEXIST);
}

} // namespace

std::expected<CopieFaite, Erreur> CopieDeSecours(Support& source, const std::string& reel,
                                                 std::uint32_t mode) {
    const auto place = dossier::Decouper(reel);
    if (DerniereCopieIdentique(source, place.dossier, place.nom))
        return CopieFaite{};
    const auto ici = CopierDans(source, place.dossier, place.nom, mode);
    if (ici)
        return CopieFaite{*ici, false};
    if (const auto personnel = dossier::DossierCopies()) {
        // A name too long for its own folder is shortened there, leaving room for ".bak.N".
        const std::string nom = place.nom.substr(0, NomPersonnelMax);
        if (DerniereCopieIdentique(source, *personnel, nom))
            return CopieFaite{};
        if (const auto ailleurs = CopierDans(source, *personnel, nom, mode))
            return CopieFaite{*ailleurs, true};
    }
    // The error reported is the one met beside the savegame, even when the second folder was tried
    // and failed too.
    return std::unexpected(ErreurCopie(ici.error()));
}

} // namespace calvorne
