#include <algorithm>
#include <climits>
#include <csignal>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "fabrique.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

using essais::FabriqueSauvegarde;
using essais::FicheJouee;
using Octets = std::vector<std::uint8_t>;

constexpr std::uint64_t Fiche3 = 123 + 2 * 44;

// The save of a load of `f`, with `modifier` applied to the values in between.
template <typename Modifier>
std::expected<Octets, Erreur> SauverApres(const FabriqueSauvegarde& f, Modifier modifier) {
    SupportMemoire support(f.octets());
    auto lu = LectureSupport(support);
    if (!lu)
        return std::unexpected(lu.error());
    modifier(lu->valeurs);
    if (auto e = EcritureSupport(support, lu->valeurs, lu->places); !e)
        return std::unexpected(e.error());
    return support.octets();
}

void Poser(Octets& o, std::uint64_t pos, std::initializer_list<std::uint8_t> valeurs) {
    for (auto v : valeurs)
        o.at(pos++) = v;
}

TEST(Ecriture, OctetsExactsEcrits) {
    const auto f = FabriqueSauvegarde::Type();
    const auto ecrit = SauverApres(f, [](ValeursEdition& v) {
        v.Nsav = "266";
        v.Mpis = "-1";
        v.Muzi = "40";
        v.Mfus = "5";
        v.mm16 = "$10";
        v.Mgre = "7x";
        v.Mhar = "";
        v.Mpt = "300";
        v.Mgt = "255";
        v.Mtor = "-1";
        v.Pi1 = v.Pis = v.Uzi = v.Fus = v.M16 = v.gre = v.Har = true;
    });
    ASSERT_TRUE(ecrit) << MessageErreur(ecrit.error());

    Octets attendu = f.octets();
    Poser(attendu, 75, {0x0A, 0x01});
    Poser(attendu, Fiche3 + 2,
          {0xFF, 0xFF, 40, 0, 0x1E, 0, 0x10, 0, 7, 0, 0, 0, 0x2C, 0xFF}); // to +15
    Poser(attendu, Fiche3 + 17, {0xFF});
    Poser(attendu, Fiche3 + 20, {0xFF});
    Poser(attendu, 7000, {0, 0, 0xFF, 0xFF, 0, 0, 40, 0, 0, 0,    0x1E, 0, 0,
                          0, 0, 0,    0,    0, 7, 0,  0, 0, 0x10, 0,    0, 0});
    EXPECT_EQ(*ecrit, attendu);
}

TEST(Ecriture, OctetDArmesEtBlocSelonLesDrapeaux) {
    const auto aucun = SauverApres(FabriqueSauvegarde::Type(), [](ValeursEdition& v) {
        v.Pi1 = v.Pis = v.Uzi = v.Fus = v.M16 = v.gre = v.Har = false;
    });
    ASSERT_TRUE(aucun);
    EXPECT_EQ((*aucun)[Fiche3 + 20], 0x01);
    EXPECT_EQ(Octets(aucun->begin() + 7000, aucun->begin() + 7026), Octets(26, 0));
    // The level record's words are written whatever the flags say.
    EXPECT_EQ((*aucun)[Fiche3 + 2], 11);

    const auto fusil = SauverApres(FabriqueSauvegarde::Type(), [](ValeursEdition& v) {
        v.Pi1 = v.Fus = true;
        v.Mfus = "11000"; // 66000 does not fit: written modulo 65536
    });
    ASSERT_TRUE(fusil);
    EXPECT_EQ((*fusil)[Fiche3 + 20], 0x13);
    EXPECT_EQ(Octets(fusil->begin() + Fiche3 + 6, fusil->begin() + Fiche3 + 8),
              (Octets{0xD0, 0x01}));
    EXPECT_EQ(Octets(fusil->begin() + 7008, fusil->begin() + 7012), (Octets{0, 0, 0xD0, 0x01}));
}

