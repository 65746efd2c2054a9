// A load against what other programs do meanwhile: a sparse file of many holes, a file written
// during the read with its times put back, a lock held elsewhere while the load is told to stop.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "fabrique.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace calvorne {
namespace {

using essais::FabriqueSauvegarde;
using Horloge = std::chrono::steady_clock;

class Chargement : public testing::Test {
  protected:
    essais::DossierTemporaire dossier;
    essais::SystemeEssai sys;
};

TEST_F(Chargement, ArretPendantLAttenteDuVerrouRepondAussitot) {
    // Another open file holds the exclusive lock for longer than the load would wait; the load
    // is told to stop 100 ms in, and answers then, not at the end of the 2 s wait.
    const auto chemin = dossier / "savegame.1";
    ASSERT_TRUE(essais::EcrireFichier(chemin, FabriqueSauvegarde::Type().octets()));
    sys.delai = std::chrono::seconds(2);
    auto autre = OuvrirFichier(systeme::Natif(), chemin.string());
    ASSERT_TRUE(autre);
    ASSERT_TRUE(autre->verrouiller(systeme::Verrou::Exclusif));

    const auto debut = Horloge::now();
    const auto lu = LectureSauvegarde(sys, chemin.string(), {}, [&](std::uint64_t, std::uint64_t) {
        return Horloge::now() - debut < std::chrono::milliseconds(100);
    });
    const auto duree = Horloge::now() - debut;
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::ChargementAnnule);
    EXPECT_LT(duree, std::chrono::milliseconds(600));
}

TEST_F(Chargement, VerrouRenduPendantLAttenteLeChargementAboutit) {
    // Another editor holds the lock for a moment (a save of its own): the load, on the machine's
    // own system, waits for it rather than refusing at once.
    const auto chemin = dossier / "savegame.1";
    ASSERT_TRUE(essais::EcrireFichier(chemin, FabriqueSauvegarde::Type().octets()));
    auto autre = std::make_optional(OuvrirFichier(systeme::Natif(), chemin.string()));
    ASSERT_TRUE(*autre);
    ASSERT_TRUE((*autre)->verrouiller(systeme::Verrou::Exclusif));
    std::thread rendre([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        autre.reset();
    });
    const auto lu = LectureSauvegarde(systeme::Natif(), chemin.string());
    rendre.join();
    EXPECT_TRUE(lu) << (lu ? "" : MessageErreur(lu.error()));
}

#if !defined(_WIN32) // holes, change times and times put back as POSIX systems have them

TEST_F(Chargement, TrousSansNombreJamaisLus) {
    // More data runs than any list of holes would be kept for: the savegame's first 8 KiB, then
    // runs of 4 KiB one MiB apart, the marker in the last one. The scan goes to the marker and
    // walks back over every hole to the block at 7000; no read lies wholly in a hole.
    constexpr std::uint64_t Runs = 4200;
    constexpr std::uint64_t Pas = 1 << 20;
    constexpr std::uint64_t Run = 4096;
    const auto chemin = dossier / "savegame.2";
    {
        const int fd = ::open(chemin.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const auto debut = FabriqueSauvegarde::Type().octet(7100, 0).octets();
        ASSERT_EQ(::pwrite(fd, debut.data(), debut.size(), 0), ssize_t(debut.size()));
        std::vector<std::uint8_t> run(Run, 0x11);
        for (std::uint64_t i = 1; i <= Runs; ++i) {
            if (i == Runs)
                std::memcpy(run.data() + 100, FabriqueSauvegarde(40).repere(10).octets().data(),
                            40);
            ASSERT_EQ(::pwrite(fd, run.data(), Run, off_t(i * Pas)), ssize_t(Run));
        }
        ASSERT_EQ(::ftruncate(fd, off_t(Runs * Pas + Pas)), 0);
        ::close(fd);
    }
    {
        const int fd = ::open(chemin.c_str(), O_RDONLY);
        const off_t donnees = ::lseek(fd, 8192, SEEK_DATA);
        ::close(fd);
        if (donnees != off_t(Pas))
            GTEST_SKIP() << "le système de fichiers du dossier de test n'a pas de trous";
    }
    const std::string reel = std::filesystem::canonical(chemin).string();
    const auto touche = [&](std::uint64_t debut, std::uint64_t fin) {
        if (debut < 8192)
            return true;
        for (std::uint64_t i = debut / Pas; i <= debut / Pas + 1; ++i)
            if (i >= 1 && i <= Runs && debut < i * Pas + Run && fin > i * Pas)
                return true;
        return false;
    };
    std::uint64_t lus = 0, dansLesTrous = 0;
    sys.apresLecture = [&](const std::string& nom, std::uint64_t pos, std::size_t n) {
        if (nom != reel || n == 0)
            return;
        lus += n;
        if (!touche(pos, pos + n))
            dansLesTrous += n;
    };
    const auto lu = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->souvenirs.PosMunitions, 7000u);
    EXPECT_EQ(lu->valeurs.Nsav, "266");
    EXPECT_EQ(dansLesTrous, 0u) << "octets lus en tout : " << lus;
}

