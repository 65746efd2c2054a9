#pragma once

#include <cstddef>
#include <string>

namespace calvorne::systeme {

/// That many letters and digits from a generator seeded by the system's entropy, one per thread.
[[nodiscard]] std::string TexteAuHasard(std::size_t longueur);

} // namespace calvorne::systeme
