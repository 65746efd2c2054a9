#include "systeme/hasard.h"

#include <random>
#include <string_view>

namespace calvorne::systeme {

std::string TexteAuHasard(std::size_t longueur) {
    // Drawn from the system's own source at each call, never from a generator kept in the
    // process: a copy of the process (fork) would draw the same names and the same journal ids
    // as the original, and a journal id taken for another save's would never be put back.
    std::random_device source;
    constexpr std::string_view signes = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> signe(0, signes.size() - 1);
    std::string texte;
    for (std::size_t i = 0; i < longueur; ++i)
        texte += signes[signe(source)];
    return texte;
}

} // namespace calvorne::systeme