TEST_F(Chargement, FichierReecritPendantLaLectureDatesRemises) {
    // Another program writes the savegame right after the load's first read and puts its access
    // and modification times back. A savegame of a usual size is always read again and compared.
    // A large one (here 80 MiB, mostly a hole) is read again only when its times cannot tell:
    // where the file system keeps a real change time and the file had not changed for a while,
    // that time tells. Either way the change is caught.
    struct Cas {
        const char* nom;
        std::uint64_t taille; // 0: the savegame as it is
        bool sansDateDeChangement;
        std::int64_t vieillissement; // seconds the file looks unchanged for
        bool reecrit;
        bool charge;  // the load gives values
        int lectures; // 2 when the content is read again
    };
    constexpr std::uint64_t Grand = 80 << 20;
    const Cas cas[] = {
        {"petit, réécrit (ses dates le disent)", 0, false, 3600, true, false, 1},
        {"petit, inchangé depuis longtemps", 0, false, 3600, false, true, 2},
        {"grand, sans date de changement, réécrit", Grand, true, 3600, true, false, 2},
        {"grand, date de changement, réécrit", Grand, false, 3600, true, false, 1},
        {"grand, date de changement, inchangé depuis longtemps", Grand, false, 3600, false, true,
         1},
        {"grand, date de changement, changé à l'instant", Grand, false, 0, false, true, 2},
        {"grand, sans date de changement, inchangé", Grand, true, 3600, false, true, 2},
    };
    const auto a = FabriqueSauvegarde::Type().numero(1111).octets();
    const auto b = FabriqueSauvegarde::Type().numero(2222).octets();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto chemin = dossier / "savegame.3";
        ASSERT_TRUE(essais::EcrireFichier(chemin, a));
        if (c.taille)
            std::filesystem::resize_file(chemin, c.taille);
        const std::string reel = std::filesystem::canonical(chemin).string();
        struct stat avant {};
        ASSERT_EQ(::stat(chemin.c_str(), &avant), 0);
        sys.sansDateDeChangement = c.sansDateDeChangement;
        sys.vieillissement = c.vieillissement;
        int lectures = 0;
        bool fait = false;
        sys.apresLecture = [&](const std::string& nom, std::uint64_t pos, std::size_t) {
            if (nom != reel)
                return;
            lectures += pos == 0;
            if (!c.reecrit || fait)
                return;
            fait = true;
            const int fd = ::open(chemin.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, b.data(), b.size(), 0), ssize_t(b.size()));
            const timespec dates[2] = {avant.st_atim, avant.st_mtim};
            ASSERT_EQ(::futimens(fd, dates), 0);
            ::close(fd);
        };
        const auto lu = LectureSauvegarde(sys, chemin.string());
        sys.apresLecture = {};
        EXPECT_EQ(lu.has_value(), c.charge);
        if (lu)
            EXPECT_EQ(lu->valeurs.Nsav, "1111");
        else
            EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture);
        EXPECT_EQ(lectures, c.lectures);
    }
}

