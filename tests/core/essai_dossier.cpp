// Which folders may hold the program's journals: those no other person can change. The ordinary
// set-ups of a player's machine are safe (a home open to the user's own group, a folder left to
// root by a `sudo`, /tmp above); a folder that another person can write, or that is another's,
// is not, and the refusal names it and says why. And what the machine's own system says of a
// file for that and for the journal: whether its group is the user's alone, its change time.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "fichiers/dossier.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

#if defined(__linux__)
#include <csignal>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace calvorne {
namespace {

namespace fs = std::filesystem;
using essais::Op;
using Raison = dossier::Jugement::Raison;

} // namespace

// A folder's fault by its name, in the failures' messages.
void PrintTo(RaisonDossier raison, std::ostream* sortie) {
    static constexpr const char* noms[] = {"Aucune", "Introuvable",       "PasUnDossier",
                                           "Lien",   "AutreProprietaire", "EcritureAutrui"};
    const auto rang = static_cast<std::size_t>(raison);
    *sortie << (rang < std::size(noms) ? noms[rang] : "?");
}

namespace {

#if !defined(_WIN32) // owners, groups and permission bits are POSIX's

// The user's journal folder in a home of its own: maison/.local/state/calvorne-editeur/journaux,
// every folder 0700 (as the program makes them), the test system standing for the owners and
// groups a test cannot give away.
class Arbre {
  public:
    Arbre() {
        fs::create_directories(journaux);
        for (const fs::path& d : {maison, local, etat, editeur, journaux})
            Droits(d, 0700);
    }
    static void Droits(const fs::path& d, unsigned mode) {
        fs::permissions(d, fs::perms(mode), fs::perm_options::replace);
    }
    static std::string Nom(const fs::path& d) { return d.string(); }

