// The reader under a load: it stops at once when asked or when a read fails, takes a short read
// as the file's end, and never lets an offset plus a length overflow.

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "fabrique.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

using essais::FabriqueSauvegarde;
constexpr std::uint64_t Morceau = Lecteur::TailleMorceau;

// Bytes in memory with holes: runs of 4 KiB of data and 4 KiB of zeros said to be holes, as a
// sparse file has. Counts every call that goes to the file (reads and hole look-ups) and can be
// told to fail one read.
class SupportEspion : public SupportMemoire {
  public:
    static constexpr std::uint64_t Pas = 4096;

    SupportEspion(std::vector<std::uint8_t> octets, std::uint64_t debutTrous)
        : SupportMemoire(std::move(octets)), debutTrous_(debutTrous) {}

    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        ++appels_;
        if (lectures_++ == echec_) {
            appelsALEchec_ = appels_;
            return std::unexpected(Erreur::LectureImpossible);
        }
        return SupportMemoire::lire(pos, t);
    }
    std::uint64_t donneesDepuis(std::uint64_t pos) override {
        ++appels_;
        if (pos < debutTrous_ || (pos / Pas) % 2 == 0)
            return pos;
        return std::min(taille(), (pos / Pas + 1) * Pas);
    }
    std::uint64_t trouDepuis(std::uint64_t pos) override {
        ++appels_;
        if (pos < debutTrous_)
            return debutTrous_;
        return (pos / Pas) % 2 == 1 ? pos : std::min(taille(), (pos / Pas + 1) * Pas);
    }
    void echouerALaLecture(int rang) { echec_ = rang; }
    [[nodiscard]] int lectures() const { return lectures_; }
    [[nodiscard]] long appels() const { return appels_; }
    [[nodiscard]] long appelsALEchec() const { return appelsALEchec_; }

  private:
    std::uint64_t debutTrous_;
    int echec_ = -1;
    long appelsALEchec_ = 0;
    int lectures_ = 0;
    long appels_ = 0;
};

// 32 chunks: the savegame's 8 KiB without their marker, then runs of FF that start probes and
// fail them, in data runs between holes; the marker in the middle, so that a load scans half
// the file, walks back over it to the block at 7000, and hashes the other half.
std::vector<std::uint8_t> FichierEnTrous() {
    auto octets = FabriqueSauvegarde::Type().octet(7100, 0).octets();
    octets.resize(32 * Morceau, 0);
    for (std::uint64_t p = 2 * SupportEspion::Pas; p < octets.size(); p += 2 * SupportEspion::Pas)
        for (std::uint64_t i = 0; i < SupportEspion::Pas; i += 8)
            std::memcpy(&octets[p + i], "\xFF\xFF\xFF\xFF\x07\x01\x02\x04", 8);
    FabriqueSauvegarde milieu(40);
    milieu.repere(0);
    std::copy_n(milieu.octets().begin(), 20, octets.begin() + 16 * Morceau + 2 * 4096 + 96);
    return octets;
}

TEST(Lecteur, ArretDemandeAChaqueMorceauArreteToutAussitot) {
    // Told to stop at its k-th report, for every k of a whole load (the level search, the scan,
    // the walk back, the hash), the load makes no more call to the file and says so. A search
    // that went on after the stop would step to the next data run, asking the file where it is.
    const auto octets = FichierEnTrous();
    SupportEspion entier(octets, 8192);
    int rapports = 0;
    const auto lu = LectureSupport(entier, {}, [&](std::uint64_t, std::uint64_t) {
        ++rapports;
        return true;
    });
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    ASSERT_EQ(lu->places.PosMunitions, 7000u);
    ASSERT_GT(rapports, 24); // forward, backward and forward again

    for (int k = 1; k <= rapports; ++k) {
        SupportEspion support(octets, 8192);
        int appels = 0;
        long appelsALArret = -1;
        const auto arrete = LectureSupport(support, {}, [&](std::uint64_t, std::uint64_t) {
            if (++appels < k)
                return true;
            appelsALArret = support.appels();
            return false;
        });
        ASSERT_FALSE(arrete) << "arrêt au rapport " << k;
        EXPECT_EQ(arrete.error(), Erreur::ChargementAnnule) << k;
        EXPECT_EQ(appels, k) << "rapports après l'arrêt";
        EXPECT_LE(support.appels() - appelsALArret, 2) << "appels au fichier après l'arrêt " << k;
    }
}

