#include "fichiers/journal.h"

#include <algorithm>
#include <xxhash.h>

#include "octets/octets.h"

// A journal's bytes. Version 4: a header of one disk sector (512 bytes), which is the magic
// ("CALVJRN4" while the journal is active, "CALVJFI4" once it is finished) and zeros, then the
// body: the id (16 bytes), the path's length (4) and bytes, the size, the hashes before and after
// (8 each), the savegame's change time before (seconds, nanoseconds: 8 each), the number of runs
// (4), each run's place (8), length (4), old and new bytes, then the XXH3 of the body before it
// (8). The header is the only part ever written in place (the mark that finishes the journal), so
// a mark torn or garbled by a power cut leaves the body whole: a whole body under any header but
// the active one is a finished journal. Version 3, of earlier editors: magic "CALVJRN3" and the
// body right after it, no change time, the XXH3 over the magic too. Numbers are little-endian.
namespace calvorne::journal {

namespace {

constexpr std::array<std::uint8_t, 8> MagieActive{'C', 'A', 'L', 'V', 'J', 'R', 'N', '4'};
constexpr std::array<std::uint8_t, 8> MagieFinie4{'C', 'A', 'L', 'V', 'J', 'F', 'I', '4'};
constexpr std::array<std::uint8_t, 8> Magie3{'C', 'A', 'L', 'V', 'J', 'R', 'N', '3'};
constexpr std::size_t TailleMagie = 8;
// The header of version 4: the magic, then zeros up to the body.
constexpr std::size_t TailleEntete = 512;

bool Commence(std::span<const std::uint8_t> octets, const std::array<std::uint8_t, 8>& magie) {
    return octets.size() >= magie.size() && std::equal(magie.begin(), magie.end(), octets.begin());
}

std::int64_t Signe(std::uint64_t valeur) {
    return static_cast<std::int64_t>(valeur);
}

} // namespace

std::span<const std::uint8_t> MagieFinie() {
    return MagieFinie4;
}

std::vector<std::uint8_t> Encoder(const Contenu& contenu) {
    const bool ancien = contenu.version == 3;
    const auto& magie = ancien ? Magie3 : contenu.fini ? MagieFinie4 : MagieActive;
    const std::size_t debut = ancien ? TailleMagie : TailleEntete;
    // Made whole for the header, then grown: GCC 12 for Windows at -O3 warns falsely of an
    // overflow on a first insertion into a vector only reserved.
    std::vector<std::uint8_t> octets(debut, 0);
    std::ranges::copy(magie, octets.begin());
    octets.reserve(debut + contenu.jeton.size() + 4 + contenu.chemin.size() + 48);
    octets.insert(octets.end(), contenu.jeton.begin(), contenu.jeton.end());
    octets::Ajouter(octets, contenu.chemin.size(), 4);
    octets.insert(octets.end(), contenu.chemin.begin(), contenu.chemin.end());
    octets::Ajouter(octets, contenu.taille, 8);
    octets::Ajouter(octets, contenu.avant, 8);
    octets::Ajouter(octets, contenu.apres, 8);
    if (!ancien) {
        octets::Ajouter(octets, static_cast<std::uint64_t>(contenu.changementAvant[0]), 8);
        octets::Ajouter(octets, static_cast<std::uint64_t>(contenu.changementAvant[1]), 8);
    }
    octets::Ajouter(octets, contenu.originaux.size(), 4);
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        octets::Ajouter(octets, original.pos, 8);
        octets::Ajouter(octets, original.octets.size(), 4);
        octets.insert(octets.end(), original.octets.begin(), original.octets.end());
        const auto& nouveau = contenu.nouveaux.at(i).octets;
        octets.insert(octets.end(), nouveau.begin(), nouveau.end());
    }
    const std::size_t somme = ancien ? 0 : TailleEntete;
    octets::Ajouter(octets, XXH3_64bits(octets.data() + somme, octets.size() - somme), 8);
    return octets;
}

std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets) {
    Contenu contenu;
    const bool ancien = Commence(octets, Magie3);
    if (ancien)
        contenu.version = 3;
    const std::size_t debut = ancien ? TailleMagie : TailleEntete;
    const std::size_t fixe = ancien ? 28 : 44;
    if (octets.size() < debut + sizeof(Jeton) + 4 + fixe + 8)
        return std::nullopt;
    const std::size_t fin = octets.size() - 8;
    const std::size_t somme = ancien ? 0 : TailleEntete;
    if (octets::Lire(octets, fin, 8) != XXH3_64bits(octets.data() + somme, fin - somme))
        return std::nullopt;
    // A whole body: active only under the active header, exactly; finished under any other (the
    // mark, whole, torn or garbled).
    if (!ancien)
        contenu.fini = !Commence(octets, MagieActive) ||
                       !std::all_of(octets.begin() + TailleMagie,
                                    octets.begin() + static_cast<std::ptrdiff_t>(TailleEntete),
                                    [](std::uint8_t o) { return o == 0; });
    std::size_t pos = debut;
    std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(pos), contenu.jeton.size(),
                contenu.jeton.begin());
    pos += contenu.jeton.size();
    const std::uint64_t longueur = octets::Lire(octets, pos, 4);
    pos += 4;
    if (fin - pos < longueur + fixe)
        return std::nullopt;
    contenu.chemin.assign(octets.begin() + static_cast<std::ptrdiff_t>(pos),
                          octets.begin() + static_cast<std::ptrdiff_t>(pos + longueur));
    pos += longueur;
    contenu.taille = octets::Lire(octets, pos, 8);
    contenu.avant = octets::Lire(octets, pos + 8, 8);
    contenu.apres = octets::Lire(octets, pos + 16, 8);
    pos += 24;
    if (!ancien) {
        contenu.changementAvant = {Signe(octets::Lire(octets, pos, 8)),
                                   Signe(octets::Lire(octets, pos + 8, 8))};
        pos += 16;
    }
    const std::uint64_t nombre = octets::Lire(octets, pos, 4);
    pos += 4;
    for (std::uint64_t i = 0; i < nombre; ++i) {
        if (fin - pos < 12)
            return std::nullopt;
        const std::uint64_t place = octets::Lire(octets, pos, 8);
        const std::uint64_t taille = octets::Lire(octets, pos + 8, 4);
        pos += 12;
        if ((fin - pos) / 2 < taille)
            return std::nullopt;
        for (auto* zones : {&contenu.originaux, &contenu.nouveaux}) {
            zones->push_back({place,
                              {octets.begin() + static_cast<std::ptrdiff_t>(pos),
                               octets.begin() + static_cast<std::ptrdiff_t>(pos + taille)}});
            pos += taille;
        }
    }
    if (pos != fin)
        return std::nullopt;
    return contenu;
}

} // namespace calvorne::journal
