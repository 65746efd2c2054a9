/*
 * Checks how a savegame is decoded, first from bytes in memory, then from real files. The memory
 * tests build their bytes with FabriqueSauvegarde and pass them to LectureSupport, mostly through
 * Lire, then compare the decoded values, the position of the ammunition block or the error. The
 * tests follow the path of a load: find the last played level record, scan forward from 2000 for
 * the marker, walk back to the word 999 or 1000 ahead of the block, then take each weapon's
 * ammunition from the block or the record. Two supports derived from SupportMemoire make chosen
 * reads fail. The LectureFichier tests call LectureSauvegarde on paths, and one also writes back
 * with the souvenirs that the load returned.
 */
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fabrique.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

using essais::FabriqueSauvegarde;
using essais::FicheJouee;

// The support lives only for this call, so the tests that use this helper look at the returned
// values and places, never at the support itself. Tests that count reads, make them fail or follow
// the progress build their own support instead.
std::expected<Decodage, Erreur> Lire(const FabriqueSauvegarde& f, const Rapport& rapport = {}) {
    SupportMemoire support(f.octets());
    return LectureSupport(support, rapport);
}

// Fixes the whole result of one ordinary load, including the order of the progress texts. The
// weapon bits 0x15 mix owned and unowned weapons, so both sources of ammunition appear in the same
// result.
TEST(Lecture, RemplitToutesLesValeursDUneSauvegardeType) {
    auto f = FabriqueSauvegarde::Type();
    f.titre({'L', 'e', ' ', 'P', 'a', 'l', 'a', 'i', 's'});
    FicheJouee derniere;
    derniere.armes = 0x15; // bits 0, 2, 4: automatic pistols and shotgun
    f.niveauxJoues(3, derniere);
    std::vector<std::string> etats;
    // Keeps its own copy of each text, because a string_view does not own the characters it shows.
    const auto lu = Lire(f, [&](std::string_view e) { etats.emplace_back(e); });
    ASSERT_TRUE(lu) << MessageErreur(lu.error());

    const ValeursEdition& v = lu->valeurs;
    EXPECT_EQ(v.Nom, "Le Palais");
    EXPECT_EQ(v.Nniv, "3");
    EXPECT_EQ(v.Nsav, "266");
    EXPECT_EQ(v.Mpt, "3");
    EXPECT_EQ(v.Mgt, "2");
    EXPECT_EQ(v.Mtor, "7");
    EXPECT_FALSE(v.Pi1);
    EXPECT_TRUE(v.Pis);
    EXPECT_FALSE(v.Uzi);
    EXPECT_TRUE(v.Fus);
    // Bit 0 is set in 0x15, yet only Pis (bit 2) and Fus (bit 4) come out true: bit 0 drives none
    // of the seven flags.
    EXPECT_FALSE(v.M16 || v.gre || v.Har);
    // Owned weapons from the block (200, 60 / 6), the others from the level record.
    EXPECT_EQ(v.Mpis, "200");
    EXPECT_EQ(v.Mfus, "10");
    EXPECT_EQ(v.Muzi, "12");
    EXPECT_EQ(v.mm16, "14");
    EXPECT_EQ(v.Mgre, "15");
    EXPECT_EQ(v.Mhar, "16");
    EXPECT_EQ(v.cpis, "10");
    EXPECT_EQ(v.cfus, "10");
    EXPECT_EQ(v.etat, "Sauvegarde lue.");
    EXPECT_EQ(lu->places.NumNiveau, 3);
    EXPECT_EQ(lu->places.PosMunitions, 7000u);
    // The whole list is compared, so a text that is missing, repeated or out of order fails the
    // test. The last one is also the text left in etat.
    EXPECT_EQ(etats,
              (std::vector<std::string>{"Lecture armes...", "Recherche du niveau...",
                                        "Recherche repère munitions...", "Sauvegarde lue."}));
}

