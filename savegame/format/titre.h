#pragma once

#include <string>

#include "octets/lecteur.h"

namespace calvorne {

/// The save title from offset 0, as UTF-8: Windows Western characters up to the first zero
/// byte, "$" and ")" standing for "è" and "é" and swallowing the byte after them. Read over at
/// most disposition::LongueurTitreMax bytes.
[[nodiscard]] std::string LireTitre(Lecteur& lecteur);

} // namespace calvorne
