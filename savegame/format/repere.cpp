#include "format/repere.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/disposition.h"

namespace calvorne {

namespace d = disposition;

std::size_t QuatreFF(std::span<const std::uint8_t> octets) {
    const std::uint8_t* p = octets.data();
    const std::size_t n = octets.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // 64 bytes at a time, one bit a byte that is FF. A run may also start in the last three
    // bytes of the 64 before and end here.
    const __m128i tousFF = _mm_set1_epi8(-1);
    const auto masque = [&](std::size_t k) {
        const __m128i seize = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        return static_cast<std::uint64_t>(
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(seize, tousFF))));
    };
    std::uint64_t precedents = 0;
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t bits =
            masque(i) | masque(i + 16) << 16 | masque(i + 32) << 32 | masque(i + 48) << 48;
        const std::uint64_t aCheval = (bits << 3) | (precedents >> 61); // bit j: byte i-3+j
        const std::uint64_t avant = aCheval & (aCheval >> 1) & (aCheval >> 2) & (aCheval >> 3) & 7;
        if (avant)
            return i + static_cast<std::size_t>(__builtin_ctzll(avant)) - 3;
        const std::uint64_t dedans = bits & (bits >> 1) & (bits >> 2) & (bits >> 3);
        if (dedans)
            return i + static_cast<std::size_t>(__builtin_ctzll(dedans));
        precedents = bits;
    }
    i = i >= 3 ? i - 3 : 0; // a run may start in the last three bytes looked at
#endif
    for (; i + 4 <= n; ++i)
        if ((p[i] & p[i + 1] & p[i + 2] & p[i + 3]) == 0xFF)
            return i;
    return n;
}

namespace {

// Where the next probe that could see four FF starts, from pos. Every probe before it fails on
// a run of fewer than four FF and consumes it with the byte that ends it, so skipping to the
// first run of four gives the same probes. Near the end of a chunk, gives a position that the
// probe itself must check.
std::uint64_t ProchaineSonde(Lecteur& lecteur, std::uint64_t pos) {
    // A hole holds no FF: the search goes on where the data does.
    while ((pos = lecteur.donneesDepuis(pos)) < lecteur.taille()) {
        const auto octets = lecteur.morceauDepuis(pos);
        if (octets.empty())
            return lecteur.taille(); // stopped, or the file ended here
        if (octets.size() < d::RepereFF)
            return pos;
        const std::size_t quatre = QuatreFF(octets);
        if (quatre < octets.size())
            return pos + quatre;
        // A run of four may still start in the last three bytes and go on in the next chunk.
        pos += octets.size() - (d::RepereFF - 1);
    }
    return lecteur.taille();
}

} // namespace

std::optional<std::uint64_t> ChercherRepere(Lecteur& lecteur) {
    std::uint64_t pos = d::DebutRecherche;
    // The size is asked again at each probe: a file found shorter ends where its bytes do.
    while (pos < lecteur.taille() && !lecteur.arrete()) {
        pos = ProchaineSonde(lecteur, pos);
        if (pos >= lecteur.taille())
            break;
        if (lecteur.octet(pos++) != std::uint8_t{0xFF})
            continue;
        bool sonde = true;
        for (int i = 1; i < d::RepereFF && sonde; ++i)
            sonde = lecteur.octet(pos++) == std::uint8_t{0xFF};
        if (!sonde)
            continue;
        ++pos; // the byte of any value
        for (int i = 0; i < d::RepereZeros; ++i)
            sonde = lecteur.octet(pos++) == std::uint8_t{0} && sonde;
        if (sonde)
            return pos;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ChercherDebutBloc(Lecteur& lecteur, std::uint64_t finRepere) {
    std::uint64_t haut = finRepere - d::LongueurRepere; // second byte of the first pair compared
    while (!lecteur.arrete()) {
        const auto trouve = lecteur.precedent(haut, d::DebutBlocHaut);
        if (!trouve || *trouve == 0)
            return std::nullopt;
        const auto bas = lecteur.octet(*trouve - 1);
        if (bas == d::DebutBlocBas999 || bas == d::DebutBlocBas1000)
            return *trouve + 1;
        haut = *trouve - 1;
    }
    return std::nullopt;
}

} // namespace calvorne