TEST(Lecture, ChaqueArmePossedeePrendLeBlocLesAutresLaFiche) {
    // Block (block order): pistols 200, uzis 280, shotgun 60, harpoons 4, grenades 9, M16 120.
    // Record (record order): 11, 12, 78, 14, 15, 16.
    struct Cas {
        // One bit of the weapons byte, the field it governs, and the text expected there when the
        // weapon is owned (duBloc) or not (deLaFiche). The pointer to member lets one loop check
        // six different fields.
        std::uint8_t bit;
        std::string ValeursEdition::*champ;
        const char* duBloc;
        const char* deLaFiche;
    };
    // The two sources differ in every row, so reading the wrong one shows. Shotgun counts are
    // stored times six: 60 in the block gives 10 and 78 in the record gives 13. The block and the
    // record list the weapons in different orders, so an index right for one can be wrong for the
    // other, as with the M16: sixth in the block, fourth in the record.
    const Cas cas[] = {
        {0x04, &ValeursEdition::Mpis, "200", "11"}, {0x08, &ValeursEdition::Muzi, "280", "12"},
        {0x10, &ValeursEdition::Mfus, "10", "13"},  {0x20, &ValeursEdition::mm16, "120", "14"},
        {0x40, &ValeursEdition::Mgre, "9", "15"},   {0x80, &ValeursEdition::Mhar, "4", "16"},
    };
    for (const auto& c : cas) {
        for (const bool possedee : {false, true}) {
            FicheJouee derniere;
            // Only the bit under test is set, so a field that followed another weapon's bit would
            // show the record's value where the block's is expected.
            derniere.armes = possedee ? c.bit : 0;
            const auto lu = Lire(FabriqueSauvegarde::Type().niveauxJoues(3, derniere));
            ASSERT_TRUE(lu);
            EXPECT_EQ(lu->valeurs.*c.champ, possedee ? c.duBloc : c.deLaFiche)
                << "bit " << int(c.bit) << (possedee ? " possédée" : " non possédée");
        }
    }
}

// With the shotgun owned, the block's 30 gives 30 / 6 = 5 in both Mfus and cfus; the record's 20
// would have given 3.
TEST(Lecture, FusilDiviseParSixDansLesDeuxCopies) {
    FicheJouee derniere;
    derniere.munitions[2] = 20;
    derniere.armes = 0x10;
    auto lu =
        Lire(FabriqueSauvegarde::Type().niveauxJoues(3, derniere).bloc(7000, {0, 0, 30, 0, 0, 0}));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Mfus, "5");
    EXPECT_EQ(lu->valeurs.cfus, "5");
    // Now the shotgun is not owned, so Mfus comes from the record: 20 / 6 is 3, the remainder
    // being dropped.
    derniere.armes = 0x01;
    lu = Lire(FabriqueSauvegarde::Type().niveauxJoues(3, derniere));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Mfus, "3");
}

// 0xFE sets every bit but the lowest and must raise all seven flags; 0x01 sets the lowest alone
// and must raise none of those checked.
TEST(Lecture, LesBitsDArmesDonnentLesSeptDrapeaux) {
    FicheJouee derniere;
    derniere.armes = 0xFE;
    auto lu = Lire(FabriqueSauvegarde::Type().niveauxJoues(3, derniere));
    ASSERT_TRUE(lu);
    const auto& v = lu->valeurs;
    EXPECT_TRUE(v.Pi1 && v.Pis && v.Uzi && v.Fus && v.M16 && v.gre && v.Har);
    derniere.armes = 0x01;
    lu = Lire(FabriqueSauvegarde::Type().niveauxJoues(3, derniere));
    ASSERT_TRUE(lu);
    EXPECT_FALSE(lu->valeurs.Pi1 || lu->valeurs.Pis || lu->valeurs.Har);
}

