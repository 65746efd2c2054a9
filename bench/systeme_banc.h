/*
 * Forwards the calls of the system interface, arguments and results unchanged, to the native
 * system object, and answers one itself: the account's folder, from a string fixed at
 * construction. Handles obtained here are therefore the native ones, and errors come back as the
 * native calls report them. No state of its own changes between calls, so this layer asks for no
 * order beyond what the native system needs.
 */
#pragma once

// The machine's own system for the benchmarks, but for the account's folder, which is one of the
// run's: the saves measured keep their journals there,
// never in the account's own ~/.local/state. Every other call goes straight to the machine's.

#include <string>
#include <utility>

#include "systeme/systeme.h"

namespace calvorne::mesures {

class SystemeDuBanc final : public systeme::Systeme {
  public:
    // The path is neither checked nor created here: reactivite.cpp makes the folder "maison"
    // before passing it.
    explicit SystemeDuBanc(std::string personnel) : personnel_(std::move(personnel)) {}

    using Lieu = systeme::Lieu;
    using Poignee = systeme::Poignee;
    template <typename T> using Resultat = systeme::Resultat<T>;

    // suivreLien has no default here, and this declaration hides other ouvrir overloads of the
    // base: the two-argument call in reactivite.cpp goes through a Systeme reference.
    Resultat<Poignee> ouvrir(const Lieu& lieu, systeme::Acces acces, bool suivreLien) override {
        return base_.ouvrir(lieu, acces, suivreLien);
    }
    Resultat<Poignee> ouvrirDossier(const std::string& chemin) override {
        return base_.ouvrirDossier(chemin);
    }
    void fermer(Poignee poignee) override { base_.fermer(poignee); }
    Resultat<systeme::Etat> etat(Poignee poignee) override { return base_.etat(poignee); }
    Resultat<systeme::Etat> etatDe(const Lieu& lieu) override { return base_.etatDe(lieu); }
    // A count smaller than the buffer is passed on as it is, with no second read to fill the rest.
    Resultat<std::size_t> lire(Poignee poignee, std::uint64_t pos,
                               std::span<std::uint8_t> tampon) override {
        return base_.lire(poignee, pos, tampon);
    }
    Resultat<std::size_t> ecrire(Poignee poignee, std::uint64_t pos,
                                 std::span<const std::uint8_t> octets) override {
        return base_.ecrire(poignee, pos, octets);
    }
    Resultat<void> synchroniser(Poignee poignee) override { return base_.synchroniser(poignee); }
    std::uint64_t donneesDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        return base_.donneesDepuis(poignee, pos, taille);
    }
    std::uint64_t trouDepuis(Poignee poignee, std::uint64_t pos, std::uint64_t taille) override {
        return base_.trouDepuis(poignee, pos, taille);
    }
    // reactivite.cpp also locks through this, on a handle it opened itself, to stand for the other
    // program while the window saves.
    bool essayerVerrou(Poignee poignee, systeme::Verrou verrou) override {
        return base_.essayerVerrou(poignee, verrou);
    }
    void remettreDates(Poignee poignee, const std::array<std::int64_t, 4>& dates) override {
        base_.remettreDates(poignee, dates);
    }
    void lectureSequentielle(Poignee poignee) override { base_.lectureSequentielle(poignee); }
    Resultat<Poignee> creerAnonyme(const Lieu& dossier, std::uint32_t mode) override {
        return base_.creerAnonyme(dossier, mode);
    }
    Resultat<Poignee> creer(const Lieu& lieu, std::uint32_t mode) override {
        return base_.creer(lieu, mode);
    }
    Resultat<void> nommer(Poignee poignee, const Lieu& cible) override {
        return base_.nommer(poignee, cible);
    }
    Resultat<void> lier(const Lieu& source, const Lieu& cible) override {
        return base_.lier(source, cible);
    }
    Resultat<void> supprimer(const Lieu& lieu) override { return base_.supprimer(lieu); }
    Resultat<void> synchroniserDossier(const Lieu& dossier) override {
        return base_.synchroniserDossier(dossier);
    }
    Resultat<void> creerDossiers(const std::string& chemin) override {
        return base_.creerDossiers(chemin);
    }
    Resultat<std::vector<std::string>> lister(const Lieu& dossier) override {
        return base_.lister(dossier);
    }
    Resultat<std::string> cheminReel(const std::string& chemin) override {
        return base_.cheminReel(chemin);
    }
    // Asking for "HOME" here gives the environment's value, not personnel_; the two agree in
    // reactivite.cpp because it sets HOME to the same folder first.
    std::optional<std::string> variable(const std::string& nom) override {
        return base_.variable(nom);
    }
    // Holds a value even when the string is empty, so a caller never sees nullopt; each call
    // returns a copy.
    std::optional<std::string> dossierPersonnel() override { return personnel_; }
    // The native delay, neither shortened nor simulated, so the wait for a lock is measured at its
    // real length.
    std::chrono::milliseconds delaiVerrou() override { return base_.delaiVerrou(); }
    void patienter(std::chrono::milliseconds duree) override { base_.patienter(duree); }
    std::string_view separateurs() const override { return base_.separateurs(); }
    std::string auHasard(std::size_t longueur) override { return base_.auHasard(longueur); }

  private:
    // Not owned: destroying this object leaves the native system in place.
    systeme::Systeme& base_ = systeme::Natif();
    std::string personnel_;
};

} // namespace calvorne::mesures
