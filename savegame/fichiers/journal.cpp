#include "fichiers/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <xxhash.h>

#include "fichiers/dossier.h"
#include "octets/annulation.h"
#include "octets/lecteur.h"
#include "octets/octets.h"
#include "octets/surcharge.h"

namespace calvorne::journal {

namespace {

constexpr std::array<std::uint8_t, 8> Magie{'C', 'A', 'L', 'V', 'J', 'R', 'N', '3'};
constexpr std::array<std::uint8_t, 8> MagieRegistre{'C', 'A', 'L', 'V', 'F', 'I', 'N', '1'};
// The record: its magic, the number of ids written so far, then the ids, the latest RegistreMax
// of them, each in the slot of its number modulo RegistreMax.
constexpr std::uint64_t EnteteRegistre = 16;
// The smallest sector a disk writes: what a power cut may fill with junk.
constexpr std::uint64_t SecteurDisque = 512;
// Tries at the record's lock, and the wait between two.
constexpr int EssaisVerrou = 40;
constexpr auto PauseVerrou = std::chrono::milliseconds(25);
// A journal holds a few dozen bytes and a path; anything much larger is not one of ours.
constexpr std::size_t TailleMax = 1 << 20;
// Names passed over when held by files that are not ours.
constexpr int NumerosMax = 20;

// The whole of a small journal of ours, or nothing.
std::optional<std::vector<std::uint8_t>> LireJournal(systeme::Systeme& systeme,
                                                     const std::string& chemin) {
    auto fichier = OuvrirDeConfiance(systeme, chemin);
    if (!fichier || fichier->taille() > TailleMax)
        return std::nullopt;
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(fichier->taille()));
    const auto lus = fichier->lire(0, octets);
    if (!lus || *lus != octets.size())
        return std::nullopt;
    return octets;
}

std::string NomNumero(const std::string& base, int numero) {
    return numero == 0 ? base : base + "." + std::to_string(numero);
}

// Whether the name is base or base.N.
bool PorteLeNom(const std::string& nom, const std::string& base) {
    if (nom == base)
        return true;
    if (!nom.starts_with(base + ".") || nom.size() == base.size() + 1)
        return false;
    return std::all_of(nom.begin() + static_cast<std::ptrdiff_t>(base.size() + 1), nom.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The folders and the journal's base name in each: beside the savegame when its folder is safe,
// then the user's journal folders (the caller checks those, which may not be there yet). Whether
// the first is beside the savegame.
struct Places {
    std::vector<std::pair<std::string, std::string>> liste;
    bool voisin = false;
};
Places PlacesDe(systeme::Systeme& systeme, const std::string& reel) {
    const auto place = dossier::Decouper(systeme, reel);
    Places places;
    if (dossier::DossierSur(systeme, place.dossier)) {
        places.liste.emplace_back(place.dossier, NomVoisin(place.nom));
        places.voisin = true;
    }
    for (const auto& personnel : dossier::DossiersUtilisateur(systeme, dossier::Usage::Journaux))
        places.liste.emplace_back(personnel, NomPersonnel(reel));
    return places;
}

// The user's record of finished journals, open and locked, or why not. With creer, its folder and
// the record are made if needed.
std::expected<systeme::PoigneeUnique, Erreur> OuvrirRegistre(systeme::Systeme& systeme,
                                                             bool creer) {
    const auto dossiers = dossier::DossiersUtilisateur(systeme, dossier::Usage::Journaux);
    if (dossiers.empty())
        return std::unexpected(Erreur::JournalSansDossierSur);
    // The program's folder of the user's state, above its journal folder.
    const std::string dossier = dossier::Decouper(systeme, dossiers.front()).dossier;
    if (creer && !systeme.creerDossiers(dossier))
        return std::unexpected(Erreur::JournalSansDossierSur);
    if (!dossier::DossierSur(systeme, dossier))
        return std::unexpected(Erreur::JournalSansDossierSur);
    const std::string chemin = dossier::Joindre(systeme, dossier, NomRegistre);
    auto poignee = systeme.ouvrir(chemin, systeme::Acces::LectureEcriture, false);
    if (!poignee && poignee.error() == systeme::Cause::Introuvable && creer) {
        const auto cree =
            dossier::CreerDurable(systeme, dossier, NomRegistre, 0600, [](dossier::Sortie& sortie) {
                std::vector<std::uint8_t> entete(MagieRegistre.begin(), MagieRegistre.end());
                octets::Ajouter(entete, 0, 8);
                return sortie.ecrire(entete);
            });
        if (!cree && cree.error() != systeme::Cause::Existe)
            return std::unexpected(ErreurJournal(cree.error()));
        poignee = systeme.ouvrir(chemin, systeme::Acces::LectureEcriture, false);
    }
    if (!poignee)
        return std::unexpected(Erreur(Erreur::JournalSansDossierSur, poignee.error()));
    auto garde = systeme::Garder(systeme, *poignee);
    const auto etat = systeme.etat(*poignee);
    if (!etat || !etat->fichierDeConfiance() || etat->taille < EnteteRegistre ||
        etat->taille > EnteteRegistre + RegistreMax * sizeof(Jeton))
        return std::unexpected(Erreur::JournalSansDossierSur);
    for (int essai = 0; !systeme.essayerVerrou(*poignee, systeme::Verrou::Exclusif); ++essai) {
        if (essai == EssaisVerrou)
            return std::unexpected(Erreur::VerrouPris);
        systeme.patienter(PauseVerrou);
    }
    return garde;
}

// The record's whole bytes.
std::optional<std::vector<std::uint8_t>> LireRegistre(systeme::Systeme& systeme,
                                                      systeme::Poignee poignee) {
    const auto etat = systeme.etat(poignee);
    if (!etat)
        return std::nullopt;
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(etat->taille));
    std::size_t lus = 0;
    while (lus < octets.size()) {
        const auto n = systeme.lire(poignee, lus, std::span(octets).subspan(lus));
        if (!n || *n == 0)
            return std::nullopt;
        lus += *n;
    }
    if (octets.size() < EnteteRegistre ||
        !std::equal(MagieRegistre.begin(), MagieRegistre.end(), octets.begin()))
        return std::nullopt;
    return octets;
}

systeme::Resultat<void> EcrireTout(systeme::Systeme& systeme, systeme::Poignee poignee,
                                   std::uint64_t pos, std::span<const std::uint8_t> octets) {
    while (!octets.empty()) {
        const auto n = systeme.ecrire(poignee, pos, octets);
        if (!n)
            return std::unexpected(n.error());
        if (*n == 0)
            return std::unexpected(systeme::Echec{systeme::Cause::DisquePlein, 0});
        pos += *n;
        octets = octets.subspan(*n);
    }
    return {};
}

// Whether the places hold what this journal's save, cut by a power cut, leaves there: each byte
// its old or its new value, but in a whole sector of the disk left full of junk (most of its
// bytes neither, or all zeros). A later save, of the editor or of the game, leaves other bytes
// among mostly known ones.
bool CoupureReconnue(Support& fichier, const Contenu& contenu) {
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        const Zone& nouveau = contenu.nouveaux[i];
        std::vector<std::uint8_t> actuels(original.octets.size());
        const auto lus = fichier.lire(original.pos, actuels);
        if (!lus || *lus != actuels.size())
            return false;
        for (std::uint64_t debut = 0; debut < actuels.size();) {
            const std::uint64_t fin = std::min<std::uint64_t>(
                actuels.size(),
                ((original.pos + debut) / SecteurDisque + 1) * SecteurDisque - original.pos);
            std::uint64_t autres = 0;
            bool zeros = true;
            for (std::uint64_t j = debut; j < fin; ++j) {
                autres += actuels[j] != original.octets[j] && actuels[j] != nouveau.octets[j];
                zeros = zeros && actuels[j] == 0;
            }
            // Junk is told only over a whole sector of the disk the journal keeps: most of its
            // bytes neither old nor new, or all of them zeros (as some disks leave a sector
            // whose write was cut, however few of its bytes that changes).
            const bool entier =
                (original.pos + debut) % SecteurDisque == 0 &&
                ((original.pos + fin) % SecteurDisque == 0 || original.pos + fin == contenu.taille);
            if (autres != 0 && (!entier || (autres * 2 <= fin - debut && !zeros)))
                return false;
            debut = fin;
        }
    }
    return true;
}

} // namespace

