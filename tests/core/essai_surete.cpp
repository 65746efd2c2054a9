// What a save promises when things go wrong: a crash at any point, a second editor, a file
// changed behind the editor's back, links, folders that refuse copies and journals. Every save
// is all or nothing, and no file but the savegame is ever replaced or removed.

#include <algorithm>
#include <climits>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "fichiers/dossier.h"
#include "fichiers/fichier.h"
#include "fichiers/journal.h"
#include "sauvegarde.h"

#if defined(__linux__)
#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace calvorne {
namespace {

namespace fs = std::filesystem;
using essais::FabriqueSauvegarde;
using Octets = std::vector<std::uint8_t>;

using essais::Attendu;
using essais::Noms;

class Surete : public essais::BancSauvegarde {
  protected:
    Surete() : BancSauvegarde(FabriqueSauvegarde::Type().octets()) {}
    // Every place a save writes changes: the flares and the pistols owned too.
    void Editer(ValeursEdition& v) const override {
        v.Mtor = std::string("9");
        v.Pis = !v.Pis;
    }
    // Arms what another user does to run just before step k of the system, counted from now.
    void ArmerAuPas(std::size_t k, std::function<void()> echanger) {
        sys.avantPas = [k, n = std::size_t{0},
                        echanger = std::move(echanger)](essais::Op, const std::string&) mutable {
            if (n++ == k)
                echanger();
        };
    }
    // Runs the exchange just before each step of a load in turn, the files put back before
    // each: the load refuses, saying the file changed, or a save of what it read leaves what
    // lies under `autre` untouched (autreIntact checks it), unless the path already led there
    // when the load resolved it; a save refused says that the file changed.
    void EchangeAChaquePasDuChargement(const std::function<void()>& remettre,
                                       const std::function<void()>& echanger, const fs::path& autre,
                                       const std::function<void()>& autreIntact) {
        remettre();
        sys.oublierPas();
        ASSERT_TRUE(LectureSauvegarde(sys, chemin.string()));
        const std::size_t pasChargement = sys.pas().size();
        for (std::size_t k = 0; k < pasChargement; ++k) {
            SCOPED_TRACE("chargement, pas " + std::to_string(k));
            remettre();
            ArmerAuPas(k, echanger);
            auto lu = LectureSauvegarde(sys, chemin.string());
            sys.avantPas = {};
            if (!lu) {
                EXPECT_EQ(lu.error(), Erreur::FichierModifiePendantLecture)
                    << MessageErreur(lu.error());
                continue;
            }
            lu->valeurs.Nsav = "4321";
            const bool autreLu =
                lu->souvenirs.cheminReel.starts_with(fs::canonical(autre).string());
            const auto e = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs);
            if (!autreLu)
                autreIntact();
            if (!e) {
                EXPECT_EQ(e.error(), Erreur::FichierModifie) << MessageErreur(e.error());
            }
        }
    }
};

