#include "format/valeurs.h"

#include <algorithm>
#include <cstdint>

namespace calvorne {

namespace {

int ValeurChiffre(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::int32_t TexteVersNombre(std::string_view texte) {
    std::size_t i = 0;
    while (i < texte.size() && texte[i] == ' ')
        ++i;

    bool negatif = false;
    bool hexadecimal = false;
    if (i < texte.size() && (texte[i] == '-' || texte[i] == '+')) {
        negatif = texte[i] == '-';
        ++i;
    } else if (i < texte.size() && texte[i] == '$') {
        hexadecimal = true;
        ++i;
    }

    const std::uint32_t base = hexadecimal ? 16 : 10;
    // Past this, one more digit could overflow 32 bits: gathering stops as at a non-digit.
    const std::uint32_t limite = hexadecimal ? 268435455u : 214748364u;
    std::uint32_t valeur = 0;
    for (; i < texte.size(); ++i) {
        const int chiffre = ValeurChiffre(texte[i], hexadecimal);
        // Not a slip: a number ended by any other character keeps the digits gathered so far
        // and drops its sign, so "-40 " gives 40 and "-12x" gives 12. Only a text that ends
        // right after its digits is negated.
        if (chiffre < 0 || valeur > limite)
            return static_cast<std::int32_t>(valeur);
        valeur = valeur * base + static_cast<std::uint32_t>(chiffre);
    }
    if (negatif)
        valeur = 0u - valeur;
    return static_cast<std::int32_t>(valeur);
}

std::string NombreVersTexte(std::int64_t nombre) {
    return std::to_string(static_cast<std::uint16_t>(static_cast<std::uint64_t>(nombre)));
}

std::uint16_t TexteVersMot(std::string_view texte) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(TexteVersNombre(texte)));
}

std::uint16_t NombreEcrit(std::string_view texte, Stockage stockage) {
    return Lu(Stocke(TexteVersMot(texte), stockage), stockage);
}

bool TexteExact(std::string_view texte, Stockage stockage) {
    if (texte.empty())
        return false;
    for (const char c : texte)
        if (c < '0' || c > '9')
            return false;
    // Leading zeros never count: "000007" is written as 7.
    texte.remove_prefix(std::min(texte.find_first_not_of('0'), texte.size()));
    return texte.size() <= 5 &&
           (texte.empty() || std::stoul(std::string(texte)) <= Maximum(stockage));
}

void ConversionMunitions(ValeursEdition& v) {
    v.cpis = NombreVersTexte(TexteVersMot(v.Mpis) / 20);
    v.cuzi = NombreVersTexte(TexteVersMot(v.Muzi) / 40);
    v.cfus = v.Mfus;
    v.cm16 = NombreVersTexte(TexteVersMot(v.mm16) / 40 * 2);
    v.charp = v.Mhar;
    v.cgre = NombreVersTexte(TexteVersMot(v.Mgre) / 2);
}

} // namespace calvorne
