#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "octets/lecteur.h"

namespace calvorne {

/// The first place in the bytes where four FF follow one another, or their size.
[[nodiscard]] std::size_t QuatreFF(std::span<const std::uint8_t> octets);

/// The ammunition marker (FF FF FF FF, any byte, fifteen 00) searched forward from offset 2000
/// in probes that never go back: a probe starts at an FF, needs three more, skips one byte and
/// succeeds if the next fifteen are zero; the bytes of a failed probe are not looked at again.
/// Gives the position just after the marker; nothing once the reader has stopped.
[[nodiscard]] std::optional<std::uint64_t> ChercherRepere(Lecteur& lecteur);

/// Walks back from the marker ending at finRepere to the first word 999 or 1000; gives the
/// position just after it, where the inventory block starts.
[[nodiscard]] std::optional<std::uint64_t> ChercherDebutBloc(Lecteur& lecteur,
                                                             std::uint64_t finRepere);

} // namespace calvorne