TEST(Lecteur, LectureRateeAChaqueMorceauArreteToutAussitot) {
    const auto octets = FichierEnTrous();
    SupportEspion entier(octets, 8192);
    ASSERT_TRUE(LectureSupport(entier));
    const int lectures = entier.lectures();
    for (int k = 0; k < lectures; ++k) {
        SupportEspion support(octets, 8192);
        support.echouerALaLecture(k);
        const auto lu = LectureSupport(support);
        ASSERT_FALSE(lu) << "lecture " << k;
        EXPECT_EQ(lu.error(), Erreur::LectureImpossible) << k;
        EXPECT_EQ(support.lectures(), k + 1) << "lectures après l'échec " << k;
        EXPECT_LE(support.appels() - support.appelsALEchec(), 2) << "appels après l'échec " << k;
    }
}

// A file that says it has `taille` bytes but holds only what `contenu` holds; from its read
// number `rang` on (counted from 0), only its first `reste` bytes are there any more: it was
// cut while read.
class SupportRaccourci : public Support {
  public:
    SupportRaccourci(std::vector<std::uint8_t> contenu, std::uint64_t taille, int rang,
                     std::uint64_t reste)
        : contenu_(std::move(contenu)), taille_(taille), rang_(rang), reste_(reste) {}
    std::uint64_t taille() const override { return taille_; }
    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        const std::uint64_t fin = lectures_++ >= rang_ ? reste_ : contenu_.size();
        if (courtes_ > 0)
            ++apresCourte_;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(t.size(), fin - std::min(pos, fin)));
        if (n < t.size())
            ++courtes_;
        if (n > 0)
            std::memcpy(t.data(), contenu_.data() + pos, n);
        return n;
    }
    std::expected<void, Erreur> ecrire(std::uint64_t, std::span<const std::uint8_t>) override {
        return std::unexpected(Erreur::EcritureAnnulee);
    }
    std::expected<void, Erreur> synchroniser() override { return {}; }
    [[nodiscard]] int lectures() const { return lectures_; }
    /// Reads that gave fewer bytes than asked, and reads made after the first of them.
    [[nodiscard]] int courtes() const { return courtes_; }
    [[nodiscard]] int apresCourte() const { return apresCourte_; }

  private:
    std::vector<std::uint8_t> contenu_;
    std::uint64_t taille_;
    int rang_;
    std::uint64_t reste_;
    int lectures_ = 0;
    int courtes_ = 0;
    int apresCourte_ = 0;
};

TEST(Lecteur, LectureCourteEstLaFinDuFichier) {
    // A size of 2 GiB with 4 KiB of bytes behind it (a file cut just before the load, or one
    // of /sys): the end is where the bytes end, found by the first read, and the load is
    // refused at once rather than read again byte after byte up to the size.
    auto debut = FabriqueSauvegarde::Type().octets();
    debut.resize(4096);
    for (const std::uint64_t taille : {2ull << 30, 8192ull, 4097ull}) {
        SupportRaccourci support(debut, taille, 0, 4096);
        const auto lu = LectureSupport(support);
        ASSERT_FALSE(lu) << taille;
        EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture) << taille;
        EXPECT_LE(support.lectures(), 2) << taille;
    }

    // Cut to 4 KiB, at a chunk's edge, or to nothing, at any moment of a load of 12 chunks whose
    // marker is at the end: the first read that finds the end is the last read, and the load
    // is refused; a load whose reads all came before the cut, or below it, is not.
    auto entier = FabriqueSauvegarde::Type().octet(7100, 0).octets();
    entier.resize(12 * Morceau, 0x42);
    FabriqueSauvegarde fin(40);
    fin.repere(0);
    std::copy_n(fin.octets().begin(), 20, entier.end() - 100);
    SupportRaccourci complet(entier, entier.size(), INT_MAX, 0);
    ASSERT_TRUE(LectureSupport(complet));
    int refusees = 0;
    for (const std::uint64_t reste : {std::uint64_t{4096}, 5 * Morceau, std::uint64_t{0}}) {
        for (int rang = 0; rang < complet.lectures(); ++rang) {
            SupportRaccourci support(entier, entier.size(), rang, reste);
            const auto lu = LectureSupport(support);
            ASSERT_EQ(lu.has_value(), support.courtes() == 0)
                << "coupé à " << reste << " à la lecture " << rang;
            if (!lu) {
                EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture) << rang;
            }
            EXPECT_EQ(support.apresCourte(), 0) << "coupé à " << reste << ", lecture " << rang;
            refusees += !lu;
        }
    }
    EXPECT_GT(refusees, 2 * complet.lectures());
}