std::expected<Contenu, Erreur> Preparer(Support& fichier, const std::string& reel,
                                        std::uint64_t avant, std::uint64_t apres,
                                        const std::vector<Zone>& plan) {
    // The sectors the plan writes in, as runs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const Zone& zone : plan)
        if (!zone.octets.empty())
            runs.emplace_back(
                zone.pos / Secteur * Secteur,
                std::min(fichier.taille(),
                         (zone.pos + zone.octets.size() + Secteur - 1) / Secteur * Secteur));
    std::ranges::sort(runs);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> jointes;
    for (const auto& run : runs)
        if (!jointes.empty() && run.first <= jointes.back().second)
            jointes.back().second = std::max(jointes.back().second, run.second);
        else
            jointes.push_back(run);

    Contenu contenu{reel, fichier.taille(), avant, apres, {}, {}};
    SupportSurcharge ecrit(fichier, plan);
    for (const auto& [debut, fin] : jointes) {
        Zone original{debut, std::vector<std::uint8_t>(static_cast<std::size_t>(fin - debut))};
        Zone nouveau = original;
        for (auto [support, zone] : {std::pair<Support*, Zone*>{&fichier, &original},
                                     std::pair<Support*, Zone*>{&ecrit, &nouveau}}) {
            const auto lus = support->lire(zone->pos, zone->octets);
            if (!lus)
                return std::unexpected(lus.error());
            if (*lus != zone->octets.size())
                return std::unexpected(Erreur::FichierTropCourt);
        }
        contenu.originaux.push_back(std::move(original));
        contenu.nouveaux.push_back(std::move(nouveau));
    }
    return contenu;
}

