/*
 * Pins down the number and text conversions of the edit form with tables of inputs and expected
 * results. Text goes through TexteVersNombre to a signed 32-bit value, and TexteVersMot and
 * NombreVersTexte both work modulo 65536. ConversionMunitions is called on a ValeursEdition whose
 * ammunition texts are already filled in, and leaves its results in other fields of the same
 * object. NombreEcrit and TexteExact are checked side by side, since one gives the number a
 * storage kind yields and the other whether the text stands for it exactly.
 */
#include <climits>
#include <gtest/gtest.h>

#include "format/valeurs.h"

namespace calvorne {
namespace {

struct CasTexte {
    // Not owned: the cases use string literals, so copies of a case kept by GoogleTest stay valid.
    const char* texte;
    std::int32_t nombre;

    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown
    // as raw bytes.
    friend void PrintTo(const CasTexte& c, std::ostream* os) {
        *os << '"' << c.texte << "\" -> " << c.nombre;
    }
};

class TexteVersNombreEssai : public testing::TestWithParam<CasTexte> {};

TEST_P(TexteVersNombreEssai, DonneLeNombreAttendu) {
    EXPECT_EQ(TexteVersNombre(GetParam().texte), GetParam().nombre)
        << '"' << GetParam().texte << '"';
}

// A digit that would take the value past 32 bits ends the gathering: "4294967296" stops at
// 429496729, and "$100000000" keeps eight digits, 0x10000000. The digit left over counts as
// trailing text, so "-9999999999" also loses its sign. Leading zeros use up none of this limit.
INSTANTIATE_TEST_SUITE_P(
    Textes, TexteVersNombreEssai,
    testing::Values(CasTexte{"", 0}, CasTexte{"0", 0}, CasTexte{"266", 266}, CasTexte{"   ", 0},
                    CasTexte{"  40", 40}, CasTexte{"40 ", 40}, CasTexte{"\t5", 0},
                    CasTexte{"12abc", 12}, CasTexte{"abc", 0}, CasTexte{"1e3", 1},
                    CasTexte{"0000000000012", 12},
                    // signs: applied only when the text ends right after the digits
                    CasTexte{"-1", -1}, CasTexte{"+5", 5}, CasTexte{"-", 0}, CasTexte{"+", 0},
                    CasTexte{"-40 ", 40}, CasTexte{"-12x", 12}, CasTexte{"- 5", 0},
                    CasTexte{"--5", 0}, CasTexte{"  -7", -7},
                    // hexadecimal after a leading "$" only
                    CasTexte{"$28", 40}, CasTexte{" $ff", 255}, CasTexte{"$Ab", 171},
                    CasTexte{"$", 0}, CasTexte{"$1G", 1}, CasTexte{"-$28", 0}, CasTexte{"$$1", 0},
                    CasTexte{"$FFFFFFFF", -1}, CasTexte{"$FFFFFFFF0", -1},
                    CasTexte{"$100000000", 268435456}, CasTexte{"ff", 0},
                    // 32-bit wrap and the gathering limit
                    CasTexte{"2147483647", INT_MAX}, CasTexte{"2147483648", INT_MIN},
                    CasTexte{"2147483649", -2147483647}, CasTexte{"-2147483648", INT_MIN},
                    CasTexte{"21474836470", INT_MAX}, CasTexte{"9999999999", 999999999},
                    CasTexte{"-9999999999", 999999999}, CasTexte{"4294967296", 429496729},
                    CasTexte{"65536", 65536}));

TEST(TexteVersMot, ReduitModulo65536) {
    EXPECT_EQ(TexteVersMot("-1"), 65535);
    EXPECT_EQ(TexteVersMot("65536"), 0);
    EXPECT_EQ(TexteVersMot("65537"), 1);
    // 2147483648 is 32768 times 65536, so its low 16 bits are all zero.
    EXPECT_EQ(TexteVersMot("2147483648"), 0);
    EXPECT_EQ(TexteVersMot("12abc"), 12);
}

TEST(NombreVersTexte, EcritLeResteModulo65536EnDecimal) {
    EXPECT_EQ(NombreVersTexte(0), "0");
    EXPECT_EQ(NombreVersTexte(266), "266");
    EXPECT_EQ(NombreVersTexte(65535), "65535");
    EXPECT_EQ(NombreVersTexte(65536), "0");
    // The remainder is never negative, unlike that of the % operator on a signed -1.
    EXPECT_EQ(NombreVersTexte(-1), "65535");
}

// GCC 12 at -O3 takes the copy inside one of these short std::string assignments for an
// overlapping memcpy (its -Wrestrict false positive, GCC bug 105329); silenced here only, where
// it stops a Release build with warnings as errors.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Shotgun and harpoon texts are copied as typed, even "12x" and " 9 "; the others are recomputed,
// with fractions dropped: 250 / 40 gives 6 for the uzis, 7 / 2 gives 3 for the grenades.
TEST(ConversionMunitions, CalculeLesSixTextesVerts) {
    ValeursEdition v;
    v.Mpis = "250";
    v.Muzi = "250";
    v.Mfus = "12x";
    v.mm16 = "250";
    v.Mhar = " 9 ";
    v.Mgre = "7";
    ConversionMunitions(v);
    EXPECT_EQ(v.cpis, "12");
    EXPECT_EQ(v.cuzi, "6");
    EXPECT_EQ(v.cfus, "12x");
    EXPECT_EQ(v.cm16, "12");
    EXPECT_EQ(v.charp, " 9 ");
    EXPECT_EQ(v.cgre, "3");
}

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

TEST(ConversionMunitions, CasLimites) {
    struct Cas {
        // Pointers to members let one loop set any source field and check its matching result.
        std::string ValeursEdition::*champ;
        const char* texte;
        std::string ValeursEdition::*vert;
        const char* attendu;
    };
    // The order of operations shows in "79": 79 / 40 is 1, doubled to 2, where 79 / 20 would give
    // 3. Grenades "-1" become the word 65535 before halving, hence 32767.
    const Cas cas[] = {
        {&ValeursEdition::mm16, "30", &ValeursEdition::cm16, "0"}, // quotient by 40, times two
        {&ValeursEdition::mm16, "79", &ValeursEdition::cm16, "2"},
        {&ValeursEdition::Mgre, "-1", &ValeursEdition::cgre, "32767"},
        {&ValeursEdition::Muzi, " 40", &ValeursEdition::cuzi, "1"},
        {&ValeursEdition::Muzi, "40 ", &ValeursEdition::cuzi, "1"},
        {&ValeursEdition::Muzi, "$28", &ValeursEdition::cuzi, "1"},
        {&ValeursEdition::Muzi, "80", &ValeursEdition::cuzi, "2"},
        {&ValeursEdition::Mpis, "", &ValeursEdition::cpis, "0"},
        {&ValeursEdition::Mfus, "", &ValeursEdition::cfus, ""},
        {&ValeursEdition::Mhar, "", &ValeursEdition::charp, ""},
    };
    for (const auto& c : cas) {
        // A fresh object for each case, so no text from the previous one remains.
        ValeursEdition v;
        v.*c.champ = c.texte;
        ConversionMunitions(v);
        EXPECT_EQ(v.*c.vert, c.attendu) << '"' << c.texte << '"';
    }
}

TEST(NombreEcrit, CeQueLeFichierRendSelonLeStockage) {
    struct Cas {
        const char* texte;
        Stockage stockage;
        std::uint16_t ecrit;
        bool exact;
    };
    // Octet keeps the value modulo 256: 300 gives 44. Fusil is stored times six in 16 bits, then
    // divided back: 11000 * 6 = 66000 wraps to 464, and 464 / 6 gives 77. So 10922 is the largest
    // exact value there. Exactness also needs digits alone: leading zeros pass, but an empty text,
    // a space, a sign or "$" does not.
    const Cas cas[] = {
        {"300", Stockage::Octet, 44, false},   {"255", Stockage::Octet, 255, true},
        {"11000", Stockage::Fusil, 77, false}, {"10922", Stockage::Fusil, 10922, true},
        {"10923", Stockage::Fusil, 0, false},  {"65535", Stockage::Mot, 65535, true},
        {"65536", Stockage::Mot, 0, false},    {"-1", Stockage::Mot, 65535, false},
        {"", Stockage::Mot, 0, false},         {" 12", Stockage::Mot, 12, false},
        {"000007", Stockage::Mot, 7, true},    {"0000000000012", Stockage::Octet, 12, true},
        {"000", Stockage::Octet, 0, true},     {"00065536", Stockage::Mot, 0, false},
        {"12x", Stockage::Mot, 12, false},     {"$10", Stockage::Mot, 16, false},
        {"007", Stockage::Octet, 7, true},     {"000000", Stockage::Mot, 0, true},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(NombreEcrit(c.texte, c.stockage), c.ecrit) << '"' << c.texte << '"';
        EXPECT_EQ(TexteExact(c.texte, c.stockage), c.exact) << '"' << c.texte << '"';
    }
}

TEST(ValeursEdition, CommenceVideAvecLEtatInitial) {
    // A const object without an initializer compiles only because the type sets its own starting
    // values.
    const ValeursEdition v;
    EXPECT_EQ(v.etat, "Pas de sauvegarde en cours");
    EXPECT_TRUE(v.Nsav.empty() && v.Mpis.empty() && v.cpis.empty());
    EXPECT_FALSE(v.Pi1 || v.Pis || v.Uzi || v.Fus || v.M16 || v.gre || v.Har);
}

} // namespace
} // namespace calvorne
