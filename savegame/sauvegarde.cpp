#include "sauvegarde.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "disposition.h"
#include "octets.h"

namespace calvorne {

namespace d = disposition;
using V = ValeursEdition;

namespace {

// The six weapons that have ammunition, with the places of their two copies.
struct ArmeAMunitions {
    std::string V::*munitions;
    bool V::*possedee;
    std::size_t rangFiche;
    std::size_t rangBloc;
    unsigned facteur;
};

constexpr std::array<ArmeAMunitions, 6> Armes{{
    {&V::Mpis, &V::Pis, d::FichePis, d::BlocPis, 1},
    {&V::Muzi, &V::Uzi, d::FicheUzi, d::BlocUzi, 1},
    {&V::Mfus, &V::Fus, d::FicheFus, d::BlocFus, d::FacteurFusil},
    {&V::mm16, &V::M16, d::FicheM16, d::BlocM16, 1},
    {&V::Mgre, &V::gre, d::FicheGre, d::BlocGre, 1},
    {&V::Mhar, &V::Har, d::FicheHar, d::BlocHar, 1},
}};

struct BitArme {
    bool V::*drapeau;
    std::uint8_t bit;
};

constexpr std::array<BitArme, 7> BitsArmes{{
    {&V::Pi1, d::BitPi1},
    {&V::Pis, d::BitPis},
    {&V::Uzi, d::BitUzi},
    {&V::Fus, d::BitFus},
    {&V::M16, d::BitM16},
    {&V::gre, d::BitGre},
    {&V::Har, d::BitHar},
}};

// Windows Western code page, 0x80 to 0x9F; the other bytes are their own code points. The five
// unassigned bytes map to the control character of the same number, as Windows does.
constexpr std::array<char16_t, 32> Cp1252_80_9F{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AjouterUtf8(std::string& texte, char32_t c) {
    if (c < 0x80) {
        texte += static_cast<char>(c);
    } else if (c < 0x800) {
        texte += static_cast<char>(0xC0 | (c >> 6));
        texte += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        texte += static_cast<char>(0xE0 | (c >> 12));
        texte += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        texte += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AjouterCp1252(std::string& texte, std::uint8_t octet) {
    if (octet >= 0x80 && octet <= 0x9F)
        AjouterUtf8(texte, Cp1252_80_9F[octet - 0x80]);
    else
        AjouterUtf8(texte, octet);
}

std::string LireTitre(Lecteur& lecteur) {
    std::string titre;
    std::uint64_t pos = 0;
    while (pos < d::LongueurTitreMax) {
        const auto octet = lecteur.octet(pos++);
        if (!octet || *octet == 0)
            break;
        if (*octet == d::EchappementE_Grave || *octet == d::EchappementE_Aigu) {
            titre += *octet == d::EchappementE_Grave ? "è" : "é";
            const auto avale = lecteur.octet(pos++);
            if (!avale || *avale == 0)
                break;
        } else {
            AjouterCp1252(titre, *octet);
        }
    }
    return titre;
}

bool FicheVierge(Lecteur& lecteur, std::uint64_t pos) {
    for (std::size_t i = 0; i < d::TailleFiche; ++i) {
        const auto octet = lecteur.octet(pos + i);
        if (!octet || *octet != d::MotifNiveauVierge[i])
            return false;
    }
    return true;
}

std::uint8_t Octet(Lecteur& lecteur, std::uint64_t pos) {
    return lecteur.octet(pos).value_or(0);
}

std::uint16_t Mot(Lecteur& lecteur, std::uint64_t pos) {
    return octets::Mot16(Octet(lecteur, pos), Octet(lecteur, pos + 1));
}

// The first place in the bytes where four FF follow one another, or their size.
std::size_t QuatreFF(std::span<const std::uint8_t> octets) {
    const std::uint8_t* p = octets.data();
    const std::size_t n = octets.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // 64 bytes at a time, one bit a byte that is FF. A run may also start in the last three
    // bytes of the 64 before and end here.
    const __m128i tousFF = _mm_set1_epi8(-1);
    const auto masque = [&](std::size_t k) {
        const __m128i seize = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        return static_cast<std::uint64_t>(
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(seize, tousFF))));
    };
    std::uint64_t precedents = 0;
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t bits =
            masque(i) | masque(i + 16) << 16 | masque(i + 32) << 32 | masque(i + 48) << 48;
        const std::uint64_t aCheval = (bits << 3) | (precedents >> 61); // bit j: byte i-3+j
        const std::uint64_t avant = aCheval & (aCheval >> 1) & (aCheval >> 2) & (aCheval >> 3) & 7;
        if (avant)
            return i + static_cast<std::size_t>(__builtin_ctzll(avant)) - 3;
        const std::uint64_t dedans = bits & (bits >> 1) & (bits >> 2) & (bits >> 3);
        if (dedans)
            return i + static_cast<std::size_t>(__builtin_ctzll(dedans));
        precedents = bits;
    }
    i = i >= 3 ? i - 3 : 0; // a run may start in the last three bytes looked at
#endif
    for (; i + 4 <= n; ++i)
        if ((p[i] & p[i + 1] & p[i + 2] & p[i + 3]) == 0xFF)
            return i;
    return n;
}

// Where the next probe that could see four FF starts, from pos. Every probe before it fails on
// a run of fewer than four FF and consumes it with the byte that ends it, so skipping to the
// first FF of the next run of four gives the same probes. Near the end of a chunk, gives a
// position that the probe itself must check.
std::uint64_t ProchaineSonde(Lecteur& lecteur, std::uint64_t pos) {
    while (pos < lecteur.taille()) {
        const auto octets = lecteur.morceauDepuis(pos);
        if (octets.size() < d::RepereFF)
            return pos;
        const std::size_t quatre = QuatreFF(octets);
        if (quatre == octets.size()) {
            // A run of four may still start in the last three bytes and go on in the next chunk.
            pos += octets.size() - (d::RepereFF - 1);
            continue;
        }
        std::size_t debut = quatre;
        while (debut > 0 && octets[debut - 1] == 0xFF)
            --debut;
        return pos + debut;
    }
    return lecteur.taille();
}

// Forward scan in probes, never going back: a probe starts at an FF byte, needs three more FF,
// skips one byte, and succeeds if the next 15 are zero. Bytes of a failed probe are not looked
// at again. Gives the position just after the marker.
std::optional<std::uint64_t> ChercherRepere(Lecteur& lecteur) {
    const std::uint64_t taille = lecteur.taille();
    std::uint64_t pos = d::DebutRecherche;
    while (pos < taille) {
        pos = ProchaineSonde(lecteur, pos);
        if (pos >= taille)
            break;
        if (lecteur.octet(pos++) != std::uint8_t{0xFF})
            continue;
        bool sonde = true;
        for (int i = 1; i < d::RepereFF && sonde; ++i)
            sonde = lecteur.octet(pos++) == std::uint8_t{0xFF};
        if (!sonde)
            continue;
        ++pos; // the byte of any value
        for (int i = 0; i < d::RepereZeros; ++i)
            sonde = lecteur.octet(pos++) == std::uint8_t{0} && sonde;
        if (sonde)
            return pos;
    }
    return std::nullopt;
}

// Walks back from the marker to the first word 999 or 1000; the block starts after it.
std::optional<std::uint64_t> ChercherDebutBloc(Lecteur& lecteur, std::uint64_t finRepere) {
    std::uint64_t haut = finRepere - d::LongueurRepere; // second byte of the first pair compared
    for (;;) {
        const auto trouve = lecteur.precedent(haut, d::DebutBlocHaut);
        if (!trouve || *trouve == 0)
            return std::nullopt;
        const auto bas = lecteur.octet(*trouve - 1);
        if (bas == d::DebutBlocBas999 || bas == d::DebutBlocBas1000)
            return *trouve + 1;
        haut = *trouve - 1;
    }
}

std::expected<Lecture, Erreur> Lire(Lecteur& lecteur, const Rapport& rapport) {
    const auto dire = [&](std::string_view etat) {
        if (rapport)
            rapport(etat);
    };
    const auto echec = [&](Erreur erreur) {
        return std::unexpected(lecteur.erreur().value_or(erreur));
    };

    Lecture lecture;
    V& v = lecture.valeurs;

    dire(etats::LectureArmes);
    v.Nom = LireTitre(lecteur);

    dire(etats::RechercheNiveau);
    int compteur = 0;
    do {
        ++compteur;
    } while (!FicheVierge(lecteur, d::PositionFiche(compteur)) && compteur < d::FichesExaminees);
    const auto numNiveau = static_cast<std::uint8_t>(compteur - 1);
    v.Nniv = NombreVersTexte(numNiveau);
    v.Nsav = NombreVersTexte(Mot(lecteur, d::PosNumeroSauvegarde));
    if (numNiveau == 0)
        return echec(Erreur::NiveauVierge);

    const std::uint64_t fiche = d::PositionFiche(numNiveau);
    v.Mpt = NombreVersTexte(Octet(lecteur, fiche + d::FichePetitesTrousses));
    v.Mgt = NombreVersTexte(Octet(lecteur, fiche + d::FicheGrandesTrousses));
    v.Mtor = NombreVersTexte(Octet(lecteur, fiche + d::FicheTorches));
    const std::uint8_t armes = Octet(lecteur, fiche + d::FicheArmes);
    for (const auto& [drapeau, bit] : BitsArmes)
        v.*drapeau = (armes & bit) != 0;

    dire(etats::RechercheRepere);
    const auto finRepere = ChercherRepere(lecteur);
    if (!finRepere)
        return echec(Erreur::RepereAbsent);
    const auto bloc = ChercherDebutBloc(lecteur, *finRepere);
    if (!bloc)
        return echec(Erreur::DebutBlocAbsent);

    for (const auto& arme : Armes) {
        const std::uint16_t mot =
            v.*arme.possedee ? Mot(lecteur, *bloc + arme.rangBloc * d::TailleEntreeBloc + 2)
                             : Mot(lecteur, fiche + d::FicheMunitions + arme.rangFiche * 2);
        v.*arme.munitions = NombreVersTexte(mot / arme.facteur);
    }
    if (lecteur.erreur())
        return std::unexpected(*lecteur.erreur());

    lecture.souvenirs.NumNiveau = numNiveau;
    lecture.souvenirs.PosMunitions = *bloc;
    v.etat = etats::Lue;
    ConversionMunitions(v);
    dire(etats::Lue);
    return lecture;
}

// One contiguous run of bytes that a save writes.
struct Zone {
    std::uint64_t pos = 0;
    std::size_t taille = 0;
    std::array<std::uint8_t, d::TailleBloc> octets{};

