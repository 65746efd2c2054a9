// The editing session's rules, without any window: when a file chosen again is read again, when
// a save keeps a copy, whether edits differ from the file, and that a failure changes nothing.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace calvorne::essais {
namespace {

class Session_ : public BancSauvegarde {
  protected:
    Session_() : BancSauvegarde(FabriqueSauvegarde::Type().octets()) {}
    void Editer(ValeursEdition&) const override {}

    // How many times the savegame itself was opened since the last call.
    int Ouvertures() {
        const auto n = std::ranges::count_if(sys.pas(), [&](const Pas& pas) {
            return pas.op == Op::Ouvrir && pas.chemin == chemin.string();
        });
        sys.oublierPas();
        return static_cast<int>(n);
    }
    // The backup copies beside the savegame.
    int Copies() {
        return static_cast<int>(std::ranges::count_if(Noms(jeu), [](const std::string& nom) {
            return nom.find(".bak") != std::string::npos;
        }));
    }
};

// What happens between a load and the same file chosen again, and whether that reads it again.
struct CasRelecture {
    const char* nom;
    std::function<void(Session&)> entreDeux;
    bool relu;
};

TEST_F(Session_, LeMemeFichierChoisiDeNouveauNEstReluQueSIlAChange) {
    const CasRelecture cas[] = {
        {"rien", [](Session&) {}, false},
        {"sauvegarde faite",
         [this](Session& s) {
             auto lu = LectureSauvegarde(sys, chemin.string());
             ASSERT_TRUE(lu);
             lu->valeurs.Nsav = "8";
             ASSERT_TRUE(s.enregistrer(lu->valeurs));
         },
         false},
        {"fichier changé sur le disque",
         [this](Session&) {
             std::filesystem::remove(chemin);
             ASSERT_TRUE(EcrireFichier(chemin, FabriqueSauvegarde::Type().numero(5).octets()));
         },
         true},
        {"sauvegarde interrompue",
         [this](Session& s) {
             auto lu = LectureSauvegarde(sys, chemin.string());
             ASSERT_TRUE(lu);
             lu->valeurs.Nsav = "9";
             // The savegame's first write goes through, every later one fails: what was
             // written cannot be put back.
             sys.echouer({Op::Ecrire, chemin.string(), systeme::Cause::Autre, true, 1});
             const auto e = s.enregistrer(lu->valeurs);
             sys.reparer();
             ASSERT_FALSE(e);
             ASSERT_EQ(e.error(), Erreur::EcritureInterrompue);
         },
         true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Session session(sys);
        ASSERT_TRUE(session.ouvrir(chemin.string()));
        c.entreDeux(session);
        Ouvertures();
        const auto deNouveau = session.ouvrir(chemin.string());
        ASSERT_TRUE(deNouveau) << MessageErreur(deNouveau.error());
        EXPECT_EQ(!deNouveau->inchange, c.relu);
        // Read again or not, telling means opening the file (its content hashed).
        EXPECT_GE(Ouvertures(), 1);
        EXPECT_EQ(session.chemin(), chemin.string());
        ASSERT_TRUE(EcrireFichier(chemin, origine));
    }
}

// The savegame's folder renamed, another made at its path by the game: each save the game makes
// in it is a change of its own (the file found there, hashed), the same while it stays so.
TEST_F(Session_, LeTemoinDitChaqueSauvegardeDansUnDossierRemplace) {
    using G = SurDisque::Genre;
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const Temoin lu = session.temoin();
    std::filesystem::rename(jeu, jeu.string() + ".vieux");
    std::filesystem::create_directory(jeu);
    ASSERT_TRUE(EcrireFichier(chemin, FabriqueSauvegarde::Type().numero(5).octets()));
    const SurDisque premiere = lu.constater(sys);
    EXPECT_EQ(premiere.genre, G::Change);
    EXPECT_EQ(lu.constater(sys), premiere);
    ASSERT_TRUE(EcrireFichier(chemin, FabriqueSauvegarde::Type().numero(6).octets()));
    const SurDisque seconde = lu.constater(sys);
    EXPECT_EQ(seconde.genre, G::Change);
    EXPECT_NE(seconde, premiere);
    std::filesystem::remove_all(jeu.string() + ".vieux");
}

// What the session's témoin says of the loaded file, as time goes: the game's saves are changes
// (the same one each time it is asked while the file stays so), the session's own are not, and
// the save refuses what the témoin calls a change.
TEST_F(Session_, LeTemoinDitCeQuiAChangeDepuisLaSession) {
    using G = SurDisque::Genre;
    Session session(sys);
    EXPECT_FALSE(session.temoin().actif());
    EXPECT_EQ(session.temoin().constater(sys).genre, G::Inconnu); // nothing loaded
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const Temoin lu = session.temoin();
    ASSERT_TRUE(lu.actif());
    EXPECT_EQ(lu.constater(sys).genre, G::Inchange);

    // Rewritten in place by the game: a change, the same while the file stays so.
    const auto parLeJeu = FabriqueSauvegarde::Type().numero(5).octets();
    ASSERT_TRUE(EcrireFichier(chemin, parLeJeu));
    const SurDisque change = lu.constater(sys);
    EXPECT_EQ(change.genre, G::Change);
    EXPECT_EQ(change.empreinte.taille, parLeJeu.size());
    EXPECT_NE(change.empreinte.contenu, 0u); // its content hashed
    EXPECT_EQ(lu.constater(sys), change);
    // Another content of the same size: another change.
    const auto encore = FabriqueSauvegarde::Type().numero(6).octets();
    ASSERT_TRUE(EcrireFichier(chemin, encore));
    EXPECT_EQ(lu.constater(sys).genre, G::Change);
    EXPECT_NE(lu.constater(sys), change);
    // Replaced by another file renamed over it: a change, even with the bytes read at first.
    const auto autre = jeu / "nouveau";
    ASSERT_TRUE(EcrireFichier(autre, origine));
    std::filesystem::rename(autre, chemin);
    const SurDisque remplace = lu.constater(sys);
    EXPECT_EQ(remplace.genre, G::Change);
    EXPECT_NE(remplace.empreinte.inode, change.empreinte.inode);
    // Read again: no change for the session's new témoin. Gone: nothing to tell until a file is
    // back at its name.
    auto relu = session.ouvrir(chemin.string(), Relecture::Toujours);
    ASSERT_TRUE(relu);
    ValeursEdition valeurs = relu->lecture.valeurs;
    EXPECT_EQ(session.temoin().constater(sys).genre, G::Inchange);
    std::filesystem::remove(chemin);
    EXPECT_EQ(session.temoin().constater(sys).genre, G::Inconnu);
    ASSERT_TRUE(EcrireFichier(chemin, origine));

    // The save refuses what the témoin calls a change, and leaves the témoin as it was.
    Session relue(sys);
    ASSERT_TRUE(relue.ouvrir(chemin.string()));
    const Temoin avantRefus = relue.temoin();
    ASSERT_TRUE(EcrireFichier(chemin, parLeJeu));
    EXPECT_EQ(relue.temoin().constater(sys).genre, G::Change);
    const auto refus = relue.enregistrer(valeurs);
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), Erreur::FichierModifie);
    EXPECT_TRUE(relue.temoin() == avantRefus);

