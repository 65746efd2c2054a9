// The backup copies a save keeps: how they are named, how many stay, that the original and the
// player's files are never thrown away whatever their times say, that a name which is the
// savegame itself is no copy, and that two savegames of the same name never share one.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "banc_sauvegarde.h"
#include "fabrique.h"
#include "fichiers/copies.h"
#include "format/disposition.h"
#include "sauvegarde.h"
#include "systeme_essai.h"

namespace calvorne::essais {
namespace {

namespace fs = std::filesystem;

class Copies : public BancSauvegarde {
  protected:
    Copies() : BancSauvegarde(FabriqueSauvegarde::Type().octets()) {}
    void Editer(ValeursEdition&) const override {}

    // One editing session: the savegame loaded, the save number set, saved.
    void Session_(const std::string& nsav, const std::string& mpt = {}) {
        Session session(sys);
        const auto ouvert = session.ouvrir(chemin.string());
        ASSERT_TRUE(ouvert) << MessageErreur(ouvert.error());
        ValeursEdition v = ouvert->lecture.valeurs;
        v.Nsav = nsav;
        if (!mpt.empty())
            v.Mpt = mpt;
        const auto avant = LireFichier(chemin);
        const auto e = session.enregistrer(v);
        ASSERT_TRUE(e) << MessageErreur(e.error());
        if (!e->copie.chemin.empty())
            copiees.push_back(avant);
    }
    // What each copy made by the sessions above held, in order.
    std::vector<std::vector<std::uint8_t>> copiees;
    std::vector<std::string> CopiesBeside() {
        std::vector<std::string> copies;
        for (const auto& nom : Noms(jeu))
            if (NomDeCopie(nom, "savegame.3"))
                copies.push_back(nom);
        return copies;
    }
    // The copies of the savegame as the listing has them, newest first.
    std::vector<CopieGardee> Gardees() {
        const auto fichier = OuvrirFichier(sys, chemin.string(), systeme::Acces::Lecture);
        EXPECT_TRUE(fichier);
        if (!fichier)
            return {};
        return CopiesGardees(sys, fs::canonical(chemin).string(), fichier->empreinte());
    }
    // The name of the untouched original's copy beside the savegame.
    std::string Original() const { return NomCopieOriginale("savegame.3", origine); }
};

TEST_F(Copies, LOriginalEtLesCinqPlusRecentesRestent) {
    for (int i = 0; i < 50; ++i) {
        Session_(std::to_string(1000 + i));
        ASSERT_LE(CopiesBeside().size(), CopiesRecentes + 1) << "session " << i;
    }
    // The untouched original stays, under its name; the others are the newest, numbered from 1
    // at the second session: 45 to 49, newest first.
    EXPECT_EQ(LireFichier(jeu / Original()), origine);
    const auto gardees = Gardees();
    ASSERT_EQ(gardees.size(), CopiesRecentes + 1);
    for (std::size_t i = 0; i < CopiesRecentes; ++i) {
        // Each kept copy holds the file as it was before one of the last saves: 1044 to 1048.
        const auto octets = LireFichier(gardees[i].chemin);
        SupportMemoire copie(octets);
        const auto lue = LectureSupport(copie);
        ASSERT_TRUE(lue);
        EXPECT_EQ(lue->valeurs.Nsav, std::to_string(1048 - i));
        EXPECT_EQ(fs::path(gardees[i].chemin).filename(),
                  NomCopieNumero("savegame.3", 49 - i, octets));
        EXPECT_FALSE(gardees[i].originale);
    }
    EXPECT_EQ(fs::path(gardees.back().chemin).filename(), Original());
    EXPECT_TRUE(gardees.back().originale);
}

TEST_F(Copies, LOriginalEtLesFichiersDuJoueurSurviventASesMesaventures) {
    // What a player's set-up does to the copies' times and names. In each case the untouched
    // original stays, no file of the player's is removed or changed, and the copies kept are the
    // newest the editor made (by their numbers, whatever their times), plus the one a restore
    // put back.
    using Horloge = fs::file_time_type::clock;
    const auto an = std::chrono::hours(24 * 365);
    const auto dater = [](const fs::path& dossier, Horloge::time_point quand) {
        for (const auto& entree : fs::directory_iterator(dossier))
            fs::last_write_time(entree.path(), quand);
    };
    const auto sessions = [&](int n, int premier) {
        for (int i = 0; i < n; ++i)
            Session_(std::to_string(premier + i));
    };
    std::map<fs::path, std::vector<std::uint8_t>> siens; // the player's files, as they were
    const auto sien = [&](const std::string& nom, const std::vector<std::uint8_t>& octets,
                          Horloge::time_point quand) {
        ASSERT_TRUE(EcrireFichier(jeu / nom, octets));
        fs::last_write_time(jeu / nom, quand);
        siens[jeu / nom] = octets;
    };
    const auto autre = FabriqueSauvegarde::Type().numero(9).octets();
    const struct {
        const char* nom;
        // Runs the sessions; gives the names of the copies a restore spared.
        std::function<std::set<std::string>()> jouer;
    } cas[] = {
        {"horloge remise en arrière : les premières copies plus récentes que les suivantes",
         [&] {
             sessions(4, 100);
             dater(jeu, Horloge::now() + an);
             sessions(8, 200);
             return std::set<std::string>{};
         }},
        {"dossier du jeu copié par cp -r : toutes les dates nouvelles et égales",
         [&] {
             sessions(4, 100);
             const fs::path copie = dossier / "jeu-copie";
             fs::copy(jeu, copie, fs::copy_options::recursive);
             dater(copie, Horloge::now());
             jeu = copie;
             chemin = copie / "savegame.3";
             sessions(8, 200);
             return std::set<std::string>{};
         }},
        {"savegame.3.bak du joueur, plus ancien que tout",
         [&] {
             sien("savegame.3.bak", autre, Horloge::now() - 10 * an);
             sessions(12, 100);
             return std::set<std::string>{};
         }},
        {"copie originale touchée : la plus récente par sa date",
         [&] {
             sessions(1, 100);
             fs::last_write_time(jeu / Original(), Horloge::now() + an);
             sessions(11, 200);
             return std::set<std::string>{};
         }},
        {"savegame.3.bak.9 du joueur, avant et au milieu des sessions",
         [&] {
             sien("savegame.3.bak.9", autre, Horloge::now() - 2 * an);
             sessions(6, 100);
             sien("savegame.3.bak.10", {1, 2, 3}, Horloge::now());
             sessions(6, 200);
             return std::set<std::string>{};
         }},
        {"la cinquième copie la plus récente remise, puis choisie de nouveau",
         [&] {
             sessions(6, 100);
             Session session(sys);
             EXPECT_TRUE(session.ouvrir(chemin.string()));
             std::string remise;
             for (int fois = 0; fois < 2; ++fois) {
                 SCOPED_TRACE(fois);
                 const auto copies = session.copies();
                 EXPECT_TRUE(copies);
                 if (!copies)
                     break;
                 if (fois == 0) {
                     EXPECT_EQ(copies->size(), CopiesRecentes + 1);
                     remise = copies->at(CopiesRecentes - 1).chemin;
                 }
                 const auto choisie =
                     std::ranges::find(copies.value(), remise, &CopieListee::chemin);
                 EXPECT_NE(choisie, copies->end());
                 if (choisie == copies->end())
                     break;
                 EXPECT_TRUE(choisie->lisible);
                 const auto avant = LireFichier(chemin);
                 const auto attendu = LireFichier(remise);
                 const auto fait = session.restaurer(remise);
                 EXPECT_TRUE(fait) << MessageErreur(fait.error());
                 EXPECT_EQ(LireFichier(chemin), attendu);
                 if (fois == 0)
                     copiees.push_back(avant);
             }
             return std::set<std::string>{fs::path(remise).filename().string()};
         }},
        {"nom des copies de l'éditeur sur un fichier qui ne tient pas ce que son nom dit",
         [&] {
             sien(NomCopieNumero("savegame.3", 1, origine), autre, Horloge::now() - 5 * an);
             sien(NomCopieNumero("savegame.3", 2, {}), {1, 2, 3}, Horloge::now() - 5 * an);
             sessions(12, 100);
             return std::set<std::string>{};
         }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(dossier / "jeu-copie");
        fs::remove_all(dossier / "donnees");
        jeu = dossier / "jeu";
        chemin = jeu / "savegame.3";
        fs::remove_all(jeu);
        fs::create_directories(jeu);
        ASSERT_TRUE(EcrireFichier(chemin, origine));
        siens.clear();
        copiees.clear();
        const std::set<std::string> epargnees = c.jouer();
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_EQ(LireFichier(jeu / Original()), origine);
        for (const auto& [fichier, octets] : siens)
            EXPECT_EQ(LireFichier(fichier), octets) << fichier;
        // The copies of the editor's, proved by their content: the original, the newest ones,
        // and those spared.
        // (Compared by the XXH3 of their bytes.)
        std::multiset<std::uint64_t> nos, attendus;
        for (const auto& nom : CopiesBeside()) {
            const auto lu = LireNomCopie(nom, "savegame.3");
            const auto contenu = Xxh3(LireFichier(jeu / nom));
            if (lu->genre == GenreCopie::Numerotee && !siens.contains(jeu / nom) &&
                lu->marque == contenu && !epargnees.contains(nom))
                nos.insert(contenu);
        }
        ASSERT_GE(copiees.size(), CopiesRecentes + 1);
        for (std::size_t i = copiees.size() - CopiesRecentes; i < copiees.size(); ++i)
            attendus.insert(Xxh3(copiees[i]));
        EXPECT_EQ(nos, attendus);
        for (const auto& nom : epargnees)
            EXPECT_TRUE(fs::exists(jeu / nom)) << nom;
        // Listed newest first by their numbers, the original flagged.
        const auto gardees = Gardees();
        ASSERT_FALSE(gardees.empty());
        EXPECT_EQ(LireFichier(gardees.front().chemin), copiees.back());
        std::uint64_t precedent = ~std::uint64_t{0};
        for (const auto& gardee : gardees)
            if (gardee.nom.genre == GenreCopie::Numerotee) {
                EXPECT_LT(gardee.nom.numero, precedent) << gardee.chemin;
                precedent = gardee.nom.numero;
            }
        const auto originales = std::ranges::count_if(gardees, &CopieGardee::originale);
        EXPECT_EQ(originales, 1);
        const bool anciennes = std::ranges::any_of(
            gardees, [](const CopieGardee& g) { return g.nom.genre == GenreCopie::Ancienne; });
        // The copies named the earlier way came first: the oldest of them, when there are any.
        EXPECT_TRUE(anciennes
                        ? gardees.back().originale
                        : fs::path(std::ranges::find_if(gardees, &CopieGardee::originale)->chemin)
                                  .filename() == Original());
    }
}

TEST_F(Copies, DesValeursQuiReviennentNeFontPasDeDoublon) {
    for (int i = 0; i < 50; ++i)
        Session_(i % 2 ? "11" : "22");
    // The original, and the file as each of the two sets of values left it.
    EXPECT_EQ(CopiesBeside().size(), 3u);
}

TEST_F(Copies, UnNomQuiEstLaSauvegardeElleMemeNEstPasUneCopie) {
    // Hard links named as copies (the way the editor names its original, and the way it used
    // to), beside the savegame and in the user's copy folder: each holds exactly the savegame's
    // bytes, yet none is a copy of it.
    const auto reel = fs::canonical(chemin).string();
    const auto places = PlacesCopies(sys, reel);
    ASSERT_GE(places.size(), 2u);
    fs::create_directories(places[1].dossier);
    std::vector<fs::path> liens;
    for (const auto& place : {places[0], places[1]})
        for (const auto& nom : {place.base + ".bak", NomCopieOriginale(place.base, origine)}) {
            liens.push_back(fs::path(place.dossier) / nom);
            fs::create_hard_link(chemin, liens.back());
        }

    Session_("77");
    // The bytes before the save are kept under the next free name.
    EXPECT_EQ(LireFichier(jeu / NomCopieNumero("savegame.3", 1, origine)), origine);
    EXPECT_EQ(LireFichier(jeu / "savegame.3")[75], 77);
    // The links still name the savegame: nothing of them was replaced or removed.
    for (const auto& lien : liens)
        EXPECT_TRUE(fs::equivalent(lien, chemin)) << lien;
}

TEST_F(Copies, DeuxSauvegardesDuMemeNomNePartagentPasLeursCopies) {
    const fs::path autreJeu = dossier / "autre-jeu";
    fs::create_directories(autreJeu);
    ASSERT_TRUE(EcrireFichier(autreJeu / "savegame.3", origine));
    const auto a = PlacesCopies(sys, fs::canonical(chemin).string());
    const auto b = PlacesCopies(sys, fs::canonical(autreJeu / "savegame.3").string());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[0].base, "savegame.3"); // beside it, its own name
    for (std::size_t i = 1; i < a.size(); ++i) {
        EXPECT_EQ(a[i].dossier, b[i].dossier);
        EXPECT_NE(a[i].base, b[i].base);
        EXPECT_TRUE(a[i].base.starts_with("savegame.3-")); // readable
        EXPECT_FALSE(NomDeCopie(b[i].base + ".bak", a[i].base));
    }
}

TEST_F(Copies, SeulesNosCopiesSontRetirees) {
    // Files at copy names that are not ours, each named as one of the first numbered copies
    // (the first a pruning would remove), its content hashing to its name, and the same at
    // names of the earlier naming: a link, a file others may write (on POSIX systems), a folder,
    // another user's file.
    const std::vector<std::uint8_t> contenu{4, 5};
    std::vector<std::string> autres;
    for (const bool anciens : {false, true}) {
        const auto nom = [&](int n) {
            return anciens ? "savegame.3.bak." + std::to_string(90 + n)
                           : NomCopieNumero("savegame.3", n, contenu);
        };
#if !defined(_WIN32)
        fs::create_symlink("savegame.3", jeu / nom(1));
        ASSERT_TRUE(EcrireFichier(jeu / nom(2), contenu));
        fs::permissions(jeu / nom(2), fs::perms(0666), fs::perm_options::replace);
        autres.insert(autres.end(), {nom(1), nom(2)});
#endif
        fs::create_directory(jeu / nom(3));
        ASSERT_TRUE(EcrireFichier(jeu / nom(4), contenu));
        sys.dAutrui.insert((jeu / nom(4)).string());
        autres.insert(autres.end(), {nom(3), nom(4)});
    }
    for (int i = 0; i < 12; ++i)
        Session_(std::to_string(2000 + i));
    for (const std::string& nom : autres)
        EXPECT_TRUE(fs::exists(fs::symlink_status(jeu / nom))) << nom;
    EXPECT_EQ(LireFichier(jeu / Original()), origine);
    // Ours still pruned: the original and the newest.
    EXPECT_EQ(CopiesBeside().size(), autres.size() + CopiesRecentes + 1);
}

TEST_F(Copies, UnNomDuJoueurQuiRessembleAUneCopieNEnEstPasUne) {
    // Copy names are "BASE.bak.original-HASH" and "BASE.bak.N-HASH", and "BASE.bak" and
    // "BASE.bak.N" as earlier versions wrote them, N written as the editor writes it and HASH in
    // 16 lower-case hex digits; a name of the player's that only starts the same is no copy.
    using G = GenreCopie;
    const struct {
        const char* nom;
        std::optional<NomCopie> lu;
    } noms[] = {
        {"savegame.3.bak.original-0123456789abcdef", NomCopie{G::Originale, 0, 0x0123456789abcdef}},
        {"savegame.3.bak.1-fedcba9876543210", NomCopie{G::Numerotee, 1, 0xfedcba9876543210}},
        {"savegame.3.bak.120-0000000000000000", NomCopie{G::Numerotee, 120, 0}},
        {"savegame.3.bak.999999999999999999-ffffffffffffffff",
         NomCopie{G::Numerotee, 999'999'999'999'999'999, ~std::uint64_t{0}}},
        {"savegame.3.bak", NomCopie{G::Ancienne, 0, 0}},
        {"savegame.3.bak.1", NomCopie{G::Ancienne, 1, 0}},
        {"savegame.3.bak.12", NomCopie{G::Ancienne, 12, 0}},
        {"savegame.3.bak.9999", NomCopie{G::Ancienne, 9999, 0}},
        {"savegame.3.bak.original-0123456789ABCDEF", std::nullopt},
        {"savegame.3.bak.original-0123456789abcde", std::nullopt},
        {"savegame.3.bak.original-0123456789abcdef0", std::nullopt},
        {"savegame.3.bak.original-0123456789abcdeg", std::nullopt},
        {"savegame.3.bak.original-", std::nullopt},
        {"savegame.3.bak.original", std::nullopt},
        {"savegame.3.bak.originale-0123456789abcdef", std::nullopt},
        {"savegame.3.bak.0-0123456789abcdef", std::nullopt},
        {"savegame.3.bak.01-0123456789abcdef", std::nullopt},
        {"savegame.3.bak.1000000000000000000-0123456789abcdef", std::nullopt},
        {"savegame.3.bak.1-0123456789abcdef.bak", std::nullopt},
        {"savegame.3.bak.1-0x23456789abcdef", std::nullopt},
        {"savegame.3.bak.1--123456789abcdef", std::nullopt},
        {"savegame.3.bak.1_0123456789abcdef", std::nullopt},
        {"savegame.3.bak.2-avant-le-boss", std::nullopt},
        {"savegame.3.bak.5 (vieux)", std::nullopt},
        {"savegame.3.bak.1.bak", std::nullopt},
        {"savegame.3.bak.02", std::nullopt},
        {"savegame.3.bak.0", std::nullopt},
        {"savegame.3.bak.-1", std::nullopt},
        {"savegame.3.bak.+1", std::nullopt},
        {"savegame.3.bak. 1", std::nullopt},
        {"savegame.3.bak.", std::nullopt},
        {"savegame.3.bak.x", std::nullopt},
        {"savegame.3.bak1", std::nullopt},
        {"savegame.3.bakup", std::nullopt},
        {"savegame.3.ba", std::nullopt},
        {"savegame.30.bak", std::nullopt},
        {"savegame.30.bak.original-0123456789abcdef", std::nullopt},
    };
    for (const auto& [nom, attendu] : noms) {
        SCOPED_TRACE(nom);
        const auto lu = LireNomCopie(nom, "savegame.3");
        ASSERT_EQ(lu.has_value(), attendu.has_value());
        EXPECT_EQ(NomDeCopie(nom, "savegame.3"), attendu.has_value());
        if (!lu)
            continue;
        EXPECT_EQ(lu->genre, attendu->genre);
        EXPECT_EQ(lu->numero, attendu->numero);
        EXPECT_EQ(lu->marque, attendu->marque);
        // What the editor reads of a name is what it writes.
        EXPECT_EQ(NommerCopie("savegame.3", *lu), nom);
    }

    // Two files of the player's beside the savegame, older than anything the editor makes: after
    // many saves both are still there, neither listed, and the oldest copy kept is the editor's
    // first, the untouched original.
    const std::vector<std::string> siens{"savegame.3.bak.2-avant-le-boss",
                                         "savegame.3.bak.5 (vieux)"};
    for (std::size_t i = 0; i < siens.size(); ++i) {
        ASSERT_TRUE(EcrireFichier(jeu / siens[i], {static_cast<std::uint8_t>(i + 1), 2, 3}));
        fs::last_write_time(jeu / siens[i], fs::file_time_type::clock::now() -
                                                std::chrono::hours(24 * 365 * (10 - i)));
    }
    for (int i = 0; i < 12; ++i)
        Session_(std::to_string(3000 + i));
    for (std::size_t i = 0; i < siens.size(); ++i)
        EXPECT_EQ(LireFichier(jeu / siens[i]),
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i + 1), 2, 3}))
            << siens[i];
    EXPECT_EQ(LireFichier(jeu / Original()), origine);
    const auto gardees = Gardees();
    ASSERT_EQ(gardees.size(), CopiesRecentes + 1);
    EXPECT_EQ(gardees.back().chemin, (fs::canonical(jeu) / Original()).string());
    for (const auto& gardee : gardees)
        for (const auto& sien : siens)
            EXPECT_FALSE(gardee.chemin.ends_with(sien)) << gardee.chemin;
}

#if !defined(_WIN32)
TEST_F(Copies, UneCopieNeGardeQueLesDroitsDEcritureDuJoueur) {
    // A game or a desktop working under umask 002 gives its savegames 0664. The copy keeps the
    // owner's write bit alone, whichever way it is made (a file with no name, or a temporary
    // name): a file of ours, which the list of copies shows and the pruning sees.
    struct Masque {
        mode_t ancien = ::umask(002);
        ~Masque() { ::umask(ancien); }
    } masque;
    fs::permissions(chemin, fs::perms(0664), fs::perm_options::replace);
    for (const bool anonymes : {true, false}) {
        sys.anonymes = anonymes;
        Session_(anonymes ? "1" : "2");
    }
    sys.anonymes = true;
    ASSERT_EQ(CopiesBeside().size(), 2u);
    for (const std::string& nom : CopiesBeside()) {
        struct stat infos {};
        ASSERT_EQ(::stat((jeu / nom).c_str(), &infos), 0) << nom;
        EXPECT_EQ(infos.st_mode & 07777, 0644u) << nom;
    }
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const auto copies = session.copies();
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 2u);
    EXPECT_EQ(copies->front().valeurs.Nsav, "1");
    EXPECT_EQ(copies->back().valeurs.Nsav, "266");
}
#endif

