// The save's journal and its settling, seen through a system that logs every step and can cut
// the power: the order of the flushes, every state a cut can leave, journals found whatever the
// environment, and files of other users or programs left alone.

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "fichiers/dossier.h"
#include "fichiers/journal.h"
#include "octets/condensat.h"
#include "sauvegarde.h"

namespace calvorne {
namespace {

namespace fs = std::filesystem;
using essais::FabriqueSauvegarde;
using essais::Op;
using Octets = std::vector<std::uint8_t>;

using essais::Attendu;
using essais::Noms;

// A savegame shaped like the game's own: its block entries start with 00 00 and end with the two
// bytes 00 00, exactly as a save writes them, so the last bytes of a save never differ.
Octets SauvegardeReelle() {
    FabriqueSauvegarde f = FabriqueSauvegarde::Type();
    for (int i = 0; i < 6; ++i)
        f.octet(7000 + 4 * i, 0).octet(7000 + 4 * i + 1, 0);
    f.octet(7024, 0).octet(7025, 0);
    return f.octets();
}

// Writes the journal where a save of that savegame puts it. The savegame's change time as it is
// now goes in it, as a save records it: a journal written after the file was left as the test
// wants is then one whose cut kept none of the save's changes to the file.
std::expected<std::string, Erreur> EcrireJournalPour(systeme::Systeme& sys, const std::string& reel,
                                                     journal::Contenu contenu) {
    if (const auto etat = sys.etatDe(reel))
        contenu.changementAvant = etat->changement;
    auto emplacements = Emplacements::De(sys, reel, contenu.taille);
    return journal::Ecrire(sys, emplacements, contenu);
}

class Journal : public essais::BancSauvegarde {
  protected:
    Journal() : BancSauvegarde(SauvegardeReelle()) {}
    void Editer(ValeursEdition& v) const override { v.Mpt = std::string("7"); }

