// Windows' paths as the Windows layer hands them to the system: whole, behind "\\?\" (so that
// neither the classic 260-character limit nor a share stops them), resolved as Windows itself
// resolves them; given back without the prefix. And which reparse points are links. The text
// alone is looked at, so these run on every machine; on Windows, the real system besides.

#include <string>

#include <gtest/gtest.h>

#include "systeme/chemins_windows.h"

#if defined(_WIN32)
#include <filesystem>
#include <windows.h>

#include "fabrique.h"
#include "sauvegarde.h"
#include "systeme/systeme.h"
#endif

namespace calvorne {
namespace {

using systeme::CheminEtendu;
using systeme::CheminSansPrefixe;
using systeme::GenreDeReparation;
using systeme::ParentEtendu;
using systeme::Reparation;

// One row of the tables shared by the three text tests: a label, an input, and the exact string
// expected back. The tests of CheminSansPrefixe and ParentEtendu leave courant empty, as those
// functions take a path alone.
struct CasEtendu {
    const char* nom;
    const char* chemin;
    // The current folder is passed in as text, not asked of the process, so a row gives the same
    // result on any machine. Empty stands for no known current folder: a relative path then comes
    // back as it was.
    const char* courant;
    const char* attendu;
};

// Three groups of rows. Full, relative and rooted paths are joined to what they lack, then
// cleaned: "..\Calvorne\savegame.3" from "C:\jeux\autre" drops "autre" and gives
// "\\?\C:\jeux\Calvorne\savegame.3". Paths already behind "\\?\" stay untouched, even a ".." in
// them, since Windows takes such text literally. A device, a server without a share, or a relative
// path with no current folder comes back unchanged, without a prefix. "C:savegame.3" under
// "c:\jeux" shows that drive letters are matched without regard to case.
TEST(CheminsWindows, ChaqueCheminDevientEntierDerriereLePrefixe) {
    // Two names of 300 characters behind the 7 of "\\?\C:\", with one backslash between them, make
    // a result of 608.
    const std::string loin(300, 'x');
    const CasEtendu cas[] = {
        {"lecteur", R"(C:\jeux\Calvorne\savegame.3)", R"(D:\)",
         R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"racine d'un lecteur", R"(e:\)", R"(C:\)", R"(\\?\e:\)"},
        {"barres obliques", "C:/jeux/Calvorne/savegame.3", R"(C:\)",
         R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"barres mêlées et répétées", R"(C:/jeux\\Calvorne//savegame.3)", R"(C:\)",
         R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"partage", R"(\\serveur\partage\jeux\savegame.3)", R"(C:\)",
         R"(\\?\UNC\serveur\partage\jeux\savegame.3)"},
        {"partage en barres obliques", "//serveur/partage/savegame.3", R"(C:\)",
         R"(\\?\UNC\serveur\partage\savegame.3)"},
        {"racine d'un partage", R"(\\serveur\partage)", R"(C:\)", R"(\\?\UNC\serveur\partage\)"},
        {"relatif", R"(Calvorne\savegame.3)", R"(C:\jeux)", R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"relatif, dossier courant en barre finale", "savegame.3", R"(C:\jeux\)",
         R"(\\?\C:\jeux\savegame.3)"},
        {"relatif dans un partage", "savegame.3", R"(\\serveur\partage\jeux)",
         R"(\\?\UNC\serveur\partage\jeux\savegame.3)"},
        {"relatif, dossier courant préfixé", "savegame.3", R"(\\?\C:\jeux)",
         R"(\\?\C:\jeux\savegame.3)"},
        {"relatif, dossier courant d'un partage préfixé", "savegame.3",
         R"(\\?\UNC\serveur\partage)", R"(\\?\UNC\serveur\partage\savegame.3)"},
        {"depuis la racine du lecteur courant", R"(\jeux\savegame.3)", R"(D:\travail\x)",
         R"(\\?\D:\jeux\savegame.3)"},
        {"depuis la racine du partage courant", R"(\jeux\savegame.3)", R"(\\serveur\partage\x)",
         R"(\\?\UNC\serveur\partage\jeux\savegame.3)"},
        {"relatif au lecteur courant", "C:savegame.3", R"(c:\jeux)", R"(\\?\c:\jeux\savegame.3)"},
        {"relatif à un autre lecteur", "E:savegame.3", R"(C:\jeux)", R"(\\?\E:\savegame.3)"},
        {"point et point-point", R"(C:\jeux\.\autre\..\Calvorne\savegame.3)", R"(C:\)",
         R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"point-point au-dessus de la racine", R"(C:\..\..\savegame.3)", R"(C:\)",
         R"(\\?\C:\savegame.3)"},
        {"point-point au-dessus du partage", R"(\\serveur\partage\..\savegame.3)", R"(C:\)",
         R"(\\?\UNC\serveur\partage\savegame.3)"},
        {"relatif qui remonte", R"(..\Calvorne\savegame.3)", R"(C:\jeux\autre)",
         R"(\\?\C:\jeux\Calvorne\savegame.3)"},
        {"barre finale", R"(C:\jeux\Calvorne\)", R"(C:\)", R"(\\?\C:\jeux\Calvorne)"},
        {"points et espaces finals", "C:\\jeux\\savegame.3. .", R"(C:\)",
         R"(\\?\C:\jeux\savegame.3)"},
        {"un point final dans un dossier", R"(C:\jeux.\savegame.3)", R"(C:\)",
         R"(\\?\C:\jeux\savegame.3)"},
        {"trois points, un nom", R"(C:\...\savegame.3)", R"(C:\)", R"(\\?\C:\...\savegame.3)"},
        {"espace final d'un dossier gardé", R"(C:\jeux \savegame.3)", R"(C:\)",
         R"(\\?\C:\jeux \savegame.3)"},
        {"déjà préfixé", R"(\\?\C:\jeux\..\savegame.3)", R"(D:\)", R"(\\?\C:\jeux\..\savegame.3)"},
        {"déjà préfixé, partage", R"(\\?\UNC\serveur\partage\savegame.3)", R"(D:\)",
         R"(\\?\UNC\serveur\partage\savegame.3)"},
        {"volume sans lettre", R"(\\?\Volume{0b1c}\savegame.3)", R"(D:\)",
         R"(\\?\Volume{0b1c}\savegame.3)"},
        {"périphérique", R"(\\.\COM1)", R"(C:\)", R"(\\.\COM1)"},
        {"partage sans nom", R"(\\serveur)", R"(C:\)", R"(\\serveur)"},
        {"sans dossier courant", "savegame.3", "", "savegame.3"},
        {"noms non ASCII", "C:/Jeux/Sauvegardées/été.3", R"(C:\)",
         R"(\\?\C:\Jeux\Sauvegardées\été.3)"},
    };
    for (const CasEtendu& c : cas)
        EXPECT_EQ(CheminEtendu(c.chemin, c.courant), c.attendu) << c.nom;
    // Past the classic limit, nothing is cut.
    EXPECT_EQ(CheminEtendu("C:/" + loin + "/" + loin, R"(C:\)"), R"(\\?\C:\)" + loin + "\\" + loin);
}

// For a share, the whole "\\?\UNC\" gives way to "\\", whatever the case of UNC. A volume without
// a letter keeps its prefix, because the rest, "Volume{0b1c}\x", would read as a relative path.
TEST(CheminsWindows, SansPrefixeCommeLeJoueurLEcrit) {
    const CasEtendu cas[] = {
        {"lecteur", R"(\\?\C:\jeux\savegame.3)", "", R"(C:\jeux\savegame.3)"},
        {"racine", R"(\\?\C:\)", "", R"(C:\)"},
        {"partage", R"(\\?\UNC\serveur\partage\savegame.3)", "", R"(\\serveur\partage\savegame.3)"},
        {"partage en minuscules", R"(\\?\unc\serveur\partage\x)", "", R"(\\serveur\partage\x)"},
        {"volume sans lettre", R"(\\?\Volume{0b1c}\x)", "", R"(\\?\Volume{0b1c}\x)"},
        {"sans préfixe", R"(C:\jeux\savegame.3)", "", R"(C:\jeux\savegame.3)"},
        {"partage sans préfixe", R"(\\serveur\partage)", "", R"(\\serveur\partage)"},
    };
    // The round trip below holds only for paths already in their resolved form:
    // "C:\jeux\Calvorne\" would come back without its final backslash, while a root such as "e:\"
    // keeps it.
    for (const CasEtendu& c : cas)
        EXPECT_EQ(CheminSansPrefixe(c.chemin), c.attendu) << c.nom;
    // Back and forth, a path a player writes is the same.
    for (const char* chemin :
         {R"(C:\jeux\savegame.3)", R"(\\serveur\partage\jeux\savegame.3)", R"(e:\)"})
        EXPECT_EQ(CheminSansPrefixe(CheminEtendu(chemin, R"(C:\)")), chemin) << chemin;
}

// Taking parents repeatedly must end: "\\?\C:\jeux\Calvorne" gives "\\?\C:\jeux", then "\\?\C:\",
// then an empty string. The root keeps its final backslash, and on a share the root is server and
// share together, so neither is ever taken off. A path without the prefix has no parent here.
TEST(CheminsWindows, ParentJusquALaRacine) {
    const CasEtendu cas[] = {
        {"dossier", R"(\\?\C:\jeux\Calvorne)", "", R"(\\?\C:\jeux)"},
        {"sous la racine", R"(\\?\C:\jeux)", "", R"(\\?\C:\)"},
        {"racine", R"(\\?\C:\)", "", ""},
        {"partage", R"(\\?\UNC\serveur\partage\jeux\Calvorne)", "",
         R"(\\?\UNC\serveur\partage\jeux)"},
        {"sous la racine du partage", R"(\\?\UNC\serveur\partage\jeux)", "",
         R"(\\?\UNC\serveur\partage\)"},
        {"racine du partage", R"(\\?\UNC\serveur\partage\)", "", ""},
        {"sans préfixe", R"(C:\jeux)", "", ""},
    };
    for (const CasEtendu& c : cas)
        EXPECT_EQ(ParentEtendu(c.chemin), c.attendu) << c.nom;
}

// The three links have bit 0x20000000 set in their tag, the one Windows uses for a name that
// stands for another; the other rows have it clear: 0xA000000C has it, 0x9000001A does not. A file
// in the cloud, compressed or deduplicated is still the file itself, and must not be refused as a
// link.
TEST(CheminsWindows, SeulsLesLiensSontDesLiens) {
    struct Cas {
        const char* nom;
        // The whole 32-bit tag counts. The OneDrive rows differ from one another only in bits 12
        // to 15, so comparing with a single cloud value would miss the variants.
        std::uint32_t etiquette;
        Reparation genre;
    };
    const Cas cas[] = {
        {"lien symbolique", 0xA000000C, Reparation::Lien},
        {"jonction ou volume monté", 0xA0000003, Reparation::Lien},
        {"lien de WSL", 0xA000001D, Reparation::Lien},
        {"OneDrive (fichier dans le nuage)", 0x9000001A, Reparation::Ordinaire},
        {"OneDrive (variante 1)", 0x9000101A, Reparation::Ordinaire},
        {"OneDrive (variante F)", 0x9000F01A, Reparation::Ordinaire},
        {"déduplication", 0x80000013, Reparation::Ordinaire},
        {"fichier compressé par le système (WOF)", 0x80000017, Reparation::Ordinaire},
        {"archivage (HSM)", 0xC0000004, Reparation::Ordinaire},
        {"projection (ProjFS)", 0x9000001C, Reparation::Ordinaire},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(GenreDeReparation(c.etiquette), c.genre) << c.nom;
}

#if defined(_WIN32)
// The real system: a savegame deeper than the classic limit is loaded and saved, its folders
// made by the program, and its path is given back whole, in backslashes, without the prefix.
TEST(CheminsWindows, SauvegardeAuDelaDeLaLimiteClassique) {
    namespace fs = std::filesystem;
    essais::DossierTemporaire dossier;
    // The temporary folder's path is in Windows' own form, and the loop adds forward slashes: the
    // mixture is what cheminReel has to turn into backslashes.
    std::string profond = dossier.chemin().string();
    // Each turn adds 41 characters, 328 in all, and the file name 11 more: the path passes 260
    // however short the temporary folder's is. The last folder is forty "h", which the end of the
    // resolved path is checked against.
    for (int i = 0; i < 8; ++i)
        profond += "/" + std::string(40, char('a' + i));
    const std::string chemin = profond + "/savegame.3";
    ASSERT_GT(chemin.size(), 260u);
    auto& sys = systeme::Natif();
    ASSERT_TRUE(sys.creerDossiers(profond));
    const auto octets = essais::FabriqueSauvegarde::Type().numero(1111).octets();
    {
        auto cree = sys.creer(chemin, 0600);
        ASSERT_TRUE(cree);
        // Nothing reads this variable: it is held for its lifetime, which ends with the block,
        // before the path is resolved and the savegame loaded.
        const auto fichier = systeme::Garder(sys, *cree);
        std::size_t ecrits = 0;
        // A write may take fewer bytes than it is given, so each turn starts again at the offset
        // reached. A write of zero bytes fails the test instead of looping for ever.
        while (ecrits < octets.size()) {
            const auto n = sys.ecrire(*cree, ecrits, std::span(octets).subspan(ecrits));
            ASSERT_TRUE(n && *n > 0);
            ecrits += *n;
        }
    }
    const auto reel = sys.cheminReel(chemin);
    ASSERT_TRUE(reel);
    EXPECT_FALSE(reel->starts_with(R"(\\?\)")) << *reel;
    EXPECT_EQ(reel->find('/'), std::string::npos) << *reel;
    EXPECT_TRUE(reel->ends_with(R"(\hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh\savegame.3)"))
        << *reel;

    auto lu = LectureSauvegarde(sys, chemin);
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->valeurs.Nsav, "1111");
    EXPECT_EQ(lu->souvenirs.cheminReel, *reel);
    lu->valeurs.Nsav = "2222";
    // No path is passed to the save: where to write comes from what the load remembered, so this
    // also tries the resolved path beyond the limit.
    const auto ecrite = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs);
    ASSERT_TRUE(ecrite) << MessageErreur(ecrite.error());
    // Loaded again from the disk, so that the new number cannot come from the values still in
    // memory.
    const auto relu = LectureSauvegarde(sys, chemin);
    ASSERT_TRUE(relu) << MessageErreur(relu.error());
    EXPECT_EQ(relu->valeurs.Nsav, "2222");
}

// A savegame at the root of a drive, the current folder elsewhere on that drive: its folder is
// the drive's root (the core names it "C:"), not the drive's current folder.
TEST(CheminsWindows, SauvegardeALaRacineDuLecteurCourant) {
    essais::DossierTemporaire dossier;
    const std::string lecteur = dossier.chemin().string().substr(0, 2);
    // A temporary folder on a share would start with two backslashes and have no drive to test:
    // the test stops here.
    ASSERT_EQ(lecteur[1], ':');
    const std::string chemin =
        lecteur + "\\calvorne-essai-" + dossier.chemin().filename().string() + ".3";
    // Tried before the current folder is changed, so that skipping leaves nothing to put back.
    if (!essais::EcrireFichier(chemin, essais::FabriqueSauvegarde::Type().numero(1).octets()))
        GTEST_SKIP() << "la racine de " << lecteur << " ne s'écrit pas ici";
    wchar_t ancien[MAX_PATH] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, ancien), 0u);
    // The folder is on the drive under test, so to Windows "C:" alone now means this folder and
    // not the root. With the root as current folder, both readings would agree and the test would
    // prove nothing.
    ASSERT_TRUE(::SetCurrentDirectoryW(dossier.chemin().wstring().c_str()));
    auto& sys = systeme::Natif();
    // From here until the folder is put back and the file removed, results are only gathered. A
    // failed ASSERT returns at once, and would leave the whole process in the temporary folder and
    // a file at the drive's root.
    auto lu = LectureSauvegarde(sys, chemin);
    // Starts as an error, so that a failed load leaves a defined result and no save is tried.
    std::expected<Ecriture, Erreur> ecrite = std::unexpected(Erreur::AucuneSauvegarde);
    if (lu) {
        lu->valeurs.Nsav = "2";
        ecrite = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs);
    }
    const auto relu = LectureSauvegarde(sys, chemin);
    ::SetCurrentDirectoryW(ancien);
    std::error_code ignore;
    std::filesystem::remove(chemin, ignore);
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    // The drive is left out of the comparison, and the rest must start at the root: a file looked
    // for in the current folder would have that folder's path in between.
    EXPECT_EQ(lu->souvenirs.cheminReel.substr(2), chemin.substr(2));
    ASSERT_TRUE(ecrite) << MessageErreur(ecrite.error());
    ASSERT_TRUE(relu) << MessageErreur(relu.error());
    EXPECT_EQ(relu->valeurs.Nsav, "2");
}

