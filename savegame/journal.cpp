/*
 * Keeps a journal of a save's old and new bytes, so that a save stopped part-way can be undone
 * later. Ecrire stores the encoded journal beside the savegame or, failing that, in a personal
 * folder. Recuperer looks in both places, decodes what it finds and compares the file with the two
 * versions. It puts the old bytes back only if the file holds a mixture of them, then deletes the
 * journal.
 */
#include "journal.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <xxhash.h>

#include "annulation.h"
#include "dossier.h"
#include "octets.h"

namespace calvorne::journal {

namespace {

constexpr std::array<std::uint8_t, 8> Magie{'C', 'A', 'L', 'V', 'J', 'R', 'N', '1'};
// A journal holds a few dozen bytes; anything much larger is not one of ours.
constexpr std::size_t TailleMax = 1 << 20;

// Device and inode tell files of the same name apart in the shared folder: device 5, inode 12
// gives "5-12.journal".
std::string NomPersonnel(std::uint64_t peripherique, std::uint64_t inode) {
    return std::to_string(peripherique) + "-" + std::to_string(inode) + ".journal";
}

// The whole of a small regular file (not a link), or nothing.
std::optional<std::vector<std::uint8_t>> LireJournal(const std::string& chemin) {
    std::error_code erreur;
    // symlink_status does not follow a link, so a link fails the regular-file test below.
    const auto etat = std::filesystem::symlink_status(dossier::Chemin(chemin), erreur);
    if (erreur || !std::filesystem::is_regular_file(etat))
        return std::nullopt;
    // The size is checked before the buffer is allocated to match it.
    const auto taille = std::filesystem::file_size(dossier::Chemin(chemin), erreur);
    if (erreur || taille > TailleMax)
        return std::nullopt;
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(taille));
    std::ifstream f(dossier::Chemin(chemin), std::ios::binary);
    // Fewer bytes than the size asked for sets the stream's fail state, so a file that has shrunk
    // gives nothing rather than a part.
    f.read(reinterpret_cast<char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
    if (!f)
        return std::nullopt;
    return octets;
}

enum class Places {
    Nouvelles, // every byte as the save writes it: the save was done
    Melangees, // each byte old or new, some old: the save stopped part-way
    Autres,    // some byte neither: another program wrote there since
};

// Compares each journalled place with both versions. With old 05 and new 07, finding 07 counts as
// new, 05 as mixed and 06 as another program's. A save that had not yet changed a byte therefore
// also counts as mixed, and putting its originals back changes nothing.
std::expected<Places, Erreur> EtatDesPlaces(Support& fichier, const Contenu& contenu) {
    bool toutesNouvelles = true;
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        const Zone& nouveau = contenu.nouveaux[i];
        std::vector<std::uint8_t> lus(original.octets.size());
        const auto n = fichier.lire(original.pos, lus);
        if (!n)
            return std::unexpected(n.error());
        // A place that now runs past the end of the file matches neither version.
        if (*n != lus.size())
            return Places::Autres;
        for (std::size_t k = 0; k < lus.size(); ++k) {
            if (lus[k] != original.octets[k] && lus[k] != nouveau.octets[k])
                return Places::Autres;
            // A byte that is the same in both versions counts as new, so it never makes a finished
            // save look unfinished.
            toutesNouvelles = toutesNouvelles && lus[k] == nouveau.octets[k];
        }
    }
    return toutesNouvelles ? Places::Nouvelles : Places::Melangees;
}

} // namespace

// Layout: the magic, device, inode and file size on 8 bytes each, the number of zones on 4, then
// for each zone its position on 8, its length on 4, the old bytes and the new ones, and last an
// 8-byte hash. One zone of 2 bytes makes 8 + 28 + 12 + 4 + 8 = 60 bytes.
std::vector<std::uint8_t> Encoder(const Contenu& contenu) {
    std::vector<std::uint8_t> octets(Magie.begin(), Magie.end());
    octets::Ajouter(octets, contenu.peripherique, 8);
    octets::Ajouter(octets, contenu.inode, 8);
    octets::Ajouter(octets, contenu.taille, 8);
    octets::Ajouter(octets, contenu.originaux.size(), 4);
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        octets::Ajouter(octets, original.pos, 8);
        octets::Ajouter(octets, original.octets.size(), 4);
        octets.insert(octets.end(), original.octets.begin(), original.octets.end());
        // The new bytes get no position or length of their own: Decoder reuses those of the
        // original, so both lists must describe the same places in the same order.
        const auto& nouveau = contenu.nouveaux.at(i).octets;
        octets.insert(octets.end(), nouveau.begin(), nouveau.end());
    }
    // The hash covers all that precedes it, magic included.
    octets::Ajouter(octets, XXH3_64bits(octets.data(), octets.size()), 8);
    return octets;
}