    essais::SystemeEssai sys;
    essais::DossierTemporaire temporaire;
    fs::path base = fs::canonical(temporaire.chemin());
    fs::path maison = base / "maison";
    fs::path local = maison / ".local";
    fs::path etat = local / "state";
    fs::path editeur = etat / "calvorne-editeur";
    fs::path journaux = editeur / "journaux";
};

TEST(DossierSur, ChaqueInstallationOrdinaireEstSureLesAutresNommees) {
    struct Cas {
        const char* nom;
        std::function<void(Arbre&)> preparer;
        Raison raison;
        std::function<fs::path(const Arbre&)> fautif{}; ///< the folder named; none when safe
    };
    const auto membre = [](fs::path Arbre::*d) { return [d](const Arbre& a) { return a.*d; }; };
    const Cas cas[] = {
        // Safe: no other person can change a name on the way.
        {"maison 0775, son groupe à l'utilisateur seul",
         [](Arbre& a) {
             Arbre::Droits(a.maison, 0775);
             a.sys.groupeAMoiSeul.insert(Arbre::Nom(a.maison));
         },
         Raison::Aucune},
        {"maison, ~/.local et ~/.local/state 0775 sous umask 002 (un groupe par compte)",
         [](Arbre& a) {
             for (const fs::path& d : {a.maison, a.local, a.etat}) {
                 Arbre::Droits(d, 0775);
                 a.sys.groupeAMoiSeul.insert(Arbre::Nom(d));
             }
         },
         Raison::Aucune},
        {"~/.local/state à root (laissé par un sudo)",
         [](Arbre& a) {
             Arbre::Droits(a.etat, 0755);
             a.sys.deRoot.insert(Arbre::Nom(a.etat));
         },
         Raison::Aucune},
        {"un dossier au-dessus ouvert à tous mais collant (comme /tmp)",
         [](Arbre& a) { Arbre::Droits(a.base, 01777); }, Raison::Aucune},
        {"le dossier lui-même 0770, son groupe à l'utilisateur seul",
         [](Arbre& a) {
             Arbre::Droits(a.journaux, 0770);
             a.sys.groupeAMoiSeul.insert(Arbre::Nom(a.journaux));
         },
         Raison::Aucune},

        // Not safe: the first folder at fault is named.
        {"maison 0775, son groupe a d'autres membres",
         [](Arbre& a) {
             Arbre::Droits(a.maison, 0775);
             a.sys.groupePartage.insert(Arbre::Nom(a.maison));
         },
         Raison::EcritureAutrui, membre(&Arbre::maison)},
        {"un dossier au-dessus 0777, sans bit collant",
         [](Arbre& a) { Arbre::Droits(a.local, 0777); }, Raison::EcritureAutrui,
         membre(&Arbre::local)},
        {"0777 même avec un groupe à l'utilisateur seul",
         [](Arbre& a) {
             Arbre::Droits(a.etat, 0777);
             a.sys.groupeAMoiSeul.insert(Arbre::Nom(a.etat));
         },
         Raison::EcritureAutrui, membre(&Arbre::etat)},
        {"le dossier lui-même ouvert à tous, collant",
         [](Arbre& a) { Arbre::Droits(a.journaux, 01777); }, Raison::EcritureAutrui,
         membre(&Arbre::journaux)},
        {"le dossier lui-même ouvert à un groupe d'autres membres, collant",
         [](Arbre& a) {
             Arbre::Droits(a.journaux, 01770);
             a.sys.groupePartage.insert(Arbre::Nom(a.journaux));
         },
         Raison::EcritureAutrui, membre(&Arbre::journaux)},
        {"un dossier au-dessus à un autre utilisateur",
         [](Arbre& a) { a.sys.dAutrui.insert(Arbre::Nom(a.local)); }, Raison::AutreProprietaire,
         membre(&Arbre::local)},
        {"un lien vers le dossier d'un autre utilisateur, le dossier réel nommé",
         [](Arbre& a) {
             const fs::path autrui = a.base / "autrui";
             fs::create_directories(autrui / "journaux");
             a.sys.dAutrui.insert(Arbre::Nom(autrui));
             fs::remove_all(a.editeur);
             fs::create_directory_symlink(autrui, a.editeur);
         },
         Raison::AutreProprietaire, [](const Arbre& a) { return a.base / "autrui"; }},
        {"un lien mis à la place d'un dossier pendant l'examen",
         [](Arbre& a) {
             a.sys.avantPas = [&a, fait = false](Op op, const std::string& chemin) mutable {
                 if (op != Op::EtatDe || chemin != Arbre::Nom(a.local) || fait)
                     return;
                 fait = true;
                 fs::rename(a.local, a.maison / "ailleurs");
                 fs::create_directory_symlink(a.maison / "ailleurs", a.local);
             };
         },
         Raison::Lien, membre(&Arbre::local)},
        {"un fichier à la place d'un dossier",
         [](Arbre& a) {
             fs::remove_all(a.etat);
             ASSERT_TRUE(essais::EcrireFichier(a.etat, {1, 2, 3}));
         },
         Raison::PasUnDossier, membre(&Arbre::etat)},
        {"un dossier manquant", [](Arbre& a) { fs::remove_all(a.editeur); }, Raison::Introuvable,
         membre(&Arbre::editeur)},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Arbre a;
        c.preparer(a);
        const dossier::Jugement jugement = dossier::JugerDossier(a.sys, a.journaux.string());
        a.sys.avantPas = {};
        EXPECT_EQ(jugement.raison, c.raison);
        EXPECT_EQ(jugement.sur(), c.raison == Raison::Aucune);
        const Erreur erreur = dossier::ErreurDossierNonSur(jugement);
        EXPECT_EQ(erreur, Erreur::JournalSansDossierSur);
        if (!c.fautif) {
            EXPECT_FALSE(erreur.lieu());
            EXPECT_EQ(MessageComplet(erreur), MessageErreur(erreur));
            continue;
        }
        const std::string fautif = Arbre::Nom(c.fautif(a));
        EXPECT_EQ(jugement.fautif, fautif);
        // The refusal names the folder, and what is wrong, in the player's words.
        ASSERT_TRUE(erreur.lieu());
        EXPECT_EQ(erreur.lieu()->dossier, fautif);
        EXPECT_EQ(erreur.lieu()->raison, c.raison);
        const std::string message = MessageComplet(erreur);
        EXPECT_NE(message.find("«\u00a0" + fautif + "\u00a0»"), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("rien n'a été écrit.")) << message;
    }
}

TEST(DossierSur, UneRaisonUnMessage) {
    // Each thing wrong with a folder has words of its own, with what to change.
    const std::pair<Raison, const char*> cas[] = {
        {Raison::Introuvable, "est introuvable"},
        {Raison::PasUnDossier, "n'est pas un dossier"},
        {Raison::Lien, "lien symbolique"},
        {Raison::AutreProprietaire, "appartient à un autre utilisateur"},
        {Raison::EcritureAutrui, "peut être modifié par d'autres utilisateurs"},
    };
    std::set<std::string> messages;
    for (const auto& [raison, mots] : cas) {
        const std::string message =
            MessageComplet(dossier::ErreurDossierNonSur({raison, "/home/alice/jeux"}));
        EXPECT_NE(message.find(mots), std::string::npos) << message;
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), std::size(cas));
    EXPECT_EQ(
        MessageComplet(dossier::ErreurDossierNonSur({Raison::EcritureAutrui, "/home/alice/jeux"})),
        "Le dossier «\u00a0/home/alice/jeux\u00a0» peut être modifié par d'autres "
        "utilisateurs (droits d'écriture du groupe ou de tous) et aucun dossier à vous "
        "seul n'a pu recevoir le journal de l'écriture. Retirez ces droits (chmod go-w) "
        "ou déplacez la sauvegarde\u00a0: rien n'a été écrit.");
    // Another error keeps its own text, a folder or not.
    const Erreur autre =
        Erreur(Erreur::JournalDisquePlein).avecLieu({"/home/alice/jeux", Raison::EcritureAutrui});
    EXPECT_EQ(MessageComplet(autre), MessageErreur(autre));
}