TEST(Lecture, TitreDecodeAvecSesEchappements) {
    struct Cas {
        std::vector<std::uint8_t> octets;
        const char* titre;
    };
    // The bytes 0x29 and 0x24 stand for é and è and swallow the byte after them, whatever it is:
    // 41 24 42 43 loses its 42 and gives AèC, and in 29 29 41 the second 29 is swallowed rather
    // than decoded. A direct 0xE9 also gives é but swallows nothing, so the 0x74 after it stays.
    const Cas cas[] = {
        {{0x43, 0x61, 0x66, 0x29, 0x65}, "Café"},
        {{0x24}, "è"}, // the zero byte it swallows still ends the title
        {{0x41, 0x24, 0x42, 0x43}, "AèC"},
        {{0x29, 0x29, 0x41}, "éA"},
        {{0xE9, 0x74, 0xE9}, "été"},
        {{0x80, 0x20, 0x9C, 0x20, 0xA0}, "€ œ \u00A0"},
        {{0x9F, 0x8A, 0x7F, 0xFF}, "ŸŠ\u007Fÿ"}, // the ends of the Windows range, and past it
        {{}, ""},
    };
    for (const auto& c : cas) {
        const auto lu = Lire(FabriqueSauvegarde::Type().titre(c.octets));
        ASSERT_TRUE(lu);
        EXPECT_EQ(lu->valeurs.Nom, c.titre);
    }
}

// With no zero byte in the first 2100 bytes, the title must stop at 2000 characters instead of
// running on. The fill also covers the level records and the save number, so the title is the one
// value checked.
TEST(Lecture, TitreSansZeroBorne) {
    auto f = FabriqueSauvegarde::Type();
    for (std::uint64_t p = 0; p < 2100; ++p)
        f.octet(p, 'x');
    const auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nom, std::string(2000, 'x'));
}

TEST(Lecture, RechercheDuNiveauAuxBornes) {
    struct Cas {
        int joues;
        const char* nniv;
        std::uint64_t fiche;
    };
    // Records are 44 bytes apart from 123 on: level 2 is at 123 + 44 = 167 and level 20 at 123 +
    // 19 * 44 = 959. With 21 levels played the search still stops at 20, hence the same record in
    // the last two rows.
    const Cas cas[] = {{1, "1", 123}, {2, "2", 167}, {20, "20", 959}, {21, "20", 959}};
    for (const auto& c : cas) {
        auto f = FabriqueSauvegarde::Type().niveauxJoues(c.joues);
        // The 77 is written into the expected record alone, so finding it in Mpt proves which
        // record was read, not just which number was shown.
        f.octet(c.fiche + 14, 77); // small medipacks of the record that must be read
        const auto lu = Lire(f);
        ASSERT_TRUE(lu) << c.joues;
        EXPECT_EQ(lu->valeurs.Nniv, c.nniv) << c.joues;
        EXPECT_EQ(lu->valeurs.Mpt, "77") << c.joues;
    }
}

// The changed byte is at offset 43, the last of the 44 in a record, so a comparison with the blank
// pattern that stopped early would take level 2 for blank and answer 1.
TEST(Lecture, UneFicheQuiDiffereDUnOctetDuMotifEstJouee) {
    auto f = FabriqueSauvegarde::Type().niveauxJoues(1).vierge(2);
    f.octet(disposition::PositionFiche(2) + 43, 1);
    const auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nniv, "2");
}

// With record 1 blank there is no played level to fall back on, so the load is refused instead of
// giving values from an empty record.
TEST(Lecture, PremiereFicheViergeRefusee) {
    const auto lu = Lire(FabriqueSauvegarde::Type().vierge(1));
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::NiveauVierge);
}

TEST(Lecture, NumeroDeSauvegardePetitBoutiste) {
    // Low byte first: 0x0A + 0x01 * 256 = 266. Read the other way round, the same bytes would give
    // 2561.
    const auto lu = Lire(FabriqueSauvegarde::Type().octet(75, 0x0A).octet(76, 0x01));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nsav, "266");
}