TEST_F(Surete, ArretNetAChaquePasPuisRelecture) {
    // The save stops dead (as under kill -9) after each possible write, flush, link or removal,
    // journal and copy included; a fresh load then finds the file wholly as before the save or
    // wholly as after it, and nothing else in the folder but the copy of the original.
    for (const bool anonymes : {true, false}) {
        sys.anonymes = anonymes;
        int avant = 0, apres = 0, annulees = 0;
        bool reussie = false;
        for (long permis = 0; !reussie; ++permis) {
            ASSERT_LT(permis, 200) << "la sauvegarde ne finit jamais";
            fs::remove_all(jeu);
            fs::create_directories(jeu);
            ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
            const Lecture lecture = Charger();
            const Octets attendu = Attendu(origine, lecture);

            sys.changementsPermis = permis;
            reussie = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {},
                                         Copie::AvantEcriture)
                          .has_value();
            sys.changementsPermis = -1;

            const auto relue = LectureSauvegarde(sys, chemin.string());
            ASSERT_TRUE(relue) << permis;
            const Octets octets = essais::LireFichier(chemin);
            ASSERT_TRUE(octets == origine || octets == attendu) << "mélange après " << permis;
            (octets == origine ? avant : apres)++;
            if (relue->valeurs.etat == etats::LueApresAnnulation)
                ++annulees;
            if (reussie) {
                EXPECT_EQ(octets, attendu);
            }

            const auto noms = Noms(jeu);
            const std::string original = essais::NomCopieOriginale("savegame.3", origine);
            for (const auto& nom : noms)
                EXPECT_TRUE(nom == "savegame.3" || nom == original)
                    << nom << " reste après " << permis;
            if (noms.contains(original)) {
                EXPECT_EQ(essais::LireFichier(jeu / original), origine) << permis;
            }
        }
        EXPECT_GT(avant, 3) << anonymes;
        EXPECT_GT(annulees, 0) << anonymes; // some stops came after the first byte written
        // The save that went through, and the stops after its last flush (the journal's
        // removal not done): the next load keeps the new bytes.
        EXPECT_GE(apres, 2) << anonymes;
        EXPECT_LE(apres, 3) << anonymes;
    }
}

TEST_F(Surete, LOriginalSurvitATroisSessions) {
    std::vector<Octets> versions{origine};
    for (int session = 0; session < 3; ++session) {
        const Lecture lecture = Charger(std::to_string(100 + session));
        const auto e =
            EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
        ASSERT_TRUE(e) << MessageErreur(e.error());
        versions.push_back(essais::LireFichier(chemin));
    }
    const fs::path original = jeu / essais::NomCopieOriginale("savegame.3", versions[0]);
    EXPECT_EQ(essais::LireFichier(original), versions[0]);
    EXPECT_EQ(essais::LireFichier(jeu / essais::NomCopieNumero("savegame.3", 1, versions[1])),
              versions[1]);
    EXPECT_EQ(essais::LireFichier(jeu / essais::NomCopieNumero("savegame.3", 2, versions[2])),
              versions[2]);

    // Put back by hand as the first copy: that copy is newer than the others and identical, so
    // the next session makes none.
    ASSERT_TRUE(essais::EcrireFichier(chemin, essais::LireFichier(original)));
    fs::last_write_time(original, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    const Lecture lecture = Charger();
    const auto e =
        EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->copie.chemin.empty());
    EXPECT_EQ(Noms(jeu).size(), 4u);
}

TEST_F(Surete, JournalCoupeNEstPasUnJournal) {
    journal::Contenu contenu{"/jeux/savegame.3",
                             8192,
                             0x1234,
                             0x5678,
                             {1767225600, 123456789},
                             {{75, {1, 2}}, {7000, Octets(26, 3)}},
                             {{75, {3, 4}}, {7000, Octets(26, 5)}}};
    const Octets octets = journal::Encoder(contenu);
    EXPECT_EQ(journal::Decoder(octets), contenu);
    // Marked finished, its magic alone overwritten: still whole, and finished.
    Octets fini = octets;
    std::ranges::copy(journal::MagieFinie(), fini.begin());
    const auto relu = journal::Decoder(fini);
    ASSERT_TRUE(relu);
    EXPECT_TRUE(relu->fini);
    contenu.fini = true;
    EXPECT_EQ(journal::Encoder(contenu), fini);
    for (std::size_t taille = 0; taille < octets.size(); ++taille)
        EXPECT_FALSE(journal::Decoder(std::span(octets).first(taille))) << taille;
    // A byte changed in the body: no journal. In the header (the place of the mark, which a
    // power cut may tear or garble): a finished journal, never an active one.
    for (std::size_t i = 0; i < octets.size(); ++i) {
        Octets abime = octets;
        abime[i] ^= 0x10;
        const auto lu = journal::Decoder(abime);
        if (i < 512) {
            ASSERT_TRUE(lu) << i;
            EXPECT_TRUE(lu->fini) << i;
        } else {
            EXPECT_FALSE(lu) << i;
        }
    }
}