    // The journal a save of these values writes, with the file as it is.
    [[nodiscard]] journal::Contenu ContenuPour(const Lecture& lecture, const Octets& avant) const {
        const auto plan = PlanEcriture(lecture.valeurs, lecture.souvenirs);
        journal::Contenu c;
        c.chemin = fs::canonical(chemin).string();
        c.taille = avant.size();
        SupportMemoire a(avant), b(Attendu(avant, lecture));
        c.avant = *CondensatDe(a);
        c.apres = *CondensatDe(b);
        for (const Zone& zone : plan) {
            Zone original = zone;
            std::copy_n(avant.begin() + static_cast<std::ptrdiff_t>(zone.pos), zone.octets.size(),
                        original.octets.begin());
            c.originaux.push_back(original);
            c.nouveaux.push_back(zone);
        }
        return c;
    }
    // Writes that journal as a save does, with an id of its own.
    [[nodiscard]] bool EcrireJournal(const std::string& reel, journal::Contenu contenu) {
        contenu.jeton = journal::NouveauJeton(sys);
        return EcrireJournalPour(sys, reel, contenu).has_value();
    }
};

// The rank in the log of the first step matching, or the log's size.
[[maybe_unused]] std::size_t Rang(const std::vector<essais::Pas>& pas, Op op,
                                  const std::string& chemin, std::size_t depuis = 0) {
    for (std::size_t i = depuis; i < pas.size(); ++i)
        if (pas[i].op == op && pas[i].chemin == chemin)
            return i;
    return pas.size();
}

#if !defined(_WIN32) // paths written with "/", NAME_MAX, and the followed folder
TEST_F(Journal, OrdreDesPasDUneSauvegarde) {
    for (const bool anonymes : {true, false}) {
        SCOPED_TRACE(anonymes);
        sys.anonymes = anonymes;
        const Lecture lecture = Charger(anonymes ? "11" : "12");
        sys.oublierPas();
        ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
        const auto& pas = sys.pas();
        const std::string reel = fs::canonical(chemin).string();
        const std::string dossierJeu = fs::canonical(jeu).string();
        const std::string nomJournal = dossierJeu + "/.savegame.3.journal";

        // The journal is given its name only after its content is flushed, and its folder is
        // flushed after that, all before the savegame's first byte.
        const std::size_t nomme =
            std::min(Rang(pas, Op::Nommer, nomJournal), Rang(pas, Op::Lier, nomJournal));
        ASSERT_LT(nomme, pas.size());
        std::size_t flushJournal = pas.size();
        for (std::size_t i = nomme; i-- > 0;)
            if (pas[i].op == Op::Synchroniser && pas[i].chemin != reel) {
                flushJournal = i;
                break;
            }
        const std::size_t dossierFlush = Rang(pas, Op::SynchroniserDossier, dossierJeu, nomme);
        const std::size_t premiereEcriture = Rang(pas, Op::Ecrire, reel);
        const std::size_t flushSauvegarde = Rang(pas, Op::Synchroniser, reel);
        const std::size_t retrait = Rang(pas, Op::Supprimer, nomJournal);
        // The journal marked finished in itself (its magic written and flushed) once the
        // savegame is flushed, before it goes.
        const std::size_t marque = Rang(pas, Op::Ecrire, nomJournal, flushSauvegarde);
        const std::size_t fini = Rang(pas, Op::Synchroniser, nomJournal, marque);
        EXPECT_LT(flushJournal, nomme);
        EXPECT_LT(dossierFlush, premiereEcriture);
        EXPECT_LT(premiereEcriture, flushSauvegarde);
        EXPECT_LT(flushSauvegarde, marque);
        EXPECT_LT(marque, fini);
        EXPECT_LT(fini, retrait);
        EXPECT_LT(retrait, pas.size());
        // No more flushes than that: the journal's file and folder, the savegame, the journal's
        // mark. Nothing of the user's own folders.
        EXPECT_EQ(std::ranges::count_if(pas,
                                        [&](const essais::Pas& p) {
                                            return p.op == Op::Synchroniser ||
                                                   p.op == Op::SynchroniserDossier;
                                        }),
                  4);
        const std::string compte = **sys.personnel;
        EXPECT_EQ(std::ranges::count_if(pas,
                                        [&](const essais::Pas& p) {
                                            return p.chemin.starts_with(compte) &&
                                                   p.op != Op::Lister && p.op != Op::EtatDe;
                                        }),
                  0);
    }
}

TEST_F(Journal, RemiseEnPlaceFlusheeAvantLeRetraitDuJournal) {
    const Lecture lecture = Charger();
    const auto contenu = ContenuPour(lecture, origine);
    ASSERT_TRUE(EcrireJournalPour(sys, fs::canonical(chemin).string(), contenu));
    Octets moitie = origine;
    std::ranges::copy(contenu.nouveaux[0].octets, moitie.begin() + 75);
    ASSERT_TRUE(essais::EcrireFichier(chemin, moitie));

    sys.oublierPas();
    const auto relue = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(relue);
    const std::string reel = fs::canonical(chemin).string();
    const auto& pas = sys.pas();
    const std::size_t ecriture = Rang(pas, Op::Ecrire, reel);
    const std::size_t flush = Rang(pas, Op::Synchroniser, reel, ecriture);
    const std::size_t retrait =
        Rang(pas, Op::Supprimer, fs::canonical(jeu).string() + "/.savegame.3.journal");
    EXPECT_LT(ecriture, flush);
    EXPECT_LT(flush, retrait);
    EXPECT_LT(retrait, pas.size());
    EXPECT_EQ(essais::LireFichier(chemin), origine);

    // A flush that fails: the journal stays for the next try, and the load says why.
    ASSERT_TRUE(essais::EcrireFichier(chemin, moitie));
    ASSERT_TRUE(EcrireJournal(reel, contenu));
    sys.echouer({Op::Synchroniser});
    EXPECT_FALSE(LectureSauvegarde(sys, chemin.string()));
    sys.reparer();
    EXPECT_TRUE(Noms(jeu).contains(".savegame.3.journal"));
    ASSERT_TRUE(LectureSauvegarde(sys, chemin.string()));
    EXPECT_EQ(essais::LireFichier(chemin), origine);
}

TEST_F(Journal, UnJournalRevenuNAnnuleJamaisUneSauvegardeFinie) {
    // The journal of a save A -> B comes back beside the savegame (a backup put back, a sync
    // tool, another user) after a later save that left a mix of A's and B's bytes at its places:
    // the very file a cut of A -> B would leave. Only the journal's id tells them apart.
    const std::string reel = fs::canonical(chemin).string();
    const fs::path nomJournal = jeu / ".savegame.3.journal";
    const std::string cheminJournal = fs::canonical(jeu).string() + "/.savegame.3.journal";
    const auto lu = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(lu);
    const ValeursEdition valeursA = lu->valeurs;
    enum class Facon {
        FinieAuChargement,
        AnnuleeAuChargement,
        CopieeEnCours,
        RetraitEchoue,
        DeplaceeParUnAutre
    };
    const std::pair<Facon, const char*> facons[] = {
        {Facon::FinieAuChargement, "coupée écrite, finie au chargement suivant"},
        {Facon::AnnuleeAuChargement, "coupée à moitié, annulée au chargement suivant"},
        {Facon::CopieeEnCours, "copiée pendant l'enregistrement"},
        {Facon::RetraitEchoue, "laissée par un enregistrement fini"},
        {Facon::DeplaceeParUnAutre, "écartée pendant l'enregistrement puis remise"},
    };
    for (const auto& [facon, nom] : facons) {
        SCOPED_TRACE(nom);
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        fs::remove(nomJournal);
        // The save A -> B, and the journal as it was kept.
        const Lecture lecture = Charger("11");
        Octets garde;
        if (facon == Facon::FinieAuChargement || facon == Facon::AnnuleeAuChargement) {
            auto contenu = ContenuPour(lecture, origine);
            contenu.jeton = journal::NouveauJeton(sys);
            ASSERT_TRUE(EcrireJournalPour(sys, reel, contenu));
            garde = essais::LireFichier(nomJournal);
            Octets coupe = origine;
            if (facon == Facon::FinieAuChargement)
                coupe = Attendu(origine, lecture);
            else
                std::ranges::copy(contenu.nouveaux[0].octets,
                                  coupe.begin() +
                                      static_cast<std::ptrdiff_t>(contenu.nouveaux[0].pos));
            ASSERT_TRUE(essais::EcrireFichier(chemin, coupe));
            const auto settle = LectureSauvegarde(sys, chemin.string());
            ASSERT_TRUE(settle);
            EXPECT_EQ(essais::LireFichier(chemin),
                      facon == Facon::FinieAuChargement ? coupe : origine);
        } else {
            sys.echouer({Op::Supprimer, cheminJournal,
                         facon == Facon::DeplaceeParUnAutre ? systeme::Cause::Introuvable
                                                            : systeme::Cause::Autre,
                         false});
            ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
            sys.reparer();
            garde = essais::LireFichier(nomJournal);
            ASSERT_TRUE(journal::Decoder(garde));
            if (facon != Facon::RetraitEchoue)
                fs::remove(nomJournal);
        }
        // A later save: only the save number stays as B has it.
        auto suite = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(suite);
        EXPECT_EQ(suite->valeurs.etat, etats::Lue);
        suite->valeurs.Nsav = "11";
        suite->valeurs.Mpis = valeursA.Mpis;
        suite->valeurs.Mpt = valeursA.Mpt;
        ASSERT_TRUE(EcritureSauvegarde(sys, suite->valeurs, suite->souvenirs));
        const Octets fini = essais::LireFichier(chemin);
        ASSERT_NE(fini, origine);
        // The journal back beside it, later (a tick of the file system's clock at least, as any
        // restore or copy by hand is): it writes nothing and goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!fs::exists(nomJournal)) {
            ASSERT_TRUE(essais::EcrireFichier(nomJournal, garde));
        }
        fs::permissions(nomJournal, fs::perms(0600), fs::perm_options::replace);
        const auto relue = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(relue) << MessageErreur(relue.error());
        EXPECT_EQ(relue->valeurs.etat, etats::Lue);
        EXPECT_EQ(essais::LireFichier(chemin), fini);
        EXPECT_FALSE(fs::exists(nomJournal));
    }
}

TEST_F(Journal, UnJournalMarqueFiniNEcritPlusRien) {
    // The journal of the save just finished, whose removal failed: it was marked finished
    // first. Another program then puts the old bytes back in one of its places (a mix that a cut
    // of that very save would leave): the next load writes nothing and removes the journal.
    const Lecture lecture = Charger("11");
    const std::string cheminJournal = fs::canonical(jeu).string() + "/.savegame.3.journal";
    sys.echouer({Op::Supprimer, cheminJournal, systeme::Cause::Autre, false});
    ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
    sys.reparer();
    const auto garde = journal::Decoder(essais::LireFichier(jeu / ".savegame.3.journal"));
    ASSERT_TRUE(garde);
    EXPECT_TRUE(garde->fini);
    // The old bytes of the first sector back, the new ones of the last kept.
    ASSERT_EQ(garde->originaux.front().pos, 0u);
    ASSERT_GT(garde->originaux.back().pos + garde->originaux.back().octets.size(),
              journal::Secteur);
    Octets melange = essais::LireFichier(chemin);
    std::copy_n(garde->originaux.front().octets.begin(), journal::Secteur, melange.begin());
    ASSERT_NE(melange, origine);
    ASSERT_NE(melange, essais::LireFichier(chemin));
    ASSERT_TRUE(essais::EcrireFichier(chemin, melange));
    const auto relue = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(relue) << MessageErreur(relue.error());
    EXPECT_EQ(essais::LireFichier(chemin), melange);
    EXPECT_FALSE(fs::exists(jeu / ".savegame.3.journal"));
}

TEST_F(Journal, JournalJamaisDansUnDossierQueDAutresPeuventChanger) {
    // In a folder that others can write (sticky or not; through a group with other members
    // than the user), the journal goes to the user's own journal folder, never beside the
    // savegame.
    const std::string dossierJeu = fs::canonical(jeu).string();
    sys.groupePartage.insert(dossierJeu);
    for (const auto mode : {0775, 0757, 01777}) {
        SCOPED_TRACE(mode);
        fs::permissions(jeu, fs::perms(mode), fs::perm_options::replace);
        const Lecture lecture = Charger(std::to_string(mode % 1000));
        sys.oublierPas();
        ASSERT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
        std::size_t journaux = 0;
        for (const auto& pas : sys.pas()) {
            if (pas.op != Op::Nommer && pas.op != Op::Lier && pas.op != Op::Creer)
                continue;
            if (pas.chemin.find(".journal") == std::string::npos)
                continue;
            EXPECT_FALSE(pas.chemin.starts_with(dossierJeu)) << pas.chemin;
            ++journaux;
        }
        EXPECT_GT(journaux, 0u);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    }
}

TEST_F(Journal, SansDossierSurLaSauvegardeEstRefuseeAvantDEcrire) {
    // The savegame's folder is open to a group with other members; the user's journal folders,
    // or the program's state folder above the first, are links into a folder of another user.
    // With no safe place left, the save is refused before any byte, and says why; with one, it
    // goes there.
    fs::permissions(jeu, fs::perms(0775), fs::perm_options::replace);
    sys.groupePartage.insert(fs::canonical(jeu).string());
    const fs::path autrui = dossier / "autrui";
    fs::create_directories(autrui / "journaux");
    sys.dAutrui.insert(fs::canonical(autrui).string());
    const fs::path etatCompte = fs::path(**sys.personnel) / ".local/state/calvorne-editeur";
    const fs::path etatXdg = dossier / "etat/calvorne-editeur";
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        bool refusee;
    };
    const Cas cas[] = {
        {"dossier d'état du compte lié chez autrui",
         [&] {
             fs::create_directories(etatCompte.parent_path());
             fs::create_directory_symlink(autrui, etatCompte);
         },
         false},
        {"dossiers de journaux liés chez autrui",
         [&] {
             fs::create_directories(etatCompte);
             fs::create_directories(etatXdg);
             fs::create_directory_symlink(autrui / "journaux", etatCompte / "journaux");
             fs::create_directory_symlink(autrui / "journaux", etatXdg / "journaux");
         },
         true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(fs::path(**sys.personnel) / ".local");
        fs::remove_all(dossier / "etat");
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        c.preparer();
        const Lecture lecture = Charger();
        const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        EXPECT_EQ(Noms(autrui / "journaux"), std::set<std::string>{});
        if (!c.refusee) {
            ASSERT_TRUE(e) << MessageErreur(e.error());
            EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
            continue;
        }
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::JournalSansDossierSur);
        EXPECT_EQ(MessageErreur(e.error()),
                  "L'écriture n'a pas pu être préparée, aucun dossier à vous seul pour son "
                  "journal\u00a0: rien n'a été écrit.");
        // The whole message names the savegame's folder, the one the player can mend.
        EXPECT_NE(MessageComplet(e.error()).find("«\u00a0" + fs::canonical(jeu).string() + "\u00a0»"),
                  std::string::npos)
            << MessageComplet(e.error());
        EXPECT_EQ(essais::LireFichier(chemin), origine);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
        EXPECT_EQ(Noms(autrui / "journaux"), std::set<std::string>{});
    }
}

