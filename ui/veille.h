#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "courrier.h"
#include "sauvegarde.h"

namespace calvorne::fenetres {

/// Watches the loaded savegame on disk, beside the window, on a thread of its own: the game
/// saving in place or replacing the file by another (a rename), another editor writing it. The
/// system tells of a change of the file or of its folder; the session's témoin then tells whether
/// the file is no longer as the editor read or wrote it (identity, size, content), on that
/// thread too. Each change is told once (fichierChange), within a second; the editor's own saves
/// and restores, made while the watch is suspended, are no change. Nothing is loaded, nothing
/// written: what to do is the player's to say.
class Veille : public QObject {
    Q_OBJECT

  public:
    /// The file is looked at through that system.
    explicit Veille(systeme::Systeme& systeme, QObject* parent = nullptr);
    /// Stops the watch and waits a moment for its thread (a hash under way stops at its next
    /// block); a thread held by the system (a share that stopped answering) is left behind,
    /// telling no one.
    ~Veille() override;

    /// Watches the file the témoin names (nothing when it names none), from now on, as the
    /// session left it: it is looked at once at once, then at each change the system tells of.
    /// A change already told, of the same témoin, is not told again while the file stays so.
    void suivre(const Temoin& temoin);
    /// Tells nothing until suivre is called again: an operation of the editor's own runs, whose
    /// writes are no change (what happens meanwhile is looked at by suivre).
    void suspendre();

  signals:
    /// The file changed on disk, not by the editor: told once for each change.
    void fichierChange();

  private:
    class Guetteur;
    // What the watch found, on the window's thread: told if it is news.
    void recu(const Temoin& temoin, const SurDisque& vu);

    QThread* fil_ = nullptr;       // deleted with the Veille, unless left behind
    Guetteur* guetteur_ = nullptr; // lives in fil_
    // The Veille the thread tells, while it lives.
    std::shared_ptr<Courrier<Veille>> courrier_ = std::make_shared<Courrier<Veille>>(this);
    std::shared_ptr<std::atomic<bool>> arret_ = std::make_shared<std::atomic<bool>>(false);
    Temoin temoin_;                // the one followed
    bool suspendue_ = true;        // no témoin followed, or an operation of the editor's runs
    std::optional<Empreinte> dit_; // the change last told, of that témoin
};

} // namespace calvorne::fenetres