    [[nodiscard]] std::span<const std::uint8_t> contenu() const { return {octets.data(), taille}; }
    [[nodiscard]] std::span<std::uint8_t> contenu() { return {octets.data(), taille}; }
};

using Plan = std::array<Zone, 5>;

std::uint16_t MotEcrit(const V& v, const ArmeAMunitions& arme) {
    return static_cast<std::uint16_t>(TexteVersMot(v.*arme.munitions) * arme.facteur);
}

Stockage StockageDe(const ArmeAMunitions& arme) {
    return arme.facteur == 1 ? Stockage::Mot : Stockage::Fusil;
}

std::uint8_t OctetEcrit(std::string_view texte) {
    return static_cast<std::uint8_t>(TexteVersMot(texte) & 0xFFu);
}

Plan PlanEcriture(const V& v, const Souvenirs& souvenirs) {
    const std::uint64_t fiche = d::PositionFiche(souvenirs.NumNiveau);
    Plan plan;

    plan[0].pos = d::PosNumeroSauvegarde;
    plan[0].taille = 2;
    std::ranges::copy(octets::Octets16(TexteVersMot(v.Nsav)), plan[0].octets.begin());

    // Level record: the six words whatever the flags say, then the two medipack counts.
    plan[1].pos = fiche + d::FicheMunitions;
    plan[1].taille = d::FicheGrandesTrousses + 1 - d::FicheMunitions;
    for (const auto& arme : Armes)
        std::ranges::copy(octets::Octets16(MotEcrit(v, arme)),
                          plan[1].octets.begin() + static_cast<std::ptrdiff_t>(arme.rangFiche * 2));
    plan[1].octets[d::FichePetitesTrousses - d::FicheMunitions] = OctetEcrit(v.Mpt);
    plan[1].octets[d::FicheGrandesTrousses - d::FicheMunitions] = OctetEcrit(v.Mgt);

    plan[2].pos = fiche + d::FicheTorches;
    plan[2].taille = 1;
    plan[2].octets[0] = OctetEcrit(v.Mtor);

    plan[3].pos = fiche + d::FicheArmes;
    plan[3].taille = 1;
    plan[3].octets[0] = d::BitToujours;
    for (const auto& [drapeau, bit] : BitsArmes)
        if (v.*drapeau)
            plan[3].octets[0] |= bit;

    // Inventory block: owned weapons only, every other byte zero.
    plan[4].pos = souvenirs.PosMunitions;
    plan[4].taille = d::TailleBloc;
    for (const auto& arme : Armes)
        if (v.*arme.possedee)
            std::ranges::copy(
                octets::Octets16(MotEcrit(v, arme)),
                plan[4].octets.begin() +
                    static_cast<std::ptrdiff_t>(arme.rangBloc * d::TailleEntreeBloc + 2));
    return plan;
}

// The file as it will read once the plan is written, without writing it.
class SupportSurcharge : public Support {
  public:
    SupportSurcharge(Support& base, const Plan& plan) : base_(base), plan_(plan) {}
    [[nodiscard]] std::uint64_t taille() const override { return base_.taille(); }
    [[nodiscard]] std::expected<std::size_t, Erreur> lire(std::uint64_t pos,
                                                          std::span<std::uint8_t> tampon) override {
        auto lus = base_.lire(pos, tampon);
        if (!lus)
            return lus;
        const std::uint64_t fin = pos + *lus;
        for (const Zone& zone : plan_) {
            const std::uint64_t debut = std::max(pos, zone.pos);
            const std::uint64_t arret = std::min(fin, zone.pos + zone.taille);
            for (std::uint64_t p = debut; p < arret; ++p)
                tampon[p - pos] = zone.octets[p - zone.pos];
        }
        return lus;
    }
    [[nodiscard]] std::expected<void, Erreur> ecrire(std::uint64_t,
                                                     std::span<const std::uint8_t>) override {
        return std::unexpected(Erreur::EcritureAnnulee);
    }
    [[nodiscard]] std::expected<void, Erreur> synchroniser() override { return {}; }

