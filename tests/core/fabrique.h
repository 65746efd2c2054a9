#pragma once

// Builds savegame bytes in code: a title, a save number, played and unplayed level records, an
// inventory block and its marker, each at a chosen place.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/disposition.h"
#include "octets/condensat.h"

namespace calvorne::essais {

// Contents of a played level record; ammunition in record order (pistols, uzis, shotgun as
// stored, M16, grenades, harpoons).
struct FicheJouee {
    std::array<std::uint16_t, 6> munitions{11, 12, 78, 14, 15, 16};
    std::uint8_t petites = 3;
    std::uint8_t grandes = 2;
    std::uint8_t torches = 7;
    std::uint8_t armes = 0x03;
    std::uint16_t entete = 1000; // +0
};

class FabriqueSauvegarde {
  public:
    explicit FabriqueSauvegarde(std::size_t taille = 8192) : octets_(taille, 0) {
        // Filler without FF (never starts a marker probe) and without 03 (never ends a word
        // 999 or 1000), so that only what a test places is found.
        std::uint32_t graine = 12345;
        for (auto& o : octets_) {
            graine = graine * 1103515245u + 12345u;
            o = static_cast<std::uint8_t>(graine >> 16);
            if (o == 0xFF || o == 0x03)
                o = 0x42;
        }
        titre({'S', 'a', 'u', 'v', 'e'});
    }

    // A typical save: played levels 1 to 3, block at 7000, marker at 7100.
    static FabriqueSauvegarde Type() {
        FabriqueSauvegarde f;
        f.numero(266).niveauxJoues(3).bloc(7000, {200, 280, 60, 4, 9, 120}).repere(7100);
        return f;
    }

    FabriqueSauvegarde& titre(const std::vector<std::uint8_t>& octets) {
        std::copy(octets.begin(), octets.end(), octets_.begin());
        octets_[octets.size()] = 0;
        return *this;
    }
    FabriqueSauvegarde& octet(std::uint64_t pos, std::uint8_t valeur) {
        octets_.at(pos) = valeur;
        return *this;
    }
    FabriqueSauvegarde& mot(std::uint64_t pos, std::uint16_t valeur) {
        octet(pos, static_cast<std::uint8_t>(valeur & 0xFF));
        return octet(pos + 1, static_cast<std::uint8_t>(valeur >> 8));
    }
    FabriqueSauvegarde& numero(std::uint16_t valeur) {
        return mot(disposition::PosNumeroSauvegarde, valeur);
    }
    // Record k as played.
    FabriqueSauvegarde& fiche(int k, const FicheJouee& f) {
        const std::uint64_t r = disposition::PositionFiche(k);
        for (std::size_t i = 0; i < disposition::TailleFiche; ++i)
            octet(r + i, static_cast<std::uint8_t>(0x30 + k));
        mot(r, f.entete);
        for (std::size_t i = 0; i < 6; ++i)
            mot(r + 2 + 2 * i, f.munitions[i]);
        octet(r + 14, f.petites).octet(r + 15, f.grandes).octet(r + 17, f.torches);
        return octet(r + 20, f.armes);
    }
    FabriqueSauvegarde& vierge(int k) {
        const std::uint64_t r = disposition::PositionFiche(k);
        for (std::size_t i = 0; i < disposition::TailleFiche; ++i)
            octet(r + i, disposition::MotifNiveauVierge[i]);
        return *this;
    }
    // Records 1 to n played (the last one with `derniere`), records n+1 to 21 unplayed.
    FabriqueSauvegarde& niveauxJoues(int n, const FicheJouee& derniere = {}) {
        for (int k = 1; k <= disposition::FichesExaminees; ++k) {
            if (k < n)
                fiche(k, FicheJouee{{1, 2, 6, 4, 5, 6}, 1, 1, 1, 0x03, 1000});
            else if (k == n)
                fiche(k, derniere);
            else
                vierge(k);
        }
        return *this;
    }
    // The word 999 at pos - 2, then the block at pos; ammunition in block order (pistols, uzis,
    // shotgun as stored, harpoons, grenades, M16). Bytes 0 and 1 of each entry and the two bytes
    // after them are left non-zero, as a save would not write them.
    FabriqueSauvegarde& bloc(std::uint64_t pos, const std::array<std::uint16_t, 6>& munitions,
                             std::uint16_t avant = 999) {
        mot(pos - 2, avant);
        for (std::size_t i = 0; i < 6; ++i) {
            octet(pos + 4 * i, 0x5A).octet(pos + 4 * i + 1, 0x5B);
            mot(pos + 4 * i + 2, munitions[i]);
        }
        return octet(pos + 24, 0x5C).octet(pos + 25, 0x5D);
    }
    FabriqueSauvegarde& repere(std::uint64_t pos, std::uint8_t libre = 0x07) {
        for (int i = 0; i < 4; ++i)
            octet(pos + i, 0xFF);
        octet(pos + 4, libre);
        for (int i = 0; i < 15; ++i)
            octet(pos + 5 + i, 0);
        return *this;
    }
    FabriqueSauvegarde& tronquer(std::size_t taille) {
        octets_.resize(taille);
        return *this;
    }

