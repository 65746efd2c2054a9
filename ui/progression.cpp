#include "progression.h"

#include <QElapsedTimer>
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

} // namespace

QProgressDialog* NouvelleProgression(QWidget* parent, const QString& titre) {
    auto* progression = new QProgressDialog(parent);
    progression->setObjectName(QStringLiteral("Progression"));
    progression->setWindowTitle(titre);
    progression->setWindowModality(Qt::WindowModal);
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
