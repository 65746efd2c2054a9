// How a journal found later is settled by itself and the savegame alone: a finished save is never
// undone, whatever happened to the user's own folders or to copies of the journal; a cut save is
// put back wherever its savegame shows up again; another account's cut save is never shown as if
// it were read.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "fichiers/emplacements.h"
#include "fichiers/journal.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

namespace fs = std::filesystem;
using essais::Attendu;
using essais::Noms;
using essais::Op;
using Octets = std::vector<std::uint8_t>;

// Longer than the coarsest tick of the file systems' change times: a change made after it
// never carries the time of one made before. On Windows, where the file system under a file is
// not told, a journal is allowed two seconds' lead over the savegame (FAT's rounding).
void AttendreUnTic() {
#if defined(_WIN32)
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
#endif
}

class Reglement : public essais::BancSauvegarde {
  protected:
    Reglement() : BancSauvegarde(essais::FabriqueSauvegarde::Type().octets()) {}
    void Editer(ValeursEdition&) const override {}

    // A save of those values stopped dead right after its first write to the savegame: its
    // journal written, the file half saved. Gives the file as the cut left it.
    Octets CouperApresLaPremiereEcriture(essais::SystemeEssai& s, const fs::path& fichier,
                                         const std::string& nsav) {
        auto lu = LectureSauvegarde(s, fichier.string());
        EXPECT_TRUE(lu);
        if (!lu)
            return {};
        lu->valeurs.Nsav = nsav;
        lu->valeurs.Mpis = "22";
        for (long permis = 0; permis < 100; ++permis) {
            EXPECT_TRUE(essais::EcrireFichier(fichier, origine));
            s.changementsPermis = permis;
            (void)EcritureSauvegarde(s, lu->valeurs, lu->souvenirs);
            s.changementsPermis = -1;
            const Octets laisse = essais::LireFichier(fichier);
            if (laisse != origine) {
                EXPECT_NE(laisse, Attendu(origine, *lu));
                return laisse;
            }
        }
        ADD_FAILURE() << "aucune écriture";
        return {};
    }
    // The user's journal folder as the account names it.
    [[nodiscard]] fs::path JournauxDuCompte() const {
        return fs::path(**sys.personnel) / ".local/state/calvorne-editeur/journaux";
    }
};

TEST_F(Reglement, UnJournalEcarteEtRemisNAnnulePasLesSauvegardesSuivantes) {
    // Save 1 killed once its writes are on the disk, before its journal is marked: the journal,
    // still active, is moved aside (its inode kept), so the next load does not see it. Save 2
    // then puts one value back (the very mix a cut of save 1 would leave), and the journal is
    // moved back. It is newer than the savegame's last change: it writes nothing, and goes.
    const auto original = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(original);
    const Lecture lecture = Charger("11");
    const fs::path nomJournal = jeu / ".savegame.3.journal";
    const fs::path cache = dossier / "cache.journal";
    for (long permis = 0;; ++permis) {
        ASSERT_LT(permis, 100);
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        sys.changementsPermis = permis;
        (void)EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        sys.changementsPermis = -1;
        if (essais::LireFichier(chemin) == Attendu(origine, lecture) && fs::exists(nomJournal)) {
            const auto garde = journal::Decoder(essais::LireFichier(nomJournal));
            ASSERT_TRUE(garde);
            if (!garde->fini)
                break;
        }
        fs::remove(nomJournal);
    }
    fs::rename(nomJournal, cache);
    auto suite = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(suite);
    ASSERT_EQ(suite->valeurs.Mpis, "321");
    suite->valeurs.Nsav = original->valeurs.Nsav; // back as before save 1
    ASSERT_TRUE(EcritureSauvegarde(sys, suite->valeurs, suite->souvenirs));
    const Octets fini = essais::LireFichier(chemin);
    AttendreUnTic();
    fs::rename(cache, nomJournal);
    const auto relue = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(relue) << MessageErreur(relue.error());
    EXPECT_EQ(relue->valeurs.etat, etats::Lue);
    EXPECT_EQ(essais::LireFichier(chemin), fini);
    EXPECT_FALSE(fs::exists(nomJournal));
}