TEST(Ecriture, LectureSuivieDUneSauvegardeNeChangeQueCeQuiEstPermis) {
    FicheJouee derniere;
    derniere.armes = 0x0C;                         // bit 0 clear; automatic pistols and uzis owned
    derniere.munitions = {11, 12, 79, 14, 15, 16}; // shotgun 79: not a multiple of 6
    const auto f = FabriqueSauvegarde::Type().niveauxJoues(3, derniere);
    const auto ecrit = SauverApres(f, [](ValeursEdition&) {});
    ASSERT_TRUE(ecrit);

    Octets attendu = f.octets();
    attendu[Fiche3 + 20] = 0x0D;                             // bit 0 set
    Poser(attendu, Fiche3 + 2, {200, 0, 0x18, 0x01, 78, 0}); // owned words from the block; 79 -> 78
    Poser(attendu, 7000, {0, 0, 200, 0, 0, 0, 0x18, 0x01});  // bytes 0 and 1 cleared
    std::fill(attendu.begin() + 7008, attendu.begin() + 7026, 0); // not owned, and the two after
    EXPECT_EQ(*ecrit, attendu);
}

TEST(Ecriture, SauvegardeRelueDonneLesValeursEcrites) {
    SupportMemoire support(FabriqueSauvegarde::Type().octets());
    auto lu = LectureSupport(support);
    ASSERT_TRUE(lu);
    ValeursEdition v = lu->valeurs;
    v.Nsav = "70000";
    v.Mfus = "11000";
    v.Mpt = "300";
    v.M16 = true;
    v.mm16 = "-1";
    ASSERT_TRUE(EcritureSupport(support, v, lu->places));
    const auto relu = LectureSupport(support);
    ASSERT_TRUE(relu);
    auto attendu = ValeursEcrites(v);
    attendu.etat = relu->valeurs.etat;
    EXPECT_EQ(relu->valeurs, attendu);
    EXPECT_EQ(relu->valeurs.Mfus, "77");
    EXPECT_EQ(relu->valeurs.Mpt, "44");
    EXPECT_EQ(relu->valeurs.mm16, "65535");
}

TEST(Ecriture, SansChargementRienNEstEcrit) {
    SupportMemoire support(FabriqueSauvegarde::Type().octets());
    const auto e = EcritureSupport(support, ValeursEdition{}, Souvenirs{});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::AucuneSauvegarde);
    EXPECT_EQ(support.octets(), FabriqueSauvegarde::Type().octets());
}

TEST(Ecriture, BlocQuiDepasseLaFinRefuse) {
    // The word 1000 just before the marker: the block would run six bytes past the end.
    auto f = FabriqueSauvegarde::Type().repere(8192 - 20).mot(8192 - 22, 1000).octet(7100, 0);
    const auto ecrit = SauverApres(f, [](ValeursEdition&) {});
    ASSERT_FALSE(ecrit);
    EXPECT_EQ(ecrit.error(), Erreur::FichierTropCourt);
}

TEST(Ecriture, ValeursQuiDeplaceraientLeBlocRefusees) {
    // The marker right after the block: 999 or 1000 M16 rounds would read back as a word 999
    // or 1000 nearer the marker than the one before the block.
    FicheJouee derniere;
    derniere.armes = 0x21;
    const auto f = FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026);
    ASSERT_TRUE(SauverApres(f, [](ValeursEdition& v) { v.mm16 = "1001"; }));
    for (const char* texte : {"999", "1000"}) {
        const auto ecrit = SauverApres(f, [&](ValeursEdition& v) { v.mm16 = texte; });
        ASSERT_FALSE(ecrit);
        EXPECT_EQ(ecrit.error(), Erreur::RelectureDifferente);
    }
}