// A save whose savegame's folder is open to a group with other members: its journal goes to the
// user's own journal folder, under the home the account names.
class DossierDuJournal : public essais::BancSauvegarde {
  protected:
    DossierDuJournal() : BancSauvegarde(essais::FabriqueSauvegarde::Type().octets()) {}
    void Editer(ValeursEdition& v) const override { v.Mpt = std::string("7"); }
};

TEST_F(DossierDuJournal, ChaqueInstallationOrdinaireEnregistre) {
    Arbre::Droits(jeu, 0775);
    sys.groupePartage.insert(fs::canonical(jeu).string());
    const fs::path compte = fs::path(**sys.personnel);
    const fs::path local = compte / ".local";
    const fs::path etat = local / "state";
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
    };
    const Cas cas[] = {
        {"maison 0775, son groupe à l'utilisateur seul",
         [&] {
             Arbre::Droits(compte, 0775);
             sys.groupeAMoiSeul.insert(compte.string());
         }},
        {"~/.local et ~/.local/state faits 0775 sous umask 002",
         [&] {
             fs::create_directories(etat);
             for (const fs::path& d : {compte, local, etat}) {
                 Arbre::Droits(d, 0775);
                 sys.groupeAMoiSeul.insert(d.string());
             }
         }},
        {"~/.local/state à root",
         [&] {
             fs::create_directories(etat / "calvorne-editeur/journaux");
             Arbre::Droits(etat, 0755);
             sys.deRoot.insert(etat.string());
         }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(compte);
        fs::create_directories(compte);
        Arbre::Droits(compte, 0700);
        sys.groupeAMoiSeul.clear();
        sys.deRoot.clear();
        c.preparer();
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        const Lecture lecture = Charger();
        sys.oublierPas();
        const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        if (!e) {
            ADD_FAILURE() << MessageComplet(e.error());
            continue;
        }
        EXPECT_EQ(essais::LireFichier(chemin), essais::Attendu(origine, lecture));
        std::size_t journaux = 0;
        for (const auto& pas : sys.pas())
            if ((pas.op == Op::Nommer || pas.op == Op::Lier || pas.op == Op::Creer) &&
                pas.chemin.find(".journal") != std::string::npos) {
                EXPECT_TRUE(pas.chemin.starts_with((etat / "calvorne-editeur/journaux").string()))
                    << pas.chemin;
                ++journaux;
            }
        EXPECT_GT(journaux, 0u);
    }
}

#endif