TEST_F(Surete, MemeTailleMemesDatesAutreContenuRefuse) {
    const Lecture lecture = Charger();
    const auto date = fs::last_write_time(chemin);
    Octets change = origine;
    change[5000] ^= 1;
    ASSERT_TRUE(essais::EcrireFichier(chemin, change));
    fs::last_write_time(chemin, date);
    const auto e =
        EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::FichierModifie);
    EXPECT_EQ(essais::LireFichier(chemin), change);
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
}

TEST_F(Surete, VerrouPrisParUnAutreRefuseSansAttendreToujours) {
    const Lecture lecture = Charger();
    sys.delai = std::chrono::milliseconds(50);
    auto autre = std::make_optional(OuvrirFichier(sys, chemin.string()));
    ASSERT_TRUE(*autre);
    ASSERT_TRUE((*autre)->verrouiller(systeme::Verrou::Exclusif));

    const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::VerrouPris);
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    const auto lu = LectureSauvegarde(sys, chemin.string());
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error(), Erreur::FichierOccupe);

    autre.reset(); // closed: its lock goes with it
    EXPECT_TRUE(EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs));
}

#if !defined(_WIN32)
TEST_F(Surete, SauvegardeEchangeeAvecUnLienAChaquePas) {
    // Another user exchanges the savegame with a link to another file of the player's (with the
    // very same bytes), just before any one step of a load, or of a save. That other file never
    // changes; a save that would not write the file loaded is refused, says so, and writes
    // nothing.
    const fs::path autre = dossier / "autre";
    const fs::path ecarte = jeu / "savegame.3.vrai";
    const auto remettre = [&] {
        fs::remove(chemin);
        fs::remove(ecarte);
        ASSERT_TRUE(essais::EcrireFichier(chemin, origine));
        ASSERT_TRUE(essais::EcrireFichier(autre, origine));
    };
    const auto echanger = [&] {
        fs::rename(chemin, ecarte);
        fs::create_symlink(autre, chemin);
    };
    const Lecture modele = Charger();
    sys.oublierPas();
    ASSERT_TRUE(EcritureSauvegarde(sys, modele.valeurs, modele.souvenirs));
    const std::size_t pasSauvegarde = sys.pas().size();
    const Octets ecrit = Attendu(origine, modele);

    int refusees = 0;
    for (std::size_t k = 0; k < pasSauvegarde; ++k) {
        SCOPED_TRACE("enregistrement, pas " + std::to_string(k));
        remettre();
        const Lecture lecture = Charger();
        ArmerAuPas(k, echanger);
        const auto e = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
        sys.avantPas = {};
        EXPECT_EQ(essais::LireFichier(autre), origine);
        if (!e) {
            ++refusees;
            EXPECT_EQ(e.error(), Erreur::FichierModifie) << MessageErreur(e.error());
        }
        const fs::path vrai = fs::exists(ecarte) ? ecarte : chemin;
        EXPECT_EQ(essais::LireFichier(vrai), e ? ecrit : origine);
    }
    EXPECT_GT(refusees, 0);
    // During a load: the load refuses, or a save of what it read never writes the other file
    // (unless the name already led there when the load resolved it).
    EchangeAChaquePasDuChargement(remettre, echanger, autre,
                                  [&] { EXPECT_EQ(essais::LireFichier(autre), origine); });
}

