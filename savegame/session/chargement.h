#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "erreurs.h"
#include "fichiers/ancre.h"
#include "fichiers/emplacements.h"
#include "fichiers/fichier.h"
#include "fichiers/journal.h"
#include "format/lecture.h"
#include "format/valeurs.h"
#include "octets/lecteur.h"
#include "systeme/systeme.h"

namespace calvorne {

/// What a load remembers for the next save of the same file: the places the format found, and
/// which file it was.
struct Souvenirs : Places {
    Empreinte empreinte;
    std::string cheminReel;  ///< the file that was read, every symbolic link resolved
    Ancre::Identite dossier; ///< the folder it was read in, held open from then on
    bool modifiable = true;  ///< it could be opened for writing (a save of it may work)

    bool operator==(const Souvenirs&) const = default;
};

/// The result of a load: every field of the editor, and what the next save needs.
struct Lecture {
    ValeursEdition valeurs;
    Souvenirs souvenirs;
};

/// Reads the savegame at the path, as the system resolves it (the real path goes into the
/// souvenirs): its folder is opened, and the savegame and everything beside it are reached
/// through that open folder (see Ancre) from then on. First, under the savegame's lock, every
/// journal of an earlier save of it is settled (see journal.h): only when bytes were put back does
/// the status say so; otherwise nothing is written to the file. A file that cannot be written is
/// read all the same (its saves are refused). Under a shared lock, so that other readers may go on;
/// a file that changes while it is read is refused (Erreur::FichierModifiePendantLecture), even
/// when the decoder found no savegame in what it read: a file of up to 64 MiB is always read a
/// second time and compared (a writer through a shared mapping moves no times); a larger one is
/// judged by its times where the file system keeps a real change time and the file's last change
/// is older than the read by more than the time stamps' granularity, and hashed again anywhere
/// else. The Avancement is told how far the load has gone and may stop it
/// (Erreur::ChargementAnnule), the wait for another program's lock included.
[[nodiscard]] std::expected<Lecture, Erreur> LectureSauvegarde(systeme::Systeme& systeme,
                                                               const std::string& chemin,
                                                               const Rapport& rapport = {},
                                                               const Avancement& avancement = {});

/// Whether the path leads, as the system resolves it, to the file that the souvenirs come from:
/// the same device and inode, however the path is written ("//", ".", ".."), through whatever
/// links, by whatever name (a hard link). An error when it leads to no file, the one a load of it
/// would give.
[[nodiscard]] std::expected<bool, Erreur>
MemeFichier(systeme::Systeme& systeme, const std::string& chemin, const Souvenirs& souvenirs);

/// Settles every journal of an earlier save of that savegame (see journal.h) and removes the
/// temporary files of ours that a save killed in the middle left (for a save, those of its copies
/// in the user's copy folders too); for a caller that holds the savegame's lock. Says whether
/// bytes were put back.
[[nodiscard]] std::expected<journal::Reglement, Erreur>
ReglerEtNettoyer(systeme::Systeme& systeme, Fichier& fichier, Emplacements& emplacements,
                 const journal::Alentours& alentours, bool sauvegarde);

/// The folder the souvenirs' file was read in, opened again (see Ancre); Erreur::FichierModifie
/// when its path now leads to another folder, or to a link.
[[nodiscard]] std::expected<std::unique_ptr<Ancre>, Erreur>
DossierDeLaLecture(systeme::Systeme& systeme, const Souvenirs& souvenirs);

/// What lies on disk at the place of the file that the souvenirs come from, beside what they say.
struct SurDisque {
    enum class Genre {
        /// The file the souvenirs come from, as they say: in the same folder, same device, inode,
        /// size and content, with no journal of an earlier save waiting for it.
        Inchange,
        /// Another file at its name, or other bytes in it, or its folder replaced: changed.
        Change,
        /// Nothing to tell now: no file at its name, its folder gone, unreadable, a journal of a
        /// save waiting for it, or the hash stopped.
        Inconnu,
    };
    Genre genre = Genre::Inconnu;
    /// With Change: the file found there (identity, size and content: the same each time it is
    /// looked at while it stays so); when its folder was replaced, the file at its name in the
    /// new folder, or all zero when there is none.
    Empreinte empreinte;

    bool operator==(const SurDisque&) const = default;
};

/// Looks at the file that the souvenirs come from, as a save checks it: the folder of the load,
/// the file by its resolved name, its identity, size and content (Fichier::empreinteActuelle).
/// Reads, never writes. The Avancement is told how far the hash of the content has gone and may
/// stop it (Inconnu).
[[nodiscard]] SurDisque FichierSurDisque(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                                         const Avancement& avancement = {});

/// Whether the file that the souvenirs come from is still as they say (FichierSurDisque gives
/// Inchange); a file of another size is not hashed. The Avancement may stop the hash (the file
/// then counts as changed).
[[nodiscard]] bool FichierInchange(systeme::Systeme& systeme, const Souvenirs& souvenirs,
                                   const Avancement& avancement = {});

} // namespace calvorne
