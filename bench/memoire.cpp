// Loads one savegame, prints its peak memory (KiB) and exits, for the benchmark that started it.

#include <cstdio>

#include "crete.h"

#include "sauvegarde.h"

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    const auto lecture = calvorne::LectureSauvegarde(calvorne::systeme::Natif(), argv[1]);
    if (!lecture) {
        std::fprintf(stderr, "%s\n", calvorne::MessageErreur(lecture.error()).data());
        return 1;
    }
    std::printf("%ld\n", calvorne::mesures::CreteMemoire());
    return 0;
}
