// One real save, for a trace of its system calls (essai_trace.cpp): the savegame named first is
// loaded, its save number set and written with a backup copy, through the machine's own system.
// The user's folders are those the environment names and, for the account's own, the folder
// named second, so that nothing of the account running the test is written.

#include <cstdio>
#include <string>

#include "sauvegarde.h"
#include "systeme_essai.h"

int main(int argc, char* argv[]) {
    using namespace calvorne;
    if (argc != 3) {
        std::fputs("usage : trace_sauvegarde SAUVEGARDE DOSSIER_DU_COMPTE\n", stderr);
        return 2;
    }
    essais::SystemeEssai systeme;
    systeme.personnel = std::string(argv[2]);
    auto lue = LectureSauvegarde(systeme, argv[1]);
    if (!lue) {
        std::fprintf(stderr, "%s\n", std::string(MessageErreur(lue.error())).c_str());
        return 1;
    }
    lue->valeurs.Nsav = "77";
    const auto ecrite =
        EcritureSauvegarde(systeme, lue->valeurs, lue->souvenirs, {}, Copie::AvantEcriture);
    if (!ecrite) {
        std::fprintf(stderr, "%s\n", std::string(MessageErreur(ecrite.error())).c_str());
        return 1;
    }
    return 0;
}
