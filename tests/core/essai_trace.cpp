// What reaches the disk, as the kernel sees it: a real save through the machine's own system,
// traced by strace, flushes the folders whose names it changed (an open folder's descriptor
// given to fsync) before it goes on, and the savegame once written. The test system counts the
// flushes it is asked for; only this trace sees a flush that the system layer forgets to make.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fabrique.h"
#include "fichiers/journal.h"

namespace calvorne {
namespace {

namespace fs = std::filesystem;

// One system call of the trace: its name, its arguments as strace writes them (descriptors
// followed by their path, "4</tmp/jeu>"), and what it gave.
struct Appel {
    std::string nom;
    std::string arguments;
    std::string resultat;
};

// The calls of a trace written by "strace -f -y -o", in order; calls cut by another thread's
// (strace's "unfinished" and "resumed" halves) are left out, the traced program has no other.
std::vector<Appel> LireTrace(const fs::path& chemin) {
    std::vector<Appel> appels;
    std::ifstream f(chemin);
    for (std::string ligne; std::getline(f, ligne);) {
        // The process's number, padded with spaces, then the call.
        const auto numero = ligne.find(' ');
        const auto appel =
            numero == std::string::npos ? numero : ligne.find_first_not_of(' ', numero);
        const auto ouvrante = ligne.find('(', appel);
        const auto egal = ligne.rfind(") = ");
        if (appel == std::string::npos || ouvrante == std::string::npos ||
            egal == std::string::npos || egal < ouvrante ||
            ligne.find("unfinished") != std::string::npos ||
            ligne.find("resumed>") != std::string::npos)
            continue;
        appels.push_back({ligne.substr(appel, ouvrante - appel),
                          ligne.substr(ouvrante + 1, egal - ouvrante - 1), ligne.substr(egal + 4)});
    }
    return appels;
}

// The path strace gives for the descriptor that starts the arguments, or nothing.
std::optional<std::string> CheminDuPremier(const std::string& arguments) {
    const auto debut = arguments.find('<');
    const auto fin = arguments.find('>', debut);
    if (debut == std::string::npos || fin == std::string::npos ||
        arguments.find_first_not_of("0123456789") != debut)
        return std::nullopt;
    return arguments.substr(debut + 1, fin - debut - 1);
}

// What the save did, by rank in the trace.
class Trace {
  public:
    explicit Trace(std::vector<Appel> appels) : appels_(std::move(appels)) {}

    [[nodiscard]] std::size_t taille() const { return appels_.size(); }

    /// The rank of the call that gave a name to a new file (linkat) in that folder, or the size:
    /// the name in the folder's descriptor, or the whole path.
    [[nodiscard]] std::size_t nomme(const std::string& dossier, const std::string& nom) const {
        for (std::size_t i = 0; i < appels_.size(); ++i) {
            const std::string& a = appels_[i].arguments;
            if (appels_[i].nom == "linkat" && appels_[i].resultat == "0" &&
                (a.find("<" + dossier + ">, \"" + nom + "\", ") != std::string::npos ||
                 a.find(", \"" + dossier + "/" + nom + "\", ") != std::string::npos))
                return i;
        }
        return appels_.size();
    }
    /// The rank of the first fsync, after `depuis`, of a descriptor of that folder that was
    /// opened as a folder (O_DIRECTORY), or the size.
    [[nodiscard]] std::size_t dossierFlushe(const std::string& dossier, std::size_t depuis) const {
        std::map<std::string, bool> ouverts; // descriptor: opened as a folder
        for (std::size_t i = 0; i < appels_.size(); ++i) {
            const Appel& a = appels_[i];
            const std::string fd = a.resultat.substr(0, a.resultat.find('<'));
            if ((a.nom == "openat" || a.nom == "open") && a.resultat.find('<') != std::string::npos)
                ouverts[fd] = a.arguments.find("O_DIRECTORY") != std::string::npos;
            if (i <= depuis || a.nom != "fsync" || a.resultat != "0" ||
                CheminDuPremier(a.arguments) != dossier)
                continue;
            const std::string flushe = a.arguments.substr(0, a.arguments.find('<'));
            if (ouverts[flushe])
                return i;
        }
        return appels_.size();
    }
    /// The rank of the first or the last call of that name on a descriptor of that file, or the
    /// size.
    [[nodiscard]] std::size_t premier(const std::string& nom, const std::string& fichier) const {
        for (std::size_t i = 0; i < appels_.size(); ++i)
            if (appels_[i].nom == nom && CheminDuPremier(appels_[i].arguments) == fichier)
                return i;
        return appels_.size();
    }
    [[nodiscard]] std::size_t dernier(const std::string& nom, const std::string& fichier) const {
        for (std::size_t i = appels_.size(); i-- > 0;)
            if (appels_[i].nom == nom && CheminDuPremier(appels_[i].arguments) == fichier)
                return i;
        return appels_.size();
    }

