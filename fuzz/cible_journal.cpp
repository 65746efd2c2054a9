// Takes any bytes as a save journal, as a load or a save finds one beside a savegame or in the
// user's journal folder. A journal that the decoder accepts must be exactly what the encoder makes
// of its content, and that content must come back the same through the encoder and the decoder.
// The same journal cut short (with or without a right checksum), torn (its end lost to zeros) or
// foreign (another magic, a byte more) must be refused.
//
// Bytes changed at random almost never end with their right checksum, which would leave every
// field behind it unfuzzed: each input is also decoded with its last 8 bytes made the XXH3 of the
// rest, as a journal of ours would end.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fichiers/journal.h"
#include "octets/condensat.h"
#include "octets/octets.h"
#include "verifier.h"

namespace {

using namespace calvorne;
using fuzz::Verifier;
using Octets = std::vector<std::uint8_t>;

// The journal's checksum: the XXH3 of its body before it, in its last 8 bytes. The body starts
// after the header of one disk sector (version 4), or after the magic with the magic in the sum
// (version 3).
constexpr std::size_t TailleSomme = 8;
constexpr std::size_t TailleEntete = 512;
constexpr std::array<std::uint8_t, 8> Magie3{'C', 'A', 'L', 'V', 'J', 'R', 'N', '3'};

bool Ancien(const Octets& octets) {
    return octets.size() >= Magie3.size() && std::equal(Magie3.begin(), Magie3.end(), octets.begin());
}

bool Refuse(const Octets& octets) {
    return !journal::Decoder(octets).has_value();
}

// The bytes with their last 8 made the XXH3 of the body.
Octets AvecSomme(Octets octets) {
    const std::size_t debut = Ancien(octets) ? 0 : TailleEntete;
    if (octets.size() < debut + TailleSomme)
        return octets;
    const std::size_t fin = octets.size() - TailleSomme;
    Condensat condensat;
    condensat.ajouter({octets.data() + debut, fin - debut});
    octets.resize(fin);
    octets::Ajouter(octets, condensat.valeur(), TailleSomme);
    return octets;
}

// The places where a journal is cut: its very start and end, around its checksum, its middle,
// and a few more drawn from its bytes.
std::vector<std::size_t> Coupures(const Octets& octets) {
    const std::size_t n = octets.size();
    std::vector<std::size_t> coupures{0, 1, n / 2, n - 1};
    if (n > TailleSomme + 1)
        coupures.insert(coupures.end(), {n - TailleSomme, n - TailleSomme - 1});
    std::uint64_t graine = 1469598103934665603ull;
    for (std::uint8_t o : octets)
        graine = (graine ^ o) * 1099511628211ull;
    for (int i = 0; i < 4; ++i) {
        graine = graine * 6364136223846793005ull + 1442695040888963407ull;
        coupures.push_back(static_cast<std::size_t>((graine >> 33) % n));
    }
    return coupures;
}

void Examiner(const Octets& octets) {
    const auto contenu = journal::Decoder(octets);
    if (!contenu)
        return;

    // Round trip: the whole journal, or, for a finished one (its header the mark, whole, torn or
    // garbled), its body.
    const Octets encode = journal::Encoder(*contenu);
    if (contenu->fini)
        Verifier(encode.size() == octets.size() &&
                     std::equal(encode.begin() + TailleEntete, encode.end(),
                                octets.begin() + TailleEntete),
                 "journal fini accepté dont le corps n'est pas son encodage");
    else
        Verifier(encode == octets, "journal accepté qui n'est pas son encodage");
    const auto relu = journal::Decoder(journal::Encoder(*contenu));
    Verifier(relu.has_value() && *relu == *contenu, "contenu changé par l'encodage");
    Verifier(contenu->originaux.size() == contenu->nouveaux.size(), "places sans leurs octets");
    for (std::size_t i = 0; i < contenu->originaux.size(); ++i)
        Verifier(contenu->originaux[i].pos == contenu->nouveaux[i].pos &&
                     contenu->originaux[i].octets.size() == contenu->nouveaux[i].octets.size(),
                 "anciens et nouveaux octets d'une place différents");

    for (const std::size_t coupure : Coupures(octets)) {
        if (coupure >= octets.size())
            continue;
        // Truncated: whatever its end, a journal cut short is refused.
        const Octets debut(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(coupure));
        Verifier(Refuse(debut), "journal tronqué accepté");
        Verifier(Refuse(AvecSomme(debut)), "journal tronqué accepté avec sa somme refaite");
        // Torn: the write of its end lost, zeros in its place.
        Octets dechire = debut;
        dechire.resize(octets.size(), 0);
        if (dechire != octets)
            Verifier(Refuse(dechire), "journal déchiré accepté");
    }
    // Another magic, even with a right checksum: refused for version 3; for version 4, a header
    // that is not exactly the active one is a finished journal's, never an active one's.
    for (std::size_t i = 0; i < 8 && i < octets.size(); ++i) {
        Octets autre = octets;
        autre[i] ^= 0x20;
        for (const Octets& essai : {autre, AvecSomme(autre)}) {
            const auto lu = journal::Decoder(essai);
            Verifier(!lu || (contenu->version == 4 && lu->fini),
                     "journal d'une autre magie pris pour un journal actif");
        }
    }
    Octets plus = octets;
    plus.push_back(0);
    Verifier(Refuse(plus), "journal accepté avec un octet de plus");
    Verifier(Refuse(AvecSomme(plus)), "journal accepté avec un octet de plus et sa somme");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const Octets octets(donnees, donnees + taille);
    Examiner(octets);
    if (const Octets somme = AvecSomme(octets); somme != octets)
        Examiner(somme);
    return 0;
}
