#include "format/titre.h"

#include <array>
#include <cstdint>

#include "format/disposition.h"

namespace calvorne {

namespace d = disposition;

namespace {

// Windows Western code page, 0x80 to 0x9F; the other bytes are their own code points. The five
// unassigned bytes map to the control character of the same number, as Windows does.
constexpr std::array<char16_t, 32> Cp1252_80_9F{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AjouterUtf8(std::string& texte, char32_t c) {
    if (c < 0x80) {
        texte += static_cast<char>(c);
    } else if (c < 0x800) {
        texte += static_cast<char>(0xC0 | (c >> 6));
        texte += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        texte += static_cast<char>(0xE0 | (c >> 12));
        texte += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        texte += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AjouterCp1252(std::string& texte, std::uint8_t octet) {
    if (octet >= 0x80 && octet <= 0x9F)
        AjouterUtf8(texte, Cp1252_80_9F[octet - 0x80]);
    else
        AjouterUtf8(texte, octet);
}

} // namespace

std::string LireTitre(Lecteur& lecteur) {
    std::string titre;
    std::uint64_t pos = 0;
    while (pos < d::LongueurTitreMax) {
        const auto octet = lecteur.octet(pos++);
        if (!octet || *octet == 0)
            break;
        if (*octet == d::EchappementE_Grave || *octet == d::EchappementE_Aigu) {
            titre += *octet == d::EchappementE_Grave ? "è" : "é";
            const auto avale = lecteur.octet(pos++);
            if (!avale || *avale == 0)
                break;
        } else {
            AjouterCp1252(titre, *octet);
        }
    }
    return titre;
}

} // namespace calvorne