    // The session's own save: the témoin it gives then sees no change; the one before, a change.
    ASSERT_TRUE(relue.ouvrir(chemin.string(), Relecture::Toujours));
    const Temoin avant = relue.temoin();
    valeurs.Nsav = "77";
    ASSERT_TRUE(relue.enregistrer(valeurs));
    EXPECT_EQ(relue.temoin().constater(sys).genre, G::Inchange);
    EXPECT_EQ(avant.constater(sys).genre, G::Change);
    EXPECT_FALSE(relue.temoin() == avant);
    // A save failed part-way: the bytes are the editor's doing, nothing to watch until read again.
    sys.echouer({Op::Ecrire, chemin.string(), systeme::Cause::Autre, true, 1});
    valeurs.Nsav = "78";
    const auto ratee = relue.enregistrer(valeurs);
    sys.reparer();
    ASSERT_FALSE(ratee);
    ASSERT_EQ(ratee.error(), Erreur::EcritureInterrompue);
    EXPECT_FALSE(relue.temoin().actif());
    EXPECT_EQ(relue.temoin().constater(sys).genre, G::Inconnu);
}

// How the loaded savegame.3 is named again, or which other file is chosen, and whether it is
// the loaded file for the session.
struct CasChemin {
    const char* nom;
    std::function<std::filesystem::path(const std::filesystem::path& jeu)> chemin;
    bool meme;
};