  private:
    Support& base_;
    const Plan& plan_;
};

bool MemesValeursEcrites(const V& a, const V& b) {
    if (a.Nsav != b.Nsav || a.Mpt != b.Mpt || a.Mgt != b.Mgt || a.Mtor != b.Mtor)
        return false;
    for (const auto& arme : Armes)
        if (a.*arme.munitions != b.*arme.munitions)
            return false;
    for (const auto& bit : BitsArmes)
        if (a.*bit.drapeau != b.*bit.drapeau)
            return false;
    return true;
}

// Puts back the original bytes of the first `nombre` zones, last written first, then reads them
// back: a write that failed part-way may have left some of them untouched, which is as good.
Erreur Annuler(Support& support, const Plan& originaux, std::size_t nombre) {
    for (std::size_t i = nombre; i-- > 0;)
        (void)support.ecrire(originaux[i].pos, originaux[i].contenu());
    (void)support.synchroniser();
    for (std::size_t i = 0; i < nombre; ++i) {
        Zone relue = originaux[i];
        const auto lus = support.lire(relue.pos, relue.contenu());
        if (!lus || *lus != relue.taille || relue.octets != originaux[i].octets)
            return Erreur::EcritureInterrompue;
    }
    return Erreur::EcritureAnnulee;
}

// A descriptor closed when it goes out of scope.
class Descripteur {
  public:
    Descripteur() = default;
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }
    void prendre(int fd) { fd_ = fd; }