TEST_F(Journal, JournalEchangeEntreSonJugementEtSonOuverture) {
    // A cut save's journal lies beside the savegame. Between the moment its name is judged (a
    // file of ours, that no one else may write) and its opening, another program puts there a
    // link to a journal of ours kept elsewhere, or a journal anyone may write. Neither is read:
    // no byte of the savegame changes.
    const Lecture lecture = Charger();
    auto contenu = ContenuPour(lecture, origine);
    contenu.jeton = journal::NouveauJeton(sys);
    const Octets journalOctets = journal::Encoder(contenu);
    Octets moitie = origine;
    std::ranges::copy(contenu.nouveaux[0].octets,
                      moitie.begin() + static_cast<std::ptrdiff_t>(contenu.nouveaux[0].pos));
    const fs::path ailleurs = dossier / "ailleurs";
    fs::create_directories(ailleurs);
    ASSERT_TRUE(essais::EcrireFichier(ailleurs / "garde.journal", journalOctets));
    fs::permissions(ailleurs / "garde.journal", fs::perms(0600), fs::perm_options::replace);
    const fs::path nomJournal = jeu / ".savegame.3.journal";
    const std::string cheminJournal = fs::canonical(jeu).string() + "/.savegame.3.journal";
    const std::pair<const char*, std::function<void()>> echanges[] = {
        {"un lien", [&] { fs::create_symlink(ailleurs / "garde.journal", nomJournal); }},
        {"un fichier que tous peuvent écrire",
         [&] {
             ASSERT_TRUE(essais::EcrireFichier(nomJournal, journalOctets));
             fs::permissions(nomJournal, fs::perms(0666), fs::perm_options::replace);
         }},
    };
    for (const auto& [nom, echanger] : echanges) {
        SCOPED_TRACE(nom);
        ASSERT_TRUE(essais::EcrireFichier(chemin, moitie));
        fs::remove(nomJournal);
        ASSERT_TRUE(essais::EcrireFichier(nomJournal, {1, 2, 3}));
        fs::permissions(nomJournal, fs::perms(0600), fs::perm_options::replace);
        bool fait = false;
        sys.avantPas = [&](Op op, const std::string& ouvert) {
            if (op != Op::Ouvrir || ouvert != cheminJournal || fait)
                return;
            fait = true;
            fs::remove(nomJournal);
            echanger();
        };
        (void)LectureSauvegarde(sys, chemin.string());
        sys.avantPas = {};
        EXPECT_TRUE(fait);
        EXPECT_EQ(essais::LireFichier(chemin), moitie);
        EXPECT_EQ(essais::LireFichier(ailleurs / "garde.journal"), journalOctets);
    }
}

TEST(Provisoires, SeulsNosNomsProvisoiresSontRetires) {
    // The clean-up after a killed save removes the temporary names of ours for the given final
    // names, and no other hidden file of the user's, however close its name.
    const std::vector<std::string> debuts{"savegame.3.bak"};
    const std::pair<const char*, bool> noms[] = {
        {".savegame.3.bak.calvorne-abc123", true},
        {".savegame.3.bak.1.calvorne-X1y2Z3", true},
        {".savegame.3.bak.vieux1", false},
        {".savegame.3.bak.1.sauve2", false},
        {".savegame.3.bak.ancien.abc123", false},
        {".savegame.3.bak.copie.avant.leboss", false},
        {".savegame.3.bak.sauvegarde.finale", false},
        {".savegame.3.bak.1.calvorne_abc123", false},
        {".savegame.3.bak.calvorne-abc12", false},
        {".savegame.3.bak.calvorne-abc_12", false},
        {".savegame.3.bak.2.calvorne-000000", true},
        {"savegame.3.bak.calvorne-abc123", false},
        {".savegame.4.bak.calvorne-abc123", false},
        {".calvorne-abc123", false},
    };
    essais::DossierTemporaire dossier;
    essais::SystemeEssai sys;
    for (const auto& [nom, provisoire] : noms) {
        EXPECT_EQ(dossier::EstProvisoire(nom, debuts), provisoire) << nom;
        ASSERT_TRUE(essais::EcrireFichier(dossier / nom, {1}));
        fs::permissions(dossier / nom, fs::perms(0600), fs::perm_options::replace);
    }
    dossier::NettoyerProvisoires(sys, dossier.chemin().string(), debuts);
    for (const auto& [nom, provisoire] : noms)
        EXPECT_NE(fs::exists(dossier / nom), provisoire) << nom;
}

#endif