#if defined(__linux__)
TEST(SystemeNatif, GroupeALUtilisateurSeulSelonLesComptes) {
    // The machine's own system tells a group of the user alone from one that others are in, as
    // the account and group entries say: in a child process with a mount namespace of its own,
    // /etc/group and /etc/passwd are replaced by copies with groups of the test's (gids no other
    // test uses), and folders given those groups are asked about. A user that cannot give a
    // folder a group, or make a namespace, skips.
    essais::DossierTemporaire temporaire;
    const fs::path base = fs::canonical(temporaire.chemin());
    const std::string moi = [] {
        const auto* compte = ::getpwuid(::geteuid());
        return std::string(compte ? compte->pw_name : "");
    }();
    ASSERT_FALSE(moi.empty());
    const auto copier = [](const fs::path& source, const fs::path& cible, const std::string& fin) {
        std::ifstream entree(source);
        std::ofstream sortie(cible);
        sortie << entree.rdbuf() << fin;
        return static_cast<bool>(sortie);
    };
    struct Cas {
        const char* nom;
        gid_t gid;
        bool seul;
    };
    const Cas cas[] = {
        {"groupe sans membre, de nul compte", 4240001, true},
        {"groupe qui ne nomme que l'utilisateur", 4240002, true},
        {"groupe qui nomme un autre compte", 4240003, false},
        {"groupe principal d'un autre compte", 4240004, false},
        {"groupe qu'aucune entrée ne nomme", 4240005, false},
    };
    ASSERT_TRUE(copier("/etc/group", base / "group",
                       "calvseul:x:4240001:\ncalvmoi:x:4240002:" + moi + "\ncalvautre:x:4240003:" +
                           moi + ",calvautrui\ncalvprincipal:x:4240004:\n"));
    ASSERT_TRUE(copier("/etc/passwd", base / "passwd",
                       "calvautrui:x:4240100:4240004::/nonexistent:/usr/sbin/nologin\n"));
    for (const Cas& c : cas) {
        const fs::path d = base / std::to_string(c.gid);
        fs::create_directory(d);
        if (::chown(d.c_str(), static_cast<uid_t>(-1), c.gid) != 0)
            GTEST_SKIP() << "pas de droit de donner un groupe à un dossier ici";
        fs::permissions(d, fs::perms(0770), fs::perm_options::replace);
    }
    if (fs::exists("/var/run/nscd/socket"))
        GTEST_SKIP() << "nscd répond à la place de /etc/group";

    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        ::alarm(20);
        ::close(tube[0]);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((base / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount((base / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        for (const Cas& c : cas) {
            const auto etat = systeme::Natif().etatDe((base / std::to_string(c.gid)).string());
            const char reponse = !etat ? 'e' : etat->groupeAMoiSeul ? '1' : '0';
            if (::write(tube[1], &reponse, 1) != 1)
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(tube[1]);
    std::string reponses;
    char lu = 0;
    while (::read(tube[0], &lu, 1) == 1)
        reponses += lu;
    ::close(tube[0]);
    int statut = 0;
    ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
    ASSERT_TRUE(WIFEXITED(statut)) << statut;
    if (WEXITSTATUS(statut) == 77)
        GTEST_SKIP() << "pas d'espace de montage à soi ici";
    ASSERT_EQ(WEXITSTATUS(statut), 0);
    ASSERT_EQ(reponses.size(), std::size(cas));
    for (std::size_t i = 0; i < std::size(cas); ++i)
        EXPECT_EQ(reponses[i], cas[i].seul ? '1' : '0') << cas[i].nom;
}
#endif

TEST(SystemeNatif, DateDeChangementSurChaqueSysteme) {
    // The status change time of a file just written is given, as seconds and nanoseconds since
    // 1970, on every system (on Windows from its own count since 1601).
    essais::DossierTemporaire temporaire;
    systeme::Systeme& natif = systeme::Natif();
    const auto poignee = natif.creer((temporaire.chemin() / "fichier").string(), 0600);
    ASSERT_TRUE(poignee);
    const auto garde = systeme::Garder(natif, *poignee);
    const std::uint8_t octets[] = {1, 2, 3};
    ASSERT_TRUE(natif.ecrire(*poignee, 0, octets));
    const auto etat = natif.etat(*poignee);
    ASSERT_TRUE(etat);
    const auto maintenant = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    EXPECT_LE(std::llabs(etat->changement[0] - maintenant), 120) << etat->changement[0];
    EXPECT_GE(etat->changement[1], 0);
    EXPECT_LT(etat->changement[1], 1'000'000'000);
}

} // namespace
} // namespace calvorne
