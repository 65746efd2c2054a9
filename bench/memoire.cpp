// Loads one savegame and exits: its peak memory is read by the benchmark that started it.

#include <cstdio>

#include "sauvegarde.h"

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    const auto lecture = calvorne::LectureSauvegarde(calvorne::systeme::Natif(), argv[1]);
    if (!lecture) {
        std::fprintf(stderr, "%s\n", calvorne::MessageErreur(lecture.error()).data());
        return 1;
    }
    return 0;
}