TEST(Ecriture, BlocQuiRecouvreLaFicheRefuse) {
    // All 21 records played, the last one without a word 1000 at its start: walking back from
    // the marker, the first word 1000 is the start of record 20, so the block lies over that
    // record's own fields. The block, written last, would change the weapons byte read back.
    FicheJouee derniere;
    derniere.entete = 1;
    const auto f = FabriqueSauvegarde::Type().niveauxJoues(21, derniere).octet(6998, 0);
    SupportMemoire support(f.octets());
    const auto lu = LectureSupport(support);
    ASSERT_TRUE(lu);
    ASSERT_EQ(lu->places.NumNiveau, 20);
    ASSERT_EQ(lu->places.PosMunitions, disposition::PositionFiche(20) + 2);
    ValeursEdition v = lu->valeurs;
    v.Pis = true;
    const auto e = EcritureSupport(support, v, lu->places);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::RelectureDifferente);
    EXPECT_EQ(support.octets(), f.octets());
}

TEST(Ecriture, DrapeauQueLaRelectureChangeraitRefuse) {
    // The word 999 at +16 of record 20 (its byte +16, then the flares, 3): walking back from the
    // marker it comes first, so the block starts at +18 and its first entry's value is the
    // weapons byte (+20) and the byte after it. The pistols' ammunition written there becomes
    // the weapons byte read back: 5 keeps the automatic pistols but drops the simple ones, and
    // every number reads back the same. Only the flags tell.
    FicheJouee derniere;
    derniere.entete = 5;
    FicheJouee vingt;
    vingt.torches = 3;
    vingt.armes = 0x07; // simple and automatic pistols
    const std::uint64_t r = disposition::PositionFiche(20);
    const auto f = FabriqueSauvegarde::Type()
                       .niveauxJoues(21, derniere)
                       .fiche(20, vingt)
                       .octet(r + 16, 0xE7)
                       .octet(r + 21, 0)
                       .octet(6998, 0);
    SupportMemoire support(f.octets());
    const auto lu = LectureSupport(support);
    ASSERT_TRUE(lu);
    ASSERT_EQ(lu->places.NumNiveau, 20);
    ASSERT_EQ(lu->places.PosMunitions, r + 18);
    ASSERT_TRUE(lu->valeurs.Pi1 && lu->valeurs.Pis);
    ASSERT_EQ(lu->valeurs.Mpis, "7");
    ValeursEdition v = lu->valeurs;
    v.Mpis = "5";
    const auto e = EcritureSupport(support, v, lu->places);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::RelectureDifferente);
    EXPECT_EQ(support.octets(), f.octets());
    // The same values as read write back as they are.
    EXPECT_TRUE(EcritureSupport(support, lu->valeurs, lu->places));
}

TEST(Ecriture, MotsDeDebutDeBlocSignalesAvantLaSauvegarde) {
    // Exactly the values of an owned weapon that the save refuses for moving the block.
    FicheJouee derniere;
    derniere.armes = 0x31; // shotgun and M16 owned, pistols not
    const auto f = FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026);
    struct Cas {
        std::string ValeursEdition::*champ;
        const char* texte;
        bool deplace;
    };
    const Cas cas[] = {
        {&ValeursEdition::mm16, "999", true},   {&ValeursEdition::mm16, "1000", true},
        {&ValeursEdition::mm16, "$3E7", true},  {&ValeursEdition::mm16, "998", false},
        {&ValeursEdition::mm16, "1001", false}, {&ValeursEdition::Mfus, "22012", true},
        {&ValeursEdition::Mfus, "999", false},  {&ValeursEdition::Mpis, "999", false},
    };
    for (const auto& c : cas) {
        SupportMemoire support(f.octets());
        auto lu = LectureSupport(support);
        ASSERT_TRUE(lu);
        lu->valeurs.*c.champ = c.texte;
        bool signale = false;
        for (const auto& champ : champs::Champs)
            signale = signale || DeplaceraitLeBloc(champ, lu->valeurs);
        EXPECT_EQ(signale, c.deplace) << c.texte;
        const auto e = EcritureSupport(support, lu->valeurs, lu->places);
        EXPECT_EQ(!e && e.error() == Erreur::RelectureDifferente, c.deplace) << c.texte;
    }
}