std::vector<std::uint8_t> Encoder(const Contenu& contenu) {
    // Made from the magic, then grown: GCC 12 for Windows at -O3 warns falsely of an overflow
    // on a first insertion into a vector only reserved.
    std::vector<std::uint8_t> octets(Magie.begin(), Magie.end());
    octets.reserve(Magie.size() + contenu.jeton.size() + 4 + contenu.chemin.size() + 32);
    octets.insert(octets.end(), contenu.jeton.begin(), contenu.jeton.end());
    octets::Ajouter(octets, contenu.chemin.size(), 4);
    octets.insert(octets.end(), contenu.chemin.begin(), contenu.chemin.end());
    octets::Ajouter(octets, contenu.taille, 8);
    octets::Ajouter(octets, contenu.avant, 8);
    octets::Ajouter(octets, contenu.apres, 8);
    octets::Ajouter(octets, contenu.originaux.size(), 4);
    for (std::size_t i = 0; i < contenu.originaux.size(); ++i) {
        const Zone& original = contenu.originaux[i];
        octets::Ajouter(octets, original.pos, 8);
        octets::Ajouter(octets, original.octets.size(), 4);
        octets.insert(octets.end(), original.octets.begin(), original.octets.end());
        const auto& nouveau = contenu.nouveaux.at(i).octets;
        octets.insert(octets.end(), nouveau.begin(), nouveau.end());
    }
    octets::Ajouter(octets, XXH3_64bits(octets.data(), octets.size()), 8);
    return octets;
}

std::optional<Contenu> Decoder(std::span<const std::uint8_t> octets) {
    if (octets.size() < Magie.size() + sizeof(Jeton) + 4 + 28 + 8 ||
        !std::equal(Magie.begin(), Magie.end(), octets.begin()))
        return std::nullopt;
    const std::size_t fin = octets.size() - 8;
    if (octets::Lire(octets, fin, 8) != XXH3_64bits(octets.data(), fin))
        return std::nullopt;
    Contenu contenu;
    std::size_t pos = Magie.size();
    std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(pos), contenu.jeton.size(),
                contenu.jeton.begin());
    pos += contenu.jeton.size();
    const std::uint64_t longueur = octets::Lire(octets, pos, 4);
    pos += 4;
    if (fin - pos < longueur + 28)
        return std::nullopt;
    contenu.chemin.assign(octets.begin() + static_cast<std::ptrdiff_t>(pos),
                          octets.begin() + static_cast<std::ptrdiff_t>(pos + longueur));
    pos += longueur;
    contenu.taille = octets::Lire(octets, pos, 8);
    contenu.avant = octets::Lire(octets, pos + 8, 8);
    contenu.apres = octets::Lire(octets, pos + 16, 8);
    const std::uint64_t nombre = octets::Lire(octets, pos + 24, 4);
    pos += 28;
    for (std::uint64_t i = 0; i < nombre; ++i) {
        if (fin - pos < 12)
            return std::nullopt;
        const std::uint64_t place = octets::Lire(octets, pos, 8);
        const std::uint64_t taille = octets::Lire(octets, pos + 8, 4);
        pos += 12;
        if ((fin - pos) / 2 < taille)
            return std::nullopt;
        for (auto* zones : {&contenu.originaux, &contenu.nouveaux}) {
            zones->push_back({place,
                              {octets.begin() + static_cast<std::ptrdiff_t>(pos),
                               octets.begin() + static_cast<std::ptrdiff_t>(pos + taille)}});
            pos += taille;
        }
    }
    if (pos != fin)
        return std::nullopt;
    return contenu;
}