TEST_F(Surete, DossierEchangeAvecUnLienAChaquePas) {
    // Another user moves the savegame's folder aside and puts in its place a link to another
    // folder of the player's, which holds the very same savegame, just before any one step of a
    // save (its copy and journal included) or of a load. Nothing in the other folder ever
    // changes or appears: the save goes on in the folder the load read, or is refused, saying
    // so, with nothing written.
    const fs::path ailleurs = dossier / "ailleurs";
    const fs::path ecarte = dossier / "jeu.vrai";
    const auto remettre = [&] {
        if (fs::is_symlink(jeu))
            fs::remove(jeu);
        if (fs::exists(ecarte))
            fs::rename(ecarte, jeu);
        for (const fs::path& d : {jeu, ailleurs}) {
            fs::remove_all(d);
            fs::create_directories(d);
            ASSERT_TRUE(essais::EcrireFichier(d / "savegame.3", origine));
        }
    };
    const auto echanger = [&] {
        fs::rename(jeu, ecarte);
        fs::create_directory_symlink(ailleurs, jeu);
    };
    remettre();
    const Lecture modele = Charger();
    sys.oublierPas();
    ASSERT_TRUE(
        EcritureSauvegarde(sys, modele.valeurs, modele.souvenirs, {}, Copie::AvantEcriture));
    const std::size_t pasSauvegarde = sys.pas().size();
    const Octets ecrit = Attendu(origine, modele);
    remettre();
    const auto intact = essais::ContenusDe(ailleurs);

    int refusees = 0, faites = 0;
    for (std::size_t k = 0; k < pasSauvegarde; ++k) {
        SCOPED_TRACE("enregistrement, pas " + std::to_string(k));
        remettre();
        const Lecture lecture = Charger();
        ArmerAuPas(k, echanger);
        const auto e =
            EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
        sys.avantPas = {};
        EXPECT_EQ(essais::ContenusDe(ailleurs), intact);
        const fs::path vrai = fs::exists(ecarte) ? ecarte : jeu;
        EXPECT_EQ(essais::LireFichier(vrai / "savegame.3"), e ? ecrit : origine);
        if (e) {
            ++faites;
            EXPECT_EQ(Noms(vrai),
                      (std::set<std::string>{"savegame.3",
                                             essais::NomCopieOriginale("savegame.3", origine)}));
        } else {
            ++refusees;
            EXPECT_EQ(e.error(), Erreur::FichierModifie) << MessageErreur(e.error());
        }
    }
    EXPECT_GT(refusees, 0);
    EXPECT_GT(faites, 0);
    // During a load: the load refuses, or it read the folder it opened, and a save of what it
    // read never writes the other folder (unless the path already led there when the load
    // resolved it).
    EchangeAChaquePasDuChargement(remettre, echanger, ailleurs,
                                  [&] { EXPECT_EQ(essais::ContenusDe(ailleurs), intact); });
}
#endif

TEST_F(Surete, DossierRemplaceParUnAutreQuiTientLeMemeFichier) {
    // Between the load and the save, the savegame's folder is moved aside and a new folder put
    // in its place, holding the very same file (a hard link: same identity, same bytes). The
    // save refuses: its journal and copy would go where the load did not read.
    const Lecture lecture = Charger();
    const fs::path ecarte = dossier / "jeu.vrai";
    fs::rename(jeu, ecarte);
    fs::create_directory(jeu);
    fs::create_hard_link(ecarte / "savegame.3", chemin);
    const auto e =
        EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {}, Copie::AvantEcriture);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::FichierModifie) << MessageErreur(e.error());
    EXPECT_EQ(essais::LireFichier(chemin), origine);
    EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    EXPECT_EQ(Noms(ecarte), std::set<std::string>{"savegame.3"});
}

TEST_F(Surete, DeuxEditeursUnSeulReussit) {
    const Lecture premier = Charger("1");
    const Lecture second = Charger("2");
    ASSERT_TRUE(EcritureSauvegarde(sys, premier.valeurs, premier.souvenirs));
    const auto e = EcritureSauvegarde(sys, second.valeurs, second.souvenirs);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Erreur::FichierModifie);
    EXPECT_EQ(essais::LireFichier(chemin), Attendu(origine, premier));
}