// A support whose writes fail after a number of them, and whose flush may fail.
class SupportFaillible : public SupportMemoire {
  public:
    SupportFaillible(Octets octets, int ecrituresPermises, bool restaurationPossible = true,
                     bool synchronisationPossible = true)
        : SupportMemoire(std::move(octets)), reste_(ecrituresPermises),
          restauration_(restaurationPossible), synchronisation_(synchronisationPossible) {}
    std::expected<void, Erreur> ecrire(std::uint64_t pos,
                                       std::span<const std::uint8_t> o) override {
        if (reste_ == 0) {
            reste_ = restauration_ ? -1 : 0;
            // A short write: half of it lands.
            (void)SupportMemoire::ecrire(pos, o.first(o.size() / 2));
            return std::unexpected(Erreur::EcritureAnnulee);
        }
        --reste_;
        return SupportMemoire::ecrire(pos, o);
    }
    std::expected<void, Erreur> synchroniser() override {
        if (!synchronisation_) {
            synchronisation_ = true;
            return std::unexpected(Erreur::EcritureAnnulee);
        }
        return {};
    }

  private:
    int reste_;
    bool restauration_;
    bool synchronisation_;
};

TEST(Ecriture, EchecEnCoursRemetLeFichierEnEtat) {
    const auto origine = FabriqueSauvegarde::Type().octets();
    for (int permises = 0; permises < 5; ++permises) {
        SupportFaillible support(origine, permises);
        const auto lu = LectureSupport(support);
        ASSERT_TRUE(lu);
        ValeursEdition v = lu->valeurs;
        v.Nsav = "1";
        v.Mpis = "500";
        v.Pis = v.Har = true;
        const auto e = EcritureSupport(support, v, lu->places);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::EcritureAnnulee) << permises;
        EXPECT_EQ(support.octets(), origine) << permises;
    }

    SupportFaillible flush(origine, 100, true, false);
    auto lu = LectureSupport(flush);
    ASSERT_TRUE(lu);
    lu->valeurs.Nsav = "1";
    auto e = EcritureSupport(flush, lu->valeurs, lu->places);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::EcritureAnnulee);
    EXPECT_EQ(flush.octets(), origine);

    // A flush that keeps failing: the bytes put back cannot be said to be on the disk.
    struct SupportSansFlush : SupportFaillible {
        using SupportFaillible::SupportFaillible;
        std::expected<void, Erreur> synchroniser() override {
            return std::unexpected(Erreur::EcritureAnnulee);
        }
    } sansFlush(origine, 2);
    // The restoration itself fails.
    SupportFaillible perdu(origine, 2, false);
    for (SupportFaillible* support : {static_cast<SupportFaillible*>(&sansFlush), &perdu}) {
        lu = LectureSupport(*support);
        ASSERT_TRUE(lu);
        lu->valeurs.Nsav = "1";
        lu->valeurs.Mpis = "500";
        e = EcritureSupport(*support, lu->valeurs, lu->places);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::EcritureInterrompue);
    }
}

// A support whose write number `echec` fails without writing, and that stops dead after
// `survie` more writes (the program was killed while putting the file back).
class SupportInterrompu : public SupportMemoire {
  public:
    SupportInterrompu(Octets octets, int echec, int survie)
        : SupportMemoire(std::move(octets)), echec_(echec), survie_(survie) {}
    std::expected<void, Erreur> ecrire(std::uint64_t pos,
                                       std::span<const std::uint8_t> o) override {
        const int numero = ecritures_++;
        if (numero == echec_ || (numero > echec_ && numero > echec_ + survie_))
            return std::unexpected(Erreur::EcritureAnnulee);
        return SupportMemoire::ecrire(pos, o);
    }

  private:
    int echec_;
    int survie_;
    int ecritures_ = 0;
};