TEST_F(Copies, UneCopieDUneAutreTailleNEstPasRemise) {
    // A copy longer than the savegame, whose first part is another save of it, or shorter:
    // refused whole, before anything is written (no copy of what it would replace either).
    const auto autre = FabriqueSauvegarde::Type().numero(9).octets();
    auto plusLongue = autre;
    plusLongue.insert(plusLongue.end(), 512, 0x42);
    const auto plusCourte = std::vector<std::uint8_t>(autre.begin(), autre.end() - 100);
    for (const auto& copie : {plusLongue, plusCourte}) {
        SCOPED_TRACE(copie.size());
        ASSERT_TRUE(EcrireFichier(jeu / "savegame.3.bak", copie));
        Session session(sys);
        ASSERT_TRUE(session.ouvrir(chemin.string()));
        const auto copies = session.copies();
        ASSERT_TRUE(copies);
        ASSERT_EQ(copies->size(), 1u);
        const auto remise = session.restaurer(copies->front().chemin);
        ASSERT_FALSE(remise);
        EXPECT_EQ(remise.error(), Erreur::CopieAutreTaille);
        EXPECT_EQ(LireFichier(chemin), origine);
        EXPECT_EQ(Noms(jeu), (std::set<std::string>{"savegame.3", "savegame.3.bak"}));
    }
}