TEST_F(Journal, ReglementDeChaqueEtat) {
    const Lecture lecture = Charger();
    const auto contenu = ContenuPour(lecture, origine);
    const Octets fait = Attendu(origine, lecture);
    const std::size_t n = contenu.nouveaux.size();
    ASSERT_GE(n, 3u);
    const auto avec = [&](const std::vector<std::size_t>& zones) {
        Octets o = origine;
        for (const std::size_t i : zones)
            std::ranges::copy(contenu.nouveaux[i].octets,
                              o.begin() + static_cast<std::ptrdiff_t>(contenu.nouveaux[i].pos));
        return o;
    };
    // A run of the middle that the save really changes.
    std::size_t milieu = 1;
    while (milieu + 1 < n && contenu.nouveaux[milieu] == contenu.originaux[milieu])
        ++milieu;
    ASSERT_LT(milieu + 1, n);
    std::vector<std::size_t> toutes(n);
    std::iota(toutes.begin(), toutes.end(), 0);
    // The game rewrote the half-saved file in place: other bytes, and, in one case, a byte of
    // its own at a journaled place that happens to equal what the editor wrote there.
    Octets jeuApresCoupure = avec({0});
    jeuApresCoupure[3000] ^= 0x21;
    Octets coincidence = avec({0, 1});
    coincidence[5000] ^= 0x08;
    // The game saved again over the places of the cut save: its own bytes where the editor
    // wrote, the rest of those sectors as the cut left them.
    Octets jeuMemesPlaces = avec({0});
    for (std::size_t i = 0; i < contenu.nouveaux[0].octets.size(); ++i)
        if (contenu.nouveaux[0].octets[i] != contenu.originaux[0].octets[i])
            jeuMemesPlaces[contenu.nouveaux[0].pos + i] ^= 0x5A;
    ASSERT_NE(jeuMemesPlaces, avec({0}));
    struct Cas {
        const char* nom;
        Octets fichier;
        Octets attendu;
        bool annonce;
    };
    const Cas cas[] = {
        {"rien d'écrit", origine, origine, false},
        {"premières places", avec({0, 1}), origine, true},
        {"dernières places seules", avec({n - 2, n - 1}), origine, true},
        {"une place du milieu", avec({milieu}), origine, true},
        {"toutes écrites", avec(toutes), fait, false},
        {"le jeu a réécrit le fichier", jeuApresCoupure, jeuApresCoupure, false},
        {"le jeu, avec une coïncidence", coincidence, coincidence, false},
        {"le jeu a réécrit les mêmes places", jeuMemesPlaces, jeuMemesPlaces, false},
    };
    ASSERT_EQ(avec(toutes), fait);
    const std::string reel = fs::canonical(chemin).string();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(essais::EcrireFichier(chemin, c.fichier));
        ASSERT_TRUE(EcrireJournal(reel, contenu));
        const auto relue = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(relue) << MessageErreur(relue.error());
        EXPECT_EQ(essais::LireFichier(chemin), c.attendu);
        EXPECT_EQ(relue->valeurs.etat == etats::LueApresAnnulation, c.annonce);
        // The values shown are those of the file as it was left, not as it was found.
        SupportMemoire laisse(c.attendu);
        auto montre = LectureSupport(laisse);
        ASSERT_TRUE(montre);
        montre->valeurs.etat = relue->valeurs.etat;
        EXPECT_EQ(relue->valeurs, montre->valeurs);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    }
}

TEST_F(Journal, SecteurMisAZeroParLaCoupure) {
    // A sector of the disk that is mostly zeros, where a save changes a few bytes. A cut that
    // leaves the whole sector zeroed (as some disks do) makes only those few bytes neither old
    // nor new: the cut is told all the same, and the old bytes go back. A later program that
    // changed a few bytes of the same sector to values of its own is left alone.
    Octets avant(8192, 0);
    for (std::size_t i = 0; i < 40; ++i)
        avant[1024 + 7 * i] = static_cast<std::uint8_t>(0x40 + i);
    Octets apres = avant;
    for (std::size_t i = 0; i < 10; ++i)
        apres[1024 + 7 * i] ^= 0x3C;
    Octets zeros = avant;
    std::fill(zeros.begin() + 1024, zeros.begin() + 1536, 0);
    Octets autrui = avant;
    for (std::size_t i = 0; i < 10; ++i)
        autrui[1024 + 7 * i] = 0xE7;

    const std::string reel = fs::canonical(chemin).string();
    journal::Contenu contenu;
    contenu.chemin = reel;
    contenu.taille = avant.size();
    SupportMemoire a(avant), b(apres);
    contenu.avant = *CondensatDe(a);
    contenu.apres = *CondensatDe(b);
    contenu.originaux = {{1024, {avant.begin() + 1024, avant.begin() + 1536}}};
    contenu.nouveaux = {{1024, {apres.begin() + 1024, apres.begin() + 1536}}};
    struct Cas {
        const char* nom;
        const Octets& fichier;
        const Octets& attendu;
    };
    for (const Cas& c : {Cas{"secteur mis à zéro", zeros, avant},
                         Cas{"quelques octets d'un autre programme", autrui, autrui}}) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(essais::EcrireFichier(chemin, c.fichier));
        ASSERT_TRUE(EcrireJournal(reel, contenu));
        auto fichier = OuvrirFichier(sys, reel);
        ASSERT_TRUE(fichier);
        auto emplacements = Emplacements::De(sys, reel, fichier->taille());
        const auto alentours = journal::Chercher(sys, emplacements);
        ASSERT_TRUE(alentours);
        ASSERT_EQ(alentours->journaux.size(), 1u);
        const auto regle = journal::Regler(sys, *fichier, emplacements, *alentours);
        ASSERT_TRUE(regle);
        EXPECT_EQ(regle->annulee, &c.attendu == &avant);
        EXPECT_EQ(essais::LireFichier(chemin), c.attendu);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    }
}

#if !defined(_WIN32)
TEST_F(Journal, UneCopieDuProgrammeTireSesPropresIdentifiants) {
    // A copy of the process (fork, as an ordeal or a launcher makes) draws journal ids of its
    // own: were they the original's next ones, the copy's cut save would find its id recorded as
    // finished by the original's save, and would never be put back.
    (void)journal::NouveauJeton(systeme::Natif()); // the program has drawn ids already
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t enfant = ::fork();
    if (enfant == 0) {
        const journal::Jeton jeton = journal::NouveauJeton(systeme::Natif());
        ::_exit(::write(tube[1], jeton.data(), jeton.size()) == 16 ? 0 : 1);
    }
    ::close(tube[1]);
    const journal::Jeton ici = journal::NouveauJeton(systeme::Natif());
    journal::Jeton laBas{};
    EXPECT_EQ(::read(tube[0], laBas.data(), laBas.size()), 16);
    ::close(tube[0]);
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    EXPECT_NE(ici, laBas);
}