TEST(Ecriture, AnnulationInterrompueLaisseUnDebutDeSauvegarde) {
    // The file is put back last written first: stopped at any point, it is the original with
    // the first zones of the save written, never a mix in another order.
    const auto origine = FabriqueSauvegarde::Type().octets();
    SupportMemoire lecture(origine);
    auto lu = LectureSupport(lecture);
    ASSERT_TRUE(lu);
    ValeursEdition v = lu->valeurs;
    v.Nsav = "1";
    v.Mpis = "500";
    v.Mtor = "9";
    v.Pis = v.Har = true;
    const auto plan = PlanEcriture(v, lu->places);
    std::vector<Octets> debuts{origine};
    for (const Zone& zone : plan) {
        Octets suivant = debuts.back();
        std::ranges::copy(zone.octets, suivant.begin() + static_cast<std::ptrdiff_t>(zone.pos));
        ASSERT_NE(suivant, debuts.back()) << "chaque zone change le fichier";
        debuts.push_back(std::move(suivant));
    }
    for (int echec = 1; echec < static_cast<int>(plan.size()); ++echec)
        for (int survie = 0; survie <= echec; ++survie) {
            SupportInterrompu support(origine, echec, survie);
            ASSERT_FALSE(EcritureSupport(support, v, lu->places));
            EXPECT_NE(std::ranges::find(debuts, support.octets()), debuts.end())
                << "échec à l'écriture " << echec << ", arrêt après " << survie;
        }
}

class EcritureFichier : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
        ASSERT_TRUE(lu);
        lecture = *lu;
        lecture.valeurs.Nsav = "1234";
    }
    [[nodiscard]] std::expected<Ecriture, Erreur> Sauver() const {
        return EcritureSauvegarde(calvorne::systeme::Natif(), lecture.valeurs, lecture.souvenirs);
    }

    essais::DossierTemporaire dossier;
    std::filesystem::path chemin = dossier / "savegame.3";
    Octets origine = FabriqueSauvegarde::Type().octets();
    Lecture lecture;
};

TEST_F(EcritureFichier, EcritEnPlaceEtPermetDAutresSauvegardes) {
    std::vector<std::string> etats;
    const auto premiere =
        EcritureSauvegarde(calvorne::systeme::Natif(), lecture.valeurs, lecture.souvenirs,
                           [&](std::string_view e) { etats.emplace_back(e); });
    ASSERT_TRUE(premiere) << MessageErreur(premiere.error());
    EXPECT_EQ(etats, (std::vector<std::string>{"Ecriture en cours...", "Sauvegarde modifiée."}));
    const auto apres = essais::LireFichier(chemin);
    EXPECT_EQ(apres[75], 0xD2);
    EXPECT_EQ(apres[76], 0x04);
    EXPECT_EQ(apres.size(), origine.size());

    lecture.souvenirs.empreinte = premiere->empreinte;
    lecture.valeurs.Nsav = "5";
    ASSERT_TRUE(Sauver());
    EXPECT_EQ(essais::LireFichier(chemin)[75], 5);
}

TEST_F(EcritureFichier, CheminVideNEcritRien) {
    Souvenirs sansFichier = lecture.souvenirs;
    sansFichier.cheminReel.clear();
    const auto e = EcritureSauvegarde(calvorne::systeme::Natif(), lecture.valeurs, sansFichier);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::AucuneSauvegarde);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
}

