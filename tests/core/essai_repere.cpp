#include <gtest/gtest.h>
#include <random>

#include "fabrique.h"
#include "format/repere.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

using essais::FabriqueSauvegarde;

TEST(Repere, QuatreFFCommeUneBoucleSimple) {
    // Runs of FF of every length at every place of buffers of every length around the 64-byte
    // steps, so that runs across two steps and in the tail are met.
    std::mt19937 hasard(3);
    for (std::size_t taille = 0; taille < 200; ++taille) {
        for (int essai = 0; essai < 20; ++essai) {
            std::vector<std::uint8_t> octets(taille, 0x11);
            const std::size_t runs = hasard() % 4;
            for (std::size_t r = 0; r < runs && taille > 0; ++r) {
                const std::size_t debut = hasard() % taille;
                const std::size_t longueur = 1 + hasard() % 5;
                for (std::size_t k = debut; k < std::min(taille, debut + longueur); ++k)
                    octets[k] = 0xFF;
            }
            std::size_t attendu = taille;
            for (std::size_t i = 0; i + 4 <= taille; ++i)
                if (octets[i] == 0xFF && octets[i + 1] == 0xFF && octets[i + 2] == 0xFF &&
                    octets[i + 3] == 0xFF) {
                    attendu = i;
                    break;
                }
            ASSERT_EQ(QuatreFF(octets), attendu) << "taille " << taille << ", essai " << essai;
        }
    }
}

TEST(Repere, SondesSansRetour) {
    struct Cas {
        const char* quoi;
        std::vector<std::uint8_t> octets; // placed at 2000
        std::optional<std::uint64_t> fin;
    };
    const auto repere = [](std::vector<std::uint8_t> avant) {
        for (std::uint8_t o : {0xFF, 0xFF, 0xFF, 0xFF, 0x99})
            avant.push_back(o);
        avant.resize(avant.size() + 15, 0);
        return avant;
    };
    const Cas cas[] = {
        {"repère au début", repere({}), 2020},
        {"après deux FF et un autre octet", repere({0xFF, 0xFF, 0x01}), 2023},
        // The probe at the first FF takes the fifth FF as its free byte, then fails on 07.
        {"cinq FF puis 07", repere({0xFF}), std::nullopt},
        {"cinq FF puis 07, puis un repère",
         [&] {
             auto o = repere({0xFF});
             o.insert(o.end(), {0x01, 0x02});
             const auto r = repere({});
             o.insert(o.end(), r.begin(), r.end());
             return o;
         }(),
         2043},
        {"un zéro de moins",
         [&] {
             auto o = repere({});
             o.back() = 1;
             return o;
         }(),
         std::nullopt},
    };
    for (const auto& c : cas) {
        std::vector<std::uint8_t> octets(2000, 0x11);
        octets.insert(octets.end(), c.octets.begin(), c.octets.end());
        octets.resize(octets.size() + 10, 0x11);
        SupportMemoire support(octets);
        Lecteur lecteur(support);
        EXPECT_EQ(ChercherRepere(lecteur), c.fin) << c.quoi;
    }
}

TEST(Repere, RetourEnArriereAuPremierMot999Ou1000) {
    std::vector<std::uint8_t> octets(3000, 0x11);
    const auto poser = [&](std::uint64_t pos, std::uint8_t bas) {
        octets[pos] = bas;
        octets[pos + 1] = 0x03;
    };
    poser(100, 0xE7);
    poser(2500, 0xE8);
    poser(2600, 0x11); // 11 03: not a start word
    SupportMemoire support(octets);
    Lecteur lecteur(support);
    EXPECT_EQ(ChercherDebutBloc(lecteur, 2800), 2502u);
    // The first pair compared is at E-21, E-20.
    EXPECT_EQ(ChercherDebutBloc(lecteur, 2500 + 21), 2502u);
    EXPECT_EQ(ChercherDebutBloc(lecteur, 2500 + 20), 102u);
    SupportMemoire sansMot(std::vector<std::uint8_t>(3000, 0x11));
    Lecteur autre(sansMot);
    EXPECT_EQ(ChercherDebutBloc(autre, 2800), std::nullopt);
}

