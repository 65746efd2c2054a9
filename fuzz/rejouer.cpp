// Replays a corpus through a fuzz target without libFuzzer: every file given, or every file of
// every folder given.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Takes the place of libFuzzer's own main: it hands the bytes of one file at a time to whichever
// target is linked in. A check that fails through Verifier aborts the process, so the replay stops
// at that file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

int main(int argc, char* argv[]) {
    std::size_t rejoues = 0;
    const auto rejouer = [&](const std::filesystem::path& chemin) {
        std::ifstream f(chemin, std::ios::binary);
        const std::vector<std::uint8_t> octets{std::istreambuf_iterator<char>(f), {}};
        LLVMFuzzerTestOneInput(octets.data(), octets.size());
        ++rejoues;
    };
    for (int i = 1; i < argc; ++i) {
        // A missing path ends the run at once, after the arguments before it have been replayed.
        if (!std::filesystem::exists(argv[i])) {
            std::fprintf(stderr, "%s n'existe pas\n", argv[i]);
            return 1;
        }
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entree : std::filesystem::directory_iterator(argv[i]))
                rejouer(entree.path());
        } else {
            rejouer(argv[i]);
        }
    }
    std::printf("%zu entrées rejouées\n", rejoues);
    // A run that replayed nothing fails, so an empty folder cannot pass for a success.
    return rejoues > 0 ? 0 : 1;
}