TEST_F(Journal, CoupureDeCourantAChaquePas) {
    // The save is cut at each of its changes (the program dies there), then the power goes:
    // any part of the writes and names not yet on the disk is lost, and in some of the cuts a
    // write may also be torn or leave a sector of junk. The folder is then moved elsewhere
    // (another path, as a disk that comes back at another mount point) and loaded there: always
    // exactly as before or as after the save, with no temporary file left and the first copy the
    // untouched original.
    std::mt19937_64 hasard(7);
    const Lecture lecture = Charger();
    const Octets attendu = Attendu(origine, lecture);
    const fs::path ailleurs = dossier / "ailleurs";
    const std::string original = essais::NomCopieOriginale("savegame.3", origine);
    for (const bool anonymes : {true, false}) {
        SCOPED_TRACE(anonymes);
        int avant = 0, apres = 0, essais = 0;
        bool reussie = false;
        for (long permis = 0; !reussie; ++permis) {
            ASSERT_LT(permis, 200);
            std::size_t combinaisons = 1, perdues = 1;
            for (std::size_t k = 0; k < combinaisons; ++k) {
                fs::remove_all(jeu);
                fs::remove_all(dossier / "compte");
                fs::create_directories(jeu);
                ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
                essais::SystemeEssai coupe;
                PreparerCoupure(coupe);
                coupe.anonymes = anonymes;
                auto lu = LectureSauvegarde(coupe, chemin.string());
                ASSERT_TRUE(lu);
                lu->valeurs = lecture.valeurs;
                coupe.changementsPermis = permis;
                const bool fini =
                    EcritureSauvegarde(coupe, lu->valeurs, lu->souvenirs, {}, Copie::AvantEcriture)
                        .has_value();
                // A save can report success with its last step refused (the journal's removal
                // is not waited for): the cuts go on until every step went through.
                const bool entiere = fini && coupe.changementsPermis > 0;
                coupe.changementsPermis = -1;
                const std::size_t attente = coupe.nonDurables();
                if (k == 0) {
                    reussie = entiere;
                    // Every combination of lost changes when they are few, otherwise a sample;
                    // then a few where each write is kept, lost, torn or garbled at random.
                    perdues = attente <= 6 ? (std::size_t{1} << attente) : 48;
                    combinaisons = perdues + (attente > 0 ? 4 : 0);
                }
                const std::uint64_t masque = attente <= 6 && k < perdues ? k : hasard();
                coupe.couperCourant([&](std::size_t i) {
                    if (k >= perdues)
                        return static_cast<essais::Sort>((masque >> (2 * (i % 32))) & 3);
                    return ((masque >> (i % 64)) & 1) != 0 ? essais::Sort::Perdue
                                                           : essais::Sort::Ecrite;
                });

                fs::remove_all(ailleurs);
                fs::rename(jeu, ailleurs);
                essais::SystemeEssai suivant;
                suivant.environnement = sys.environnement;
                suivant.personnel = sys.personnel;
                const auto relue = LectureSauvegarde(suivant, (ailleurs / "savegame.3").string());
                ASSERT_TRUE(relue) << permis << " " << masque;
                const Octets octets = essais::LireFichier(ailleurs / "savegame.3");
                ASSERT_TRUE(octets == origine || octets == attendu)
                    << "mélange : pas " << permis << ", pertes " << masque;
                (octets == origine ? avant : apres)++;
                for (const auto& nom : Noms(ailleurs))
                    ASSERT_TRUE(nom == "savegame.3" || nom == original)
                        << nom << " reste : pas " << permis << ", pertes " << masque;
                if (fs::exists(ailleurs / original)) {
                    ASSERT_EQ(essais::LireFichier(ailleurs / original), origine);
                }
                ++essais;
            }
        }
        EXPECT_GT(avant, 0);
        EXPECT_GT(apres, 0);
        EXPECT_GT(essais, 20);
    }
}

TEST_F(Journal, CoupureQuiDechireOuBrouilleLaSauvegarde) {
    // The save dies after some of the savegame's writes, its journal on the disk, and the power
    // goes before they are: each of them torn (only its first part reached the disk), garbled
    // (the sector where it went holds junk) or whole, on disks of 512- and 4096-byte sectors.
    // The next load puts back the old bytes of every sector the save touched: the savegame is
    // exactly as before the save, said so, and the journal is gone.
    const Lecture lecture = Charger();
    using essais::Sort;
    struct Cas {
        const char* nom;
        std::size_t secteur;
        std::function<Sort(std::size_t)> sort; // by rank among the savegame's writes
    };
    const Cas cas[] = {
        {"déchirées, 512", 512, [](std::size_t) { return Sort::Dechiree; }},
        {"brouillées, 512", 512, [](std::size_t) { return Sort::Brouillee; }},
        {"brouillées, 4096", 4096, [](std::size_t) { return Sort::Brouillee; }},
        {"une sur deux brouillée, 4096", 4096,
         [](std::size_t i) { return i % 2 ? Sort::Ecrite : Sort::Brouillee; }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        int coupees = 0;
        for (long permis = 0;; ++permis) {
            ASSERT_LT(permis, 200);
            fs::remove_all(jeu);
            fs::remove_all(dossier / "compte");
            fs::create_directories(jeu);
            ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
            essais::SystemeEssai coupe;
            PreparerCoupure(coupe);
            coupe.secteur = c.secteur;
            auto lu = LectureSauvegarde(coupe, chemin.string());
            ASSERT_TRUE(lu);
            lu->valeurs = lecture.valeurs;
            coupe.changementsPermis = permis;
            (void)EcritureSauvegarde(coupe, lu->valeurs, lu->souvenirs);
            coupe.changementsPermis = -1;
            const std::string reel = fs::canonical(chemin).string();
            std::vector<std::size_t> ecrituresJeu;
            for (std::size_t i = 0; i < coupe.nonDurables(); ++i)
                if (coupe.estEcriture(i) && coupe.cheminEnAttente(i) == reel)
                    ecrituresJeu.push_back(i);
            if (ecrituresJeu.empty()) {
                // Nothing of the savegame's in the air: before its first write, or after its
                // flush (the save is then whole).
                if (essais::LireFichier(chemin) != origine)
                    break;
                continue;
            }
            coupe.couperCourant([&](std::size_t i) {
                const auto n = std::ranges::find(ecrituresJeu, i);
                return n == ecrituresJeu.end()
                           ? Sort::Ecrite
                           : c.sort(static_cast<std::size_t>(n - ecrituresJeu.begin()));
            });
            ASSERT_NE(essais::LireFichier(chemin), origine) << permis;
            ++coupees;

            essais::SystemeEssai suivant;
            suivant.environnement = sys.environnement;
            suivant.personnel = sys.personnel;
            const auto relue = LectureSauvegarde(suivant, chemin.string());
            ASSERT_TRUE(relue) << permis << " " << MessageErreur(relue.error());
            EXPECT_EQ(essais::LireFichier(chemin), origine) << permis;
            EXPECT_EQ(relue->valeurs.etat, etats::LueApresAnnulation) << permis;
            EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"}) << permis;
        }
        EXPECT_GT(coupees, 0);
    }
}

TEST_F(Journal, DossierDeJournauxIllisible) {
    // A folder where a journal of the savegame may lie cannot be listed: the load and the save
    // refuse and touch nothing, rather than act as if there were no journal. A folder that is
    // not there holds none.
    const Lecture lecture = Charger();
    const auto contenu = ContenuPour(lecture, origine);
    const std::string reel = fs::canonical(chemin).string();
    const std::string dossierJeu = fs::canonical(jeu).string();
    const std::string personnel =
        dossier::DossiersUtilisateur(sys, dossier::Usage::Journaux).front();
    // A save cut part-way: its journal beside the savegame, its first run written.
    Octets moitie = origine;
    std::ranges::copy(contenu.nouveaux[0].octets,
                      moitie.begin() + static_cast<std::ptrdiff_t>(contenu.nouveaux[0].pos));
    ASSERT_NE(moitie, origine);
    ASSERT_TRUE(essais::EcrireFichier(chemin, moitie));
    ASSERT_TRUE(EcrireJournalPour(sys, reel, contenu));
    const auto noms = Noms(jeu);
    using systeme::Cause;
    struct Cas {
        const char* nom;
        std::string dossier;
        Cause cause;
    };
    // Beside the savegame, its journal's name is looked at (the folder is never listed); the
    // user's journal folder is listed.
    const std::string voisin = dossierJeu + "/.savegame.3.journal";
    const Cas cas[] = {
        {"à côté, accès refusé", voisin, Cause::AccesRefuse},
        {"à côté, erreur d'entrée-sortie", voisin, Cause::Autre},
        {"dossier personnel, accès refusé", personnel, Cause::AccesRefuse},
        {"dossier personnel, trop de fichiers ouverts", personnel, Cause::Autre},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        sys.echouer({.op = c.dossier == voisin ? Op::EtatDe : Op::Lister,
                     .chemin = c.dossier,
                     .cause = c.cause});
        const auto lue = LectureSauvegarde(sys, chemin.string());
        const auto ecrite = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        const bool inchange = FichierInchange(sys, lecture.souvenirs);
        sys.reparer();
        ASSERT_FALSE(lue);
        EXPECT_EQ(lue.error(), Erreur::JournauxIllisibles);
        ASSERT_FALSE(ecrite);
        EXPECT_EQ(ecrite.error(), Erreur::JournauxIllisibles);
        EXPECT_FALSE(inchange);
        EXPECT_EQ(essais::LireFichier(chemin), moitie);
        EXPECT_EQ(Noms(jeu), noms);
    }
    EXPECT_EQ(MessageErreur(Erreur::JournauxIllisibles),
              "Un dossier de l'éditeur ne se lit pas\u00a0: impossible de vérifier ce fichier, "
              "rien n'a changé.");

    // The user's journal folder not there: the load goes on, and settles the journal beside.
    sys.echouer({.op = Op::Lister, .chemin = personnel, .cause = Cause::Introuvable});
    const auto lue = LectureSauvegarde(sys, chemin.string());
    sys.reparer();
    ASSERT_TRUE(lue) << MessageErreur(lue.error());
    EXPECT_EQ(lue->valeurs.etat, etats::LueApresAnnulation);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
}

TEST_F(Journal, JournalPersonnelTrouveQuelQueSoitLEnvironnement) {
    // A name too long for the journal beside it: the journal goes to the user's folder.
    const fs::path long_ = jeu / std::string(NAME_MAX - 3, 's');
    ASSERT_TRUE(essais::EcrireFichier(long_, origine));
    auto lu = LectureSauvegarde(sys, long_.string());
    ASSERT_TRUE(lu);
    lu->valeurs.Nsav = "77";
    const Octets attendu = Attendu(origine, *lu);
    // Stopped dead after the journal and the first write.
    for (long permis = 0;; ++permis) {
        ASSERT_LT(permis, 100);
        ASSERT_TRUE(essais::EcrireFichier(long_, origine));
        sys.oublierPas();
        sys.changementsPermis = permis;
        (void)EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs);
        sys.changementsPermis = -1;
        if (essais::LireFichier(long_) != origine)
            break;
    }
    ASSERT_NE(essais::LireFichier(long_), attendu);

    // Another run: other XDG folders, no HOME at all. The journal is found all the same.
    essais::SystemeEssai autre;
    autre.personnel = sys.personnel;
    autre.environnement["XDG_STATE_HOME"] = (dossier / "autre-etat").string();
    autre.environnement["XDG_DATA_HOME"] = (dossier / "autres-donnees").string();
    autre.environnement["HOME"] = std::nullopt;
    const auto relue = LectureSauvegarde(autre, long_.string());
    ASSERT_TRUE(relue);
    EXPECT_EQ(relue->valeurs.etat, etats::LueApresAnnulation);
    EXPECT_EQ(essais::LireFichier(long_), origine);

    // A save made there, then a load back in the first environment: nothing is undone.
    auto edite = *relue;
    edite.valeurs.Nsav = "88";
    ASSERT_TRUE(EcritureSauvegarde(autre, edite.valeurs, edite.souvenirs));
    const Octets sauve = essais::LireFichier(long_);
    const auto retour = LectureSauvegarde(sys, long_.string());
    ASSERT_TRUE(retour);
    EXPECT_EQ(retour->valeurs.Nsav, "88");
    EXPECT_EQ(essais::LireFichier(long_), sauve);
}