TEST_F(Copies, UneRemiseTientDansUnJournalQueLeChargementRelit) {
    // A savegame of 70 sectors of 4 KiB, and a copy of it that differs in n sectors, a byte in
    // each. Up to 64 are put back; 65 are refused, the file as it was: the journal keeps each
    // sector twice, and must stay small enough for the next load to read it back. A restore of
    // 64 sectors cut in the middle of its writes (the program dies there) is undone by the next
    // load.
    constexpr std::size_t Secteur = 4096;
    FabriqueSauvegarde grande(70 * Secteur);
    grande.numero(266).niveauxJoues(3).bloc(7000, {200, 280, 60, 4, 9, 120}).repere(7100);
    const auto avant = grande.octets();
    const auto differente = [&](std::size_t n) {
        auto octets = avant;
        for (std::size_t s = 2; s < 2 + n; ++s)
            octets[s * Secteur + 2048] ^= 0x01;
        return octets;
    };
    const auto preparer = [&](std::size_t n) {
        fs::remove_all(jeu);
        fs::create_directories(jeu);
        ASSERT_TRUE(EcrireFichier(chemin, avant));
        ASSERT_TRUE(EcrireFichier(jeu / "savegame.3.bak", differente(n)));
    };
    const std::string copie = (fs::canonical(dossier.chemin()) / "jeu" / "savegame.3.bak").string();

    preparer(65);
    {
        Session session(sys);
        ASSERT_TRUE(session.ouvrir(chemin.string()));
        const auto remise = session.restaurer(copie);
        ASSERT_FALSE(remise);
        EXPECT_EQ(remise.error(), Erreur::CopieTropDifferente);
        EXPECT_EQ(LireFichier(chemin), avant);
        EXPECT_EQ(Noms(jeu), (std::set<std::string>{"savegame.3", "savegame.3.bak"}));
    }

    preparer(64);
    {
        Session session(sys);
        ASSERT_TRUE(session.ouvrir(chemin.string()));
        const auto remise = session.restaurer(copie);
        ASSERT_TRUE(remise) << MessageErreur(remise.error());
        EXPECT_EQ(LireFichier(chemin), differente(64));
    }

    preparer(64);
    {
        SystemeEssai coupe;
        PreparerCoupure(coupe);
        Session session(coupe);
        ASSERT_TRUE(session.ouvrir(chemin.string()));
        const std::string reel = fs::canonical(chemin).string();
        int ecritures = 0;
        coupe.avantPas = [&](Op op, const std::string& pas) {
            if (op == Op::Ecrire && pas == reel && ++ecritures == 30)
                coupe.changementsPermis = 0;
        };
        ASSERT_FALSE(session.restaurer(copie));
        coupe.avantPas = {};
        ASSERT_GE(ecritures, 30);
        ASSERT_NE(LireFichier(chemin), avant);
        ASSERT_TRUE(fs::exists(jeu / ".savegame.3.journal"));
    }
    SystemeEssai suivant;
    PreparerCoupure(suivant);
    const auto relue = LectureSauvegarde(suivant, chemin.string());
    ASSERT_TRUE(relue) << MessageErreur(relue.error());
    EXPECT_EQ(LireFichier(chemin), avant);
    EXPECT_FALSE(fs::exists(jeu / ".savegame.3.journal"));
}