#if !defined(_WIN32) // symbolic links and NAME_MAX
TEST_F(Surete, LienVersLeNomDeSaPropreCopie) {
    // savegame.1 is a link to savegame.1.bak: the copy and the journal go beside the real
    // file, and the link is left as it was.
    const fs::path reel = jeu / "savegame.1.bak";
    const fs::path lien = jeu / "savegame.1";
    fs::rename(chemin, reel);
    fs::create_symlink("savegame.1.bak", lien);
    auto lu = LectureSauvegarde(sys, lien.string());
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->souvenirs.cheminReel, fs::canonical(reel).string());
    lu->valeurs.Nsav = "77";
    const auto e = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    EXPECT_TRUE(fs::is_symlink(lien));
    EXPECT_EQ(fs::read_symlink(lien), "savegame.1.bak");
    EXPECT_EQ(essais::LireFichier(reel)[75], 77);
    const std::string copie = essais::NomCopieOriginale("savegame.1.bak", origine);
    EXPECT_EQ(essais::LireFichier(jeu / copie), origine);
    EXPECT_EQ(Noms(jeu), (std::set<std::string>{"savegame.1", "savegame.1.bak", copie}));
}

TEST_F(Surete, DossierQuiRefuseCopieEtJournalAilleurs) {
    // A name too long for a copy and for the journal beside it: both go to the user's folders,
    // and the save says where the copy went.
    const fs::path long_ = jeu / std::string(NAME_MAX - 3, 's');
    ASSERT_TRUE(essais::EcrireFichier(long_, origine));
    auto lu = LectureSauvegarde(sys, long_.string());
    ASSERT_TRUE(lu);
    lu->valeurs.Nsav = "77";
    const auto e = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs, {}, Copie::AvantEcriture);
    ASSERT_TRUE(e) << MessageErreur(e.error());
    EXPECT_TRUE(e->copie.ailleurs);
    EXPECT_EQ(fs::path(e->copie.chemin).parent_path(),
              dossier / "donnees" / "calvorne-editeur" / "copies");
    EXPECT_EQ(essais::LireFichier(e->copie.chemin), origine);
    EXPECT_EQ(essais::LireFichier(long_)[75], 77);
    EXPECT_TRUE(
        fs::is_empty(dossier / "compte" / ".local/state" / "calvorne-editeur" / "journaux"));
    EXPECT_EQ(Noms(jeu).size(), 2u);
}

#endif

TEST_F(Surete, ChaqueRefusDuSystemeALaLecture) {
    // A step of the load refused by the system: the load says why in the user's words and
    // changes nothing. A refusal scripted once: the next load goes through (a file that refuses
    // to open for writing only is read all the same, as read-only).
    using essais::Op;
    using systeme::Cause;
    const std::string reel = fs::canonical(chemin).string();
    sys.delai = std::chrono::milliseconds(50);
    struct Cas {
        essais::Panne panne;
        Erreur erreur;
        /// Refused once, the load goes on: modifiable or not. Otherwise it fails.
        std::optional<bool> modifiableUneFois = std::nullopt;
    };
    const Cas cas[] = {
        {{.op = Op::CheminReel, .chemin = chemin.string(), .cause = Cause::Introuvable},
         Erreur::FichierIntrouvable},
        {{.op = Op::CheminReel, .chemin = chemin.string(), .cause = Cause::BoucleDeLiens},
         Erreur::BoucleDeLiens},
        {{.op = Op::CheminReel, .chemin = chemin.string(), .cause = Cause::CheminTropLong},
         Erreur::CheminTropLong},
        // A link the system says is one (of a kind it does not follow, or found where the name
        // led a moment ago): said to be a link, not a file that changed.
        {{.op = Op::CheminReel, .chemin = chemin.string(), .cause = Cause::Lien},
         Erreur::LienRefuse},
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::Lien}, Erreur::LienRefuse},
        // A loop of links where the name resolved a moment ago: it changed meanwhile.
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::BoucleDeLiens},
         Erreur::FichierModifiePendantLecture},
        // Held by another program that shares only reading (the game on Windows): once, the
        // read-only opening that follows goes through.
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::Occupe},
         Erreur::FichierUtilise,
         false},
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::AccesRefuse},
         Erreur::AccesRefuse,
         false},
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::PasUnFichier}, Erreur::PasUnFichier},
        {{.op = Op::Ouvrir, .chemin = reel, .cause = Cause::Autre}, Erreur::OuvertureImpossible},
        {{.op = Op::Etat, .chemin = reel}, Erreur::LectureImpossible},
        {{.op = Op::Lire, .chemin = reel}, Erreur::LectureImpossible},
        {{.op = Op::Lire, .chemin = reel, .apres = 1}, Erreur::LectureImpossible},
        {{.op = Op::Etat, .chemin = reel, .apres = 2}, Erreur::LectureImpossible},
        {{.op = Op::Verrou, .chemin = reel}, Erreur::FichierOccupe, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(static_cast<int>(c.panne.op));
        SCOPED_TRACE(c.panne.apres);
        for (const bool toujours : {true, false}) {
            essais::Panne panne = c.panne;
            panne.toujours = toujours;
            sys.echouer(panne);
            const auto lue = LectureSauvegarde(sys, chemin.string());
            if (!toujours && c.modifiableUneFois) {
                ASSERT_TRUE(lue);
                EXPECT_EQ(lue->souvenirs.modifiable, *c.modifiableUneFois);
            } else {
                ASSERT_FALSE(lue);
                EXPECT_EQ(lue.error(), c.erreur);
                EXPECT_EQ(LectureSauvegarde(sys, chemin.string()).has_value(), !toujours);
            }
            sys.reparer();
            EXPECT_EQ(essais::LireFichier(chemin), origine);
            EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
        }
    }
}