#endif

TEST_F(Journal, UnJournalEnAttenteEstRegleAvantUneSauvegarde) {
    const Lecture lecture = Charger("5");
    const auto contenu = ContenuPour(lecture, origine);
    // A journal appears after the load (another editor's save cut in the middle).
    Octets moitie = origine;
    std::ranges::copy(contenu.nouveaux[0].octets, moitie.begin() + 75);
    ASSERT_TRUE(essais::EcrireFichier(chemin, moitie));
    ASSERT_TRUE(EcrireJournalPour(sys, fs::canonical(chemin).string(), contenu));
    // The save settles it first (the file is the loaded one again), then writes.
    const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    EXPECT_EQ(essais::LireFichier(chemin), Attendu(origine, lecture));
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
}

TEST_F(Journal, CopiesIdentiquesPasRefaites) {
    // Sessions alternating between two sets of values: one copy per content met, not one per
    // session.
    for (int session = 0; session < 8; ++session) {
        const Lecture lecture = Charger(session % 2 ? "1" : "2");
        ASSERT_TRUE(
            EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture));
    }
    // The original, then the file as each set of values left it.
    const Octets un = Attendu(origine, Charger("1"));
    const Octets deux = Attendu(origine, Charger("2"));
    EXPECT_EQ(Noms(jeu),
              (std::set<std::string>{"savegame.3", essais::NomCopieOriginale("savegame.3", origine),
                                     essais::NomCopieNumero("savegame.3", 1, deux),
                                     essais::NomCopieNumero("savegame.3", 2, un)}));
}

TEST_F(Journal, ProvisoireEfaceQuandLaCopieEchoue) {
    sys.anonymes = false;
    const Lecture lecture = Charger();
    for (const Op op : {Op::Ecrire, Op::Synchroniser, Op::Lier, Op::SynchroniserDossier}) {
        SCOPED_TRACE(static_cast<int>(op));
        sys.echouer({op});
        EXPECT_FALSE(
            EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture));
        sys.reparer();
        for (const auto& nom : Noms(jeu))
            EXPECT_EQ(nom.find(".calvorne-"), std::string::npos) << nom;
        EXPECT_EQ(essais::LireFichier(chemin), origine);
    }
}

#if !defined(_WIN32)
TEST_F(Journal, NomProvisoirePrisUnAutreEssaye) {
    // With no anonymous files, a copy and a journal are written under their one temporary name
    // beside the savegame; a name already taken by a file that is not ours (here another
    // user's) is passed over for random ones, and those taken too, and every such file stays as
    // it was.
    sys.anonymes = false;
    const Lecture lecture = Charger();
    const std::string original = essais::NomCopieOriginale("savegame.3", origine);
    const std::string pris = ".savegame.3.bak.calvorne-unique";
    const std::string prisAussi = "." + original + ".calvorne-aaaaaa";
    for (const auto& nom : {pris, prisAussi}) {
        ASSERT_TRUE(essais::EcrireFichier(jeu / nom, {4, 5, 6}));
        sys.dAutrui.insert(fs::canonical(jeu).string() + "/" + nom);
    }
    sys.hasards = {"aaaaaa", "aaaaaa", "bbbbbb"}; // the journal's id, then the copy's names
    sys.oublierPas();
    const auto e =
        EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    EXPECT_TRUE(sys.hasards.empty());
    EXPECT_EQ(
        std::ranges::count_if(sys.pas(), [](const essais::Pas& p) { return p.op == Op::Creer; }),
        4); // the copy: two names taken, the third free; the journal: its own, free
    EXPECT_EQ(essais::LireFichier(jeu / pris), (Octets{4, 5, 6}));
    EXPECT_EQ(essais::LireFichier(jeu / prisAussi), (Octets{4, 5, 6}));
    EXPECT_EQ(essais::LireFichier(jeu / original), origine);
    EXPECT_EQ(Noms(jeu), (std::set<std::string>{"savegame.3", original, pris, prisAussi}));
}