TEST_F(Copies, UneCopieRemiseRendLOriginalOctetPourOctet) {
    Session_("1");
    Session_("2");
    const auto avantRemise = LireFichier(chemin);
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const auto copies = session.copies();
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 2u); // the original, and the file before the second save
    EXPECT_TRUE(copies->back().lisible);
    EXPECT_EQ(copies->back().valeurs.Nsav, "266");
    EXPECT_EQ(copies->front().valeurs.Nsav, "1");

    const auto remise = session.restaurer(copies->back().chemin);
    ASSERT_TRUE(remise) << MessageErreur(remise.error());
    EXPECT_EQ(LireFichier(chemin), origine);
    EXPECT_EQ(remise->lecture.valeurs.Nsav, "266");
    EXPECT_FALSE(session.modifiees(remise->lecture.valeurs));
    // What it replaced is kept: the restore itself can be undone.
    const auto apres = session.copies();
    ASSERT_TRUE(apres);
    ASSERT_EQ(apres->size(), 3u);
    EXPECT_EQ(LireFichier(apres->front().chemin), avantRemise);
}

TEST_F(Copies, UneCopieNEstPasRemiseSurUnFichierChange) {
    Session_("1");
    Session session(sys);
    ASSERT_TRUE(session.ouvrir(chemin.string()));
    const auto copies = session.copies();
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 1u);
    fs::remove(chemin);
    const auto autre = FabriqueSauvegarde::Type().numero(9).octets();
    ASSERT_TRUE(EcrireFichier(chemin, autre));
    const auto remise = session.restaurer(copies->front().chemin);
    ASSERT_FALSE(remise);
    EXPECT_EQ(remise.error(), Erreur::FichierModifie);
    EXPECT_EQ(LireFichier(chemin), autre);
}

