#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "systeme/cause.h"

namespace calvorne {

/// What is wrong with a folder the program will not use for its files (dossier::JugerDossier).
enum class RaisonDossier : std::uint8_t {
    Aucune,            ///< nothing: the folder is safe
    Introuvable,       ///< the folder, or one on its way, is not there
    PasUnDossier,      ///< a file or a device stands where a folder should be
    Lien,              ///< a symbolic link on the way once the path was resolved: a swap meanwhile
    AutreProprietaire, ///< a folder on the way belongs to another user
    EcritureAutrui,    ///< others may write in it (anyone, or a group with other members) and so
                       ///< swap its names
};

/// A folder an error is about, and what is wrong with it.
struct LieuFautif {
    std::string dossier; ///< as the system resolved it
    RaisonDossier raison = RaisonDossier::Aucune;
};

/// Why a load or a save did not happen: one of the codes below, each with one French message
/// (MessageErreur), and, when a step of the system failed, the system's refusal behind it (its
/// call and error number), kept with the failure for its detail (DetailErreur) and the log; and,
/// for some, the folder at fault, which the whole message names (MessageComplet). A code stands
/// for the error it names: `std::unexpected(Erreur::FichierIntrouvable)`,
/// `erreur == Erreur::LectureSeule`.
class Erreur {
  public:
    enum class Code : std::uint8_t {
        AucuneSauvegarde,     ///< save with no file loaded
        FichierIntrouvable,   ///< no such file
        CheminTropLong,       ///< the path is too long for the system
        BoucleDeLiens,        ///< symbolic links that lead back to themselves
        FichierUtilise,       ///< another program holds the file open and shares it with no one
        AccesRefuse,          ///< no right to read it
        LectureSeule,         ///< a save: the file may be read, not written
        AnnulationImpossible, ///< an interrupted save waits to be undone, but the file cannot be
                              ///< written
        OuvertureImpossible,  ///< any other failure to open
        PasUnFichier,         ///< a directory, a FIFO, a device...
        LectureImpossible,    ///< a read failed
        NiveauVierge,         ///< the first level record is still unplayed
        RepereAbsent,         ///< no ammunition marker after offset 2000
        DebutBlocAbsent,      ///< the walk back from the marker found no 999 or 1000
        FichierModifie,       ///< the file is not the one loaded any more
        FichierModifiePendantLecture, ///< the file changed while it was read
        FichierTropCourt,             ///< a save would have to write past the end
        RelectureDifferente,          ///< the file would read back other values or other places
        EcritureAnnulee,              ///< a write or flush failed; the file was put back as it was
        EcritureInterrompue,          ///< a write failed and the file could not be put back
        CopieImpossible,              ///< the backup copy could not be written, for another reason
        CopieLectureSeule,            ///< no backup copy: its folder is read-only
        CopieDisquePlein,             ///< no backup copy: the disk is full
        CopieAccesRefuse,             ///< no backup copy: no right to write in its folder
        CopieNomTropLong,             ///< no backup copy: its name would be too long
        JournalImpossible,     ///< the save's journal could not be written, for another reason
        JournalLectureSeule,   ///< no journal: its folder is read-only
        JournalDisquePlein,    ///< no journal: the disk is full
        JournalAccesRefuse,    ///< no journal: no right to write in its folder
        JournalNomTropLong,    ///< no journal: its name would be too long
        JournalSansDossierSur, ///< no journal: no folder for it that only the user can change
        VerrouPris,            ///< a save: another program holds the savegame's lock
        FichierOccupe,         ///< a load: another program holds the savegame's lock
        ChargementAnnule,      ///< the user stopped the load
        EnregistrementAnnule,  ///< the user stopped the save before its first byte
        CopieIllisible,        ///< a copy to put back is not ours or reads as no savegame
        CopieAutreTaille,      ///< a copy to put back is not the savegame's size
        CopieTropDifferente,   ///< a copy to put back differs from the savegame too much
        JournauxIllisibles,    ///< a folder where the savegame's journals may be cannot be listed
        EcritureEnSuspens,     ///< another account's save of it was cut, its journal out of reach
        NomTropLong,           ///< one of the path's names is longer than a folder takes
        LienRefuse,            ///< a load: the file or its folder is a link that is not followed
    };
    using enum Code;

