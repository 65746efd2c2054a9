/*
 * Turns the savegame's error codes into French sentences for the user, and system failures into
 * error codes. On the way in, ErreurOuverture, ErreurCopie and ErreurJournal pick a code from a
 * system cause, and the overloads that take an Echec keep it inside the error. On the way out,
 * MessageErreur gives the fixed sentence for a code, MessageComplet adds the folder at fault when
 * the error carries one, and DetailErreur prints the system call and number from the kept Echec.
 * The functions share no changing state, only a constant table, so they can be called in any
 * order.
 */
#include "erreurs.h"

#include <array>

#include "systeme/systeme.h"

namespace calvorne {

// The views point at string literals, so they stay valid after the error is gone. The switch has
// no default, which lets a compiler that checks enum switches point out a code without a sentence;
// such a code falls through to the last line. The escapes are no-break spaces, which keep French
// punctuation on the same line as the word before it.
std::string_view MessageErreur(const Erreur& erreur) {
    switch (erreur.code()) {
    case Erreur::AucuneSauvegarde:
        return "Aucune sauvegarde chargée\u00a0: choisissez-en une avec «\u00a0Nouvelle "
               "sauvegarde\u00a0».";
    case Erreur::FichierIntrouvable:
        return "Fichier introuvable\u00a0: vérifiez son nom et son dossier.";
    case Erreur::CheminTropLong:
        return "Chemin trop long\u00a0: rapprochez le fichier de la racine du disque.";
    case Erreur::BoucleDeLiens:
        return "Ce chemin tourne en rond (liens symboliques)\u00a0: choisissez le fichier "
               "lui-même.";
    case Erreur::FichierUtilise:
        return "Le fichier est ouvert par un autre programme (le jeu\u202f?)\u00a0: fermez-le, "
               "puis réessayez.";
    case Erreur::AccesRefuse:
        return "Vous n'avez pas le droit de lire ce fichier\u00a0: changez ses droits ou "
               "prenez-en une copie.";
    case Erreur::LectureSeule:
        return "Ce fichier est en lecture seule\u00a0: rien n'a été écrit.";
    // Unlike LectureSeule, this does not promise that nothing was written: an interrupted write is
    // still waiting to be undone, and the file must become writable first.
    case Erreur::AnnulationImpossible:
        return "Écriture interrompue à défaire, fichier en lecture seule\u00a0: rendez-le "
               "modifiable.";
    case Erreur::OuvertureImpossible:
        return "Ce fichier ne s'ouvre pas\u00a0: rien n'a changé.";
    case Erreur::PasUnFichier:
        return "C'est un dossier ou un périphérique, pas une sauvegarde\u00a0: choisissez un "
               "fichier.";
    case Erreur::LectureImpossible:
        return "Le fichier n'a pas pu être lu jusqu'au bout\u00a0: rien n'a changé.";
    case Erreur::NiveauVierge:
        return "Cette sauvegarde n'a aucun niveau joué\u00a0: elle ne peut pas être modifiée.";
    case Erreur::RepereAbsent:
        return "Ce fichier n'est pas une sauvegarde de Calvorne\u00a0: les munitions y sont "
               "introuvables.";
    case Erreur::DebutBlocAbsent:
        return "Sauvegarde incomplète ou abîmée\u00a0: les munitions n'y sont pas où le jeu les "
               "met.";
    case Erreur::FichierModifie:
        return "Le fichier a changé depuis sa lecture\u00a0: rechargez-le, rien n'a été écrit.";
    case Erreur::FichierModifiePendantLecture:
        return "Le fichier a changé pendant la lecture\u00a0: réessayez.";
    // EcritureSupport gives this code from its size check and from a short read of the original
    // bytes. Both come before its first write, so the promise at the end holds.
    case Erreur::FichierTropCourt:
        return "Le fichier est plus court que prévu\u00a0: rechargez-le, rien n'a été écrit.";
    // EcritureSupport gives this when the file, read with the planned bytes laid over it, would
    // show another level, another block position or other values. A word 999 or 1000 in the
    // inventory block can cause it, since a load would take it for the block's start.
    case Erreur::RelectureDifferente:
        return "Le jeu relirait mal ces valeurs (999 ou 1000\u202f?)\u00a0: rien n'a été écrit.";
    // Annuler gives this code only after reading the original bytes back and finding them
    // identical; otherwise it gives EcritureInterrompue. Swapping the two sentences would tell the
    // user that a half-written file is intact.
    case Erreur::EcritureAnnulee:
        return "Écriture impossible (disque plein\u202f?)\u00a0: le fichier est resté tel qu'il "
               "était.";
    case Erreur::EcritureInterrompue:
        return "Écriture interrompue\u00a0: rechargez le fichier, l'éditeur le remettra comme "
               "avant.";
    // This code and the four after it come from the table Raisons through ErreurCopie. A new code
    // in that table needs a sentence here too, or the user reads the unknown-error text.
    case Erreur::CopieImpossible:
        return "La copie de secours n'a pas pu être faite\u00a0: rien n'a été écrit.";
    case Erreur::CopieLectureSeule:
        return "Pas de copie de secours, dossier en lecture seule\u00a0: rien n'a été écrit.";
    case Erreur::CopieDisquePlein:
        return "Pas de copie de secours, disque plein\u00a0: rien n'a été écrit.";
    case Erreur::CopieAccesRefuse:
        return "Pas de copie de secours, dossier interdit en écriture\u00a0: rien n'a été écrit.";
    case Erreur::CopieNomTropLong:
        return "Pas de copie de secours, nom de fichier trop long\u00a0: rien n'a été écrit.";
    case Erreur::JournalImpossible:
        return "L'écriture n'a pas pu être préparée\u00a0: rien n'a été écrit.";
    case Erreur::JournalLectureSeule:
        return "L'écriture n'a pas pu être préparée, dossier en lecture seule\u00a0: rien n'a été "
               "écrit.";
    case Erreur::JournalDisquePlein:
        return "L'écriture n'a pas pu être préparée, disque plein\u00a0: rien n'a été écrit.";
    case Erreur::JournalAccesRefuse:
        return "L'écriture n'a pas pu être préparée, dossier interdit en écriture\u00a0: rien n'a "
               "été écrit.";
    case Erreur::JournalNomTropLong:
        return "L'écriture n'a pas pu être préparée, nom de fichier trop long\u00a0: rien n'a été "
               "écrit.";
    case Erreur::JournalSansDossierSur:
        return "L'écriture n'a pas pu être préparée, aucun dossier à vous seul pour son "
               "journal\u00a0: rien n'a été écrit.";
    case Erreur::FichierOccupe:
        return "Un autre programme enregistre ce fichier\u00a0: réessayez dans un instant.";
    case Erreur::ChargementAnnule:
        return "Chargement annulé\u00a0: rien n'a changé.";
    case Erreur::CopieIllisible:
        return "Cette copie ne se lit pas comme une sauvegarde\u00a0: rien n'a été écrit.";
    case Erreur::CopieAutreTaille:
        return "Cette copie n'a pas la taille de la sauvegarde\u00a0: rien n'a été écrit.";
    case Erreur::CopieTropDifferente:
        return "Cette copie diffère trop de la sauvegarde\u00a0: rien n'a été écrit.";
    case Erreur::EnregistrementAnnule:
        return "Enregistrement annulé\u00a0: rien n'a été écrit.";
    case Erreur::VerrouPris:
        return "Un autre programme enregistre ce fichier\u00a0: réessayez, rien n'a été écrit.";
    case Erreur::JournauxIllisibles:
        return "Un dossier de l'éditeur ne se lit pas\u00a0: impossible de vérifier ce fichier, "
               "rien n'a changé.";
    case Erreur::NomTropLong:
        return "Ce nom de fichier est trop long pour le système\u00a0: renommez-le plus court.";
    case Erreur::EcritureEnSuspens:
        return "Enregistrement interrompu depuis un autre compte\u00a0: ouvrez la sauvegarde "
               "depuis ce compte. Rien n'a changé.";
    case Erreur::LienRefuse:
        return "C'est un lien (symbolique ou jonction) que l'éditeur ne suit pas\u00a0: ouvrez le "
               "fichier vers lequel il mène.";
    }
    return "Erreur inconnue.";
}

// Builds a longer sentence only for JournalSansDossierSur with a known folder; any other error
// gets MessageErreur's text, copied into a string.
std::string MessageComplet(const Erreur& erreur) {
    const auto& lieu = erreur.lieu();
    if (!lieu || erreur != Erreur::JournalSansDossierSur)
        return std::string(MessageErreur(erreur));
    // The folder first, so that a status line too short for the whole keeps it with the end.
    const std::string dossier = "Le dossier «\u00a0" + lieu->dossier + "\u00a0» ";
    // The pieces carry their own spacing: the opening ends with a space, this one starts with a
    // space and ends with a full stop and a space. A reason added below needs neither around its
    // own words.
    const std::string aucun =
        " et aucun dossier à vous seul n'a pu recevoir le journal de l'écriture. ";
    const std::string rien = "\u00a0: rien n'a été écrit.";
    switch (lieu->raison) {
    case RaisonDossier::Aucune:
        break;
    case RaisonDossier::Introuvable:
        return dossier + "est introuvable" + aucun + "Vérifiez qu'il existe" + rien;
    case RaisonDossier::PasUnDossier:
        // Does not use the shared opening, which would call the path a folder just before saying
        // that it is not one.
        return "«\u00a0" + lieu->dossier +
               "\u00a0» n'est pas un dossier (un fichier porte ce nom)" + aucun +
               "Renommez ce fichier ou déplacez la sauvegarde" + rien;
    case RaisonDossier::Lien:
        return dossier + "a été remplacé par un lien symbolique pendant la préparation" + aucun +
               "Réessayez" + rien;
    case RaisonDossier::AutreProprietaire:
        return dossier + "appartient à un autre utilisateur" + aucun +
               "Déplacez la sauvegarde dans un dossier à vous" + rien;
    case RaisonDossier::EcritureAutrui:
        return dossier +
               "peut être modifié par d'autres utilisateurs (droits d'écriture du groupe ou de "
               "tous)" +
               aucun + "Retirez ces droits (chmod go-w) ou déplacez la sauvegarde" + rien;
    }
    // Reached when the reason is Aucune: the folder is known but there is nothing to say about it,
    // so the general sentence serves.
    return std::string(MessageErreur(erreur));
}

// The field names go in as given, so an empty text would leave a bare comma after the colon. 998
// and 1001 are the nearest values on either side of the reserved 999 and 1000.
std::string MessageNombresReserves(std::string_view champs) {
    return "Rien n'a été écrit\u00a0: " + std::string(champs) +
           ", nombre réservé par le jeu\u202f; tapez 998 ou 1001.";
}

std::string_view MessageCopieRestauree() {
    return "Copie de secours remise en place, sauvegarde relue.";
}

std::string_view MessageDejaChargee() {
    return "Sauvegarde déjà chargée, inchangée sur le disque.";
}

std::string_view MessageSauvegardeReecrite() {
    return "Le jeu a réécrit cette sauvegarde\u00a0: F5 pour la relire.";
}

// Opens by saying that the savegame was modified, so it suits only a save that succeeded, with its
// copy in the user's own folder (CopieFaite's ailleurs).
std::string MessageCopieAilleurs(std::string_view chemin) {
    return "Sauvegarde modifiée. Copie de secours dans " + std::string(chemin) +
           " (le dossier de la sauvegarde n'en accepte pas).";
}

// Empty when there is no Echec, or when it holds neither a call nor a number. A call "open" with
// number 0 gives "open" alone; no call with number 5 gives "inconnu, erreur 5", followed by the
// system's description in brackets if there is one.
std::string DetailErreur(const Erreur& erreur) {
    const auto& echec = erreur.echec();
    if (!echec || (!echec->appel && echec->numero == 0))
        return {};
    std::string detail = "Appel système\u00a0: ";
    detail += echec->appel ? echec->appel : "inconnu";
    if (echec->numero != 0) {
        detail += ", erreur " + std::to_string(echec->numero);
        if (const std::string description = systeme::DescriptionNumero(echec->numero);
            !description.empty())
            detail += " (" + description + ")";
    }
    return detail + ".";
}

// The cause overload chooses the code, and the error is then rebuilt with the Echec, because that
// overload's result does not hold it and DetailErreur would have nothing to print.
Erreur ErreurOuverture(const systeme::Echec& echec) {
    return {ErreurOuverture(echec.cause).code(), echec};
}

Erreur ErreurOuverture(systeme::Cause cause) {
    using systeme::Cause;
    switch (cause) {
    case Cause::Introuvable:
    // A path that goes through something other than a folder leads to no file, so the user gets
    // the same advice as for a missing one: check the name and the folder.
    case Cause::PasUnDossier:
        return Erreur::FichierIntrouvable;
    case Cause::CheminTropLong:
        return Erreur::CheminTropLong;
    case Cause::BoucleDeLiens:
        return Erreur::BoucleDeLiens;
    case Cause::Lien:
        return Erreur::LienRefuse;
    case Cause::Occupe:
        return Erreur::FichierUtilise;
    case Cause::AccesRefuse:
        return Erreur::AccesRefuse;
    case Cause::LectureSeule:
        return Erreur::LectureSeule;
    case Cause::PasUnFichier:
        return Erreur::PasUnFichier;
    // Takes the causes without a case, DisquePlein and Autre among them. Because of it, a cause
    // added later gets the general message with no compiler warning.
    default:
        return Erreur::OuvertureImpossible;
    }
}

namespace {

// Why a backup copy or a journal was not written, by the system's cause; any other cause gives
// the first line's errors.
struct Raison {
    systeme::Cause cause;
    Erreur::Code copie;
    Erreur::Code journal;
};
// The row for Autre must stay first, as RaisonDe falls back on it. The size is written out: a
// sixth row will not compile until it is raised, while removing a row without lowering it leaves a
// zero-filled one at the end.
constexpr std::array<Raison, 5> Raisons{{
    {systeme::Cause::Autre, Erreur::CopieImpossible, Erreur::JournalImpossible},
    {systeme::Cause::LectureSeule, Erreur::CopieLectureSeule, Erreur::JournalLectureSeule},
    {systeme::Cause::DisquePlein, Erreur::CopieDisquePlein, Erreur::JournalDisquePlein},
    {systeme::Cause::AccesRefuse, Erreur::CopieAccesRefuse, Erreur::JournalAccesRefuse},
    {systeme::Cause::CheminTropLong, Erreur::CopieNomTropLong, Erreur::JournalNomTropLong},
}};

// The first matching row wins, so a second row for the same cause would never be used. Occupe, for
// example, matches no row and gives CopieImpossible or JournalImpossible. The reference stays
// valid because the table lives as long as the program.
const Raison& RaisonDe(systeme::Cause cause) {
    for (const Raison& raison : Raisons)
        if (raison.cause == cause)
            return raison;
    return Raisons.front();
}

} // namespace

Erreur ErreurCopie(systeme::Cause cause) {
    return RaisonDe(cause).copie;
}

Erreur ErreurJournal(systeme::Cause cause) {
    return RaisonDe(cause).journal;
}

Erreur ErreurCopie(const systeme::Echec& echec) {
    return {RaisonDe(echec.cause).copie, echec};
}

// Pairs the journal column's code with the Echec: DisquePlein gives JournalDisquePlein for the
// message, while the call and number remain available to DetailErreur.
Erreur ErreurJournal(const systeme::Echec& echec) {
    return {RaisonDe(echec.cause).journal, echec};
}

} // namespace calvorne