TEST_F(Session_, LeFichierChargeSeReconnaitQuelQueSoitSonChemin) {
    namespace fs = std::filesystem;
    const auto texte = [](const fs::path& jeu, const char* suite) {
        return fs::path(jeu.string() + suite);
    };
    std::vector<CasChemin> cas = {
        {"le même nom", [](const fs::path& jeu) { return jeu / "savegame.3"; }, true},
        {"deux barres", [&](const fs::path& jeu) { return texte(jeu, "//savegame.3"); }, true},
        {"un point", [&](const fs::path& jeu) { return texte(jeu, "/./savegame.3"); }, true},
        {"un dossier puis ..",
         [&](const fs::path& jeu) {
             fs::create_directories(jeu / "sous");
             return texte(jeu, "/sous/../savegame.3");
         },
         true},
        {"un lien dur",
         [](const fs::path& jeu) {
             fs::create_hard_link(jeu / "savegame.3", jeu / "dur");
             return jeu / "dur";
         },
         true},
        {"une copie aux mêmes octets",
         [this](const fs::path& jeu) {
             EXPECT_TRUE(EcrireFichier(jeu / "copie", origine));
             return jeu / "copie";
         },
         false},
        {"un autre fichier du même nom ailleurs",
         [this](const fs::path& jeu) {
             fs::create_directories(jeu / "ailleurs");
             EXPECT_TRUE(EcrireFichier(jeu / "ailleurs" / "savegame.3", origine));
             return jeu / "ailleurs" / "savegame.3";
         },
         false},
        {"le même nom, fichier remplacé",
         [this](const fs::path& jeu) {
             fs::rename(jeu / "savegame.3", jeu / "ancien"); // the loaded one lives on
             EXPECT_TRUE(EcrireFichier(jeu / "savegame.3", origine));
             return jeu / "savegame.3";
         },
         false},
    };
#if !defined(_WIN32)
    cas.push_back({"un lien symbolique",
                   [](const fs::path& jeu) {
                       fs::create_symlink("savegame.3", jeu / "lien");
                       return jeu / "lien";
                   },
                   true});
    cas.push_back({"par un lien vers le dossier",
                   [](const fs::path& jeu) {
                       fs::create_directory_symlink(jeu, jeu.parent_path() / "jeu-lien");
                       return jeu.parent_path() / "jeu-lien" / "savegame.3";
                   },
                   true});
#endif
    for (const auto& c : cas)
        for (const Relecture relecture : {Relecture::SurAccord, Relecture::SiChange}) {
            SCOPED_TRACE(c.nom);
            SCOPED_TRACE(relecture == Relecture::SurAccord ? "sur accord" : "si changé");
            fs::remove_all(jeu);
            fs::remove_all(jeu.parent_path() / "jeu-lien");
            fs::create_directories(jeu);
            ASSERT_TRUE(EcrireFichier(chemin, origine));
            Session session(sys);
            ASSERT_TRUE(session.ouvrir(chemin.string()));
            const Souvenirs souvenirs = session.souvenirs();
            const std::string choisi = c.chemin(jeu).string();
            const auto meme = MemeFichier(sys, choisi, souvenirs);
            ASSERT_TRUE(meme) << MessageErreur(meme.error());
            EXPECT_EQ(*meme, c.meme);
            const auto ouvert = session.ouvrir(choisi, relecture);
            ASSERT_TRUE(ouvert) << MessageErreur(ouvert.error());
            EXPECT_EQ(ouvert->inchange, c.meme);
            if (relecture == Relecture::SurAccord || c.meme) {
                // Nothing read: the session is the load's.
                EXPECT_EQ(ouvert->aConfirmer, !c.meme);
                EXPECT_EQ(session.chemin(), chemin.string());
                EXPECT_EQ(session.souvenirs(), souvenirs);
            } else {
                EXPECT_FALSE(ouvert->aConfirmer);
                EXPECT_EQ(session.chemin(), choisi);
                EXPECT_EQ(ouvert->lecture.valeurs.Nsav, "266");
            }
        }
    fs::remove_all(jeu.parent_path() / "jeu-lien");
}

TEST_F(Session_, SurAccordRienNEstLuQuiPerdraitLesModifications) {
    // The loaded file, changed on disk (in place, by its name): the same file, but reading it
    // would drop the edits. Asked to be told first, the session reads nothing; told to, it reads.
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const Souvenirs souvenirs = session.souvenirs();
    ASSERT_TRUE(EcrireFichier(chemin, FabriqueSauvegarde::Type().numero(5).octets()));
    const auto demande = session.ouvrir(chemin.string(), Relecture::SurAccord);
    ASSERT_TRUE(demande);
    EXPECT_TRUE(demande->aConfirmer);
    EXPECT_FALSE(demande->inchange);
    EXPECT_EQ(session.souvenirs(), souvenirs);
    const auto lue = session.ouvrir(chemin.string(), Relecture::Toujours);
    ASSERT_TRUE(lue);
    EXPECT_FALSE(lue->aConfirmer || lue->inchange);
    EXPECT_EQ(lue->lecture.valeurs.Nsav, "5");

    // Read whatever it is, the same file unchanged included.
    const auto encore = session.ouvrir(chemin.string(), Relecture::Toujours);
    ASSERT_TRUE(encore);
    EXPECT_FALSE(encore->inchange);
    EXPECT_EQ(encore->lecture.valeurs.Nsav, "5");

    // A path that leads to no file: refused as its load would be, nothing asked.
    const auto absent = session.ouvrir((jeu / "absent").string(), Relecture::SurAccord);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), Erreur::FichierIntrouvable);
}