Jeton NouveauJeton(systeme::Systeme& systeme) {
    const std::string hasard = systeme.auHasard(sizeof(Jeton));
    Jeton jeton{};
    std::copy_n(hasard.begin(), std::min(hasard.size(), jeton.size()), jeton.begin());
    return jeton;
}

std::expected<void, Erreur> RegistrePret(systeme::Systeme& systeme) {
    const auto registre = OuvrirRegistre(systeme, true);
    if (!registre)
        return std::unexpected(registre.error());
    if (!LireRegistre(systeme, registre->get().valeur))
        return std::unexpected(Erreur::JournalSansDossierSur);
    return {};
}

std::expected<void, Erreur> NoterFini(systeme::Systeme& systeme, const Jeton& jeton) {
    const auto registre = OuvrirRegistre(systeme, true);
    if (!registre)
        return std::unexpected(registre.error());
    const systeme::Poignee poignee = registre->get().valeur;
    const auto octets = LireRegistre(systeme, poignee);
    if (!octets)
        return std::unexpected(Erreur::JournalSansDossierSur);
    const std::uint64_t nombre = octets::Lire(*octets, MagieRegistre.size(), 8);
    // The count first: a cut between the two leaves a slot unused, never a later id forgotten.
    std::vector<std::uint8_t> compte;
    octets::Ajouter(compte, nombre + 1, 8);
    const std::uint64_t place = EnteteRegistre + (nombre % RegistreMax) * sizeof(Jeton);
    if (!EcrireTout(systeme, poignee, MagieRegistre.size(), compte) ||
        !EcrireTout(systeme, poignee, place, jeton) || !systeme.synchroniser(poignee))
        return std::unexpected(Erreur::JournalImpossible);
    return {};
}

bool EstFini(systeme::Systeme& systeme, const Jeton& jeton) {
    const auto registre = OuvrirRegistre(systeme, false);
    if (!registre)
        return false;
    const auto octets = LireRegistre(systeme, registre->get().valeur);
    if (!octets)
        return false;
    for (std::size_t pos = EnteteRegistre; pos + sizeof(Jeton) <= octets->size();
         pos += sizeof(Jeton))
        if (std::equal(jeton.begin(), jeton.end(),
                       octets->begin() + static_cast<std::ptrdiff_t>(pos)))
            return true;
    return false;
}

std::string NomVoisin(const std::string& nomSauvegarde) {
    return "." + nomSauvegarde + ".journal";
}

std::string NomPersonnel(const std::string& reel) {
    return dossier::MarqueDuChemin(reel) + ".journal";
}

std::expected<std::string, Erreur> Ecrire(systeme::Systeme& systeme, const std::string& reel,
                                          const Contenu& contenu) {
    // The journal is of no use unless its id can be recorded once its save is done.
    if (const auto pret = RegistrePret(systeme); !pret)
        return std::unexpected(pret.error());
    const auto octets = Encoder(contenu);
    const auto remplir = [&](dossier::Sortie& sortie) { return sortie.ecrire(octets); };
    // Why the savegame's own folder refused it: all its names taken counts as any other reason.
    std::optional<systeme::Echec> raison;
    const auto places = PlacesDe(systeme, reel);
    bool premier = places.voisin;
    for (const auto& [dossier, base] : places.liste) {
        if (!premier && (!systeme.creerDossiers(dossier) || !dossier::DossierSur(systeme, dossier)))
            continue;
        for (int numero = 0; numero < NumerosMax; ++numero) {
            const std::string nom = NomNumero(base, numero);
            const auto cree = dossier::CreerDurable(systeme, dossier, nom, 0600, remplir);
            if (cree)
                return dossier::Joindre(systeme, dossier, nom);
            if (cree.error() != systeme::Cause::Existe) {
                if (premier)
                    raison = cree.error();
                break;
            }
            if (premier)
                raison = systeme::Echec{systeme::Cause::Autre};
        }
        premier = false;
    }
    return std::unexpected(raison ? ErreurJournal(*raison) : Erreur::JournalSansDossierSur);
}

