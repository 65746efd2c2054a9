#include "systeme/hasard.h"

#include <random>
#include <string_view>

namespace calvorne::systeme {

std::string TexteAuHasard(std::size_t longueur) {
    static thread_local std::mt19937 generateur(std::random_device{}());
    constexpr std::string_view signes = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string texte;
    for (std::size_t i = 0; i < longueur; ++i)
        texte += signes[generateur() % signes.size()];
    return texte;
}

} // namespace calvorne::systeme
