// Writes the seed corpora of the fuzz targets into FOLDER/sauvegarde and FOLDER/journal:
// savegames made with the tests' builder, and real journals, each written by the editor's own
// save of such a savegame, stopped dead once its journal was there (every change refused from
// then on, as when the program is killed): a journal beside the savegame for each savegame shape,
// one in the user's journal folder, others for paths with spaces, with accents, and a long one;
// then a journal cut short, a torn one and a foreign one. Fails when a save leaves no journal that
// the decoder accepts: seeds that no longer decode must not go unnoticed.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <climits>
#endif

#include "fabrique.h"
#include "fichiers/journal.h"
#include "format/champs.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace {

namespace fs = std::filesystem;
using namespace calvorne;
using essais::FabriqueSauvegarde;
using essais::FicheJouee;
using Octets = std::vector<std::uint8_t>;

std::vector<FabriqueSauvegarde> Sauvegardes() {
    std::vector<FabriqueSauvegarde> sauvegardes;
    for (const std::uint8_t armes : {0x03, 0x15, 0xFF, 0x01}) {
        FicheJouee fiche;
        fiche.armes = armes;
        FabriqueSauvegarde f(2300);
        f.numero(266).niveauxJoues(3, fiche).bloc(2100, {200, 280, 60, 4, 9, 120}).repere(2200);
        sauvegardes.push_back(f);
    }
    FabriqueSauvegarde colle(2300);
    colle.niveauxJoues(20).bloc(2100, {1, 2, 6, 4, 5, 6}, 1000).repere(2126);
    sauvegardes.push_back(colle);
    FabriqueSauvegarde fin(2300);
    fin.niveauxJoues(21).bloc(2250, {1, 2, 6, 4, 5, 6}).repere(2280);
    sauvegardes.push_back(fin);
    FabriqueSauvegarde tot(2100);
    tot.niveauxJoues(1).bloc(1500, {1, 2, 6, 4, 5, 6}).repere(2000);
    sauvegardes.push_back(tot);
    return sauvegardes;
}

using Edition = std::function<void(ValeursEdition&)>;

// What each save changes: the save number; a few fields; every field and every weapon flag.
const Edition Editions[] = {
    [](ValeursEdition& v) { v.Nsav = "4321"; },
    [](ValeursEdition& v) {
        v.Nsav = "77";
        v.Mpis = "321";
        v.Mpt = "9";
    },
    [](ValeursEdition& v) {
        int n = 5;
        for (const auto& champ : champs::Champs)
            v.*champ.texte = std::to_string(n++);
        for (const auto& arme : champs::Armes)
            v.*arme.drapeau = !(v.*arme.drapeau);
    },
};

