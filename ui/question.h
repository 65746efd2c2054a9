#pragma once

class QWidget;

namespace calvorne::fenetres {

/// What the question about unsaved edits got: save first, drop them, or go back.
enum class Reponse { Enregistrer, NePasEnregistrer, Annuler };

/// Asks, with the desktop's standard question, whether to save the edits that the file does not
/// hold yet before they would be dropped.
[[nodiscard]] Reponse DemanderSiEnregistrer(QWidget* parent);

} // namespace calvorne::fenetres