TEST_F(Reglement, RienDuCompteNeCompte) {
    // The user's own state folder cannot be made, is full, or is a file: a save with its journal
    // beside the savegame neither needs nor touches it, and the next load keeps both saves.
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
    };
    const fs::path etat = fs::path(**sys.personnel) / ".local/state";
    const Cas cas[] = {
        {"disque plein", [&] { sys.echouer({.op = Op::CreerDossiers, .cause = systeme::Cause::DisquePlein}); }},
        {"un fichier à la place du dossier",
         [&] {
             fs::create_directories(etat);
             ASSERT_TRUE(essais::EcrireFichier(etat / "calvorne-editeur", {1, 2, 3}));
         }},
        {"un dossier à root", [&] { sys.echouer({.op = Op::CreerDossiers, .cause = systeme::Cause::AccesRefuse}); }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(fs::path(**sys.personnel));
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        c.preparer();
        auto lecture = Charger("11");
        const auto premiere = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        ASSERT_TRUE(premiere) << MessageErreur(premiere.error());
        lecture.souvenirs.empreinte = premiere->empreinte;
        lecture.valeurs.Nsav = "4321";
        ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
        const Octets fini = essais::LireFichier(chemin);
        sys.reparer();
        const auto relue = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(relue);
        EXPECT_EQ(relue->valeurs.etat, etats::Lue);
        EXPECT_EQ(relue->valeurs.Mpis, "321");
        EXPECT_EQ(essais::LireFichier(chemin), fini);
        EXPECT_FALSE(fs::exists(JournauxDuCompte()));
    }
}

TEST_F(Reglement, MaisonPleineEtDossierDuJeuPartageRienNEstDitFait) {
    // The game's folder open to others: the journal must go to the user's folder, which is full.
    // The save is refused before its first byte: never a success that a later load undoes.
    fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
    const Lecture lecture = Charger();
    sys.echouer({.op = Op::CreerAnonyme, .cause = systeme::Cause::DisquePlein});
    sys.echouer({.op = Op::Creer, .cause = systeme::Cause::DisquePlein});
    const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
    sys.reparer();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::JournalDisquePlein);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
}