// Marker search: the position found, or 0 when the load must fail for want of a marker.
TEST(Lecture, RechercheDuRepereParSondesSansRetour) {
    struct Cas {
        const char* quoi;
        std::vector<std::uint8_t> motif;
        std::uint64_t ou;
        bool trouve;
    };
    // A valid marker is hidden one byte in: from the second FF on there are four FF, one free byte
    // (07) and fifteen zeros. The probe starts at the first FF, takes the fifth as the free byte
    // and fails on 07. The search does not go back to try the second FF, so nothing is found.
    std::vector<std::uint8_t> cinqFF{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
    cinqFF.resize(21, 0);
    // The same trap with a longer run: a marker could be read from the fourth FF on (four FF, a
    // fifth as the free byte, fifteen zeros). The probe from the first FF fails on the sixth, and
    // what is left of the run is too short to start another.
    std::vector<std::uint8_t> huitFF(8, 0xFF);
    huitFF.resize(8 + 15, 0);
    // The marker is 20 bytes long: four FF, one byte of any value, here 0x99, and fifteen zeros.
    // The variant below spoils only the last of those zeros.
    std::vector<std::uint8_t> repere{0xFF, 0xFF, 0xFF, 0xFF, 0x99};
    repere.resize(20, 0);
    std::vector<std::uint8_t> unZeroDeTrop = repere;
    unZeroDeTrop[19] = 1;
    std::vector<std::uint8_t> troisFF{0x01, 0xFF, 0xFF, 0xFF, 0x00};
    troisFF.resize(20, 0);
    const Cas cas[] = {
        {"repère", repere, 7100, true},
        {"repère à 2000", repere, 2000, true},
        {"repère avant 2000", repere, 1990, false},
        {"cinq FF puis 07", cinqFF, 7100, false},
        {"huit FF", huitFF, 7100, false},
        {"quinzième octet non nul", unZeroDeTrop, 7100, false},
        {"trois FF", troisFF, 7100, false},
    };
    for (const auto& c : cas) {
        // Starts from the bare factory instead of Type(), which has a marker of its own at 7100
        // and would make the failing rows succeed.
        FabriqueSauvegarde f;
        f.niveauxJoues(3).bloc(7000, {1, 2, 6, 4, 5, 6});
        for (std::size_t i = 0; i < c.motif.size(); ++i)
            f.octet(c.ou + i, c.motif[i]);
        // Gives the marker at 1990 a block ahead of it, so that the load can fail there only
        // because the scan starts at 2000, not for want of a block.
        if (c.ou < 2000)
            f.bloc(1900, {1, 2, 6, 4, 5, 6});
        const auto lu = Lire(f);
        EXPECT_EQ(lu.has_value(), c.trouve) << c.quoi;
        if (!c.trouve && !lu) {
            EXPECT_EQ(lu.error(), Erreur::RepereAbsent) << c.quoi;
        }
    }
}

// The other side of never going back: a failed probe must not end the search either. The false
// start at 7050 fails, and the scan must still reach the real marker at 7100.
TEST(Lecture, UnRepereRateNeCachePasLeSuivant) {
    std::vector<std::uint8_t> cinqFF{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
    cinqFF.resize(21, 0);
    auto f = FabriqueSauvegarde::Type();
    for (std::size_t i = 0; i < cinqFF.size(); ++i)
        f.octet(7050 + i, cinqFF[i]);
    const auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->places.PosMunitions, 7000u);
}

TEST(Lecture, RepereEntierementDansLeFichier) {
    // The marker fills the last 20 bytes, 8172 to 8191, so a scan that stopped one position early
    // would miss it. Type()'s own marker is broken on the next line, otherwise it would be found
    // first.
    auto f = FabriqueSauvegarde::Type().repere(8192 - 20);
    f.octet(7100, 0);
    auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->places.PosMunitions, 7000u);

    f.tronquer(8192 - 1); // the last zero is missing
    lu = Lire(f);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::RepereAbsent);
}

TEST(Lecture, RepereAChevalSurDeuxMorceaux) {
    constexpr std::uint64_t Bord = Lecteur::TailleMorceau;
    // The offsets set the marker against the chunk's edge: at -20 it ends exactly there, at -19
    // its last zero falls in the next chunk, at -4 the edge comes right after the four FF, and at
    // -3 to -1 it splits them. At 0 and 1 the marker lies wholly in the second chunk. The state of
    // a probe has to survive the change of chunk.
    for (const std::int64_t decalage : {-20, -19, -4, -3, -2, -1, 0, 1}) {
        FabriqueSauvegarde f(2 * Bord + 100);
        f.niveauxJoues(3).bloc(Bord - 100, {1, 2, 6, 4, 5, 6});
        const std::uint64_t ou = Bord + decalage;
        // Two FF and then 01 make a run that must be forgotten: if its count were kept, the marker
        // would seem to start too early.
        f.octet(ou - 3, 0xFF).octet(ou - 2, 0xFF).octet(ou - 1, 0x01); // a short run just before
        f.repere(ou);
        const auto lu = Lire(f);
        ASSERT_TRUE(lu) << decalage;
        EXPECT_EQ(lu->places.PosMunitions, Bord - 100) << decalage;
    }
}