TEST_F(Copies, UneLectureCourteDuFichierRefuseLaRemiseCommeLaSauvegarde) {
    // The bytes a save or a restore replaces are read, then kept in its journal as the ones to
    // put back: read short (the file cut meanwhile), the new bytes would stand in for them. The
    // read of the first place written ends there, as at the end of a file. Both are refused
    // before anything is written, the same way.
    Session_("1");
    const auto avant = LireFichier(chemin);
    const auto copie = LireFichier(jeu / Original());
    const auto reel = fs::canonical(chemin).string();
    const struct {
        const char* nom;
        std::uint64_t premiere; // the first place the operation writes
        std::function<std::expected<Ecriture, Erreur>(Session&, const Ouverture&)> operation;
    } cas[] = {
        {"remise",
         static_cast<std::uint64_t>(std::ranges::mismatch(avant, copie).in1 - avant.begin()),
         [](Session& session, const Ouverture&) -> std::expected<Ecriture, Erreur> {
             const auto copies = session.copies();
             if (!copies || copies->size() != 1u)
                 return std::unexpected(Erreur::CopieIllisible);
             const auto remise = session.restaurer(copies->front().chemin);
             if (!remise)
                 return std::unexpected(remise.error());
             return Ecriture{};
         }},
        {"sauvegarde", disposition::PosNumeroSauvegarde,
         [](Session& session, const Ouverture& ouvert) {
             ValeursEdition v = ouvert.lecture.valeurs;
             v.Nsav = std::string("2"); // (GCC 12 at -O3 sees a false overlap in assign())
             return session.enregistrer(v);
         }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Session session(sys);
        const auto ouvert = session.ouvrir(chemin.string());
        ASSERT_TRUE(ouvert);
        int coupees = 0;
        sys.lectureCourte = [&](const std::string& nom, std::uint64_t pos, std::size_t n) {
            const bool ici = (nom == reel || nom == chemin.string()) && pos == c.premiere;
            coupees += ici;
            return ici ? std::size_t{0} : n;
        };
        const auto e = c.operation(session, *ouvert);
        sys.lectureCourte = {};
        EXPECT_GT(coupees, 0);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), Erreur::FichierTropCourt);
        EXPECT_EQ(LireFichier(chemin), avant);
        EXPECT_EQ(CopiesBeside().size(), 1u); // no copy kept: nothing was to be written
        // No journal left to put anything back: the next load reads the file as it is.
        const auto relue = LectureSauvegarde(sys, chemin.string());
        ASSERT_TRUE(relue);
        EXPECT_EQ(relue->valeurs.Nsav, "1");
        EXPECT_EQ(LireFichier(chemin), avant);
    }
}