#if defined(_WIN32)
TEST_F(Reglement, JournalCacheCopieVisible) {
    // On Windows a journal of ours is hidden while it exists (its name starts with a dot, as
    // hidden names do elsewhere); a backup copy is shown.
    const Lecture lecture = Charger();
    const std::string reel = fs::canonical(chemin).string();
    auto emplacements = Emplacements::De(sys, reel, origine.size());
    journal::Contenu contenu;
    contenu.chemin = reel;
    contenu.taille = origine.size();
    const auto ecrit = journal::Ecrire(sys, emplacements, contenu);
    ASSERT_TRUE(ecrit);
    const DWORD journal = ::GetFileAttributesW(fs::path(*ecrit).wstring().c_str());
    ASSERT_NE(journal, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(journal & FILE_ATTRIBUTE_HIDDEN, 0u);
    fs::remove(*ecrit);
    const auto e =
        EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    ASSERT_FALSE(e->copie.chemin.empty());
    const DWORD copie = ::GetFileAttributesW(fs::path(e->copie.chemin).wstring().c_str());
    ASSERT_NE(copie, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(copie & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#endif

#if !defined(_WIN32) // folders that others may write: rights Windows does not have here
TEST_F(Reglement, CleRemonteeAilleursSaSauvegardeCoupeeEstRemise) {
    // A USB stick whose folder anyone may write (as FAT is mounted): the journal goes to the
    // user's folder. The save is cut, the stick comes back at another mount point.
    fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
    const Octets coupe = CouperApresLaPremiereEcriture(sys, chemin, "77");
    ASSERT_FALSE(coupe.empty());
    ASSERT_EQ(Noms(JournauxDuCompte()).size(), 1u);
    // Another savegame of the same name and size, somewhere else: the journal is not its own,
    // and stays for the one it is.
    const fs::path autre = dossier / "autre" / "savegame.3";
    fs::create_directories(autre.parent_path());
    Octets autresOctets = origine;
    autresOctets[75] ^= 0x11;
    ASSERT_TRUE(essais::EcrireFichier(autre, autresOctets));
    const auto lueAutre = LectureSauvegarde(sys, autre.string());
    ASSERT_TRUE(lueAutre);
    EXPECT_EQ(lueAutre->valeurs.etat, etats::Lue);
    EXPECT_EQ(essais::LireFichier(autre), autresOctets);
    EXPECT_EQ(Noms(JournauxDuCompte()).size(), 1u);

    // The mark beside the savegame, which names the journal, lost (another program cleaned the
    // stick): the journal's name, from the savegame's name and size, is enough.
    fs::remove(jeu / ".savegame.3.ecriture-en-cours");
    const fs::path ailleurs = dossier / "media" / "CLE";
    fs::create_directories(ailleurs.parent_path());
    fs::rename(jeu, ailleurs);
    const auto relue = LectureSauvegarde(sys, (ailleurs / "savegame.3").string());
    ASSERT_TRUE(relue) << MessageErreur(relue.error());
    EXPECT_EQ(relue->valeurs.etat, etats::LueApresAnnulation);
    EXPECT_EQ(essais::LireFichier(ailleurs / "savegame.3"), origine);
    EXPECT_TRUE(Noms(JournauxDuCompte()).empty());
    EXPECT_EQ(Noms(ailleurs), std::set<std::string>{"savegame.3"});
    EXPECT_EQ(essais::LireFichier(autre), autresOctets);
}

TEST_F(Reglement, CleFatAuxDatesArrondiesSaSauvegardeCoupeeEstRemise) {
    // A stick whose file system keeps no change time and rounds its times down to two seconds
    // (FAT): the journal, in the user's folder on a finer clock, reads up to two seconds later
    // than the writes that followed it. The cut save is put back all the same.
    fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
    sys.sansDateDeChangement = true;
    const Octets coupe = CouperApresLaPremiereEcriture(sys, chemin, "77");
    ASSERT_FALSE(coupe.empty());
    const auto journaux = Noms(JournauxDuCompte());
    ASSERT_EQ(journaux.size(), 1u);
    struct stat journal {};
    ASSERT_EQ(::stat((JournauxDuCompte() / *journaux.begin()).c_str(), &journal), 0);
    // The savegame's last write, as FAT keeps it: its time rounded down, before the journal's.
    const struct timespec dates[2] = {{journal.st_ctim.tv_sec - 1, 0},
                                      {journal.st_ctim.tv_sec - 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, chemin.c_str(), dates, 0), 0);
    const auto relue = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(relue) << MessageErreur(relue.error());
    EXPECT_EQ(relue->valeurs.etat, etats::LueApresAnnulation);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
}

TEST_F(Reglement, UnAutreCompteNeVoitJamaisLeMelange) {
    // A folder shared by a group: the journal goes to its writer's home, and a mark beside the
    // savegame says that a save is under way. The save is cut. Another account of the group
    // cannot reach the journal: its loads and saves are refused and change nothing until the
    // writer opens the savegame, which puts the old bytes back and removes the mark.
    fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
    const Lecture avantCoupure = Charger();
    const Octets coupe = CouperApresLaPremiereEcriture(sys, chemin, "77");
    ASSERT_FALSE(coupe.empty());
    const std::string temoin = fs::canonical(jeu).string() + "/.savegame.3.ecriture-en-cours";
    ASSERT_TRUE(fs::exists(temoin));

    essais::SystemeEssai autre;
    autre.personnel = (dossier / "autre-compte").string();
    autre.environnement["XDG_STATE_HOME"] = (dossier / "autre-etat").string();
    autre.environnement["XDG_DATA_HOME"] = (dossier / "autres-donnees").string();
    autre.dAutrui.insert(temoin);
    const auto lue = LectureSauvegarde(autre, chemin.string());
    ASSERT_FALSE(lue);
    EXPECT_EQ(lue.error(), Erreur::EcritureEnSuspens);
    const auto ecrite = EcritureSauvegarde(autre, avantCoupure.valeurs, avantCoupure.souvenirs);
    ASSERT_FALSE(ecrite);
    EXPECT_EQ(essais::LireFichier(chemin), coupe);
    EXPECT_TRUE(fs::exists(temoin));

    const auto remise = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(remise) << MessageErreur(remise.error());
    EXPECT_EQ(remise->valeurs.etat, etats::LueApresAnnulation);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    EXPECT_FALSE(fs::exists(temoin));
    const auto ensuite = LectureSauvegarde(autre, chemin.string());
    ASSERT_TRUE(ensuite) << MessageErreur(ensuite.error());
    EXPECT_EQ(ensuite->valeurs.etat, etats::Lue);
}

TEST_F(Reglement, LaMarqueDUneSauvegardeFinieNeResteJamais) {
    // In the shared folder, a save that finishes leaves neither its mark nor its journal.
    fs::permissions(jeu, fs::perms(0777), fs::perm_options::replace);
    const Lecture lecture = Charger();
    ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    EXPECT_TRUE(Noms(JournauxDuCompte()).empty());
}
#endif

} // namespace
} // namespace calvorne