// A symbolic link (where the system lets one be made): followed where the path is resolved, the
// savegame read through it; refused as a link, and reported as one, where nothing is followed.
TEST(CheminsWindows, LienSymboliqueSuiviOuRefuseCommeTel) {
    essais::DossierTemporaire dossier;
    const std::string cible = (dossier / "savegame.3").string();
    const std::string lien = (dossier / "lien.3").string();
    ASSERT_TRUE(essais::EcrireFichier(cible, essais::FabriqueSauvegarde::Type().octets()));
    if (!::CreateSymbolicLinkW(std::filesystem::path(lien).wstring().c_str(),
                               std::filesystem::path(cible).wstring().c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "pas de lien symbolique ici (erreur " << ::GetLastError() << ")";
    // Wine 8 says it made one, and leaves nothing that Windows' calls find.
    const DWORD attributs = ::GetFileAttributesW(std::filesystem::path(lien).wstring().c_str());
    // The invalid value has all its bits set, the reparse one included, so it must be ruled out by
    // itself.
    if (attributs == INVALID_FILE_ATTRIBUTES || !(attributs & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "le lien fait ici n'est pas un point d'analyse (attributs " << attributs
                     << ")";
    auto& sys = systeme::Natif();
    const auto etat = sys.etatDe(lien);
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->type, systeme::Type::Lien);
    const auto ouvert = sys.ouvrir(lien, systeme::Acces::Lecture, false);
    // If the link was opened after all, the handle is closed before the ASSERT below leaves the
    // test.
    if (ouvert)
        sys.fermer(*ouvert);
    ASSERT_FALSE(ouvert);
    EXPECT_EQ(ouvert.error(), systeme::Cause::Lien);
    // The target is resolved too, as the temporary folder's path may itself be spelled otherwise
    // than its real one.
    const auto reel = sys.cheminReel(cible);
    ASSERT_TRUE(reel);
    EXPECT_EQ(sys.cheminReel(lien).value_or(""), *reel);
    const auto lu = LectureSauvegarde(sys, lien);
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    // What the load remembers is the target, not the link.
    EXPECT_EQ(lu->souvenirs.cheminReel, *reel);
}
#endif

} // namespace
} // namespace calvorne