TEST_F(Session_, ChaqueEchecGardeLAppelEtLeNumeroDuSysteme) {
    // A step of the system refused, with its own error number: the failure the session gives
    // says which step and which number, whatever error it is told as, for its detail.
    const std::string jeuTexte = jeu.string();
    enum Moment { Chargement, PremiereSauvegarde, SecondeSauvegarde };
    const struct {
        const char* nom;
        Panne panne;
        Moment moment;
        Erreur::Code erreur;
    } cas[] = {
        {"ouverture refusée",
         {Op::Ouvrir, chemin.string(), systeme::Cause::AccesRefuse, true, 0, 13},
         Chargement,
         Erreur::AccesRefuse},
        {"lecture en échec",
         {Op::Lire, chemin.string(), systeme::Cause::Autre, true, 0, 5},
         Chargement,
         Erreur::LectureImpossible},
        {"nom du journal illisible",
         {Op::EtatDe, (jeu / ("." + chemin.filename().string() + ".journal")).string(),
          systeme::Cause::AccesRefuse, true, 0, 13},
         Chargement,
         Erreur::JournauxIllisibles},
        {"copie sur un disque plein",
         {Op::CreerAnonyme, {}, systeme::Cause::DisquePlein, true, 0, 28},
         PremiereSauvegarde,
         Erreur::CopieDisquePlein},
        {"journal sur un disque plein",
         {Op::CreerAnonyme, {}, systeme::Cause::DisquePlein, true, 0, 28},
         SecondeSauvegarde,
         Erreur::JournalDisquePlein},
        {"écriture sur un disque plein",
         {Op::Ecrire, chemin.string(), systeme::Cause::DisquePlein, false, 0, 28},
         SecondeSauvegarde,
         Erreur::EcritureAnnulee},
        {"écriture interrompue",
         {Op::Ecrire, chemin.string(), systeme::Cause::Autre, true, 1, 5},
         SecondeSauvegarde,
         Erreur::EcritureInterrompue},
        {"vidage en échec",
         {Op::Synchroniser, chemin.string(), systeme::Cause::Autre, false, 0, 5},
         SecondeSauvegarde,
         Erreur::EcritureAnnulee},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(EcrireFichier(chemin, origine));
        sys.reparer();
        Session session(sys);
        const auto ouvert = session.ouvrir(chemin.string());
        ASSERT_TRUE(ouvert);
        ValeursEdition v = ouvert->lecture.valeurs;
        if (c.moment == SecondeSauvegarde) {
            v.Nsav = "1";
            ASSERT_TRUE(session.enregistrer(v));
        }
        v.Nsav = "2";
        sys.echouer(c.panne);
        const auto echec = [&]() -> std::optional<Erreur> {
            if (c.moment == Chargement) {
                const auto lu = session.ouvrir(chemin.string(), Relecture::Toujours);
                return lu ? std::nullopt : std::optional(lu.error());
            }
            const auto ecrit = session.enregistrer(v);
            return ecrit ? std::nullopt : std::optional(ecrit.error());
        }();
        sys.reparer();
        ASSERT_TRUE(echec);
        EXPECT_EQ(*echec, c.erreur) << MessageErreur(*echec);
        ASSERT_TRUE(echec->echec());
        EXPECT_EQ(echec->echec()->numero, c.panne.numero);
        ASSERT_TRUE(echec->echec()->appel);
        EXPECT_EQ(std::string(echec->echec()->appel), NomDe(c.panne.op));
        const std::string detail = DetailErreur(*echec);
        EXPECT_NE(detail.find(NomDe(c.panne.op)), std::string::npos) << detail;
        EXPECT_NE(detail.find("erreur " + std::to_string(c.panne.numero)), std::string::npos)
            << detail;
    }
}

