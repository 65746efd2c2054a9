// Ordeals for the save, with real processes on real files:
//   tuer N      N runs of three editing sessions on one savegame, each save killed (SIGKILL)
//               at a random moment; after every session the next load must find the file
//               wholly as before or wholly as after that session's save, no temporary file
//               left, and the first backup copy still the untouched original.
//   tuer-nommes N   the same, with new files made under hidden names, as on a file system
//               that has no anonymous files.
//   course N    N trials of two editors that loaded the same savegame and are released to
//               save at the same instant: never may both report success, and the file must be
//               wholly one of them.
//   echange N   N loads and saves while another user keeps exchanging the savegame, and its
//               folder, with a link to another folder of the player's that holds the same
//               savegame: no save may write a byte there, and every refusal must say that the
//               file changed (or that it is not found, when caught with no name at all).
// Prints what it counted; exits 1 if anything went wrong.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fabrique.h"
#include "fichiers/dossier.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace {

namespace fs = std::filesystem;
using namespace calvorne;
using Octets = std::vector<std::uint8_t>;

// The machine's system, or one that has no anonymous files (tuer-nommes).
essais::SystemeEssai systemeEpreuve;

// A load with values changed in every place a save writes.
std::expected<Lecture, Erreur> ChargerEtEditer(const fs::path& chemin, int graine) {
    auto lu = LectureSauvegarde(systemeEpreuve, chemin.string());
    if (lu) {
        lu->valeurs.Nsav = std::to_string(graine % 60000);
        lu->valeurs.Mpis = std::to_string(graine % 900);
        lu->valeurs.Mtor = std::to_string(graine % 200);
        lu->valeurs.Pis = graine % 2;
    }
    return lu;
}

// An ordeal that cannot set itself up: said, its folders removed as the stack unwinds, the run
// ended with code 2 (never an abort, which would leave them).
struct Preparation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Octets Attendu(const Octets& avant, const Lecture& lecture) {
    SupportMemoire support(avant);
    if (!EcritureSupport(support, lecture.valeurs, lecture.souvenirs))
        throw Preparation("les octets attendus ne se calculent pas");
    return support.octets();
}

// Whether the folder holds only the savegame and its copies.
bool SeulementSauvegardeEtCopies(const fs::path& dossier) {
    for (const auto& entree : fs::directory_iterator(dossier)) {
        const std::string nom = entree.path().filename().string();
        if (nom != "savegame.3" && !nom.starts_with("savegame.3.bak"))
            return false;
    }
    return true;
}

// Whether the folder's only original copy, if any, holds the untouched original's bytes, under
// the name the editor gives it.
bool OriginalSeul(const fs::path& dossier, const Octets& origine) {
    const std::string nom = essais::NomCopieOriginale("savegame.3", origine);
    for (const auto& entree : fs::directory_iterator(dossier)) {
        const std::string trouve = entree.path().filename().string();
        if (trouve.starts_with("savegame.3.bak.original-") &&
            (trouve != nom || essais::LireFichier(entree.path()) != origine))
            return false;
    }
    return true;
}

// One save in a child process, killed `delai` after the child says it is about to save.
// Gives whether the child finished on its own with a success.
bool SauverTue(const fs::path& chemin, int graine, std::chrono::microseconds delai) {
    int tube[2];
    if (::pipe(tube) != 0)
        throw Preparation("pas de tube pour l'enfant");
    const pid_t enfant = ::fork();
    if (enfant == 0) {
        ::close(tube[0]);
        const auto lu = ChargerEtEditer(chemin, graine);
        if (!lu)
            ::_exit(3);
        const char pret = 'p';
        if (::write(tube[1], &pret, 1) != 1)
            ::_exit(4);
        const auto e = EcritureSauvegarde(systemeEpreuve, lu->valeurs, lu->souvenirs, {},
                                          Copie::AvantEcriture);
        ::_exit(e ? 0 : 1);
    }
    ::close(tube[1]);
    char pret = 0;
    const bool enCours = ::read(tube[0], &pret, 1) == 1;
    ::close(tube[0]);
    if (enCours) {
        std::this_thread::sleep_for(delai);
        ::kill(enfant, SIGKILL);
    }
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// A folder of its own, with the user's folders inside it, for one ordeal.
struct Terrain {
    Terrain() {
        ::setenv("XDG_DATA_HOME", (dossier / "donnees").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dossier / "etat").c_str(), 1);
    }
    // The game's folder, made anew with the original savegame.
    void refaire() const {
        fs::remove_all(jeu);
        fs::create_directories(jeu);
        if (!essais::EcrireFichier(chemin, origine))
            throw Preparation("la sauvegarde d'origine ne s'écrit pas");
    }
    const essais::DossierTemporaire dossier;
    const fs::path jeu = dossier / "jeu";
    const fs::path chemin = jeu / "savegame.3";
    const Octets origine = essais::FabriqueSauvegarde::Type().octets();
};

