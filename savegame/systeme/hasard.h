#pragma once

#include <cstddef>
#include <string>

namespace calvorne::systeme {

/// That many letters and digits drawn from the system's source of randomness, afresh at each call.
[[nodiscard]] std::string TexteAuHasard(std::size_t longueur);

} // namespace calvorne::systeme
