#pragma once

// The bench of the safety tests: a savegame in a folder of its own, the test system with the
// user's own folders inside the test's folder, and loads with values changed.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fabrique.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace calvorne::essais {

/// The names in a folder (hidden ones included), sorted.
inline std::set<std::string> Noms(const std::filesystem::path& dossier) {
    std::set<std::string> noms;
    for (const auto& entree : std::filesystem::directory_iterator(dossier))
        noms.insert(entree.path().filename().string());
    return noms;
}

/// The bytes a save of these values gives.
inline std::vector<std::uint8_t> Attendu(const std::vector<std::uint8_t>& avant,
                                         const Lecture& lecture) {
    SupportMemoire support(avant);
    EXPECT_TRUE(EcritureSupport(support, lecture.valeurs, lecture.souvenirs));
    return support.octets();
}

class BancSauvegarde : public testing::Test {
  protected:
    explicit BancSauvegarde(std::vector<std::uint8_t> octets) : origine(std::move(octets)) {}

    void SetUp() override {
        std::filesystem::create_directories(jeu);
        sys.environnement["XDG_DATA_HOME"] = (dossier / "donnees").string();
        sys.environnement["XDG_STATE_HOME"] = (dossier / "etat").string();
        sys.environnement["LOCALAPPDATA"] = (dossier / "local").string();
        sys.personnel = (dossier / "compte").string();
        ASSERT_TRUE(EcrireFichier(chemin, origine));
    }
    /// What a test changes in the values loaded, besides the save number and the pistols'
    /// ammunition.
    virtual void Editer(ValeursEdition& valeurs) const = 0;
    /// A load of the savegame, with values changed.
    [[nodiscard]] Lecture Charger(const std::string& nsav = "4321") {
        auto lu = LectureSauvegarde(sys, chemin.string());
        EXPECT_TRUE(lu) << (lu ? "" : MessageErreur(lu.error()));
        if (!lu)
            return {};
        lu->valeurs.Nsav = nsav;
        lu->valeurs.Mpis = "321";
        Editer(lu->valeurs);
        return *lu;
    }

    /// Gives a system of a power-cut test the user's folders of sys, and has it follow what
    /// reaches the disk under the game's folder.
    void PreparerCoupure(SystemeEssai& coupe) const {
        coupe.environnement = sys.environnement;
        coupe.personnel = sys.personnel;
        coupe.suivre(std::filesystem::canonical(jeu).string());
    }
    SystemeEssai sys;
    DossierTemporaire dossier;
    std::filesystem::path jeu = dossier / "jeu";
    std::filesystem::path chemin = jeu / "savegame.3";
    std::vector<std::uint8_t> origine;
};

} // namespace calvorne::essais