#if !defined(_WIN32) // FIFOs, fork and file size limits are POSIX's
TEST_F(EcritureFichier, FichierChangeDepuisLaLectureRefuse) {
    struct Cas {
        const char* quoi;
        void (*changer)(const std::filesystem::path&, const Octets&);
        Erreur erreur;
    };
    const Cas cas[] = {
        {"supprimé", [](const auto& c, const auto&) { std::filesystem::remove(c); },
         Erreur::FichierIntrouvable},
        {"remplacé",
         [](const auto& c, const auto& o) {
             const auto autre = c.string() + ".nouveau";
             ASSERT_TRUE(essais::EcrireFichier(autre, o));
             std::filesystem::rename(autre, c);
         },
         Erreur::FichierModifie},
        {"tronqué", [](const auto& c, const auto&) { std::filesystem::resize_file(c, 4000); },
         Erreur::FichierModifie},
        {"réécrit",
         [](const auto& c, const auto& o) {
             Octets autre = o;
             autre[5000] ^= 1;
             const timespec plusTard[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_TRUE(essais::EcrireFichier(c, autre));
             ::utimensat(AT_FDCWD, c.c_str(), plusTard, 0);
         },
         Erreur::FichierModifie},
        {"réécrit sur place, dates remises",
         [](const auto& c, const auto&) {
             struct stat avant {};
             ::stat(c.c_str(), &avant);
             const int fd = ::open(c.c_str(), O_WRONLY);
             const std::uint8_t autre = 0x77;
             ASSERT_EQ(::pwrite(fd, &autre, 1, 5000), 1);
             ::close(fd);
             const timespec dates[2] = {avant.st_atim, avant.st_mtim};
             ::utimensat(AT_FDCWD, c.c_str(), dates, 0);
         },
         Erreur::FichierModifie},
        {"devenu dossier",
         [](const auto& c, const auto&) {
             std::filesystem::remove(c);
             std::filesystem::create_directory(c);
         },
         Erreur::PasUnFichier},
        {"devenu tube",
         [](const auto& c, const auto&) {
             std::filesystem::remove(c);
             ::mkfifo(c.c_str(), 0600);
         },
         Erreur::PasUnFichier},
    };
    for (const auto& c : cas) {
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
        ASSERT_TRUE(lu);
        lu->valeurs.Nsav = "1234";
        c.changer(chemin, origine);
        const auto avant =
            std::filesystem::is_regular_file(chemin) ? essais::LireFichier(chemin) : Octets{};
        const auto e = EcritureSauvegarde(calvorne::systeme::Natif(), lu->valeurs, lu->souvenirs);
        ASSERT_FALSE(e) << c.quoi;
        EXPECT_EQ(e.error(), c.erreur) << c.quoi;
        if (std::filesystem::is_regular_file(chemin)) {
            EXPECT_EQ(essais::LireFichier(chemin), avant) << c.quoi;
        }
        std::filesystem::remove_all(chemin);
    }
}

TEST_F(EcritureFichier, DisqueQuiRefuseLaSuiteRemetLeFichierEnEtat) {
    // In a child process, writes stop at 40010 bytes: the block at 40000 is written only in part
    // (the journal, of whole sectors, stays below that size).
    origine = FabriqueSauvegarde(65536)
                  .numero(266)
                  .niveauxJoues(3)
                  .bloc(40000, {200, 280, 60, 4, 9, 120})
                  .repere(40100)
                  .octets();
    ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
    auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    lecture = *lu;
    lecture.valeurs.Nsav = "1234";
    struct stat avant {};
    ASSERT_EQ(::stat(chemin.c_str(), &avant), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limite{40010, 40010};
        ::setrlimit(RLIMIT_FSIZE, &limite);
        const auto e = Sauver();
        ::_exit(!e && e.error() == Erreur::EcritureAnnulee ? 0 : 1);
    }
    int statut = 0;
    ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    struct stat apres {};
    ASSERT_EQ(::stat(chemin.c_str(), &apres), 0);
    EXPECT_EQ(apres.st_mtim.tv_sec, avant.st_mtim.tv_sec);
    EXPECT_EQ(apres.st_mtim.tv_nsec, avant.st_mtim.tv_nsec);

    // Same file, same times: once the disk has room, the same save goes through.
    ASSERT_TRUE(Sauver());
    EXPECT_EQ(essais::LireFichier(chemin)[75], 0xD2);
}

#endif

TEST_F(EcritureFichier, CopieDeSecoursAvantDEcrire) {
    // The user's own copy keeps its name and bytes; ours is named as the original, with the hash
    // of what it holds.
    ASSERT_TRUE(essais::EcrireFichier(chemin.string() + ".bak", Octets{1, 2, 3}));
    const auto e = EcritureSauvegarde(calvorne::systeme::Natif(), lecture.valeurs,
                                      lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    const auto nom = (dossier / essais::NomCopieOriginale("savegame.3", origine)).string();
    EXPECT_EQ(essais::LireFichier(chemin.string() + ".bak"), (Octets{1, 2, 3}));
    EXPECT_EQ(essais::LireFichier(nom), origine);
    EXPECT_EQ(e->copie.chemin, nom);
    EXPECT_FALSE(e->copie.ailleurs);
    SupportMemoire attendu(origine);
    ASSERT_TRUE(EcritureSupport(attendu, lecture.valeurs, lecture.souvenirs));
    EXPECT_EQ(essais::LireFichier(chemin), attendu.octets());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()), {}), 3);
}