// The walk back starts at the marker and takes the first match it meets. The word at 7060
// therefore wins over the one at 6998, and the block is said to start just after it, at 7062.
TEST(Lecture, RetourEnArriereJusquAuMot999Ou1000) {
    auto f = FabriqueSauvegarde::Type();
    f.mot(7060, 1000); // nearer the marker than the 999 before the block
    auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->places.PosMunitions, 7062u);

    // Just before the marker: the pair at E-21, E-20 can never match; the one at E-22 can.
    f = FabriqueSauvegarde::Type();
    // The marker covers 7100 to 7119, so E is 7120 and this word is at E-22. A pair starting at
    // 7099 would take in the marker's first FF, a byte found in neither 999 (0x03E7) nor 1000
    // (0x03E8).
    f.mot(7098, 999);
    lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->places.PosMunitions, 7100u);
}

TEST(Lecture, RetourEnArriereSansMotEchoue) {
    FicheJouee fiche;
    // The walk back can go as far as the level records, so their leading words must not match
    // either. All 21 get a 1 here, and the word ahead of the block is overwritten below.
    fiche.entete = 1;
    auto f = FabriqueSauvegarde::Type();
    for (int k = 1; k <= 21; ++k)
        f.fiche(k, fiche);
    f.mot(6998, 0x1234);
    const auto lu = Lire(f);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::DebutBlocAbsent);
}

// A position kept in 16 bits would turn 150000 into 18928. The uzis are marked as owned so that
// 4321 has to be read from the block, which checks that the position is used and not merely
// reported.
TEST(Lecture, BlocAuDelaDe65535) {
    FabriqueSauvegarde f(200000);
    FicheJouee derniere;
    derniere.armes = 0x08;
    f.niveauxJoues(2, derniere).bloc(150000, {0, 4321, 0, 0, 0, 0}).repere(150100);
    const auto lu = Lire(f);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->places.PosMunitions, 150000u);
    EXPECT_EQ(lu->valeurs.Muzi, "4321");
}

// A support whose reads fail from some position on.
class SupportDefaillant : public SupportMemoire {
  public:
    using SupportMemoire::SupportMemoire;
    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        // Judged by the end of the span asked for, so a read at 0 fails too if it asks for more
        // than 4096 bytes.
        if (pos + t.size() > 4096)
            return std::unexpected(Erreur::LectureImpossible);
        return SupportMemoire::lire(pos, t);
    }
};

TEST(Lecture, ErreurDeLectureRemonte) {
    SupportDefaillant support(FabriqueSauvegarde::Type().octets());
    const auto lu = LectureSupport(support);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::LectureImpossible);
}

// A support whose read number `echec` fails (counted from 0); counts the reads.
class SupportCompteur : public SupportMemoire {
  public:
    SupportCompteur(std::vector<std::uint8_t> octets, int echec)
        : SupportMemoire(std::move(octets)), echec_(echec) {}
    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        // Compares first and counts after, so the failing read is counted too. With echec at -1 no
        // read fails, as the count starts at 0 and goes up.
        if (lectures_++ == echec_)
            return std::unexpected(Erreur::LectureImpossible);
        return SupportMemoire::lire(pos, t);
    }
    [[nodiscard]] int lectures() const { return lectures_; }

  private:
    int echec_;
    int lectures_ = 0;
};

