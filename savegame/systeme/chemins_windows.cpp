#include "systeme/chemins_windows.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace calvorne::systeme {

namespace {

constexpr std::string_view Prefixe = "\\\\?\\";         // \\?\  .
constexpr std::string_view PrefixeUnc = "\\\\?\\UNC\\"; // \\?\UNC\  .

// The tag bit by which Windows marks a reparse point that stands for another name.
constexpr std::uint32_t SubstitutDeNom = 0x20000000;

bool Lettre(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:" at the start: a drive.
bool Lecteur(std::string_view c) {
    return c.size() >= 2 && Lettre(c[0]) && c[1] == ':';
}

bool MemeLettre(char a, char b) {
    const auto majuscule = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    return majuscule(a) == majuscule(b);
}

std::string Barres(std::string_view chemin) {
    std::string c(chemin);
    std::replace(c.begin(), c.end(), '/', '\\');
    return c;
}

// The root of an absolute path written with backslashes, as the prefixed path has it ("C:" for
// "C:\...", "UNC\server\share" for "\\server\share..."), and how many characters it takes in
// the path; none for a path that is not absolute.
struct Racine {
    std::string etendue;
    std::size_t longueur = 0;
};
std::optional<Racine> RacineDe(std::string_view c) {
    if (c.size() >= 3 && Lecteur(c) && c[2] == '\\')
        return Racine{std::string(c.substr(0, 2)), 2};
    if (c.size() > 2 && c[0] == '\\' && c[1] == '\\' && c[2] != '\\') {
        const std::size_t finServeur = c.find('\\', 2);
        if (finServeur == std::string_view::npos)
            return std::nullopt;
        std::size_t debutPartage = finServeur + 1;
        std::size_t finPartage = std::min(c.find('\\', debutPartage), c.size());
        if (finPartage == debutPartage)
            return std::nullopt;
        return Racine{"UNC\\" + std::string(c.substr(2, finServeur - 2)) + "\\" +
                          std::string(c.substr(debutPartage, finPartage - debutPartage)),
                      finPartage};
    }
    return std::nullopt;
}

// A name as Windows keeps it in a path: one dot at its end taken away ("x." is "x"; "..." is a
// name of its own), and, for the last name, every dot and space at its end.
std::string NomNormal(std::string nom, bool dernier) {
    if (dernier) {
        while (!nom.empty() && (nom.back() == '.' || nom.back() == ' '))
            nom.pop_back();
    } else if (nom.size() >= 2 && nom.back() == '.' && nom[nom.size() - 2] != '.') {
        nom.pop_back();
    }
    return nom;
}

} // namespace

std::string CheminEtendu(std::string_view chemin, std::string_view courant) {
    if (chemin.starts_with(Prefixe) || chemin.empty())
        return std::string(chemin);
    std::string c = Barres(chemin);
    // "//?/" and "\\.\": a device's path, Windows' own.
    if (c.starts_with("\\\\.\\") || c.starts_with(Prefixe))
        return c;
    // A share's path without the share's name: Windows' to refuse.
    if (c.starts_with("\\\\") && !RacineDe(c))
        return c;
    // Made absolute.
    if (!RacineDe(c)) {
        const std::string ici = Barres(CheminSansPrefixe(courant));
        const auto racineIci = RacineDe(ici);
        if (!racineIci)
            return c;
        if (Lecteur(c)) {
            // "C:x": from the current folder when it is on that drive, else from its root.
            c = Lecteur(ici) && MemeLettre(ici[0], c[0]) ? ici + "\\" + c.substr(2)
                                                         : c.substr(0, 2) + "\\" + c.substr(2);
        } else if (c.front() == '\\') {
            c = ici.substr(0, racineIci->longueur) + c;
        } else {
            c = ici + "\\" + c;
        }
    }
    const auto racine = RacineDe(c);
    if (!racine)
        return c;
    // Its names, "." and ".." resolved by the text as Windows does.
    const std::string_view reste = std::string_view(c).substr(racine->longueur);
    const bool finSeparateur = !reste.empty() && reste.back() == '\\';
    std::vector<std::string> noms;
    std::size_t debut = 0;
    while (debut <= reste.size()) {
        const std::size_t fin = std::min(reste.find('\\', debut), reste.size());
        const std::string_view nom = reste.substr(debut, fin - debut);
        debut = fin + 1;
        if (nom.empty() || nom == ".")
            continue;
        if (nom == "..") {
            if (!noms.empty())
                noms.pop_back();
            continue;
        }
        noms.emplace_back(NomNormal(std::string(nom), false));
    }
    if (!noms.empty() && !finSeparateur) {
        noms.back() = NomNormal(std::move(noms.back()), true);
        if (noms.back().empty())
            noms.pop_back();
    }
    std::string etendu = std::string(Prefixe) + racine->etendue + "\\";
    for (std::size_t i = 0; i < noms.size(); ++i) {
        if (i > 0)
            etendu += '\\';
        etendu += noms[i];
    }
    return etendu;
}

std::string CheminSansPrefixe(std::string_view chemin) {
    if (chemin.size() >= PrefixeUnc.size() && chemin.starts_with(Prefixe) &&
        MemeLettre(chemin[4], 'U') && MemeLettre(chemin[5], 'N') && MemeLettre(chemin[6], 'C') &&
        chemin[7] == '\\')
        return "\\\\" + std::string(chemin.substr(PrefixeUnc.size()));
    if (chemin.starts_with(Prefixe)) {
        const std::string_view reste = chemin.substr(Prefixe.size());
        if (Lecteur(reste) && (reste.size() == 2 || reste[2] == '\\'))
            return std::string(reste);
    }
    return std::string(chemin);
}

std::string ParentEtendu(std::string_view etendu) {
    std::size_t racine = 0;
    if (etendu.size() >= PrefixeUnc.size() && etendu.starts_with(PrefixeUnc)) {
        const auto r = RacineDe("\\\\" + std::string(etendu.substr(PrefixeUnc.size())));
        if (!r)
            return {};
        // "\\server\share" there is "\\?\UNC\server\share" here, one more than it: its backslash.
        racine = r->longueur - 2 + PrefixeUnc.size() + 1;
    } else if (etendu.starts_with(Prefixe) && Lecteur(etendu.substr(Prefixe.size()))) {
        racine = Prefixe.size() + 3;
    } else {
        return {};
    }
    if (etendu.size() <= racine)
        return {};
    const std::size_t barre = etendu.find_last_of('\\');
    return std::string(etendu.substr(0, barre < racine ? racine : barre));
}

Reparation GenreDeReparation(std::uint32_t etiquette) {
    return (etiquette & SubstitutDeNom) ? Reparation::Lien : Reparation::Ordinaire;
}

} // namespace calvorne::systeme
