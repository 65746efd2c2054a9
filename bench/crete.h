#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace calvorne::mesures {

/// This program's peak memory (KiB) since it started, as Linux counts it for its own image
/// (VmHWM); 0 where there is no such figure.
inline long CreteMemoire() {
    long crete = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char ligne[256];
        while (std::fgets(ligne, sizeof ligne, f))
            if (std::strncmp(ligne, "VmHWM:", 6) == 0)
                crete = std::atol(ligne + 6);
        std::fclose(f);
    }
    return crete;
}

} // namespace calvorne::mesures
