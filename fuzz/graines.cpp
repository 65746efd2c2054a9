// Writes the seed corpus of the fuzz target, made with the tests' savegame builder.

#include <cstdio>
#include <filesystem>
#include <string>

#include "fabrique.h"

using calvorne::essais::FabriqueSauvegarde;
using calvorne::essais::FicheJouee;

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    const std::filesystem::path dossier(argv[1]);
    std::filesystem::create_directories(dossier);
    int n = 0;
    bool ecrites = true;
    const auto ecrire = [&](const FabriqueSauvegarde& f) {
        ecrites = calvorne::essais::EcrireFichier(dossier / ("graine-" + std::to_string(n++)),
                                                  f.octets()) &&
                  ecrites;
    };
    for (const std::uint8_t armes : {0x03, 0x15, 0xFF, 0x01}) {
        FicheJouee fiche;
        fiche.armes = armes;
        FabriqueSauvegarde f(2300);
        f.numero(266).niveauxJoues(3, fiche).bloc(2100, {200, 280, 60, 4, 9, 120}).repere(2200);
        ecrire(f);
    }
    FabriqueSauvegarde colle(2300);
    colle.niveauxJoues(20).bloc(2100, {1, 2, 6, 4, 5, 6}, 1000).repere(2126);
    ecrire(colle);
    FabriqueSauvegarde fin(2300);
    fin.niveauxJoues(21).bloc(2250, {1, 2, 6, 4, 5, 6}).repere(2280);
    ecrire(fin);
    FabriqueSauvegarde tot(2100);
    tot.niveauxJoues(1).bloc(1500, {1, 2, 6, 4, 5, 6}).repere(2000);
    ecrire(tot);
    if (!ecrites) {
        std::fprintf(stderr, "écriture impossible dans %s\n", dossier.string().c_str());
        return 1;
    }
    std::printf("%d graines écrites dans %s\n", n, dossier.string().c_str());
    return 0;
}
