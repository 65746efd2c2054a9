#include "erreurs.h"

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
    }
    return "Erreur inconnue.";
}

} // namespace calvorne