  private:
    std::vector<Appel> appels_;
};

// Quoted for the shell.
std::string Guillemets(const std::string& texte) {
    std::string resultat = "'";
    for (const char c : texte)
        resultat += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return resultat + "'";
}

// A real save of the savegame by trace_sauvegarde under strace, with the user's folders in the
// test's folder; the calls it made.
std::optional<Trace> SauvegardeTracee(const fs::path& dossier, const fs::path& sauvegarde) {
    const fs::path trace = dossier / "trace.txt";
    const fs::path erreurs = dossier / "erreurs.txt";
    // LeakSanitizer cannot stop a program that strace already traces.
    const std::string commande =
        "env HOME=" + Guillemets((dossier / "maison").string()) +
        " XDG_DATA_HOME=" + Guillemets((dossier / "donnees").string()) +
        " XDG_STATE_HOME=" + Guillemets((dossier / "etat").string()) +
        " ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -s 256 "
        "-e trace=open,openat,fsync,fdatasync,linkat,unlinkat,pwrite64 -o " +
        Guillemets(trace.string()) + " " + Guillemets(CALVORNE_TRACE_SAUVEGARDE) + " " +
        Guillemets(sauvegarde.string()) + " " + Guillemets((dossier / "compte").string()) + " 2>" +
        Guillemets(erreurs.string());
    const int statut = std::system(commande.c_str());
    if (statut != 0) {
        std::ifstream f(erreurs);
        const std::string dit{std::istreambuf_iterator<char>(f), {}};
        ADD_FAILURE() << "la sauvegarde sous strace a échoué (" << statut << ") : " << dit;
        return std::nullopt;
    }
    return Trace(LireTrace(trace));
}

TEST(TraceSysteme, DossiersFlushesParLeurDescripteur) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "strace manque : installez-le (apt-get install strace), "
                        "./outils/essayer le fait";
    for (const bool voisin : {true, false}) {
        SCOPED_TRACE(voisin ? "journal à côté de la sauvegarde"
                            : "journal dans le dossier du compte");
        essais::DossierTemporaire dossier;
        const fs::path racine = fs::canonical(dossier.chemin());
        const fs::path jeu = racine / "jeu";
        fs::create_directories(jeu);
        // A folder others may write in holds no journal: it goes to the account's own.
        if (!voisin)
            fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
        const fs::path sauvegarde = jeu / "savegame.3";
        ASSERT_TRUE(essais::EcrireFichier(sauvegarde, essais::FabriqueSauvegarde::Type().octets()));
        const auto trace = SauvegardeTracee(racine, sauvegarde);
        ASSERT_TRUE(trace);
        ASSERT_EQ(essais::LireFichier(sauvegarde)[75], 77);

        // The copy's name on the disk before the journal is made.
        const std::size_t copie = trace->nomme(
            jeu.string(),
            essais::NomCopieOriginale("savegame.3", essais::FabriqueSauvegarde::Type().octets()));
        ASSERT_LT(copie, trace->taille());
        const fs::path journaux = racine / "compte/.local/state/calvorne-editeur/journaux";
        const fs::path dossierJournal = voisin ? jeu : journaux;
        const std::string nomJournal =
            voisin ? ".savegame.3.journal"
                   : Emplacements::De(systeme::Natif(), sauvegarde.string(),
                                      essais::LireFichier(sauvegarde).size())
                         .basePersonnelle();
        const std::size_t journal = trace->nomme(dossierJournal.string(), nomJournal);
        ASSERT_LT(journal, trace->taille());
        EXPECT_LT(trace->dossierFlushe(jeu.string(), copie), journal);
        // The journal's name on the disk before the savegame's first byte.
        const std::size_t ecriture = trace->premier("pwrite64", sauvegarde.string());
        ASSERT_LT(ecriture, trace->taille());
        EXPECT_LT(trace->dossierFlushe(dossierJournal.string(), journal), ecriture);
        // The savegame flushed once written.
        EXPECT_LT(trace->dernier("pwrite64", sauvegarde.string()),
                  trace->dernier("fdatasync", sauvegarde.string()));
        EXPECT_LT(trace->dernier("fdatasync", sauvegarde.string()), trace->taille());
    }
}

} // namespace
} // namespace calvorne
