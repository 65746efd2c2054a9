// Takes any bytes as a savegame. When they load, saves the values back unchanged and then with
// edits, and checks that a save changes no byte outside the places it may write and that the
// saved file reads back as the values written. A failed save must leave the bytes as they were.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/champs.h"
#include "sauvegarde.h"
#include "verifier.h"

namespace {

using namespace calvorne;
using fuzz::Verifier;
using Octets = std::vector<std::uint8_t>;

// The bytes a save of the original may give: the original, with the places that a save may
// write taken from the saved bytes.
Octets SeulementPermis(const Octets& origine, const Octets& apres, const ValeursEdition& v,
                       const Places& s) {
    Octets permis = origine;
    for (const Zone& zone : PlanEcriture(v, s))
        for (std::uint64_t p = zone.pos; p < zone.pos + zone.octets.size() && p < permis.size();
             ++p)
            permis[p] = apres[p];
    return permis;
}

// A small generator of edits, seeded by the input so that a run can be replayed.
struct Hasard {
    std::uint64_t etat;
    std::uint32_t suivant() {
        etat = etat * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(etat >> 33);
    }
    std::string texte() {
        static const char* const modeles[] = {"",    "0",          "-1",   "65535", "65536",
                                              "999", "1000",       "$3E7", " 12",   "12x",
                                              "abc", "2147483648", "300"};
        if (suivant() % 3 == 0)
            return modeles[suivant() % (sizeof modeles / sizeof *modeles)];
        return std::to_string(static_cast<int>(suivant() % 70000) - 1000);
    }
};

void Editer(ValeursEdition& v, Hasard& h) {
    for (const auto& champ : champs::Champs)
        if (h.suivant() % 2)
            v.*champ.texte = h.texte();
    for (const auto& arme : champs::Armes)
        if (h.suivant() % 3 == 0)
            v.*arme.drapeau = !(v.*arme.drapeau);
}

void SauverEtVerifier(const Octets& origine, const Decodage& lecture, const ValeursEdition& v) {
    SupportMemoire support(origine);
    const auto ecrite = EcritureSupport(support, v, lecture.places);
    const Octets& apres = support.octets();
    Verifier(apres.size() == origine.size(), "taille changée");
    if (!ecrite) {
        Verifier(apres == origine, "octets changés par une sauvegarde refusée");
        return;
    }
    Verifier(SeulementPermis(origine, apres, v, lecture.places) == apres,
             "octet écrit hors des places permises");

    SupportMemoire relu(apres);
    const auto relecture = LectureSupport(relu);
    Verifier(relecture.has_value(), "sauvegarde illisible");
    Verifier(relecture->places.NumNiveau == lecture.places.NumNiveau, "niveau déplacé");
    Verifier(relecture->places.PosMunitions == lecture.places.PosMunitions, "bloc déplacé");
    Verifier(MemesValeursEcrites(relecture->valeurs, ValeursEcrites(v)),
             "valeurs relues différentes des valeurs écrites");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const Octets origine(donnees, donnees + taille);
    SupportMemoire support(origine);
    const auto lecture = LectureSupport(support);
    if (!lecture)
        return 0;
    Verifier(lecture->places.NumNiveau >= 1 && lecture->places.NumNiveau <= 20,
             "niveau hors bornes");

    SauverEtVerifier(origine, *lecture, lecture->valeurs);

    std::uint64_t graine = 1469598103934665603ull;
    for (std::uint8_t o : origine)
        graine = (graine ^ o) * 1099511628211ull;
    Hasard hasard{graine};
    for (int i = 0; i < 3; ++i) {
        ValeursEdition v = lecture->valeurs;
        Editer(v, hasard);
        SauverEtVerifier(origine, *lecture, v);
    }
    return 0;
}
