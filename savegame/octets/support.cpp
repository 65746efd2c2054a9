/*
 * Copies bytes to and from a vector whose size stays fixed: a read is cut short at the end, a
 * write that would pass it changes nothing.
 */
#include "octets/support.h"

#include <algorithm>
#include <cstring>

namespace calvorne {

std::expected<std::size_t, Erreur> SupportMemoire::lire(std::uint64_t pos,
                                                        std::span<std::uint8_t> tampon) {
    if (pos >= octets_.size())
        return 0;
    const auto n = std::min<std::uint64_t>(tampon.size(), octets_.size() - pos);
    std::memcpy(tampon.data(), octets_.data() + pos, n);
    return static_cast<std::size_t>(n);
}

std::expected<void, Erreur> SupportMemoire::ecrire(std::uint64_t pos,
                                                   std::span<const std::uint8_t> octets) {
    // Subtracting avoids a sum that could wrap; the first test keeps the difference from
    // underflowing.
    if (pos > octets_.size() || octets.size() > octets_.size() - pos)
        return std::unexpected(Erreur::FichierTropCourt);
    std::copy(octets.begin(), octets.end(), octets_.begin() + static_cast<std::ptrdiff_t>(pos));
    return {};
}

} // namespace calvorne