int Tuer(int essais) {
    Terrain terrain;
    const fs::path& jeu = terrain.jeu;
    const fs::path& chemin = terrain.chemin;
    const Octets& origine = terrain.origine;

    // How long a whole save takes here, to spread the kills over it.
    terrain.refaire();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        const auto lu = ChargerEtEditer(chemin, i);
        if (!lu || !EcritureSauvegarde(systemeEpreuve, lu->valeurs, lu->souvenirs, {},
                                       Copie::AvantEcriture))
            return 1;
    }
    const auto duree = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - t0) /
                       20;

    std::mt19937 hasard(1);
    int sessions = 0, avant = 0, apres = 0, melanges = 0, restes = 0, originalPerdu = 0,
        annulees = 0, illisibles = 0;
    for (int essai = 0; essai < essais; ++essai) {
        terrain.refaire();
        for (int session = 0; session < 3; ++session, ++sessions) {
            const Octets etat = essais::LireFichier(chemin);
            const int graine = static_cast<int>(hasard() % 100000);
            const auto lu = ChargerEtEditer(chemin, graine);
            if (!lu)
                return 1;
            const Octets attendu = Attendu(etat, *lu);
            const auto delai = std::chrono::microseconds(
                hasard() % static_cast<unsigned>(duree.count() * 3 / 2 + 1));
            SauverTue(chemin, graine, delai);

            const auto relue = LectureSauvegarde(systemeEpreuve, chemin.string());
            if (!relue) {
                ++illisibles;
                continue;
            }
            if (relue->valeurs.etat == etats::LueApresAnnulation)
                ++annulees;
            const Octets octets = essais::LireFichier(chemin);
            if (octets == etat)
                ++avant;
            else if (octets == attendu)
                ++apres;
            else
                ++melanges;
            if (!SeulementSauvegardeEtCopies(jeu))
                ++restes;
            if (!OriginalSeul(jeu, origine))
                ++originalPerdu;
        }
    }
    std::printf("tuer: %d essais, %d sessions (sauvegarde complète : %lld µs ici)\n", essais,
                sessions, static_cast<long long>(duree.count()));
    std::printf("  fichier comme avant : %d, comme après : %d, mélangé : %d, illisible : %d\n",
                avant, apres, melanges, illisibles);
    std::printf("  écritures interrompues annulées au chargement : %d\n", annulees);
    std::printf("  fichiers temporaires restés : %d, copie d'origine perdue ou changée : %d\n",
                restes, originalPerdu);
    return melanges + restes + originalPerdu + illisibles == 0 ? 0 : 1;
}

int Course(int essais) {
    Terrain terrain;
    const fs::path& chemin = terrain.chemin;
    const Octets& origine = terrain.origine;
    int deuxReussites = 0, uneReussite = 0, aucune = 0, melanges = 0;
    for (int essai = 0; essai < essais; ++essai) {
        terrain.refaire();
        int depart[2];
        if (::pipe(depart) != 0)
            return 1;
        std::vector<Octets> attendus;
        pid_t enfants[2];
        for (int k = 0; k < 2; ++k) {
            const auto lu = ChargerEtEditer(chemin, 1000 * essai + k + 1);
            if (!lu)
                return 1;
            attendus.push_back(Attendu(origine, *lu));
            enfants[k] = ::fork();
            if (enfants[k] == 0) {
                ::close(depart[1]);
                char c;
                (void)::read(depart[0], &c, 1); // both released when the parent closes it
                // The first save after a load also makes its copy, as in the editor.
                const auto e = EcritureSauvegarde(systemeEpreuve, lu->valeurs, lu->souvenirs, {},
                                                  Copie::AvantEcriture);
                ::_exit(e ? 0 : 1);
            }
        }
        ::close(depart[0]);
        ::close(depart[1]);
        int reussites = 0;
        for (const pid_t enfant : enfants) {
            int statut = 0;
            ::waitpid(enfant, &statut, 0);
            reussites += WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
        }
        (reussites == 2 ? deuxReussites : reussites == 1 ? uneReussite : aucune)++;
        const Octets octets = essais::LireFichier(chemin);
        if (octets != attendus[0] && octets != attendus[1] && octets != origine)
            ++melanges;
    }
    std::printf("course: %d essais ; une seule réussite : %d, deux : %d, aucune : %d ; "
                "fichier mélangé : %d\n",
                essais, uneReussite, deuxReussites, aucune, melanges);
    return deuxReussites + melanges == 0 ? 0 : 1;
}