// 2^63 - 1 bytes, the most an offset can hold: the savegame's 8 KiB at the start, its marker
// 4 KiB before the end, holes between. A read whose end would pass that limit fails, as the
// system's does.
class SupportImmense : public Support {
  public:
    static constexpr std::uint64_t Taille = static_cast<std::uint64_t>(INT64_MAX);
    static constexpr std::uint64_t Fin = Taille - 4096;

    SupportImmense() : debut_(FabriqueSauvegarde::Type().octet(7100, 0).octets()) {
        FabriqueSauvegarde fin(4096);
        fin.repere(10);
        fin_ = fin.octets();
    }
    std::uint64_t taille() const override { return Taille; }
    std::expected<std::size_t, Erreur> lire(std::uint64_t pos, std::span<std::uint8_t> t) override {
        if (t.size() > Taille - std::min(pos, Taille))
            return std::unexpected(Erreur::LectureImpossible);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::uint64_t p = pos + i;
            t[i] = p < debut_.size() ? debut_[p] : p >= Fin ? fin_[p - Fin] : 0;
        }
        return t.size();
    }
    std::expected<void, Erreur> ecrire(std::uint64_t, std::span<const std::uint8_t>) override {
        return std::unexpected(Erreur::EcritureAnnulee);
    }
    std::expected<void, Erreur> synchroniser() override { return {}; }
    std::uint64_t donneesDepuis(std::uint64_t pos) override {
        return pos >= debut_.size() && pos < Fin ? Fin : pos;
    }
    std::uint64_t trouDepuis(std::uint64_t pos) override {
        return pos < debut_.size() ? debut_.size() : pos < Fin ? pos : Taille;
    }

  private:
    std::vector<std::uint8_t> debut_;
    std::vector<std::uint8_t> fin_;
};

TEST(Lecteur, FichierDeLaPlusGrandeTailleLu) {
    SupportImmense support;
    const auto lu = LectureSupport(support);
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->places.PosMunitions, 7000u);
    EXPECT_EQ(lu->valeurs.Nsav, "266");
}

#if !defined(_WIN32)
TEST(Lecteur, VraiFichierCreuxDeLaPlusGrandeTailleLu) {
    // The same as a real sparse file where the file system takes that size (tmpfs does).
    const std::filesystem::path dossier("/dev/shm");
    if (!std::filesystem::is_directory(dossier))
        GTEST_SKIP() << "pas de /dev/shm";
    const std::string chemin =
        (dossier / ("calvorne-immense-" + std::to_string(::getpid()))).string();
    const int fd = ::open(chemin.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    SupportImmense modele;
    std::vector<std::uint8_t> debut(8192), fin(4096);
    (void)modele.lire(0, debut);
    (void)modele.lire(SupportImmense::Fin, fin);
    const bool fait =
        ::ftruncate(fd, static_cast<off_t>(SupportImmense::Taille)) == 0 &&
        ::pwrite(fd, debut.data(), debut.size(), 0) == 8192 &&
        ::pwrite(fd, fin.data(), fin.size(), static_cast<off_t>(SupportImmense::Fin)) == 4096;
    ::close(fd);
    if (!fait) {
        ::unlink(chemin.c_str());
        GTEST_SKIP() << "le système de fichiers refuse cette taille";
    }
    const auto lu = LectureSauvegarde(systeme::Natif(), chemin);
    ::unlink(chemin.c_str());
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->souvenirs.PosMunitions, 7000u);
    EXPECT_EQ(lu->souvenirs.empreinte.taille, SupportImmense::Taille);
}
#endif

} // namespace
} // namespace calvorne