    [[nodiscard]] const std::vector<std::uint8_t>& octets() const { return octets_; }

  private:
    std::vector<std::uint8_t> octets_;
};

// Whether the whole file could be written.
[[nodiscard]] inline bool EcrireFichier(const std::filesystem::path& chemin,
                                        const std::vector<std::uint8_t>& octets) {
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(octets.data()),
            static_cast<std::streamsize>(octets.size()));
    f.close();
    return !f.fail();
}

inline std::vector<std::uint8_t> LireFichier(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The names the editor gives its copies of a savegame named `base` that hold these bytes: the
// original "BASE.bak.original-HASH" and the Nth "BASE.bak.N-HASH", HASH the XXH3 (64 bits) of
// the bytes in 16 lower-case hex digits.
inline std::uint64_t Xxh3(const std::vector<std::uint8_t>& octets) {
    Condensat condensat;
    condensat.ajouter(octets);
    return condensat.valeur();
}
inline std::string MarqueDe(const std::vector<std::uint8_t>& octets) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Xxh3(octets)));
    return hex;
}
inline std::string NomCopieOriginale(const std::string& base,
                                     const std::vector<std::uint8_t>& octets) {
    return base + ".bak.original-" + MarqueDe(octets);
}
inline std::string NomCopieNumero(const std::string& base, std::uint64_t n,
                                  const std::vector<std::uint8_t>& octets) {
    return base + ".bak." + std::to_string(n) + "-" + MarqueDe(octets);
}

// Every file of a folder (not below it), name by name, with its bytes.
inline std::map<std::string, std::vector<std::uint8_t>>
ContenusDe(const std::filesystem::path& dossier) {
    std::map<std::string, std::vector<std::uint8_t>> tout;
    for (const auto& entree : std::filesystem::directory_iterator(dossier))
        tout[entree.path().filename().string()] = LireFichier(entree.path());
    return tout;
}

// Sets an environment variable; an empty value removes it.
inline void FixerVariable(const char* nom, const std::string& valeur) {
#if defined(_WIN32)
    ::_putenv_s(nom, valeur.c_str());
#else
    if (valeur.empty())
        ::unsetenv(nom);
    else
        ::setenv(nom, valeur.c_str(), 1);
#endif
}

// A folder of its own for a test, removed with everything in it.
class DossierTemporaire {
  public:
    // Throws when no folder can be made: the test that asked for it fails, the others run.
    DossierTemporaire() {
        std::random_device hasard;
        for (int essai = 0; essai < 100; ++essai) {
            chemin_ = std::filesystem::temp_directory_path() /
                      ("calvorne-" + std::to_string(hasard()) + std::to_string(hasard()));
            std::error_code erreur;
            if (std::filesystem::create_directory(chemin_, erreur))
                return;
        }
        throw std::runtime_error("dossier temporaire impossible : " + chemin_.string());
    }
    ~DossierTemporaire() {
        std::error_code ignore;
        std::filesystem::remove_all(chemin_, ignore);
    }
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;
    [[nodiscard]] const std::filesystem::path& chemin() const { return chemin_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& nom) const {
        return chemin_ / nom;
    }

  private:
    std::filesystem::path chemin_;
};

} // namespace calvorne::essais