    Erreur(Code code) : code_(code) {}
    /// That error, caused by a refusal of the system.
    Erreur(Code code, const systeme::Echec& echec) : code_(code), echec_(echec) {}

    [[nodiscard]] Code code() const { return code_; }
    /// The system's refusal behind it, when a step of the system failed.
    [[nodiscard]] const std::optional<systeme::Echec>& echec() const { return echec_; }
    /// The same failure, its cause kept, told as another error.
    [[nodiscard]] Erreur comme(Code code) const {
        Erreur autre = *this;
        autre.code_ = code;
        return autre;
    }
    /// The folder at fault, when the error is about one.
    [[nodiscard]] const std::optional<LieuFautif>& lieu() const { return lieu_; }
    /// The same error, about that folder.
    [[nodiscard]] Erreur avecLieu(LieuFautif lieu) const {
        Erreur autre = *this;
        autre.lieu_ = std::move(lieu);
        return autre;
    }

    /// Two errors are the same when their codes are, whatever their causes.
    friend bool operator==(const Erreur& a, const Erreur& b) { return a.code_ == b.code_; }
    friend bool operator==(const Erreur& erreur, Code code) { return erreur.code_ == code; }

  private:
    Code code_;
    std::optional<systeme::Echec> echec_;
    std::optional<LieuFautif> lieu_;
};

/// Why a file could not be opened, from the system's cause (and with its refusal, when known).
[[nodiscard]] Erreur ErreurOuverture(systeme::Cause cause);
[[nodiscard]] Erreur ErreurOuverture(const systeme::Echec& echec);

/// Why a backup copy or a journal could not be written, from the system's cause (and with its
/// refusal, when known).
[[nodiscard]] Erreur ErreurCopie(systeme::Cause cause);
[[nodiscard]] Erreur ErreurCopie(const systeme::Echec& echec);
[[nodiscard]] Erreur ErreurJournal(systeme::Cause cause);
[[nodiscard]] Erreur ErreurJournal(const systeme::Echec& echec);

/// The French text of an error's code, the same whatever its folder.
[[nodiscard]] std::string_view MessageErreur(const Erreur& erreur);

/// The French text shown for an error: MessageErreur's, or, for an error about a folder
/// (Erreur::lieu), the text that names the folder, what is wrong with it and what to change.
[[nodiscard]] std::string MessageComplet(const Erreur& erreur);

/// What the system said, in French, when a step of it caused the error: the call that failed
/// and its error number, with the system's own name and words for it ("Appel système : pwrite,
/// erreur 28 (ENOSPC, No space left on device)."); empty when no step of the system did.
[[nodiscard]] std::string DetailErreur(const Erreur& erreur);

/// The refusal of a save that would write 999 or 1000 into owned weapons' ammunition, naming
/// the fields (for example "Munitions Uzis (999)").
[[nodiscard]] std::string MessageNombresReserves(std::string_view champs);

/// A backup copy put back into the savegame, then the savegame read again.
[[nodiscard]] std::string_view MessageCopieRestauree();

/// The loaded savegame chosen again, unchanged on disk: nothing read, the edits kept.
[[nodiscard]] std::string_view MessageDejaChargee();

/// The status when the loaded savegame changed on disk, not by the editor (the game saved it).
[[nodiscard]] std::string_view MessageSauvegardeReecrite();

/// A save done whose backup copy went to that path, the savegame's folder having refused it.
[[nodiscard]] std::string MessageCopieAilleurs(std::string_view chemin);

} // namespace calvorne