// The marker search and its walk back, written plainly from their step lists, one byte at a
// time: the scan must agree with it on any bytes, across the chunks it reads. Gives the block's
// position, 0 when the walk back finds no word 999 or 1000, nothing when there is no marker.
std::optional<std::uint64_t> BlocDeReference(const std::vector<std::uint8_t>& o) {
    const auto lire = [&](std::uint64_t p) { return p < o.size() ? int{o[p]} : -1; };
    std::uint64_t pos = 2000;
    std::optional<std::uint64_t> fin;
    while (!fin) {
        bool quatre = true;
        for (int k = 0; k < 4 && quatre; ++k)
            quatre = lire(pos++) == 0xFF;
        if (quatre) {
            ++pos;
            bool zeros = true;
            for (int k = 0; k < 15; ++k)
                zeros = lire(pos++) == 0 && zeros;
            if (zeros)
                fin = pos;
        }
        if (!fin && pos >= o.size())
            return std::nullopt;
    }
    for (std::uint64_t p = *fin - 21; p-- > 0 || p == 0;) {
        if ((o[p] == 0xE7 || o[p] == 0xE8) && o[p + 1] == 0x03)
            return p + 2;
        if (p == 0)
            break;
    }
    return std::uint64_t{0};
}

TEST(Repere, CommeLaReferenceSurDesOctetsQuelconques) {
    std::mt19937 hasard(7);
    // Mostly FF and 00, so that probes of every kind happen; few words 999 and 1000.
    const std::uint8_t alphabet[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x07, 0xE7, 0x03, 0x11};
    int trouves = 0;
    for (int essai = 0; essai < 40; ++essai) {
        const std::size_t taille = essai < 30 ? 2100 + hasard() % 3000 : 530000 + hasard() % 4000;
        auto octets = FabriqueSauvegarde::Type().tronquer(2000).octets();
        const bool clairseme = essai % 2;
        while (octets.size() < taille) {
            std::uint8_t o = alphabet[hasard() % 16];
            if (clairseme && hasard() % 64)
                o = 0x11;
            octets.push_back(o);
        }
        // Markers at random places, some behind extra FF that shift the probes.
        for (int k = 0; k < 3; ++k) {
            std::size_t ou = 2000 + hasard() % (taille - 2030);
            for (unsigned extra = hasard() % 3; extra > 0; --extra)
                octets[ou++] = 0xFF;
            std::fill_n(octets.begin() + static_cast<std::ptrdiff_t>(ou), 4, 0xFF);
            octets[ou + 4] = 0x07;
            std::fill_n(octets.begin() + static_cast<std::ptrdiff_t>(ou + 5), 15, 0);
        }
        SupportMemoire support(octets);
        const auto attendu = BlocDeReference(octets);

        // The scan itself...
        Lecteur lecteur(support);
        const auto fin = ChercherRepere(lecteur);
        ASSERT_EQ(fin.has_value(), attendu.has_value()) << essai;
        if (fin) {
            const auto bloc = ChercherDebutBloc(lecteur, *fin);
            EXPECT_EQ(bloc.value_or(0), *attendu) << essai;
        }

        // ...and the load that uses it.
        const auto lu = LectureSupport(support);
        if (!attendu) {
            ASSERT_FALSE(lu) << essai;
            EXPECT_EQ(lu.error(), Erreur::RepereAbsent) << essai;
        } else if (*attendu == 0) {
            ASSERT_FALSE(lu) << essai;
            EXPECT_EQ(lu.error(), Erreur::DebutBlocAbsent) << essai;
        } else {
            ASSERT_TRUE(lu) << essai;
            EXPECT_EQ(lu->places.PosMunitions, *attendu) << essai;
            ++trouves;
        }
    }
    EXPECT_GT(trouves, 10);
}