  private:
    int fd_ = -1;
};

Erreur ErreurOuverture(int numero) {
    switch (numero) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return Erreur::FichierIntrouvable;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return Erreur::AccesRefuse;
    case EISDIR:
        return Erreur::PasUnFichier;
    default:
        return Erreur::OuvertureImpossible;
    }
}

// Opens an existing regular file for reading and writing. Anything else is refused before it can
// block (a FIFO) or be read forever (a device).
std::expected<struct stat, Erreur> Ouvrir(const std::string& chemin, Descripteur& descripteur) {
    if (chemin.empty() || chemin.find('\0') != std::string::npos)
        return std::unexpected(Erreur::FichierIntrouvable);
    struct stat etat {};
    if (::stat(chemin.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode))
        return std::unexpected(Erreur::PasUnFichier);
    const int fd = ::open(chemin.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(ErreurOuverture(errno));
    descripteur.prendre(fd);
    if (::fstat(fd, &etat) != 0)
        return std::unexpected(Erreur::LectureImpossible);
    if (!S_ISREG(etat.st_mode))
        return std::unexpected(Erreur::PasUnFichier);
    return etat;
}

bool ToutEcrire(int fd, const std::uint8_t* octets, std::size_t taille) {
    while (taille > 0) {
        const ssize_t n = ::write(fd, octets, taille);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        octets += n;
        taille -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the file to the same name with ".bak" added: written under a name of its own, flushed,
// then renamed over any older copy, so that a failure never leaves a half-written backup.
std::expected<void, Erreur> CopieDeSecours(Support& source, const std::string& chemin,
                                           mode_t mode) {
    const std::string cible = chemin + ".bak";
    std::string provisoire = cible + ".XXXXXX";
    Descripteur copie;
    copie.prendre(::mkostemp(provisoire.data(), O_CLOEXEC));
    if (copie.fd() < 0)
        return std::unexpected(Erreur::CopieImpossible);
    std::vector<std::uint8_t> tampon(64 * 1024);
    bool reussie = true;
    for (std::uint64_t pos = 0; reussie && pos < source.taille();) {
        const auto lus = source.lire(pos, tampon);
        reussie = lus && *lus > 0 && ToutEcrire(copie.fd(), tampon.data(), *lus);
        pos += lus ? *lus : 0;
    }
    reussie = reussie && ::fchmod(copie.fd(), mode & 0666) == 0 && ::fsync(copie.fd()) == 0 &&
              ::rename(provisoire.c_str(), cible.c_str()) == 0;
    if (!reussie) {
        ::unlink(provisoire.c_str());
        return std::unexpected(Erreur::CopieImpossible);
    }
    return {};
}

Empreinte EmpreinteDe(const struct stat& etat) {
    return {static_cast<std::uint64_t>(etat.st_dev), static_cast<std::uint64_t>(etat.st_ino),
            static_cast<std::uint64_t>(etat.st_size),
            static_cast<std::int64_t>(etat.st_mtim.tv_sec),
            static_cast<std::int64_t>(etat.st_mtim.tv_nsec)};
}

} // namespace

std::expected<Lecture, Erreur> LectureSupport(Support& support, const Rapport& rapport) {
    Lecteur lecteur(support);
    return Lire(lecteur, rapport);
}

std::expected<Lecture, Erreur> LectureSauvegarde(const std::string& chemin,
                                                 const Rapport& rapport) {
    Descripteur descripteur;
    const auto etat = Ouvrir(chemin, descripteur);
    if (!etat)
        return std::unexpected(etat.error());
    ::posix_fadvise(descripteur.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    SupportDescripteur support(descripteur.fd(), static_cast<std::uint64_t>(etat->st_size));
    auto lecture = LectureSupport(support, rapport);
    if (lecture)
        lecture->souvenirs.empreinte = EmpreinteDe(*etat);
    return lecture;
}

ValeursEdition ValeursEcrites(const ValeursEdition& valeurs) {
    V v = valeurs;
    v.Nsav = NombreVersTexte(NombreEcrit(v.Nsav, Stockage::Mot));
    for (const auto& arme : Armes)
        v.*arme.munitions = NombreVersTexte(NombreEcrit(v.*arme.munitions, StockageDe(arme)));
    for (std::string* octet : {&v.Mpt, &v.Mgt, &v.Mtor})
        *octet = NombreVersTexte(NombreEcrit(*octet, Stockage::Octet));
    ConversionMunitions(v);
    return v;
}

std::expected<void, Erreur> EcritureSupport(Support& support, const ValeursEdition& valeurs,
                                            const Souvenirs& souvenirs,
                                            const AvantEcriture& avant) {
    if (souvenirs.NumNiveau == 0)
        return std::unexpected(Erreur::AucuneSauvegarde);
    const Plan plan = PlanEcriture(valeurs, souvenirs);
    for (const Zone& zone : plan)
        if (zone.pos + zone.taille > support.taille())
            return std::unexpected(Erreur::FichierTropCourt);

    // The next load must find the same places and the values written; otherwise a later save
    // would write at the wrong places.
    SupportSurcharge apres(support, plan);
    const auto relue = LectureSupport(apres);
    if (!relue) {
        if (relue.error() == Erreur::LectureImpossible)
            return std::unexpected(relue.error());
        return std::unexpected(Erreur::RelectureDifferente);
    }
    if (relue->souvenirs.NumNiveau != souvenirs.NumNiveau ||
        relue->souvenirs.PosMunitions != souvenirs.PosMunitions ||
        !MemesValeursEcrites(relue->valeurs, ValeursEcrites(valeurs)))
        return std::unexpected(Erreur::RelectureDifferente);

    Plan originaux = plan;
    for (Zone& zone : originaux) {
        const auto lus = support.lire(zone.pos, zone.contenu());
        if (!lus)
            return std::unexpected(lus.error());
        if (*lus != zone.taille)
            return std::unexpected(Erreur::FichierTropCourt);
    }

    if (avant)
        if (const auto pret = avant(); !pret)
            return pret;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (!support.ecrire(plan[i].pos, plan[i].contenu()))
            return std::unexpected(Annuler(support, originaux, i + 1));
    if (!support.synchroniser())
        return std::unexpected(Annuler(support, originaux, plan.size()));
    return {};
}

std::expected<Empreinte, Erreur> EcritureSauvegarde(const std::string& chemin,
                                                    const ValeursEdition& valeurs,
                                                    const Souvenirs& souvenirs,
                                                    const Rapport& rapport, Copie copie) {
    if (rapport)
        rapport(etats::EcritureEnCours);
    if (chemin.empty())
        return std::unexpected(Erreur::AucuneSauvegarde);
    Descripteur descripteur;
    const auto etat = Ouvrir(chemin, descripteur);
    if (!etat)
        return std::unexpected(etat.error());
    if (EmpreinteDe(*etat) != souvenirs.empreinte)
        return std::unexpected(Erreur::FichierModifie);

    SupportDescripteur support(descripteur.fd(), static_cast<std::uint64_t>(etat->st_size));
    AvantEcriture avant;
    if (copie == Copie::AvantEcriture)
        avant = [&] { return CopieDeSecours(support, chemin, etat->st_mode); };
    if (const auto ecrite = EcritureSupport(support, valeurs, souvenirs, avant); !ecrite) {
        if (ecrite.error() == Erreur::EcritureAnnulee) {
            // Same bytes as before: give the file back its times too, so that it still matches
            // what was loaded and the save can be tried again.
            const struct timespec temps[2] = {etat->st_atim, etat->st_mtim};
            ::futimens(descripteur.fd(), temps);
        }
        return std::unexpected(ecrite.error());
    }
    struct stat apres {};
    if (::fstat(descripteur.fd(), &apres) != 0)
        return std::unexpected(Erreur::LectureImpossible);
    if (rapport)
        rapport(etats::Modifiee);
    return EmpreinteDe(apres);
}

} // namespace calvorne