#if !defined(_WIN32)
TEST_F(Session_, LeDetailDitLAppelReelEtSonNumero) {
    // The machine's own system, with no script: a name too long for it.
    Session session(systeme::Natif());
    const auto lu = session.ouvrir((jeu / std::string(300, 'x')).string());
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::NomTropLong);
    ASSERT_TRUE(lu.error().echec());
    EXPECT_EQ(lu.error().echec()->numero, ENAMETOOLONG);
    EXPECT_STREQ(lu.error().echec()->appel, "realpath");
    const std::string detail = DetailErreur(lu.error());
    EXPECT_EQ(
        detail.rfind("Appel système\u00a0: realpath, erreur " + std::to_string(ENAMETOOLONG) + " (",
                     0),
        0u)
        << detail;
#if defined(__GLIBC__)
    EXPECT_NE(detail.find("ENAMETOOLONG"), std::string::npos) << detail;
#endif
    // An error of the core's own has none.
    EXPECT_EQ(DetailErreur(Erreur::RepereAbsent), "");
}
#endif

TEST_F(Session_, LaPremiereSauvegardeDeChaqueChargementGardeUneCopie) {
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    ValeursEdition v = LectureSauvegarde(sys, chemin.string())->valeurs;
    const auto sauver = [&](const char* nsav) {
        v.Nsav = nsav;
        const auto e = session.enregistrer(v);
        EXPECT_TRUE(e) << (e ? "" : MessageErreur(e.error()));
        return e ? !e->copie.chemin.empty() : false;
    };
    EXPECT_TRUE(sauver("1"));  // first save of the session: the original kept
    EXPECT_FALSE(sauver("2")); // second: none
    EXPECT_EQ(Copies(), 1);
    EXPECT_EQ(LireFichier(jeu / NomCopieOriginale("savegame.3", origine)), origine);

    // Loaded again (another file in between), the next first save keeps the file as it is then.
    const auto autre = jeu / "savegame.4";
    ASSERT_TRUE(EcrireFichier(autre, origine));
    ASSERT_TRUE(session.ouvrir(autre.string()));
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    EXPECT_TRUE(sauver("3"));
    EXPECT_EQ(Copies(), 2);
}

TEST_F(Session_, LesModificationsSeComparentAuxValeursQueLeFichierTient) {
    Session session(sys);
    EXPECT_FALSE(session.modifiees(ValeursEdition{})); // nothing loaded, nothing to lose
    const auto ouvert = session.ouvrir(chemin.string());
    ASSERT_TRUE(ouvert);
    ValeursEdition v = ouvert->lecture.valeurs;
    EXPECT_FALSE(session.modifiees(v));
    const struct {
        const char* champ;
        std::string ValeursEdition::*texte;
        const char* valeur;
        bool modifiee;
    } cas[] = {
        {"même nombre écrit autrement", &ValeursEdition::Nsav, "0266", false},
        {"autre nombre", &ValeursEdition::Nsav, "267", true},
        {"texte qui s'écrit comme l'original", &ValeursEdition::Muzi, "", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.champ);
        ValeursEdition w = v;
        if (*c.valeur)
            w.*c.texte = c.valeur;
        EXPECT_EQ(session.modifiees(w), c.modifiee);
    }
    v.Fus = !v.Fus;
    EXPECT_TRUE(session.modifiees(v));
    ASSERT_TRUE(session.enregistrer(v));
    EXPECT_FALSE(session.modifiees(v)); // the file holds them now
}

TEST_F(Session_, UnEchecLaisseLaSessionCommeElleEtait) {
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const Souvenirs souvenirs = session.souvenirs();
    const auto absent = session.ouvrir((jeu / "absent").string());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), Erreur::FichierIntrouvable);
    EXPECT_EQ(session.chemin(), chemin.string());
    EXPECT_EQ(session.souvenirs(), souvenirs);

    // A save stopped before its first byte writes nothing and changes nothing.
    ValeursEdition v = LectureSauvegarde(sys, chemin.string())->valeurs;
    v.Nsav = "7";
    const auto arretee =
        session.enregistrer(v, {}, [](std::uint64_t, std::uint64_t) { return false; });
    ASSERT_FALSE(arretee);
    EXPECT_EQ(arretee.error(), Erreur::EnregistrementAnnule);
    EXPECT_EQ(LireFichier(chemin), origine);
    EXPECT_EQ(Copies(), 0);
    EXPECT_EQ(session.souvenirs(), souvenirs);
    EXPECT_TRUE(session.modifiees(v));
}

} // namespace
} // namespace calvorne::essais