TEST(Lecture, ChaqueErreurDeLectureRemonte) {
    // Records, block and marker in three different chunks, with weapons owned and not: the load
    // goes back and forth between them, and its last reads are those of the ammunition.
    constexpr std::uint64_t Morceau = Lecteur::TailleMorceau;
    FabriqueSauvegarde f(3 * Morceau);
    FicheJouee derniere;
    derniere.armes = 0x15;
    f.niveauxJoues(3, derniere).bloc(Morceau + 40, {1, 2, 6, 4, 5, 6}).repere(2 * Morceau + 40);
    // A first load without failures tells how many reads there are. The loop then makes each of
    // them fail in turn, so an error dropped at any stage would show as a load that succeeds or as
    // another error.
    SupportCompteur normal(f.octets(), -1);
    ASSERT_TRUE(LectureSupport(normal));
    ASSERT_GT(normal.lectures(), 3);
    for (int echec = 0; echec < normal.lectures(); ++echec) {
        SupportCompteur support(f.octets(), echec);
        const auto lu = LectureSupport(support);
        ASSERT_FALSE(lu) << "lecture " << echec;
        EXPECT_EQ(lu.error(), Erreur::LectureImpossible) << "lecture " << echec;
    }
}

// GoogleTest builds a new fixture object for each test, so each gets its own DossierTemporaire.
class LectureFichier : public testing::Test {
  protected:
    essais::DossierTemporaire dossier;
};

TEST_F(LectureFichier, LitUnFichierEtRetientSonEmpreinte) {
    const auto chemin = dossier / "savegame.0";
    ASSERT_TRUE(essais::EcrireFichier(chemin, FabriqueSauvegarde::Type().octets()));
    const auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nsav, "266");
    // The souvenirs are what a later EcritureSauvegarde is given, so the size and inode recorded
    // here must be those of the file that was read.
    EXPECT_EQ(lu->souvenirs.empreinte.taille, 8192u);
    EXPECT_NE(lu->souvenirs.empreinte.inode, 0u);
}

#if !defined(_WIN32) // long paths, FIFOs, devices and holes
TEST_F(LectureFichier, CheminLongNonCoupe) {
    // More than 259 characters: cut there, the path would name the folder's other file.
    auto dossierLong = dossier.chemin();
    // Grows the path in names of 60 characters: the whole passes 259 while each name stays well
    // within what a folder accepts.
    while (dossierLong.string().size() < 300)
        dossierLong /= std::string(60, 'd');
    std::filesystem::create_directories(dossierLong);
    const auto chemin = dossierLong / "savegame.0";
    ASSERT_GT(chemin.string().size(), 259u);
    ASSERT_TRUE(essais::EcrireFichier(chemin, FabriqueSauvegarde::Type().numero(4242).octets()));
    const auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nsav, "4242");
}

TEST_F(LectureFichier, CheminsRefuses) {
    std::filesystem::create_directory(dossier / "dossier");
    ASSERT_EQ(::mkfifo((dossier / "tube").c_str(), 0600), 0);
    struct Cas {
        std::string chemin;
        Erreur erreur;
    };
    // The expected error tells apart what the user has to change. Opening the FIFO in the ordinary
    // way would block until a writer came, and /dev/zero never ends, so a missed check could hang
    // the test instead of failing it.
    const Cas cas[] = {
        {(dossier / "absent").string(), Erreur::FichierIntrouvable},
        {"", Erreur::FichierIntrouvable},
        {(dossier / "absent").string() + std::string(1, '\0') + "x", Erreur::FichierIntrouvable},
        {(dossier / "dossier").string(), Erreur::PasUnFichier},
        {(dossier / "tube").string(), Erreur::PasUnFichier},
        {"/dev/zero", Erreur::PasUnFichier},
        {"/dev/null", Erreur::PasUnFichier},
        {(dossier / "boucle" / "savegame.0").string(), Erreur::BoucleDeLiens},
        // One name longer than a folder takes: the name is what to change.
        {(dossier / std::string(256, 'n')).string(), Erreur::NomTropLong},
        {(dossier / std::string(5000, 'n')).string(), Erreur::NomTropLong},
    };
    // The target is relative to the link's own folder, so the link points to itself and any path
    // through it loops. The table above holds only strings, so the link may be created after it.
    std::filesystem::create_symlink("boucle", dossier / "boucle");
    for (const auto& c : cas) {
        const auto lu = LectureSauvegarde(calvorne::systeme::Natif(), c.chemin);
        ASSERT_FALSE(lu) << c.chemin;
        EXPECT_EQ(lu.error(), c.erreur) << c.chemin;
        EXPECT_FALSE(MessageErreur(lu.error()).empty());
    }
}

