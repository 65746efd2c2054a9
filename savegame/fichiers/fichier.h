#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "erreurs.h"
#include "octets/lecteur.h"
#include "octets/support.h"
#include "systeme/systeme.h"

namespace calvorne {

/// What identifies a file as it was at the last load or save: a save refuses a file that is no
/// longer the same (replaced, resized, or written by another program even if its times were put
/// back).
struct Empreinte {
    std::uint64_t peripherique = 0;
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    std::uint64_t contenu = 0; ///< XXH3 of the whole content

    bool operator==(const Empreinte&) const = default;
};

/// An open regular file, read and written at explicit positions through the system; closed with
/// the object.
class Fichier final : public Support {
  public:
    [[nodiscard]] std::uint64_t taille() const override { return empreinte_.taille; }
    [[nodiscard]] std::expected<std::size_t, Erreur> lire(std::uint64_t pos,
                                                          std::span<std::uint8_t> tampon) override;
    [[nodiscard]] std::expected<void, Erreur> ecrire(std::uint64_t pos,
                                                     std::span<const std::uint8_t> octets) override;
    [[nodiscard]] std::expected<void, Erreur> synchroniser() override;
    [[nodiscard]] std::uint64_t donneesDepuis(std::uint64_t pos) override;
    [[nodiscard]] std::uint64_t trouDepuis(std::uint64_t pos) override;

    /// The file's device, inode and size as they were at the opening or the last actualiser()
    /// (the content's hash is left at 0).
    [[nodiscard]] Empreinte empreinte() const { return empreinte_; }
    /// The file's permission bits, for a copy of it.
    [[nodiscard]] std::uint32_t mode() const { return mode_; }
    /// Whether it was opened for writing too.
    [[nodiscard]] bool modifiable() const { return acces_ == systeme::Acces::LectureEcriture; }
    /// Takes the lock, waiting at most the system's delay for another program's: shared for a
    /// load, exclusive for a save or for putting back an interrupted one. Released when the file
    /// is closed. The wait ends early, without the lock, once continuer says no.
    [[nodiscard]] bool verrouiller(systeme::Verrou verrou,
                                   const std::function<bool()>& continuer = {});
    /// The file's identity and size read again, with the hash of its whole content; the
    /// Avancement may stop the hash (Erreur::ChargementAnnule).
    [[nodiscard]] std::expected<Empreinte, Erreur>
    empreinteActuelle(const Avancement& avancement = {});
    /// Reads the file's identity and size again; gives what the system said of it.
    [[nodiscard]] std::expected<systeme::Etat, Erreur> actualiser();
    /// What the system says of the open file now.
    [[nodiscard]] std::expected<systeme::Etat, Erreur> etat() const;
    /// Puts back the access and modification times read at the opening.
    void remettreDates() const;
    /// Tells the system that the file will be read from start to end.
    void lectureSequentielle() const;

  private:
    friend std::expected<Fichier, Erreur> OuvrirFichier(systeme::Systeme& systeme,
                                                        const std::string& chemin,
                                                        systeme::Acces acces, bool suivreLien);
    Fichier(systeme::Systeme& systeme, systeme::Poignee poignee, systeme::Acces acces);
    [[nodiscard]] systeme::Poignee poignee() const { return poignee_.get().valeur; }
    // Takes the identity, size and mode of what the system said of the file.
    [[nodiscard]] std::expected<void, Erreur> appliquer(const systeme::Etat& etat);

    systeme::Systeme* systeme_;
    systeme::PoigneeUnique poignee_;
    systeme::Acces acces_;
    Empreinte empreinte_;
    std::uint32_t mode_ = 0666;
    bool plein_ = false; // no holes: none looked for
    std::array<std::int64_t, 4> dates_{};
};

/// Opens an existing regular file. Anything else (a directory, a FIFO, a device) is refused
/// before it can block or be read forever; with suivreLien false, a symbolic link too.
[[nodiscard]] std::expected<Fichier, Erreur>
OuvrirFichier(systeme::Systeme& systeme, const std::string& chemin,
              systeme::Acces acces = systeme::Acces::LectureEcriture, bool suivreLien = true);

/// Whether the name, as it is now, holds the open file itself (a regular file, not a link, of
/// the same device and inode): what is beside that name is beside the file.
[[nodiscard]] bool NomDuFichier(systeme::Systeme& systeme, const std::string& chemin,
                                const Fichier& fichier);

/// Opens for reading a file the program may trust (see systeme::Etat::fichierDeConfiance),
/// never through a symbolic link; nothing when the name holds anything else.
[[nodiscard]] std::optional<Fichier> OuvrirDeConfiance(systeme::Systeme& systeme,
                                                       const std::string& chemin);

} // namespace calvorne