std::expected<Alentours, Erreur> Chercher(systeme::Systeme& systeme, const std::string& reel) {
    Alentours alentours;
    const auto nomSauvegarde = dossier::Decouper(systeme, reel).nom;
    const auto places = PlacesDe(systeme, reel);
    bool voisin = places.voisin;
    for (const auto& [dossier, base] : places.liste) {
        // The user's journal folder is looked in only when safe: a journal that others could
        // have moved aside and back must not count.
        if (!voisin && systeme.etatDe(dossier) && !dossier::DossierSur(systeme, dossier))
            continue;
        const auto noms = systeme.lister(dossier);
        // Beside the savegame, its copies' temporaries too.
        std::vector<std::string> debuts{base};
        if (voisin)
            debuts.push_back(nomSauvegarde + ".bak");
        voisin = false;
        // A folder that is not there holds no journal; one that cannot be listed may hold one.
        if (!noms && (noms.error() == systeme::Cause::Introuvable ||
                      noms.error() == systeme::Cause::PasUnDossier))
            continue;
        if (!noms)
            return std::unexpected(Erreur(Erreur::JournauxIllisibles, noms.error()));
        for (const std::string& nom : *noms) {
            const bool journal = PorteLeNom(nom, base);
            const bool provisoire = !journal && dossier::EstProvisoire(nom, debuts);
            if (!journal && !provisoire)
                continue;
            const std::string chemin = dossier::Joindre(systeme, dossier, nom);
            if (dossier::DeConfiance(systeme, chemin))
                (journal ? alentours.journaux : alentours.provisoires).push_back(chemin);
        }
    }
    return alentours;
}

std::expected<bool, Erreur> Regler(systeme::Systeme& systeme, Fichier& fichier,
                                   const std::string& reel,
                                   const std::vector<std::string>& journaux) {
    bool annulee = false;
    for (const std::string& chemin : journaux) {
        const auto octets = LireJournal(systeme, chemin);
        if (!octets)
            continue;
        const auto contenu = Decoder(*octets);
        // Beside the savegame, the name says whose journal it is (the disk may come back at
        // another mount point); in the user's folder, the recorded path must be the savegame's.
        const bool voisin =
            dossier::Decouper(systeme, chemin).dossier == dossier::Decouper(systeme, reel).dossier;
        if (!contenu || (!voisin && contenu->chemin != reel))
            continue; // not a journal of this savegame: left alone
        // A journal already finished with never writes a byte again.
        if (EstFini(systeme, contenu->jeton)) {
            (void)dossier::SupprimerDurable(systeme, chemin);
            continue;
        }
        if (fichier.taille() == contenu->taille) {
            const auto actuel = CondensatDe(fichier);
            if (!actuel)
                return std::unexpected(actuel.error());
            if (*actuel != contenu->apres && *actuel != contenu->avant) {
                SupportSurcharge remis(fichier, contenu->originaux);
                const auto avant = CondensatDe(remis);
                if (!avant)
                    return std::unexpected(avant.error());
                if (*avant == contenu->avant && CoupureReconnue(fichier, *contenu)) {
                    // Cut part-way: the old bytes go back, and must be on the disk before the
                    // journal goes.
                    if (!fichier.modifiable())
                        return std::unexpected(Erreur::AnnulationImpossible);
                    if (const auto remis = RemettreOriginaux(fichier, contenu->originaux); !remis)
                        return std::unexpected(remis.error());
                    annulee = true;
                }
            }
        }
        // Done, put back, nothing written yet, or another program's bytes: finished with, for
        // good. Kept when that cannot be recorded: settled again by its content next time.
        if (!NoterFini(systeme, contenu->jeton))
            continue;
        (void)dossier::SupprimerDurable(systeme, chemin);
    }
    return annulee;
}

} // namespace calvorne::journal