TEST_F(LectureFichier, GrandFichierCreuxLuSansLireSesTrous) {
    // A terabyte that takes no room: the savegame's bytes at its start, its marker near its end.
    // Read byte by byte this would take hours; ctest's time limit stops a load that tries.
    constexpr std::uint64_t Taille = 1ull << 40;
    const auto chemin = dossier / "savegame.9";
    // Breaks the marker at 7100, so that the scan must go on through the hole to the end of the
    // file: first without finding anything, then up to the marker added below.
    auto debut = FabriqueSauvegarde::Type().octet(7100, 0).octets();
    ASSERT_TRUE(essais::EcrireFichier(chemin, debut));
    std::filesystem::resize_file(chemin, Taille);
    auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::RepereAbsent);

    FabriqueSauvegarde fin(40);
    fin.repere(10);
    {
        // Opened for both input and output because output alone would empty the file. The inner
        // scope closes the stream, so the bytes are written out before the next load.
        std::fstream f(chemin, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(Taille - 4096));
        f.write(reinterpret_cast<const char*>(fin.octets().data()), 40);
        ASSERT_TRUE(f.good());
    }
    lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    // The marker is at 2^40 - 4096 + 10, yet the block is found at 7000: the walk back has to
    // cross the hole as well.
    EXPECT_EQ(lu->souvenirs.PosMunitions, 7000u);
    EXPECT_EQ(lu->valeurs.Nsav, "266");
    lu->valeurs.Nsav = "5";
    // Writes with the souvenirs of the load, then loads again, so a write is also checked at this
    // size.
    ASSERT_TRUE(EcritureSauvegarde(calvorne::systeme::Natif(), lu->valeurs, lu->souvenirs));
    EXPECT_EQ(LectureSauvegarde(calvorne::systeme::Natif(), chemin.string())->valeurs.Nsav, "5");
}

TEST_F(LectureFichier, CheminResoluParLeSysteme) {
    // JEUX/lien/../savegame.1 with lien -> JEUX/vrai/sous: the system goes through the link
    // first, so the name leads to JEUX/vrai/savegame.1, not to JEUX/savegame.1.
    const auto jeux = dossier / "JEUX";
    std::filesystem::create_directories(jeux / "vrai" / "sous");
    std::filesystem::create_symlink(std::filesystem::path("vrai") / "sous", jeux / "lien");
    // The two files differ in save number: 1 where shortening the name as text would lead, 2 where
    // the system leads.
    ASSERT_TRUE(
        essais::EcrireFichier(jeux / "savegame.1", FabriqueSauvegarde::Type().numero(1).octets()));
    ASSERT_TRUE(essais::EcrireFichier(jeux / "vrai" / "savegame.1",
                                      FabriqueSauvegarde::Type().numero(2).octets()));
    const std::string nom = (jeux / "lien").string() + "/../savegame.1";
    const auto lu = LectureSauvegarde(calvorne::systeme::Natif(), nom);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.Nsav, "2");
    EXPECT_EQ(lu->souvenirs.cheminReel,
              std::filesystem::canonical(jeux / "vrai" / "savegame.1").string());
}