TEST_F(Journal, FichiersDAutruiLaissesTranquilles) {
    const Lecture lecture = Charger();
    const std::string reel = fs::canonical(chemin).string();
    // A journal that would write "EVILEVIL" into the savegame, writable by anyone.
    journal::Contenu piege = ContenuPour(lecture, origine);
    for (Zone& z : piege.originaux)
        std::ranges::fill(z.octets, 'E');
    const Octets piegeOctets = journal::Encoder(piege);
    ASSERT_TRUE(essais::EcrireFichier(jeu / ".savegame.3.journal", piegeOctets));
    fs::permissions(jeu / ".savegame.3.journal", fs::perms(0666), fs::perm_options::replace);
    // Links at the copy's names pointing at the savegame (as the editor names it and as it
    // used to), look-alike names, and a temporary name that is not ours (writable by others);
    // and one of ours, left by a killed save.
    const std::string original = essais::NomCopieOriginale("savegame.3", origine);
    fs::create_symlink("savegame.3", jeu / original);
    fs::create_symlink("savegame.3", jeu / "savegame.3.bak");
    const std::vector<std::string> sosies{
        ".savegame.3.bak.vieux1", ".savegame.3.bak.7.orig12", "..savegame.3.journal.backup",
        ".savegame.3.bak.calvorne-zz", ".savegame.3.bak.copie.avant.leboss"};
    for (const auto& nom : sosies)
        ASSERT_TRUE(essais::EcrireFichier(jeu / nom, {1, 2, 3}));
    fs::create_directory(jeu / ".savegame.3.bak.Dossie");
    ASSERT_TRUE(essais::EcrireFichier(jeu / ".savegame.3.bak.calvorne-abc123", {9}));
    fs::permissions(jeu / ".savegame.3.bak.calvorne-abc123", fs::perms(0666),
                    fs::perm_options::replace);
    ASSERT_TRUE(essais::EcrireFichier(jeu / ".savegame.3.bak.calvorne-unique", {9}));
    fs::permissions(jeu / ".savegame.3.bak.calvorne-unique", fs::perms(0600),
                    fs::perm_options::replace);

    const auto lu = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->valeurs.etat, etats::Lue);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    auto edite = *lu;
    edite.valeurs.Nsav = "9";
    const auto e =
        EcritureSauvegarde(sys, edite.valeurs, edite.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    // The pristine copy is made under the next free name; nothing of theirs is touched.
    const std::string suivant = essais::NomCopieNumero("savegame.3", 1, origine);
    EXPECT_EQ(e->copie.chemin, fs::canonical(jeu).string() + "/" + suivant);
    EXPECT_EQ(essais::LireFichier(jeu / suivant), origine);
    EXPECT_EQ(essais::LireFichier(jeu / ".savegame.3.journal"), piegeOctets);
    EXPECT_TRUE(fs::is_symlink(jeu / original));
    EXPECT_TRUE(fs::is_symlink(jeu / "savegame.3.bak"));
    for (const auto& nom : sosies)
        EXPECT_TRUE(fs::exists(jeu / nom)) << nom;
    EXPECT_TRUE(fs::is_directory(jeu / ".savegame.3.bak.Dossie"));
    EXPECT_TRUE(fs::exists(jeu / ".savegame.3.bak.calvorne-abc123"));
    EXPECT_FALSE(fs::exists(jeu / ".savegame.3.bak.calvorne-unique"));

    // Another user's own file (as root, the test can give one away).
    if (::geteuid() == 0) {
        ASSERT_TRUE(essais::EcrireFichier(jeu / ".savegame.3.journal.1", piegeOctets));
        fs::permissions(jeu / ".savegame.3.journal.1", fs::perms(0600), fs::perm_options::replace);
        ASSERT_EQ(::chown((jeu / ".savegame.3.journal.1").c_str(), 65534, 65534), 0);
        ASSERT_TRUE(LectureSauvegarde(sys, chemin.string()));
        EXPECT_EQ(essais::LireFichier(chemin), essais::LireFichier(chemin)); // loaded
        EXPECT_TRUE(fs::exists(jeu / ".savegame.3.journal.1"));
        EXPECT_NE(essais::LireFichier(chemin)[75], 'E');
    }
}

TEST_F(Journal, FichiersDUnAutreProprietaireLaissesTranquilles) {
    // Files of another user, closed to everyone else, at each name the program reads, compares
    // or removes: as the system reports their owner, whoever runs the test.
    const Lecture lecture = Charger();
    const std::string dossierJeu = fs::canonical(jeu).string();
    journal::Contenu piege = ContenuPour(lecture, origine);
    for (Zone& z : piege.originaux)
        std::ranges::fill(z.octets, 'E');
    struct Cas {
        const char* nom;
        Octets octets;
    };
    const Cas cas[] = {
        {".savegame.3.journal", journal::Encoder(piege)},
        {".savegame.3.journal.1", journal::Encoder(ContenuPour(lecture, origine))},
        {".savegame.3.bak.calvorne-abc123", {9}},
    };
    for (const Cas& c : cas) {
        ASSERT_TRUE(essais::EcrireFichier(jeu / c.nom, c.octets));
        fs::permissions(jeu / c.nom, fs::perms(0600), fs::perm_options::replace);
        sys.dAutrui.insert(dossierJeu + "/" + c.nom);
    }
    // Their copy of the savegame, as it is now, under the copy's name.
    ASSERT_TRUE(essais::EcrireFichier(jeu / "savegame.3.bak", origine));
    fs::permissions(jeu / "savegame.3.bak", fs::perms(0600), fs::perm_options::replace);
    sys.dAutrui.insert(dossierJeu + "/savegame.3.bak");

    const auto lu = LectureSauvegarde(sys, chemin.string());
    ASSERT_TRUE(lu) << MessageErreur(lu.error());
    EXPECT_EQ(lu->valeurs.etat, etats::Lue);
    auto edite = *lu;
    edite.valeurs.Nsav = "9";
    const auto e =
        EcritureSauvegarde(sys, edite.valeurs, edite.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    // Theirs is no copy of ours: one is made.
    const std::string original = essais::NomCopieOriginale("savegame.3", origine);
    EXPECT_EQ(e->copie.chemin, dossierJeu + "/" + original);
    EXPECT_EQ(essais::LireFichier(jeu / original), origine);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(essais::LireFichier(jeu / c.nom), c.octets);
    }
    EXPECT_EQ(essais::LireFichier(jeu / "savegame.3.bak"), origine);
}

TEST_F(Journal, LesDeuxSortesDeVerrouRespectees) {
    const Lecture lecture = Charger();
    sys.delai = std::chrono::milliseconds(50);
    struct Cas {
        const char* nom;
        std::function<bool(int)> prendre;
        bool lectureBloquee;
    };
    const Cas cas[] = {
        {"flock exclusif", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, true},
        {"flock partagé", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }, false},
        {"verrou de description exclusif",
         [](int fd) {
             struct flock v {};
             v.l_type = F_WRLCK;
             return ::fcntl(fd, F_OFD_SETLK, &v) == 0;
         },
         true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const int fd = ::open(chemin.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(c.prendre(fd));
        const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::VerrouPris);
        EXPECT_EQ(essais::LireFichier(chemin), origine);
        EXPECT_EQ(LectureSauvegarde(sys, chemin.string()).has_value(), !c.lectureBloquee);
        ::close(fd);
    }
    EXPECT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
}