// Bytes in memory that say where their holes are, as a sparse file does: every byte of a hole
// is zero.
class SupportTroue : public SupportMemoire {
  public:
    SupportTroue(std::vector<std::uint8_t> octets,
                 std::vector<std::pair<std::uint64_t, std::uint64_t>> trous)
        : SupportMemoire(std::move(octets)), trous_(std::move(trous)) {}
    std::uint64_t donneesDepuis(std::uint64_t pos) override {
        for (const auto& [debut, fin] : trous_)
            if (pos >= debut && pos < fin)
                return std::min(fin, taille());
        return pos;
    }
    std::uint64_t trouDepuis(std::uint64_t pos) override {
        for (const auto& [debut, fin] : trous_)
            if (debut >= pos || fin > pos)
                return std::max(debut, pos);
        return taille();
    }
    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        lus_ += t.size();
        return SupportMemoire::lire(pos, t);
    }
    [[nodiscard]] std::uint64_t lus() const { return lus_; }

  private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> trous_;
    std::uint64_t lus_ = 0;
};

TEST(Repere, TrousSautesSansChangerLeResultat) {
    // Sparse layouts: data runs of FF-dense bytes between holes of zeros, markers whose zeros
    // lie in a hole, probes cut by a hole. The scan over the holes finds what reading every
    // byte finds, and reads far less than the file.
    std::mt19937 hasard(11);
    constexpr std::uint64_t Morceau = Lecteur::TailleMorceau;
    int trouves = 0;
    for (int essai = 0; essai < 30; ++essai) {
        const std::uint64_t taille = 16 * Morceau + hasard() % Morceau;
        auto octets = FabriqueSauvegarde::Type().tronquer(8192).octets();
        octets[7100] = 0; // no marker in the savegame's own bytes
        octets.resize(taille, 0);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> trous;
        std::uint64_t pos = 2 * Morceau + hasard() % Morceau;
        trous.emplace_back(8192, pos);
        while (pos < taille) {
            const std::uint64_t donnees = std::min(taille, pos + 1 + hasard() % 5000);
            for (std::uint64_t p = pos; p < donnees; ++p)
                octets[p] =
                    hasard() % 3 ? 0xFF : static_cast<std::uint8_t>(hasard() % 4 == 0 ? 0 : 7);
            // Sometimes a marker's first bytes right at the end of the run.
            if (hasard() % 3 == 0 && donnees - pos > 6) {
                for (std::uint64_t p = donnees - 5; p < donnees - 1; ++p)
                    octets[p] = 0xFF;
                octets[donnees - 1] = 0x33;
            }
            const std::uint64_t fin = std::min(taille, donnees + hasard() % (4 * Morceau));
            if (fin > donnees)
                trous.emplace_back(donnees, fin);
            pos = fin;
        }
        SupportTroue troue(octets, trous);
        SupportMemoire plein(octets);
        const auto attendu = BlocDeReference(octets);
        Lecteur lecteur(troue);
        const auto fin = ChercherRepere(lecteur);
        ASSERT_EQ(fin.has_value(), attendu.has_value()) << essai;
        if (fin) {
            ++trouves;
            EXPECT_EQ(ChercherDebutBloc(lecteur, *fin).value_or(0), *attendu) << essai;
        }
        const auto parTrous = LectureSupport(troue);
        const auto parOctets = LectureSupport(plein);
        ASSERT_EQ(parTrous.has_value(), parOctets.has_value()) << essai;
        if (parTrous) {
            EXPECT_EQ(parTrous->valeurs, parOctets->valeurs) << essai;
            EXPECT_EQ(parTrous->places.PosMunitions, parOctets->places.PosMunitions) << essai;
        }
    }
    EXPECT_GT(trouves, 5);

    // All holes after the savegame's first bytes: nothing of them is read.
    auto octets = FabriqueSauvegarde::Type().octets();
    octets[7100] = 0;
    octets.resize(1000 * Morceau, 0);
    SupportTroue vide(octets, {{8192, octets.size()}});
    const auto lu = LectureSupport(vide);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::RepereAbsent);
    EXPECT_LE(vide.lus(), 2 * Morceau);
}

} // namespace
} // namespace calvorne