TEST_F(Chargement, EcrivainParUneProjectionVuAvantQueSesValeursNeSoientMontrees) {
    // Another program maps the savegame and writes into it (a trainer, a game that maps its
    // save). Its pages dirty from before the load, its writes during the read move none of the
    // file's times, on a file system that keeps a real change time and a file unchanged for an
    // hour as its times say: the second read sees the new bytes, and the load refuses.
    const auto chemin = dossier / "savegame.3";
    const auto a = FabriqueSauvegarde::Type().numero(1111).octets();
    ASSERT_TRUE(essais::EcrireFichier(chemin, a));
    const std::string reel = std::filesystem::canonical(chemin).string();
    const int fd = ::open(chemin.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* carte = ::mmap(nullptr, a.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(carte, MAP_FAILED);
    auto* octets = static_cast<std::uint8_t*>(carte);
    for (std::size_t i = 0; i < a.size(); i += 4096)
        octets[i] = a[i]; // every page dirty, the file's times moved once, before the load
    sys.vieillissement = 3600;
    struct stat avant {};
    ASSERT_EQ(::fstat(fd, &avant), 0);
    bool fait = false;
    sys.apresLecture = [&](const std::string& nom, std::uint64_t, std::size_t) {
        if (nom != reel || fait)
            return;
        fait = true;
        std::memcpy(octets, "VVersion ", 9); // a title the file never held with those values
    };
    const auto lu = LectureSauvegarde(sys, chemin.string());
    sys.apresLecture = {};
    struct stat apres {};
    ASSERT_EQ(::fstat(fd, &apres), 0);
    ::munmap(carte, a.size());
    ::close(fd);
    ASSERT_TRUE(fait);
    ASSERT_FALSE(lu) << "titre montré : " << lu->valeurs.Nom;
    EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture);
    // What made the times useless here: the write through the mapping moved none of them.
    EXPECT_EQ(avant.st_ctim.tv_nsec, apres.st_ctim.tv_nsec);
}

TEST_F(Chargement, ProjectionQuiGacheLaLectureDitChange) {
    // A program writing through a shared mapping (no time of the file moves) is caught in the
    // middle: the bytes the decoder sees have no ammunition marker, and the writer is done by the
    // time it has looked. The load says the file changed during the read, never that it is not a
    // savegame; the same bytes left as they are get the decoder's own word.
    const auto chemin = dossier / "savegame.3";
    const auto a = FabriqueSauvegarde::Type().numero(1111).octets();
    const std::string reel = [&] {
        EXPECT_TRUE(essais::EcrireFichier(chemin, a));
        return std::filesystem::canonical(chemin).string();
    }();
    std::optional<Erreur> seule;
    for (const bool finit : {false, true}) {
        SCOPED_TRACE(finit ? "l'écrivain finit" : "rien ne bouge");
        ASSERT_TRUE(essais::EcrireFichier(chemin, a));
        const int fd = ::open(chemin.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* carte = ::mmap(nullptr, a.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(carte, MAP_FAILED);
        auto* octets = static_cast<std::uint8_t*>(carte);
        std::memset(octets + 7000, 0, a.size() - 7000); // the block and the marker gone
        sys.vieillissement = 3600;
        bool fait = false;
        sys.apresLecture = [&](const std::string& nom, std::uint64_t, std::size_t) {
            if (nom != reel || fait || !finit)
                return;
            fait = true;
            std::memcpy(octets + 7000, a.data() + 7000, a.size() - 7000);
        };
        const auto lu = LectureSauvegarde(sys, chemin.string());
        sys.apresLecture = {};
        sys.vieillissement = 0;
        ::munmap(carte, a.size());
        ::close(fd);
        ASSERT_FALSE(lu);
        if (!finit) {
            EXPECT_NE(lu.error(), Erreur::FichierModifiePendantLecture);
            seule = lu.error();
        } else {
            ASSERT_TRUE(fait);
            EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture)
                << MessageErreur(lu.error()) << " (seules : "
                << MessageErreur(seule.value_or(Erreur::FichierIntrouvable)) << ")";
        }
    }
}

TEST_F(Chargement, ReecritDepuisSonDebutPendantLaLectureDitChange) {
    // The game rewrites the savegame as fopen("wb") does: truncated, then written again from its
    // start. The load opens it part-written and reads it while the rest comes: the bytes read
    // hold no savegame, and the load says the file changed during the read, never that it is not
    // a savegame.
    const auto chemin = dossier / "savegame.3";
    const auto a = FabriqueSauvegarde::Type().numero(1111).octets();
    ASSERT_TRUE(essais::EcrireFichier(chemin, a));
    const std::string reel = std::filesystem::canonical(chemin).string();
    for (const std::size_t deja : {std::size_t{1000}, std::size_t{4096}, a.size() - 100}) {
        SCOPED_TRACE(deja);
        ASSERT_TRUE(essais::EcrireFichier(chemin, {a.begin(), a.begin() + std::ptrdiff_t(deja)}));
        bool fait = false;
        sys.apresLecture = [&](const std::string& nom, std::uint64_t, std::size_t) {
            if (nom != reel || fait)
                return;
            fait = true;
            const int fd = ::open(chemin.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, a.data() + deja, a.size() - deja, off_t(deja)),
                      ssize_t(a.size() - deja));
            ::close(fd);
        };
        const auto lu = LectureSauvegarde(sys, chemin.string());
        sys.apresLecture = {};
        ASSERT_TRUE(fait);
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture) << MessageErreur(lu.error());
    }
    // The writer a moment behind: the read sees the part-written file whole and still, the rest
    // comes 10 ms later. A file just written that simply holds no savegame, with no one writing
    // it, gets its own message.
    for (const bool ecrivain : {true, false}) {
        SCOPED_TRACE(ecrivain);
        ASSERT_TRUE(essais::EcrireFichier(chemin, {a.begin(), a.begin() + 1000}));
        std::thread suite([&] {
            if (!ecrivain)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int fd = ::open(chemin.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, a.data() + 1000, a.size() - 1000, 1000),
                      ssize_t(a.size() - 1000));
            ::close(fd);
        });
        const auto lu = LectureSauvegarde(sys, chemin.string());
        suite.join();
        ASSERT_FALSE(lu);
        if (ecrivain)
            EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture) << MessageErreur(lu.error());
        else
            EXPECT_NE(lu.error(), Erreur::FichierModifiePendantLecture) << MessageErreur(lu.error());
    }
}

