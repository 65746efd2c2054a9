#pragma once

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sauvegarde.h"

namespace calvorne::fenetres {

/// What an operation of the session gave, handed to the window once it is over.
struct FinTravail {
    enum class Genre { Ouverture, Enregistrement, Copies, Restauration };
    Genre genre = Genre::Ouverture;
    std::expected<Ouverture, Erreur> ouverture = std::unexpected(Erreur::ChargementAnnule);
    std::expected<Ecriture, Erreur> ecriture = std::unexpected(Erreur::EnregistrementAnnule);
    std::expected<std::vector<CopieListee>, Erreur> copies =
        std::unexpected(Erreur::ChargementAnnule);
    QString nom;            ///< the name asked to be opened, as chosen or dropped
    std::string chemin;     ///< the path opened, as the system's bytes
    QString refusChemin;    ///< why the path named no file, when it did not
    ValeursEdition valeurs; ///< what a save was asked to write
};

/// Runs the editing session's loads, checks and saves beside the window, one at a time, on a
/// thread of their own: the window keeps drawing and answering meanwhile. Everything it reports
/// (status texts, progress, the end) reaches the window by queued calls, on the window's thread.
/// Each operation works on a copy of the session, which becomes the session once it is over, on
/// the window's thread: a load left behind (held by a system call that does not return) can
/// change nothing.
class Travail : public QObject {
    Q_OBJECT

  public:
    explicit Travail(systeme::Systeme& systeme, QObject* parent = nullptr);
    /// A save in progress goes to its end first (never abandoned half-way). A load is stopped
    /// and, if a system call holds it, left to end by itself: it has written nothing.
    ~Travail() override;

    /// The session as the last operation over left it.
    [[nodiscard]] const Session& session() const { return session_; }
    /// Whether an operation runs.
    [[nodiscard]] bool occupe() const { return occupe_; }
    /// Whether the running operation writes into the savegame (a save, or a copy put back).
    [[nodiscard]] bool enregistre() const { return occupe_ && !sansEcriture(); }

    /// Opens the file at that path, as chosen or dropped (its bytes found beside the window
    /// too: that lists folders), the edits treated as asked (see Session::ouvrir); false when an
    /// operation already runs.
    bool ouvrir(const QString& nom, Relecture relecture = Relecture::SiChange);
    /// Saves the values into the loaded file; false when an operation already runs.
    bool enregistrer(const ValeursEdition& valeurs);
    /// Lists the loaded savegame's backup copies; false when an operation already runs.
    bool listerCopies();
    /// Puts that copy back into the loaded savegame and reads it again; false when an operation
    /// already runs.
    bool restaurer(const std::string& copie);
    /// Asks the running operation to stop: a load at once, a save only before its first byte.
    /// A load (or a listing) still running after a short wait is left behind: it is over for
    /// the window at once, as stopped, whatever system call holds it.
    void arreter();

    /// Told each status text of the running operation.
    std::function<void(const QString&)> surEtat;
    /// Told how far it has gone, in thousandths.
    std::function<void(int)> surAvancement;
    /// Told once it is over.
    std::function<void(const FinTravail&)> surFin;
    /// Called by the worker at each step of an operation, with its stop token: tests hold
    /// operations with it.
    std::function<void(std::stop_token)> pause;

  private:
    struct Operation;
    using Tache = std::function<void(Session&, FinTravail&, const Rapport&, const Avancement&)>;
    bool lancer(FinTravail::Genre genre, Tache tache);
    void terminer(const FinTravail& fin);
    void laisser();
    [[nodiscard]] bool sansEcriture() const;

    Session session_;
    std::shared_ptr<Operation> operation_; // the running one
    std::thread fil_;
    bool occupe_ = false;
    FinTravail::Genre genre_ = FinTravail::Genre::Ouverture;
};

} // namespace calvorne::fenetres
