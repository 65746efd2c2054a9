#include "erreurs.h"

#include <cerrno>

namespace calvorne {

std::string_view MessageErreur(Erreur erreur) {
    switch (erreur) {
    case Erreur::AucuneSauvegarde:
        return "Aucune sauvegarde chargée : rien n'a été écrit.";
    case Erreur::FichierIntrouvable:
        return "Fichier introuvable.";
    case Erreur::AccesRefuse:
        return "Accès refusé : le fichier doit pouvoir être lu et modifié.";
    case Erreur::OuvertureImpossible:
        return "Impossible d'ouvrir le fichier.";
    case Erreur::PasUnFichier:
        return "Ce n'est pas un fichier ordinaire (dossier, tube ou périphérique).";
    case Erreur::LectureImpossible:
        return "Erreur de lecture du fichier.";
    case Erreur::NiveauVierge:
        return "Aucun niveau joué dans cette sauvegarde : fichier refusé.";
    case Erreur::RepereAbsent:
        return "Repère des munitions introuvable : ce n'est pas une sauvegarde de Calvorne.";
    case Erreur::DebutBlocAbsent:
        return "Début du bloc des munitions introuvable : fichier refusé.";
    case Erreur::FichierModifie:
        return "Le fichier a changé depuis sa lecture : rechargez-le, rien n'a été écrit.";
    case Erreur::FichierTropCourt:
        return "Le fichier est trop court pour ces emplacements : rien n'a été écrit.";
    case Erreur::RelectureDifferente:
        return "Ces valeurs déplaceraient les munitions à la relecture : rien n'a été écrit.";
    case Erreur::EcritureAnnulee:
        return "Écriture impossible (disque plein ?) : le fichier est resté tel qu'il était.";
    case Erreur::EcritureInterrompue:
        return "Écriture interrompue : le fichier n'a pas pu être remis en état.";
    case Erreur::CopieImpossible:
        return "Copie de secours (.bak) impossible : rien n'a été écrit.";
    case Erreur::CopieLectureSeule:
        return "Copie de secours impossible, dossier en lecture seule : rien n'a été écrit.";
    case Erreur::CopieDisquePlein:
        return "Copie de secours impossible, disque plein : rien n'a été écrit.";
    case Erreur::CopieAccesRefuse:
        return "Copie de secours impossible, pas le droit d'écrire dans le dossier : rien n'a "
               "été écrit.";
    case Erreur::CopieNomTropLong:
        return "Copie de secours impossible, nom de fichier trop long : rien n'a été écrit.";
    case Erreur::JournalImpossible:
        return "Journal d'écriture impossible : rien n'a été écrit.";
    case Erreur::JournalLectureSeule:
        return "Journal d'écriture impossible, dossier en lecture seule : rien n'a été écrit.";
    case Erreur::JournalDisquePlein:
        return "Journal d'écriture impossible, disque plein : rien n'a été écrit.";
    case Erreur::JournalAccesRefuse:
        return "Journal d'écriture impossible, pas le droit d'écrire dans le dossier : rien n'a "
               "été écrit.";
    case Erreur::JournalNomTropLong:
        return "Journal d'écriture impossible, nom de fichier trop long : rien n'a été écrit.";
    case Erreur::FichierOccupe:
        return "Un autre programme enregistre ce fichier : réessayez dans un instant.";
    case Erreur::ChargementAnnule:
        return "Chargement annulé : rien n'a changé.";
    case Erreur::FichierModifiePendantLecture:
        return "Le fichier a changé pendant la lecture\u00A0: réessayez.";
    case Erreur::VerrouPris:
        return "Un autre programme enregistre ce fichier : réessayez, rien n'a été écrit.";
    }
    return "Erreur inconnue.";
}

namespace {

// The reason behind an error number, as the rank of the error after the "other reason" one.
int Raison(int numero) {
    switch (numero) {
    case EROFS:
        return 1;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
        return 2;
    case EACCES:
    case EPERM:
        return 3;
    case ENAMETOOLONG:
        return 4;
    default:
        return 0;
    }
}

} // namespace

Erreur ErreurCopie(int numero) {
    return static_cast<Erreur>(static_cast<int>(Erreur::CopieImpossible) + Raison(numero));
}

Erreur ErreurJournal(int numero) {
    return static_cast<Erreur>(static_cast<int>(Erreur::JournalImpossible) + Raison(numero));
}

} // namespace calvorne