#endif

#if defined(_WIN32)
TEST_F(Chargement, TenuParLeJeuEnPartageDeLectureMontrePuisRefuseLEnregistrement) {
    // The game holds the savegame open for reading and writing, sharing only reading with
    // others: the load shows its values; the save is refused with the message for a file another
    // program holds, nothing written.
    const auto chemin = dossier / "savegame.3";
    const auto octets = FabriqueSauvegarde::Type().numero(1111).octets();
    ASSERT_TRUE(essais::EcrireFichier(chemin, octets));
    const HANDLE jeu = ::CreateFileW(chemin.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(jeu, INVALID_HANDLE_VALUE);
    auto lu = LectureSauvegarde(systeme::Natif(), chemin.string());
    const auto ecrite = lu ? EcritureSauvegarde(systeme::Natif(), lu->valeurs, lu->souvenirs)
                           : std::expected<Ecriture, Erreur>(std::unexpected(lu.error()));
    ::CloseHandle(jeu);
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->valeurs.Nsav, "1111");
    EXPECT_FALSE(lu->souvenirs.modifiable);
    ASSERT_FALSE(ecrite);
    EXPECT_EQ(ecrite.error(), Erreur::FichierUtilise);
    EXPECT_EQ(essais::LireFichier(chemin), octets);
}
#endif

} // namespace
} // namespace calvorne
