#pragma once

// What a fuzz target does when one of its checks fails: says which, and stops the run, so that
// libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace calvorne::fuzz {

[[noreturn]] inline void Echec(const char* quoi) {
    std::fprintf(stderr, "échec de la vérification : %s\n", quoi);
    std::abort();
}

inline void Verifier(bool condition, const char* quoi) {
    if (!condition)
        Echec(quoi);
}

} // namespace calvorne::fuzz
