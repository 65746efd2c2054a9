#include "historique.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QUndoCommand>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "accessibilite.h"

namespace calvorne::fenetres {

namespace {

// The keys of the window's history, in the order of QAction::shortcuts().
const QList<QKeySequence>& ToucheAnnuler() {
    static const QList<QKeySequence> touches{QKeySequence(Qt::CTRL | Qt::Key_Z)};
    return touches;
}
const QList<QKeySequence>& TouchesRetablir() {
    static const QList<QKeySequence> touches{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                             QKeySequence(Qt::CTRL | Qt::Key_Y)};
    return touches;
}

enum class Sens { Aucun, Annuler, Retablir };

// Whether the key is one that undoes or redoes, the window's or the platform's own.
Sens SensDeLaTouche(const QKeyEvent& touche) {
    const QKeySequence sequence(touche.keyCombination());
    if (touche.matches(QKeySequence::Undo) || ToucheAnnuler().contains(sequence))
        return Sens::Annuler;
    if (touche.matches(QKeySequence::Redo) || TouchesRetablir().contains(sequence))
        return Sens::Retablir;
    return Sens::Aucun;
}

} // namespace

// One step: a field's text or a check box's state, before and after. The change is made by the
// user before the step is noted: the first redo, that of QUndoStack::push, does nothing.
class Historique::Modification final : public QUndoCommand {
  public:
    Modification(Historique& historique, std::size_t controle, bool texte, QString avant,
                 QString apres, bool cochee, unsigned saisie)
        : historique_(historique), controle_(controle), texte_(texte), avant_(std::move(avant)),
          apres_(std::move(apres)), cochee_(cochee), saisie_(saisie) {}

    // Texts of one field merge while the keyboard stays in it; ticks never merge.
    [[nodiscard]] int id() const override { return texte_ ? static_cast<int>(controle_) : -1; }
    bool mergeWith(const QUndoCommand* autre) override {
        const auto* suite = static_cast<const Modification*>(autre);
        if (suite->controle_ != controle_ || suite->saisie_ != saisie_)
            return false;
        apres_ = suite->apres_;
        // Typed back to what it was: no step at all.
        setObsolete(apres_ == avant_);
        return true;
    }
    void undo() override {
        historique_.appliquer(controle_, texte_, avant_, !cochee_, QStringLiteral("Annulé"));
    }
    void redo() override {
        if (std::exchange(premiere_, false))
            return;
        historique_.appliquer(controle_, texte_, apres_, cochee_, QStringLiteral("Rétabli"));
    }

