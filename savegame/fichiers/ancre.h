#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "erreurs.h"
#include "systeme/systeme.h"

namespace calvorne {

/// A savegame's folder held open for the time of a load or a save: a system, over the given one,
/// that reaches every name in that folder (the savegame, its journal, its copy, their temporary
/// names) and the folder itself (its listing, its flush, what it is) through the open folder.
/// Whatever is put in place of the folder or of a folder above it meanwhile (a link to another
/// folder, a folder moved there), what is read and written is what is in the folder opened.
/// Every other path goes to the system as it is.
class Ancre final : public systeme::Systeme {
  public:
    /// The open folder's device and inode.
    struct Identite {
        std::uint64_t peripherique = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identite&) const = default;
    };

    /// Opens the folder of a savegame's real path (never through a link in its last place).
    [[nodiscard]] static std::expected<std::unique_ptr<Ancre>, Erreur>
    Ouvrir(systeme::Systeme& systeme, const std::string& reel);
    ~Ancre() override;
    Ancre(const Ancre&) = delete;
    Ancre& operator=(const Ancre&) = delete;

    /// The folder's path, as opened.
    [[nodiscard]] const std::string& dossier() const { return dossier_; }
    /// Which folder was opened.
    [[nodiscard]] Identite identite() const { return identite_; }

    [[nodiscard]] systeme::Resultat<systeme::Poignee>
    ouvrir(const systeme::Lieu& lieu, systeme::Acces acces, bool suivreLien) override;
    [[nodiscard]] systeme::Resultat<systeme::Poignee>
    ouvrirDossier(const std::string& chemin) override;
    void fermer(systeme::Poignee poignee) override;
    [[nodiscard]] systeme::Resultat<systeme::Etat> etat(systeme::Poignee poignee) override;
    [[nodiscard]] systeme::Resultat<systeme::Etat> etatDe(const systeme::Lieu& lieu) override;
    [[nodiscard]] systeme::Resultat<std::size_t> lire(systeme::Poignee poignee, std::uint64_t pos,
                                                      std::span<std::uint8_t> tampon) override;
    [[nodiscard]] systeme::Resultat<std::size_t>
    ecrire(systeme::Poignee poignee, std::uint64_t pos,
           std::span<const std::uint8_t> octets) override;
    [[nodiscard]] systeme::Resultat<void> synchroniser(systeme::Poignee poignee) override;
    [[nodiscard]] std::uint64_t donneesDepuis(systeme::Poignee poignee, std::uint64_t pos,
                                              std::uint64_t taille) override;
    [[nodiscard]] std::uint64_t trouDepuis(systeme::Poignee poignee, std::uint64_t pos,
                                           std::uint64_t taille) override;
    [[nodiscard]] bool essayerVerrou(systeme::Poignee poignee, systeme::Verrou verrou) override;
    void remettreDates(systeme::Poignee poignee, const std::array<std::int64_t, 4>& dates) override;
    void lectureSequentielle(systeme::Poignee poignee) override;
    [[nodiscard]] systeme::Resultat<systeme::Poignee> creerAnonyme(const systeme::Lieu& dossier,
                                                                   std::uint32_t mode) override;
    [[nodiscard]] systeme::Resultat<systeme::Poignee> creer(const systeme::Lieu& lieu,
                                                            std::uint32_t mode) override;
    [[nodiscard]] systeme::Resultat<void> nommer(systeme::Poignee poignee,
                                                 const systeme::Lieu& cible) override;
    [[nodiscard]] systeme::Resultat<void> lier(const systeme::Lieu& source,
                                               const systeme::Lieu& cible) override;
    [[nodiscard]] systeme::Resultat<void> supprimer(const systeme::Lieu& lieu) override;
    [[nodiscard]] systeme::Resultat<void>
    synchroniserDossier(const systeme::Lieu& dossier) override;
    [[nodiscard]] systeme::Resultat<void> creerDossiers(const std::string& chemin) override;
    [[nodiscard]] systeme::Resultat<std::vector<std::string>>
    lister(const systeme::Lieu& dossier) override;
    [[nodiscard]] systeme::Resultat<std::string> cheminReel(const std::string& chemin) override;
    [[nodiscard]] std::optional<std::string> variable(const std::string& nom) override;
    [[nodiscard]] std::optional<std::string> dossierPersonnel() override;
    [[nodiscard]] std::chrono::milliseconds delaiVerrou() override;
    void patienter(std::chrono::milliseconds duree) override;
    [[nodiscard]] std::string_view separateurs() const override;
    [[nodiscard]] std::string auHasard(std::size_t longueur) override;

  private:
    Ancre(systeme::Systeme& base, std::string dossier, systeme::Poignee poignee, Identite identite);
    // The place, through the open folder when it is the folder or a name in it.
    [[nodiscard]] systeme::Lieu Ici(const systeme::Lieu& lieu) const;

    systeme::Systeme& base_;
    std::string dossier_;
    systeme::PoigneeUnique poignee_;
    Identite identite_;
};

} // namespace calvorne