// The journal that the editor's save of the savegame at `chemin`, edited so, writes there: the
// save is stopped dead after 0, 1, 2... changes until a journal that the decoder accepts is left
// somewhere under the folder. Nothing when the savegame does not load or no journal is left.
std::optional<Octets> JournalReel(const fs::path& chemin, const Octets& sauvegarde,
                                  const Edition& editer) {
    essais::DossierTemporaire racine;
    essais::SystemeEssai sys;
    sys.environnement["XDG_DATA_HOME"] = (racine / "donnees").string();
    sys.environnement["XDG_STATE_HOME"] = (racine / "etat").string();
    sys.environnement["LOCALAPPDATA"] = (racine / "local").string();
    sys.personnel = (racine / "compte").string();
    const fs::path fichier = racine.chemin() / chemin;
    fs::create_directories(fichier.parent_path());
    if (!essais::EcrireFichier(fichier, sauvegarde))
        return std::nullopt;
    auto lu = LectureSauvegarde(sys, fichier.string());
    if (!lu)
        return std::nullopt;
    editer(lu->valeurs);
    for (long permis = 0; permis < 200; ++permis) {
        if (!essais::EcrireFichier(fichier, sauvegarde))
            return std::nullopt;
        sys.changementsPermis = permis;
        const bool finie = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs).has_value();
        sys.changementsPermis = -1;
        for (const auto& entree : fs::recursive_directory_iterator(racine.chemin())) {
            if (!entree.is_regular_file() || entree.path() == fichier)
                continue;
            Octets octets = essais::LireFichier(entree.path());
            if (journal::Decoder(octets))
                return octets;
        }
        if (finie)
            break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "utilisation : calvorne-graines DOSSIER\n");
        return 2;
    }
    const fs::path dossier(argv[1]);
    bool reussi = true;
    int n = 0;
    const auto ecrire = [&](const std::string& cible, const std::string& nom,
                            const Octets& octets) {
        fs::create_directories(dossier / cible);
        if (!essais::EcrireFichier(dossier / cible / nom, octets)) {
            std::fprintf(stderr, "écriture impossible de %s/%s\n", cible.c_str(), nom.c_str());
            reussi = false;
        }
        ++n;
    };

    const auto sauvegardes = Sauvegardes();
    for (std::size_t i = 0; i < sauvegardes.size(); ++i)
        ecrire("sauvegarde", "graine-" + std::to_string(i), sauvegardes[i].octets());

    std::vector<Octets> journaux;
    const auto journal = [&](const std::string& genre, const fs::path& chemin,
                             const Octets& sauvegarde, const Edition& editer) {
        const auto octets = JournalReel(chemin, sauvegarde, editer);
        if (!octets) {
            std::fprintf(stderr, "aucun journal lisible laissé par la sauvegarde (%s)\n",
                         genre.c_str());
            reussi = false;
            return;
        }
        ecrire("journal", genre, *octets);
        journaux.push_back(*octets);
    };
    // Beside the savegame, for each shape that loads, with each kind of edit in turn.
    int voisins = 0;
    for (std::size_t i = 0; i < sauvegardes.size(); ++i) {
        const auto octets = JournalReel("jeu/savegame.3", sauvegardes[i].octets(),
                                        Editions[i % std::size(Editions)]);
        if (!octets)
            continue;
        ecrire("journal", "voisin-" + std::to_string(i), *octets);
        journaux.push_back(*octets);
        ++voisins;
    }
    if (voisins < 3) {
        std::fprintf(stderr, "trop peu de journaux écrits à côté de la sauvegarde : %d\n", voisins);
        reussi = false;
    }
    const Octets type = FabriqueSauvegarde::Type().octets();
    journal("espaces", "Mes jeux/Calvorne/savegame.12", type, Editions[1]);
#if !defined(_WIN32)
    // A name too long for the journal beside it: the journal goes to the user's folder.
    journal("personnel", fs::path("jeu") / std::string(NAME_MAX - 3, 's'), type, Editions[2]);
    journal("accents", "Sauvegardes d'été/Calvorne à jouer/savegame.12", type, Editions[2]);
    fs::path long_ = "jeu";
    for (char c = 'a'; c < 'g'; ++c)
        long_ /= std::string(120, c);
    journal("long", long_ / "savegame.7", type, Editions[0]);
#endif
    // Refused ones, from real bytes: cut short, torn (its end zeros), and a savegame.
    if (!journaux.empty()) {
        const Octets& premier = journaux.front();
        ecrire("journal", "tronque",
               Octets(premier.begin(),
                      premier.begin() + static_cast<std::ptrdiff_t>(premier.size() / 2)));
        Octets dechire = premier;
        std::fill(dechire.begin() + static_cast<std::ptrdiff_t>(dechire.size() / 2), dechire.end(),
                  0);
        ecrire("journal", "dechire", dechire);
    }
    ecrire("journal", "etranger", sauvegardes.front().octets());

    if (!reussi)
        return 1;
    std::printf("%d graines écrites dans %s\n", n, dossier.string().c_str());
    return 0;
}