  private:
    Historique& historique_;
    std::size_t controle_; // the field's or check box's rank
    bool texte_;           // a field, or else a check box
    QString avant_;
    QString apres_;
    bool cochee_; // a check box: ticked by the step
    unsigned saisie_;
    bool premiere_ = true;
};

Historique::Historique(QWidget* fenetre, std::span<QLineEdit* const> champs,
                       std::span<QCheckBox* const> cases)
    : QObject(fenetre), fenetre_(fenetre), champs_(champs.begin(), champs.end()),
      cases_(cases.begin(), cases.end()) {
    // Always enabled: with nothing to undo the key says so, and never falls to a field's own
    // undo.
    annuler_ = new QAction(QStringLiteral("Annuler la modification"), this);
    annuler_->setObjectName(QStringLiteral("Annuler"));
    annuler_->setShortcuts(ToucheAnnuler());
    connect(annuler_, &QAction::triggered, this, &Historique::annuler);
    retablir_ = new QAction(QStringLiteral("Rétablir la modification"), this);
    retablir_->setObjectName(QStringLiteral("Retablir"));
    retablir_->setShortcuts(TouchesRetablir());
    connect(retablir_, &QAction::triggered, this, &Historique::retablir);
    fenetre->addAction(annuler_);
    fenetre->addAction(retablir_);
    for (QLineEdit* champ : champs_)
        champ->installEventFilter(this);
}

Historique::~Historique() = default;

void Historique::texteChange(std::size_t champ, const QString& avant, const QString& apres) {
    if (applique_ || avant == apres)
        return;
    pile_.push(new Modification(*this, champ, true, avant, apres, false, saisie_));
}

void Historique::caseChangee(std::size_t caseArme, bool cochee) {
    if (applique_)
        return;
    ++saisie_; // what is typed next is a step of its own, even in the field left before
    pile_.push(new Modification(*this, caseArme, false, {}, {}, cochee, saisie_));
}

void Historique::recommencer() {
    pile_.clear();
    ++saisie_;
}

void Historique::marquerEnregistre(bool etapeCourante) {
    if (etapeCourante)
        pile_.setClean();
    else
        pile_.resetClean();
}

void Historique::annuler() {
    if (!libre())
        return;
    if (!pile_.canUndo()) {
        Annoncer(fenetre_, QStringLiteral("Rien à annuler."));
        return;
    }
    pile_.undo();
}

void Historique::retablir() {
    if (!libre())
        return;
    if (!pile_.canRedo()) {
        Annoncer(fenetre_, QStringLiteral("Rien à rétablir."));
        return;
    }
    pile_.redo();
}

void Historique::appliquer(std::size_t controle, bool texte, const QString& valeur, bool cochee,
                           const QString& verbe) {
    const QScopedValueRollback garde(applique_, true);
    // What is typed next, even in that same field, is a step of its own.
    ++saisie_;
    QWidget* cible = nullptr;
    QString dit;
    if (texte) {
        QLineEdit* champ = champs_[controle];
        champ->setText(valeur);
        cible = champ;
        dit = valeur.isEmpty() ? QStringLiteral("vide") : valeur;
    } else {
        QCheckBox* caseArme = cases_[controle];
        caseArme->setChecked(cochee);
        cible = caseArme;
        dit = cochee ? QStringLiteral("coché") : QStringLiteral("décoché");
    }
    cible->setFocus(Qt::OtherFocusReason);
    Annoncer(fenetre_,
             QStringLiteral("%1\u00a0: %2, %3.").arg(verbe, cible->accessibleName(), dit));
}

bool Historique::eventFilter(QObject* objet, QEvent* evenement) {
    auto* champ = qobject_cast<QLineEdit*>(objet);
    if (!champ)
        return QObject::eventFilter(objet, evenement);
    switch (evenement->type()) {
    case QEvent::FocusOut:
        // The field's own menu opening is no leaving.
        if (static_cast<QFocusEvent*>(evenement)->reason() != Qt::PopupFocusReason)
            ++saisie_;
        break;
    case QEvent::ShortcutOverride:
        // Left unaccepted, so that the window's shortcuts take the key, not the field's undo.
        if (SensDeLaTouche(*static_cast<QKeyEvent*>(evenement)) != Sens::Aucun)
            return true;
        break;
    case QEvent::KeyPress:
        // A key of the platform's that no shortcut of the window took.
        switch (SensDeLaTouche(*static_cast<QKeyEvent*>(evenement))) {
        case Sens::Annuler:
            annuler();
            return true;
        case Sens::Retablir:
            retablir();
            return true;
        case Sens::Aucun:
            break;
        }
        break;
    case QEvent::ContextMenu:
        menuDuChamp(champ, static_cast<QContextMenuEvent*>(evenement)->globalPos());
        return true;
    default:
        break;
    }
    return QObject::eventFilter(objet, evenement);
}

void Historique::menuDuChamp(QLineEdit* champ, const QPoint& ou) {
    QMenu* menu = champ->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool libre = this->libre();
    for (QAction* action : menu->actions()) {
        // Known by their texts, as the field gives them (its shortcut after a tab, if any).
        const QString texte = action->text().section(QLatin1Char('\t'), 0, 0);
        const bool annule = texte == QLineEdit::tr("&Undo");
        if (!annule && texte != QLineEdit::tr("&Redo"))
            continue;
        // The field's own entries, the window's history behind them.
        action->disconnect(champ);
        action->setEnabled(libre && (annule ? pile_.canUndo() : pile_.canRedo()));
        connect(action, &QAction::triggered, this,
                annule ? &Historique::annuler : &Historique::retablir);
    }
    menu->popup(ou);
}

} // namespace calvorne::fenetres