TEST_F(Surete, LienALaPlaceDuFichierLuRefuseLEnregistrement) {
    // Where the load found the savegame, the system now finds a link, or a loop of them: the
    // save is refused as for a file that changed since its load, nothing written.
    using essais::Op;
    using systeme::Cause;
    const std::string reel = fs::canonical(chemin).string();
    for (const Cause cause : {Cause::Lien, Cause::BoucleDeLiens}) {
        SCOPED_TRACE(static_cast<int>(cause));
        auto lu = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(lu) << MessageErreur(lu.error());
        Editer(lu->valeurs);
        sys.echouer({.op = Op::Ouvrir, .chemin = reel, .cause = cause});
        const auto ecrite = EcritureSauvegarde(sys, lu->valeurs, lu->souvenirs);
        sys.reparer();
        ASSERT_FALSE(ecrite);
        EXPECT_EQ(ecrite.error(), Erreur::FichierModifie) << MessageErreur(ecrite.error());
        EXPECT_EQ(essais::LireFichier(chemin), origine);
    }
}

TEST_F(Surete, RaisonsDesRefus) {
    // Every new file refused with that cause, beside the savegame and in the user's folders: a
    // save with a copy stops at the copy, one without at the journal, each saying why the
    // savegame's own folder refused; the file stays as it was.
    using systeme::Cause;
    struct Cas {
        Cause cause;
        Erreur copie;
        Erreur journal;
    };
    const Cas cas[] = {
        {Cause::LectureSeule, Erreur::CopieLectureSeule, Erreur::JournalLectureSeule},
        {Cause::DisquePlein, Erreur::CopieDisquePlein, Erreur::JournalDisquePlein},
        {Cause::AccesRefuse, Erreur::CopieAccesRefuse, Erreur::JournalAccesRefuse},
        {Cause::CheminTropLong, Erreur::CopieNomTropLong, Erreur::JournalNomTropLong},
        {Cause::Autre, Erreur::CopieImpossible, Erreur::JournalImpossible},
        {Cause::Occupe, Erreur::CopieImpossible, Erreur::JournalImpossible},
    };
    const Lecture lecture = Charger();
    for (const auto& c : cas) {
        SCOPED_TRACE(static_cast<int>(c.cause));
        for (const bool anonymes : {true, false}) {
            sys.anonymes = anonymes;
            sys.echouer(
                {.op = anonymes ? essais::Op::CreerAnonyme : essais::Op::Creer, .cause = c.cause});
            const auto avecCopie = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {},
                                                      Copie::AvantEcriture);
            const auto sansCopie = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
            sys.reparer();
            ASSERT_FALSE(avecCopie);
            ASSERT_FALSE(sansCopie);
            EXPECT_EQ(avecCopie.error(), c.copie);
            EXPECT_EQ(sansCopie.error(), c.journal);
            EXPECT_NE(MessageErreur(c.copie), MessageErreur(c.journal));
            EXPECT_EQ(essais::LireFichier(chemin), origine);
            EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
        }
    }
    sys.anonymes = true;
}

