#pragma once

#include <cstdint>

namespace calvorne::systeme {

/// Why the system refused a step, in the core's own words. Each system maps its error numbers to
/// these at its edge; the core compares causes, never numbers.
enum class Cause : std::uint8_t {
    Introuvable,     ///< no such file or folder
    PasUnDossier,    ///< a part of the path that should be a folder is not one
    CheminTropLong,  ///< the path or one of its names is too long
    BoucleDeLiens,   ///< too many symbolic links, or a link where none is followed
    Occupe,          ///< another program holds the file and shares it with no one
    AccesRefuse,     ///< no right to do that
    LectureSeule,    ///< the file or its disk may be read, not written
    PasUnFichier,    ///< a folder, a device, a FIFO where a file was wanted
    Existe,          ///< the name is taken
    NonPrisEnCharge, ///< the system or its file system has no such operation
    DisquePlein,     ///< no room left, or the user's quota is reached
    Autre,           ///< any other failure (an input/output error...)
    Lien,            ///< a link (symbolic link, junction) where none is followed, or of a kind
                     ///< the system does not follow
};

/// A refusal of the system: its cause, and, for the detail of a message and the log only, the
/// system's own number (errno, or the Windows error; 0 when none) and the call that gave it.
struct Echec {
    Cause cause = Cause::Autre;
    std::int64_t numero = 0;
    const char* appel = nullptr; ///< the system function that failed, a literal ("pwrite")

    friend bool operator==(const Echec& echec, Cause cause) { return echec.cause == cause; }
};

} // namespace calvorne::systeme