TEST_F(LectureFichier, JamaisDeValeursDUnMelange) {
    // Another program rewrites the savegame in a loop, alternating two versions, now cut to
    // nothing and written back in pieces, now written over in place. A load shows one version
    // or the other, or refuses: never a mix.
    // Files of several chunks, each version with its block and marker elsewhere, so that a load
    // that took its chunks from both would show values of neither.
    const auto chemin = dossier / "savegame.2";
    FabriqueSauvegarde fa(400000), fb(400000);
    fa.numero(1111).niveauxJoues(3).bloc(300000, {200, 280, 60, 4, 9, 120}).repere(300100);
    fb.numero(2222).niveauxJoues(5).bloc(150000, {7, 8, 9, 10, 11, 12}).repere(390000);
    const auto a = fa.octets();
    const auto b = fb.octets();
    SupportMemoire memA(a), memB(b);
    // The reference values of each version, decoded from memory where nothing can change them. A
    // load from the file must equal one of the two in full.
    const auto va = LectureSupport(memA), vb = LectureSupport(memB);
    ASSERT_TRUE(va && vb);
    ASSERT_TRUE(essais::EcrireFichier(chemin, a));
    std::atomic<bool> fin = false;
    // The thread uses this test's locals by reference and has to be joined before they go. Until
    // then use EXPECT and not ASSERT: an ASSERT that failed would return with the thread still
    // joinable, and its destructor would end the program.
    std::thread ecrivain([&] {
        for (int i = 0; !fin; ++i) {
            const auto& v = i % 2 ? a : b;
            // In every eight rounds, 0 and 1 empty the file first and 2 to 7 write over it in
            // place; as odd and even rounds alternate the versions, both get both treatments.
            const bool enPlace = (i / 2) % 4 != 0;
            const int fd = ::open(chemin.c_str(), O_WRONLY | (enPlace ? 0 : O_TRUNC));
            if (fd < 0)
                continue;
            // After emptying the file, pieces of 4096 bytes leave it short for 98 writes, which
            // gives loads time to meet a file of the wrong size. In place, one call is asked to
            // write everything.
            const std::size_t morceau = enPlace ? v.size() : 4096;
            for (std::size_t fait = 0; fait < v.size();) {
                const auto n = ::pwrite(fd, v.data() + fait, std::min(morceau, v.size() - fait),
                                        static_cast<off_t>(fait));
                if (n <= 0)
                    break;
                fait += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    });
    int montrees = 0, refusees = 0;
    // A refusal is a correct answer here, and how many there are depends on timing, so the count
    // of loads shown is not checked against a minimum.
    for (int essai = 0; essai < 1000; ++essai) {
        const auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
        if (!lu) {
            ++refusees;
            continue;
        }
        ++montrees;
        EXPECT_TRUE(lu->valeurs == va->valeurs || lu->valeurs == vb->valeurs)
            << lu->valeurs.Nsav << " " << lu->valeurs.Nniv << " " << lu->valeurs.Mpis;
    }
    fin = true;
    ecrivain.join();
    EXPECT_EQ(montrees + refusees, 1000);
}

#endif

TEST(Lecture, AvancementDitOuEnEstLeChargementEtPeutLArreter) {
    constexpr std::uint64_t Morceau = Lecteur::TailleMorceau;
    FabriqueSauvegarde f(8 * Morceau);
    // The marker is in the last of the eight chunks, so the scan has to pass through all of them,
    // while the block near the start makes the load go back afterwards.
    f.niveauxJoues(3).bloc(7000, {1, 2, 6, 4, 5, 6}).repere(8 * Morceau - 100);
    std::vector<std::uint64_t> vus;
    SupportMemoire support(f.octets());
    ASSERT_TRUE(LectureSupport(support, {}, [&](std::uint64_t fait, std::uint64_t total) {
        EXPECT_EQ(total, 8 * Morceau);
        vus.push_back(fait);
        return true;
    }));
    ASSERT_GE(vus.size(), 8u);
    // The maximum and not the last value, because the reported position goes down again on the
    // walk back. It is 7 chunks and not 8 because a report gives where a chunk starts.
    EXPECT_EQ(*std::ranges::max_element(vus), 7 * Morceau); // up to the marker's chunk

    int appels = 0;
    // Answers true twice and false at the third report. The count staying at 3 proves that the
    // load asks nothing more once told to stop.
    const auto lu =
        LectureSupport(support, {}, [&](std::uint64_t, std::uint64_t) { return ++appels < 3; });
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::ChargementAnnule);
    EXPECT_EQ(appels, 3);
}

} // namespace
} // namespace calvorne