#if defined(__linux__)
TEST_F(Surete, DisquePleinDitCommeTel) {
    // The disk full, or the user's quota reached, as the machine's own system says it: every
    // positioned write of the program refused by the kernel with that error number (a filter of
    // its system calls, in a child process). A save with a copy stops at the copy, one without at
    // the journal, and each says that the disk is full.
    const Lecture lecture = Charger();
    for (const int numero : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(numero == ENOSPC ? "ENOSPC" : "EDQUOT");
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            ::alarm(30);
            sock_filter filtre[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 0, 1),
                BPF_STMT(BPF_RET | BPF_K,
                         SECCOMP_RET_ERRNO | (static_cast<unsigned>(numero) & SECCOMP_RET_DATA)),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            const sock_fprog programme{static_cast<unsigned short>(std::size(filtre)), filtre};
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programme) != 0)
                ::_exit(77);
            const auto plein = [](const auto& e, Erreur attendue) {
                return !e && e.error() == attendue &&
                       MessageErreur(e.error()).find("disque plein") != std::string_view::npos;
            };
            const auto avecCopie = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs, {},
                                                      Copie::AvantEcriture);
            const auto sansCopie = EcritureSauvegarde(sys, lecture.valeurs, lecture.souvenirs);
            ::_exit((plein(avecCopie, Erreur::CopieDisquePlein) ? 0 : 1) |
                    (plein(sansCopie, Erreur::JournalDisquePlein) ? 0 : 2));
        }
        int statut = 0;
        ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
        ASSERT_TRUE(WIFEXITED(statut)) << statut;
        if (WEXITSTATUS(statut) == 77)
            GTEST_SKIP() << "pas de filtre des appels système (seccomp) ici";
        EXPECT_EQ(WEXITSTATUS(statut) & 1, 0) << "la copie ne dit pas « disque plein »";
        EXPECT_EQ(WEXITSTATUS(statut) & 2, 0) << "le journal ne dit pas « disque plein »";
        EXPECT_EQ(essais::LireFichier(chemin), origine);
        EXPECT_EQ(Noms(jeu), std::set<std::string>{"savegame.3"});
    }
}
#endif

TEST(FichierOuvert, DeplaceEntierFermeUneFois) {
    // A file moved from object to object keeps all it knows (a file with no holes is not asked
    // for them) and is closed once, by its last holder.
    essais::DossierTemporaire dossier;
    const fs::path chemin = dossier / "plein";
    ASSERT_TRUE(essais::EcrireFichier(chemin, Octets(10000, 7)));
    essais::SystemeEssai sys;
    const auto fermetures = [&] {
        return std::ranges::count_if(
            sys.pas(), [](const essais::Pas& p) { return p.op == essais::Op::Fermer; });
    };
    {
        auto ouvert = OuvrirFichier(sys, chemin.string(), systeme::Acces::Lecture);
        ASSERT_TRUE(ouvert);
        ASSERT_TRUE(ouvert->etat()->plein);
        Fichier deplace = std::move(*ouvert);
        std::optional<Fichier> garde;
        garde = std::move(deplace);
        sys.oublierPas();
        EXPECT_EQ(garde->donneesDepuis(100), 100u);
        EXPECT_EQ(garde->trouDepuis(100), 10000u);
        EXPECT_TRUE(sys.pas().empty());
        Octets lus(4);
        EXPECT_EQ(garde->lire(9998, lus), 2u);
        EXPECT_EQ(fermetures(), 0);
    }
    EXPECT_EQ(fermetures(), 1);
}

} // namespace
} // namespace calvorne
