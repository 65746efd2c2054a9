#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "erreurs.h"
#include "format/lecture.h"
#include "format/valeurs.h"
#include "octets/lecteur.h"
#include "session/chargement.h"
#include "session/enregistrement.h"
#include "systeme/systeme.h"

namespace calvorne {

/// How a file chosen is opened, for the edits made since the load.
enum class Relecture {
    /// Read, unless it is the loaded file unchanged on disk: nothing is read then, the edits stay.
    SiChange,
    /// The same, but nothing is read that would drop the edits: the caller is told so
    /// (Ouverture::aConfirmer), to ask the user first.
    SurAccord,
    /// Read, whatever it is: the edits go.
    Toujours,
};

/// What opening a file gave.
struct Ouverture {
    /// The loaded file chosen again and unchanged on disk: nothing was read, the edits stay.
    bool inchange = false;
    /// Nothing was read: reading would drop the edits (another file, or the loaded one changed on
    /// disk or with a save of it failed part-way), and Relecture::SurAccord was asked.
    bool aConfirmer = false;
    Lecture lecture; ///< what was read, when it was
    /// With aConfirmer: the file chosen is the loaded one (changed on disk, or after a save of
    /// it failed part-way), not another.
    bool memeFichier = false;
};

/// A backup copy of the loaded savegame, as the list of copies shows it.
struct CopieListee {
    std::string chemin;
    std::array<std::int64_t, 2> date{}; ///< when it was written (seconds, nanoseconds)
    bool lisible = false;               ///< it reads as a savegame; its values below
    ValeursEdition valeurs;
    bool originale = false; ///< the savegame before the editor first changed it (CopieGardee)
};

/// The loaded file as the session last read or wrote it: a value, taken from the session
/// (Session::temoin), that any thread may keep and ask, with no session at hand, whether the file
/// changed on disk since. It applies the rule a save applies (FichierSurDisque).
class Temoin {
  public:
    /// Whether there is a file to look at: a savegame loaded, and no save of it failed part-way
    /// (its bytes are then the editor's doing, not another program's).
    [[nodiscard]] bool actif() const { return actif_; }
    /// The file read, every link resolved, as the system's bytes; empty when there is none.
    [[nodiscard]] const std::string& chemin() const { return souvenirs_.cheminReel; }
    /// What lies on disk now at the place of the file, beside what the session read or wrote
    /// last (Inconnu when it is not actif). Reads, never writes; the Avancement may stop it.
    [[nodiscard]] SurDisque constater(systeme::Systeme& systeme,
                                      const Avancement& avancement = {}) const;

    bool operator==(const Temoin&) const = default;

  private:
    friend class Session;
    Souvenirs souvenirs_;
    bool actif_ = false;
};

/// One editing session: the savegame loaded, what its load remembers for the next save, and the
/// rules that join loads and saves. It alone combines the format and the file operations; it
/// knows nothing of windows. Not thread-safe: one operation at a time, from any one thread.
class Session {
  public:
    explicit Session(systeme::Systeme& systeme) : systeme_(&systeme) {}

    /// Opens the file at that path (as the system's bytes). The session alone tells whether it
    /// is the loaded file: the same file for the system (see MemeFichier), however the path is
    /// written or linked. The loaded file chosen again is read again only if it changed on disk
    /// since the load or the last save, or if a save of it failed part-way; otherwise nothing is
    /// read and the edits stay (see Relecture). On failure the session is as it was. The
    /// Avancement is told how far it has gone and may stop it.
    [[nodiscard]] std::expected<Ouverture, Erreur> ouvrir(const std::string& chemin,
                                                          Relecture relecture = Relecture::SiChange,
                                                          const Rapport& rapport = {},
                                                          const Avancement& avancement = {});

    /// Writes the values into the loaded file. The first save after each load first keeps a
    /// copy of the file as it then is. The Avancement may stop the save before its first byte
    /// is written (Erreur::EnregistrementAnnule), never after.
    [[nodiscard]] std::expected<Ecriture, Erreur> enregistrer(const ValeursEdition& valeurs,
                                                              const Rapport& rapport = {},
                                                              const Avancement& avancement = {});

    /// The backup copies of ours of the loaded savegame, newest first, each read as a savegame.
    [[nodiscard]] std::expected<std::vector<CopieListee>, Erreur>
    copies(const Avancement& avancement = {});

    /// Puts the bytes of one of those copies back into the loaded savegame (a save: all or
    /// nothing, refused if the file changed since it was read, and keeping first a copy of what
    /// it replaces), then reads the savegame again. On failure the session is as it was.
    [[nodiscard]] std::expected<Ouverture, Erreur> restaurer(const std::string& copie,
                                                             const Rapport& rapport = {},
                                                             const Avancement& avancement = {});

    /// The system the session reaches files through.
    [[nodiscard]] systeme::Systeme& systeme() const { return *systeme_; }
    /// Whether a savegame is loaded.
    [[nodiscard]] bool chargee() const { return souvenirs_.NumNiveau != 0; }
    /// Whether the values differ from what the loaded file holds, as a save would write them.
    [[nodiscard]] bool modifiees(const ValeursEdition& valeurs) const;
    /// The loaded file's path as chosen (the system's bytes); empty before a load.
    [[nodiscard]] const std::string& chemin() const { return chemin_; }
    [[nodiscard]] const Souvenirs& souvenirs() const { return souvenirs_; }
    /// The loaded file as the session last read or wrote it, to tell later, from anywhere,
    /// whether it changed on disk since.
    [[nodiscard]] Temoin temoin() const;

  private:
    systeme::Systeme* systeme_; // a pointer, so that a session can be copied and assigned
    std::string chemin_;
    Souvenirs souvenirs_;
    ValeursEdition valeursFichier_; // what the file holds, as a load shows it
    bool copieFaite_ = false;       // the loaded file has been backed up by a save
    bool ecritureRatee_ = false;    // a save of the loaded file failed part-way
};

} // namespace calvorne