TEST_F(Copies, UneRemiseCoupeeAChaquePasLaisseLeFichierAvantOuApres) {
    // The copy: the original; the savegame: other bytes in two places apart, the header and
    // the level record, so that a restore writes more than one run. The restore is cut at each
    // of its changes (the program dies there), then the power goes: each write and name not yet
    // on the disk is kept, lost, torn or garbled, at random. The next run finds the savegame
    // wholly as before the restore or wholly as the copy.
    Session_("1", "9");
    const auto avant = LireFichier(chemin);
    const auto copie = LireFichier(jeu / Original());
    ASSERT_EQ(copie, origine);
    std::mt19937_64 hasard(11);
    int avantVus = 0, apresVus = 0;
    bool reussie = false;
    for (long permis = 0; !reussie; ++permis) {
        ASSERT_LT(permis, 200);
        for (int coupure = 0; coupure < 6; ++coupure) {
            fs::remove_all(jeu);
            fs::create_directories(jeu);
            ASSERT_TRUE(EcrireFichier(chemin, avant));
            ASSERT_TRUE(EcrireFichier(jeu / Original(), copie));
            SystemeEssai coupe;
            PreparerCoupure(coupe);
            Session session(coupe);
            ASSERT_TRUE(session.ouvrir(chemin.string()));
            const auto copies = session.copies();
            ASSERT_TRUE(copies && copies->size() == 1u);
            coupe.changementsPermis = permis;
            const bool fini = session.restaurer(copies->front().chemin).has_value();
            if (coupure == 0)
                reussie = fini && coupe.changementsPermis > 0;
            coupe.changementsPermis = -1;
            const std::uint64_t masque = coupure == 0 ? 0 : hasard();
            coupe.couperCourant(
                [&](std::size_t i) { return static_cast<Sort>((masque >> (2 * (i % 32))) & 3); });
            // The next run settles what was left.
            SystemeEssai suivant;
            suivant.environnement = sys.environnement;
            suivant.personnel = sys.personnel;
            ASSERT_TRUE(LectureSauvegarde(suivant, chemin.string())) << permis << " " << masque;
            const auto octets = LireFichier(chemin);
            ASSERT_TRUE(octets == avant || octets == origine)
                << "mélange : pas " << permis << ", pertes " << masque;
            (octets == avant ? avantVus : apresVus)++;
        }
    }
    EXPECT_GT(avantVus, 3);
    EXPECT_GT(apresVus, 0);
}

} // namespace
} // namespace calvorne::essais