TEST_F(Journal, VerrouFcntlDUnAutreProgrammeRespecte) {
    // Another program holds a classic fcntl lock on the whole savegame (a process's own lock, as
    // most programs take it): a shared one lets a load through but not a save; an exclusive one
    // stops both. The save goes through once that program has let go.
    const Lecture lecture = Charger();
    sys.delai = std::chrono::milliseconds(50);
    for (const short sorte : {F_RDLCK, F_WRLCK}) {
        SCOPED_TRACE(sorte == F_RDLCK ? "partagé" : "exclusif");
        int pret[2], fin[2];
        ASSERT_EQ(::pipe(pret), 0);
        ASSERT_EQ(::pipe(fin), 0);
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            // Never longer than the test: ends when the test lets go, or after 30 seconds.
            ::alarm(30);
            ::close(pret[0]);
            ::close(fin[1]);
            const int fd = ::open(chemin.c_str(), O_RDWR | O_CLOEXEC);
            struct flock v {};
            v.l_type = sorte;
            v.l_whence = SEEK_SET;
            const char pris = fd >= 0 && ::fcntl(fd, F_SETLK, &v) == 0 ? 'o' : 'n';
            (void)!::write(pret[1], &pris, 1);
            char rien = 0;
            (void)!::read(fin[0], &rien, 1);
            ::_exit(0);
        }
        ::close(pret[1]);
        ::close(fin[0]);
        // The other program lets go, and is waited for, however the checks below end.
        struct Lacher {
            int fd;
            pid_t enfant;
            ~Lacher() {
                ::close(fd);
                int statut = 0;
                ::waitpid(enfant, &statut, 0);
            }
        } lacher{fin[1], enfant};
        char pris = 0;
        ASSERT_EQ(::read(pret[0], &pris, 1), 1);
        ::close(pret[0]);
        ASSERT_EQ(pris, 'o');
        const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::VerrouPris);
        EXPECT_EQ(essais::LireFichier(chemin), origine);
        EXPECT_EQ(LectureSauvegarde(sys, chemin.string()).has_value(), sorte == F_RDLCK);
    }
    EXPECT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
}
#endif

TEST_F(Journal, LectureSeuleVisibleMaisSauvegardeRefusee) {
    // A file that cannot be written, or that another program (the game, on Windows) holds open
    // sharing only reading: its values are shown; its save is refused, saying why, nothing
    // written.
    const std::string reel = fs::canonical(chemin).string();
    for (const bool partage : {false, true}) {
        SCOPED_TRACE(partage);
        sys.lectureSeule.clear();
        sys.partageLecture.clear();
        (partage ? sys.partageLecture : sys.lectureSeule).insert(reel);
        auto lu = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(lu) << MessageErreur(lu.error());
        EXPECT_EQ(lu->valeurs.Nsav, "266");
        EXPECT_FALSE(lu->souvenirs.modifiable);
        lu->valeurs.Nsav = "1";
        const auto e =
            EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs, {}, Copie::AvantEcriture);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), partage ? Erreur::FichierUtilise : Erreur::LectureSeule);
        EXPECT_EQ(essais::LireFichier(chemin), origine);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    }
}

TEST(Chemins, SeparateursDuSysteme) {
    // Paths are split and joined with the separators the system gives, whichever system the
    // program runs on.
    essais::SystemeEssai posix, windows;
    posix.separateursImposes = "/";
    windows.separateursImposes = "\\/";
    struct Cas {
        const systeme::Systeme& systeme;
        std::string chemin, dossier, nom;
    };
    const Cas cas[] = {
        {posix, "/a/b/savegame.1", "/a/b", "savegame.1"},
        {posix, "/savegame.1", "/", "savegame.1"},
        {posix, "savegame.1", ".", "savegame.1"},
        {posix, "/a/b\\c", "/a", "b\\c"},
        {windows, "C:\\jeu\\savegame.1", "C:\\jeu", "savegame.1"},
        {windows, "C:\\jeu/sous\\savegame.1", "C:\\jeu/sous", "savegame.1"},
        {windows, "C:/jeu/savegame.1", "C:/jeu", "savegame.1"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.chemin);
        const auto place = dossier::Decouper(c.systeme, c.chemin);
        EXPECT_EQ(place.dossier, c.dossier);
        EXPECT_EQ(place.nom, c.nom);
    }
    EXPECT_EQ(dossier::Joindre(posix, "/a", "b"), "/a/b");
    EXPECT_EQ(dossier::Joindre(posix, "/a/", "b"), "/a/b");
    EXPECT_EQ(dossier::Joindre(windows, "C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(dossier::Joindre(windows, "C:/a/", "b"), "C:/a/b");
    EXPECT_EQ(dossier::Joindre(windows, "C:\\a\\", "b"), "C:\\a\\b");
}

TEST(SystemeNatif, LierNeRemplaceJamais) {
    essais::DossierTemporaire dossier;
    const fs::path a = dossier / "a", b = dossier / "b";
    ASSERT_TRUE(essais::EcrireFichier(a, {1}));
    ASSERT_TRUE(essais::EcrireFichier(b, {2}));
    auto& sys = systeme::Natif();
    const auto lie = sys.lier(a.string(), b.string());
    ASSERT_FALSE(lie);
    EXPECT_EQ(lie.error().cause, systeme::Cause::Existe);
    EXPECT_EQ(essais::LireFichier(b), Octets{2});
    EXPECT_EQ(essais::LireFichier(a), Octets{1});
}

TEST(SystemeNatif, CausesDesRefus) {
    // The machine's system names its refusals in the core's own words.
    using systeme::Cause;
    essais::DossierTemporaire dossier;
    const std::string f = (dossier / "f").string();
    const std::string absent = (dossier / "absent").string();
    ASSERT_TRUE(essais::EcrireFichier(f, {1}));
    auto& sys = systeme::Natif();
    const auto cause = [](const auto& resultat) {
        return resultat ? std::optional<Cause>() : resultat.error().cause;
    };
    const auto creer = [&](const std::string& c) {
        const auto p = sys.creer(c, 0600);
        if (p)
            sys.fermer(*p);
        return cause(p);
    };
    struct Cas {
        const char* nom;
        std::optional<Cause> obtenue;
        Cause attendue;
    };
    const Cas cas[] = {
        {"lister un absent", cause(sys.lister(absent)), Cause::Introuvable},
        {"ouvrir un absent", cause(sys.ouvrir(absent, systeme::Acces::Lecture)),
         Cause::Introuvable},
        {"chemin réel d'un absent", cause(sys.cheminReel(absent)), Cause::Introuvable},
        {"créer sur un nom pris", creer(f), Cause::Existe},
#if !defined(_WIN32)
        {"lister un fichier", cause(sys.lister(f)), Cause::PasUnDossier},
        {"un fichier pris pour un dossier", cause(sys.etatDe(f + "/x")), Cause::PasUnDossier},
        {"nom trop long", creer((dossier / std::string(NAME_MAX + 1, 'n')).string()),
         Cause::CheminTropLong},
#endif
    };
    for (const Cas& c : cas)
        EXPECT_EQ(c.obtenue, c.attendue) << c.nom;
#if !defined(_WIN32)
    fs::create_symlink(f, dossier / "lien");
    EXPECT_EQ(cause(sys.ouvrir((dossier / "lien").string(), systeme::Acces::Lecture, false)),
              Cause::BoucleDeLiens);
#endif
}

} // namespace
} // namespace calvorne