int Echange(int essais) {
    Terrain terrain;
    const fs::path& jeu = terrain.jeu;
    const fs::path& chemin = terrain.chemin;
    const fs::path autre = terrain.dossier / "autre";
    const fs::path jeuEcarte = terrain.dossier / "jeu.vrai";
    const fs::path fichierEcarte = jeu / "savegame.3.vrai";
    terrain.refaire();
    fs::create_directories(autre);
    if (!essais::EcrireFichier(autre / "savegame.3", terrain.origine))
        return 1;
    const auto intact = essais::ContenusDe(autre);
    Octets attendu = terrain.origine;
    int faites = 0, refusees = 0, introuvables = 0, autresRefus = 0, chargementsRefuses = 0,
        autreLu = 0, ecrituresAilleurs = 0, fichierFaux = 0;
    std::mt19937 hasard(7);
    for (int essai = 0; essai < essais; ++essai) {
        // The other user: the savegame, then its folder, exchanged with a link and put back,
        // over and over, until the round is done; everything back in place then.
        std::atomic<bool> fini = false;
        std::thread autrui([&, graine = hasard()] {
            std::mt19937 h(graine);
            while (!fini) {
                std::error_code e;
                const auto pause = std::chrono::microseconds(h() % 300);
                if (h() % 2) {
                    fs::rename(chemin, fichierEcarte, e);
                    fs::create_symlink(autre / "savegame.3", chemin, e);
                    std::this_thread::sleep_for(pause);
                    fs::remove(chemin, e);
                    fs::rename(fichierEcarte, chemin, e);
                } else {
                    fs::rename(jeu, jeuEcarte, e);
                    fs::create_directory_symlink(autre, jeu, e);
                    std::this_thread::sleep_for(pause);
                    fs::remove(jeu, e);
                    fs::rename(jeuEcarte, jeu, e);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(h() % 300));
            }
        });
        auto lu = ChargerEtEditer(chemin, essai + 1);
        std::optional<Octets> nouveau;
        if (!lu) {
            ++chargementsRefuses;
        } else if (lu->souvenirs.cheminReel.starts_with(fs::canonical(autre).string())) {
            ++autreLu; // the name led there when the load resolved it: not saved
        } else {
            nouveau = Attendu(attendu, *lu);
            const auto e = EcritureSauvegarde(systemeEpreuve, lu->valeurs, lu->souvenirs, {},
                                              Copie::AvantEcriture);
            if (e) {
                ++faites;
                attendu = *nouveau;
            } else if (e.error() == Erreur::FichierModifie) {
                ++refusees;
            } else if (e.error() == Erreur::FichierIntrouvable) {
                ++introuvables; // caught with no name at all: as when the file was removed
            } else {
                ++autresRefus;
                std::printf("  refus inattendu : %s\n",
                            std::string(MessageErreur(e.error())).c_str());
            }
        }
        fini = true;
        autrui.join();
        if (essais::ContenusDe(autre) != intact)
            ++ecrituresAilleurs;
        if (essais::LireFichier(chemin) != attendu)
            ++fichierFaux;
        // The next round starts from the same other folder.
        fs::remove_all(autre);
        fs::create_directories(autre);
        if (!essais::EcrireFichier(autre / "savegame.3", terrain.origine))
            return 1;
    }
    std::printf("echange: %d chargements ; enregistrements faits : %d, refusés (« fichier "
                "changé ») : %d, refusés (« introuvable », pris sans nom) : %d, refusés autrement "
                ": %d ; chargements refusés : %d, lus dans "
                "l'autre dossier : %d ; écritures dans l'autre dossier : %d ; sauvegarde "
                "différente de l'attendu : %d\n",
                essais, faites, refusees, introuvables, autresRefus, chargementsRefuses, autreLu,
                ecrituresAilleurs, fichierFaux);
    return ecrituresAilleurs + fichierFaux + autresRefus == 0 ? 0 : 1;
}

} // namespace

int Lancer(int argc, char* argv[]) {
    const std::string quoi = argc > 1 ? argv[1] : "";
    const int essais = argc > 2 ? std::atoi(argv[2]) : 0;
    if (quoi == "tuer" && essais > 0)
        return Tuer(essais);
    if (quoi == "tuer-nommes" && essais > 0) {
        systemeEpreuve.anonymes = false;
        return Tuer(essais);
    }
    if (quoi == "course" && essais > 0)
        return Course(essais);
    if (quoi == "echange" && essais > 0)
        return Echange(essais);
    std::fprintf(stderr, "usage : %s tuer N | tuer-nommes N | course N | echange N\n", argv[0]);
    return 2;
}

int main(int argc, char* argv[]) {
    try {
        return Lancer(argc, argv);
    } catch (const Preparation& e) {
        std::fprintf(stderr, "épreuve impossible à préparer : %s\n", e.what());
        return 2;
    }
}
