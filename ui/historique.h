#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QWidget;

namespace calvorne::fenetres {

/// The history of the edits made to the savegame shown: each edit can be undone (Ctrl+Z) and
/// done again (Ctrl+Maj+Z, Ctrl+Y). What is typed in one field is one step until the keyboard
/// leaves it; each tick or untick of a check box is one. A step undone or done again puts its
/// value back in its control as typing would (the window's reaction to a typed text follows),
/// gives that control the keyboard, and is said to screen readers ("Annulé : Torches, 7.").
/// The window tells it what the user changes, when another file is shown (a new history) and
/// when a save has written the values of the current step (a mark in the history). The window
/// alone tells whether the values differ from the file; the history only replays them.
class Historique : public QObject {
    Q_OBJECT

  public:
    /// The history of the edits made in those controls of that window; its actions ("Annuler",
    /// "Rétablir") are the window's, with their keys, and take those keys from the fields, whose
    /// own undo would otherwise answer them.
    Historique(QWidget* fenetre, std::span<QLineEdit* const> champs,
               std::span<QCheckBox* const> cases);
    ~Historique() override;

    /// Whether a step may be undone or done again now: not while the window waits for an
    /// operation that will replace or write the values. By default, always.
    std::function<bool()> libre = [] { return true; };

    /// The user changed the text of that field (its rank among the fields), from avant.
    void texteChange(std::size_t champ, const QString& avant, const QString& apres);
    /// The user ticked or unticked that check box.
    void caseChangee(std::size_t caseArme, bool cochee);
    /// The values shown are another file's, or the same file read again: a new history.
    void recommencer();
    /// A save is done: the file holds the values of the current step, or (false, the user
    /// edited while it ran) of no step.
    void marquerEnregistre(bool etapeCourante = true);

    /// Undoes the last step, if any, or says that there is none.
    void annuler();
    /// Does the last step undone again, if any, or says that there is none.
    void retablir();

    [[nodiscard]] const QUndoStack& pile() const { return pile_; }
    [[nodiscard]] QAction* actionAnnuler() const { return annuler_; }
    [[nodiscard]] QAction* actionRetablir() const { return retablir_; }

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;

  private:
    class Modification;
    // Puts a step's value back into its control, as typed, and says so.
    void appliquer(std::size_t controle, bool texte, const QString& valeur, bool cochee,
                   const QString& verbe);
    // The field's own context menu, with its "Annuler" and "Rétablir" those of this history.
    void menuDuChamp(QLineEdit* champ, const QPoint& ou);

    QWidget* fenetre_;
    std::vector<QLineEdit*> champs_;
    std::vector<QCheckBox*> cases_;
    QUndoStack pile_;
    QAction* annuler_ = nullptr;
    QAction* retablir_ = nullptr;
    // Counts the times the keyboard left a field (and the steps undone or done again): typing
    // merges into the last step only while it has not changed.
    unsigned saisie_ = 0;
    bool applique_ = false; // a step's value is being put back: no new step
};

} // namespace calvorne::fenetres