std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets) {
    // The magic, the 28 bytes of fixed fields and the hash: 44 bytes even without a zone.
    if (octets.size() < Magie.size() + 28 + 8 ||
        !std::equal(Magie.begin(), Magie.end(), octets.begin()))
        return std::nullopt;
    const std::size_t fin = octets.size() - 8;
    // Checked before any count or length is used, so a journal cut short or damaged is refused
    // whole.
    if (octets::Lire(octets, fin, 8) != XXH3_64bits(octets.data(), fin))
        return std::nullopt;
    Contenu contenu;
    std::size_t pos = Magie.size();
    contenu.peripherique = octets::Lire(octets, pos, 8);
    contenu.inode = octets::Lire(octets, pos + 8, 8);
    contenu.taille = octets::Lire(octets, pos + 16, 8);
    const std::uint64_t nombre = octets::Lire(octets, pos + 24, 4);
    pos += 28;
    for (std::uint64_t i = 0; i < nombre; ++i) {
        // pos never passes fin, so this unsigned subtraction cannot wrap; the checks in this loop
        // keep it so.
        if (fin - pos < 12)
            return std::nullopt;
        const std::uint64_t place = octets::Lire(octets, pos, 8);
        const std::uint64_t taille = octets::Lire(octets, pos + 8, 4);
        pos += 12;
        // Both copies must fit: with 5 bytes left, a length of 3 is refused because 5 / 2 gives 2.
        if ((fin - pos) / 2 < taille)
            return std::nullopt;
        // Old bytes first, then new, in the order Encoder writes them.
        for (auto* zones : {&contenu.originaux, &contenu.nouveaux}) {
            zones->push_back({place,
                              {octets.begin() + static_cast<std::ptrdiff_t>(pos),
                               octets.begin() + static_cast<std::ptrdiff_t>(pos + taille)}});
            pos += taille;
        }
    }
    // Bytes left over between the last zone and the hash also refuse the journal.
    if (pos != fin)
        return std::nullopt;
    return contenu;
}

std::string CheminVoisin(const std::string& reel) {
    const auto place = dossier::Decouper(reel);
    return dossier::Joindre(place.dossier, "." + place.nom + ".journal");
}

// Tries beside the savegame first, then the personal folder, and gives the path that was written.
// If both fail, the error reported is that of the first attempt.
std::expected<std::string, Erreur> Ecrire(const std::string& reel, const Contenu& contenu) {
    const auto octets = Encoder(contenu);
    const auto remplir = [&](dossier::Sortie& sortie) { return sortie.ecrire(octets); };
    const std::string voisin = CheminVoisin(reel);
    const auto place = dossier::Decouper(voisin);
    const auto ici = dossier::CreerDurable(place.dossier, place.nom, 0600, remplir);
    if (ici)
        return voisin;
    if (auto personnel = dossier::DossierJournaux(); personnel) {
        const std::string nom = NomPersonnel(contenu.peripherique, contenu.inode);
        if (dossier::CreerDurable(*personnel, nom, 0600, remplir))
            return dossier::Joindre(*personnel, nom);
    }
    return std::unexpected(ErreurJournal(ici.error()));
}

// These must stay the same paths that Ecrire can choose, or a journal would not be found again.
std::vector<std::string> Chemins(const std::string& reel, const Empreinte& identite) {
    std::vector<std::string> chemins{CheminVoisin(reel)};
    if (const auto personnel = dossier::DossierJournaux(false))
        chemins.push_back(
            dossier::Joindre(*personnel, NomPersonnel(identite.peripherique, identite.inode)));
    return chemins;
}

std::expected<bool, Erreur> Recuperer(Fichier& fichier, const std::string& reel) {
    const Empreinte identite = fichier.empreinte();
    bool annulee = false;
    for (const std::string& chemin : Chemins(reel, identite)) {
        const auto octets = LireJournal(chemin);
        if (!octets)
            continue;
        const auto contenu = Decoder(*octets);
        if (!contenu)
            continue; // not a journal of ours: left alone
        // The path may now lead to another file, or to one of another size; the journal's bytes
        // are then not applied.
        if (contenu->peripherique == identite.peripherique && contenu->inode == identite.inode &&
            contenu->taille == identite.taille) {
            const auto etat = EtatDesPlaces(fichier, *contenu);
            // Returning here, or when putting back fails, keeps the journal for another try.
            if (!etat)
                return std::unexpected(etat.error());
            // When another program has written there, the old bytes are not put back, since they
            // would overwrite its work.
            if (*etat == Places::Melangees) {
                if (const auto remis = RemettreOriginaux(fichier, contenu->originaux); !remis)
                    return std::unexpected(remis.error());
                annulee = true;
            }
        }
        // Put back, done, or about other bytes or another file: finished with.
        (void)dossier::SupprimerDurable(chemin);
    }
    // True if at least one journal led to original bytes being put back.
    return annulee;
}

} // namespace calvorne::journal
