#include "progression.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>

namespace calvorne::fenetres {

namespace {

// The shortest time between two moves of the bar.
constexpr int IntervalleBarre = 250; // ms

// The bar of a progress window, moved at most every IntervalleBarre, in whole percents. Its
// value is set here, not through the dialog: the dialog's own setValue runs the event loop of
// a modal window.
class BarreProgression final : public QProgressBar {
  public:
    explicit BarreProgression(QWidget* parent) : QProgressBar(parent) {
        setRange(0, 100);
        setValue(0);
        setFormat(QStringLiteral("%p\u00a0%"));
        attente_.setSingleShot(true);
        connect(&attente_, &QTimer::timeout, this, [this] { montrer(); });
    }

    void avancer(int millieme) {
        voulu_ = std::clamp(millieme, 0, 1000) / 10;
        if (voulu_ == value() || attente_.isActive())
            return;
        if (!depuis_.isValid() || depuis_.elapsed() >= IntervalleBarre)
            montrer();
        else
            attente_.start(IntervalleBarre - static_cast<int>(depuis_.elapsed()));
    }

  private:
    void montrer() {
        if (voulu_ == value())
            return;
        setValue(voulu_);
        depuis_.start();
    }

    QTimer attente_;
    QElapsedTimer depuis_; // since the bar last moved
    int voulu_ = 0;        // the percent it is to show
};

// While the progress window shows, the window under it takes no click, key or drop, but for
// the one control left free ("Quitter") and its own closing, which the window answers itself:
// anything else aimed at it brings the progress window forward, as a modal one would. The
// progress window is not modal, so that the window system never swallows those two while the
// operation does not come back (a share that hangs).
class GardeProgression final : public QObject {
  public:
    GardeProgression(QProgressDialog* progression, QWidget* libre)
        : QObject(progression), progression_(progression), libre_(libre) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override {
        const bool souris = evenement->type() == QEvent::MouseButtonPress ||
                            evenement->type() == QEvent::MouseButtonDblClick ||
                            evenement->type() == QEvent::MouseButtonRelease ||
                            evenement->type() == QEvent::Wheel;
        const bool clavier = evenement->type() == QEvent::KeyPress ||
                             evenement->type() == QEvent::KeyRelease ||
                             evenement->type() == QEvent::ShortcutOverride;
        const bool autre = evenement->type() == QEvent::DragEnter ||
                           evenement->type() == QEvent::DragMove ||
                           evenement->type() == QEvent::Drop ||
                           evenement->type() == QEvent::ContextMenu;
        if ((!souris && !clavier && !autre) || !objet->isWidgetType() ||
            !progression_->isVisible())
            return false;
        auto* cible = static_cast<QWidget*>(objet);
        const QWidget* fenetre = progression_->parentWidget();
        if (!fenetre || cible->window() != fenetre->window())
            return false;
        // The mouse may reach the free control; the keyboard stays with the progress window.
        if (souris && libre_ && (cible == libre_ || libre_->isAncestorOf(cible)))
            return false;
        if (evenement->type() == QEvent::ShortcutOverride)
            evenement->accept(); // taken as a plain key, which goes nowhere: no shortcut runs
        else
            evenement->ignore();
        if (evenement->type() == QEvent::MouseButtonPress ||
            evenement->type() == QEvent::KeyPress) {
            progression_->raise();
            progression_->activateWindow();
        }
        return true;
    }

  private:
    QProgressDialog* progression_;
    QPointer<QWidget> libre_;
};

} // namespace

QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre, QWidget* libre) {
    auto* progression = new QProgressDialog(parent);
    progression->setObjectName(QStringLiteral("Progression"));
    progression->setWindowTitle(titre);
    progression->setWindowModality(Qt::NonModal);
    new GardeProgression(progression, libre);
    progression->setCancelButtonText(QStringLiteral("Annuler"));
    progression->setMinimumDuration(0);
    progression->setAutoClose(false);
    progression->setAutoReset(false);
    progression->setBar(new BarreProgression(progression));
    progression->setMinimumWidth(360);
    return progression;
}

void Avancer(QProgressDialog* progression, int millieme) {
    if (auto* barre = dynamic_cast<BarreProgression*>(progression->findChild<QProgressBar*>()))
        barre->avancer(millieme);
}

} // namespace calvorne::fenetres
