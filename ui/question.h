#pragma once

#include <QString>
#include <array>
#include <cstdint>

class QWidget;

namespace calvorne::fenetres {

/// What the question about unsaved edits got: save first, drop them, or go back.
enum class Reponse { Enregistrer, NePasEnregistrer, Annuler };

/// What is about to replace the values shown, as the question names it.
struct Action {
    enum class Genre { Quitter, Ouvrir, Recharger, Remettre, Revenir };
    Genre genre = Genre::Quitter;
    QString fichier;                    ///< the savegame opened (Ouvrir, Recharger), as chosen
    std::array<std::int64_t, 2> date{}; ///< when the copy put back was written (Remettre)
};

/// The question's text: the loaded savegame's name and the action, in the player's words
/// (« Enregistrer les modifications de « savegame.4 » avant de quitter ? »). The loaded file
/// and the action's file are named by their file names, or whole when both names are the same.
[[nodiscard]] QString TexteQuestion(const QString& charge, const Action& action);

/// Asks, with the desktop's standard question and its order of buttons, whether to save the
/// edits that the loaded file (its path as chosen) does not hold yet before the action drops
/// them. "Enregistrer" is the default, Escape is "Annuler".
[[nodiscard]] Reponse DemanderSiEnregistrer(QWidget* parent, const QString& charge,
                                            const Action& action);

} // namespace calvorne::fenetres