#if !defined(_WIN32) // NAME_MAX and XDG folders
TEST_F(EcritureFichier, SansCopieDeSecoursPasDEcriture) {
    // A name too long for a copy beside it in its folder, and a user folder that cannot be made.
    const auto long_ = dossier / std::string(NAME_MAX - 3, 's');
    ASSERT_TRUE(essais::EcrireFichier(long_, origine));
    ASSERT_TRUE(essais::EcrireFichier(dossier / "fichier", {}));
    ::setenv("XDG_DATA_HOME", (dossier / "fichier").c_str(), 1);
    auto lu = LectureSauvegarde(calvorne::systeme::Natif(), long_.string());
    ASSERT_TRUE(lu);
    lu->valeurs.Nsav = "1234";
    const auto e = EcritureSauvegarde(calvorne::systeme::Natif(), lu->valeurs, lu->souvenirs, {},
                                      Copie::AvantEcriture);
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::CopieNomTropLong);
    EXPECT_EQ(essais::LireFichier(long_), origine);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()), {}), 3);

    // A save that its checks refuse makes no copy either.
    std::filesystem::resize_file(chemin, 7500);
    ASSERT_FALSE(EcritureSauvegarde(calvorne::systeme::Natif(), lecture.valeurs, lecture.souvenirs,
                                    {}, Copie::AvantEcriture));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()), {}), 3);
}

#endif

TEST_F(EcritureFichier, SauvegardeRefuseeParSesVerificationsSansCopie) {
    // Same file, but values that would read back elsewhere: refused before anything is copied.
    FicheJouee derniere;
    derniere.armes = 0x21;
    ASSERT_TRUE(essais::EcrireFichier(
        chemin, FabriqueSauvegarde::Type().niveauxJoues(3, derniere).repere(7026).octets()));
    auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu);
    lu->valeurs.mm16 = "999";
    const auto e = EcritureSauvegarde(calvorne::systeme::Natif(), lu->valeurs, lu->souvenirs, {},
                                      Copie::AvantEcriture);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::RelectureDifferente);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()), {}), 1);
}

TEST_F(EcritureFichier, BlocAuDelaDe65535EcritALaBonnePlace) {
    FabriqueSauvegarde f(200000);
    FicheJouee derniere;
    derniere.armes = 0x09;
    f.niveauxJoues(2, derniere).bloc(150000, {0, 4321, 0, 0, 0, 0}).repere(150100);
    ASSERT_TRUE(essais::EcrireFichier(chemin, f.octets()));
    auto lu = LectureSauvegarde(calvorne::systeme::Natif(), chemin.string());
    ASSERT_TRUE(lu);
    lu->valeurs.Muzi = "80";
    ASSERT_TRUE(EcritureSauvegarde(calvorne::systeme::Natif(), lu->valeurs, lu->souvenirs));
    const auto apres = essais::LireFichier(chemin);
    EXPECT_EQ(apres[150006], 80);
    EXPECT_EQ(apres[150000 % 65536 + 6], f.octets()[150000 % 65536 + 6]);
}

} // namespace
} // namespace calvorne
