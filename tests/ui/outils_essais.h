#pragma once

// What the window tests share: looking up controls by name, walking the Tab order, acting
// inside a modal dialog, showing the window past its greeting, answering the file dialog, and
// the start of a test program.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

#include "apparence.h"
#include "ouverture.h"

namespace calvorne::essais {

// Answers the file dialog from a list given by the test; nothing left means a cancel.
class ChoixScripte : public fenetres::ChoixFichier {
  public:
    explicit ChoixScripte(std::deque<std::optional<QString>>& reponses) : reponses_(reponses) {}
    std::optional<QString> choisir(QWidget*) override {
        if (reponses_.empty())
            return std::nullopt;
        const auto reponse = reponses_.front();
        reponses_.pop_front();
        return reponse;
    }

  private:
    std::deque<std::optional<QString>>& reponses_;
};

// The control of that name. A missing one fails the test and stands in as a blank control of
// the same kind, so that the test goes on to its end without crashing the others.
template <typename T = QWidget> T* Controle(QWidget* fenetre, const char* nom) {
    if (auto* controle = fenetre->findChild<T*>(QString::fromLatin1(nom)))
        return controle;
    QTest::qFail(qPrintable(QStringLiteral("contrôle absent : %1").arg(QLatin1String(nom))),
                 __FILE__, __LINE__);
    return new T(fenetre);
}

// The controls that Tab reaches, in order, from `depart`.
inline QStringList OrdreTabulation(QWidget* depart) {
    QStringList ordre;
    QWidget* w = depart;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            ordre << w->objectName();
        w = w->nextInFocusChain();
    } while (w != depart);
    return ordre;
}

inline QString TexteDe(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}

// Runs `action` as soon as a modal dialog is up (inside its event loop), or after about five
// seconds without one, so that a dialog that never shows cannot hang the test. A dialog that
// the action left open (a check in it failed and returned early) is closed, for the same
// reason.
inline void PendantLeDialogue(std::function<void()> action, int essais = 500) {
    QTimer::singleShot(10, [action, essais] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && essais > 0) {
            PendantLeDialogue(action, essais - 1);
            return;
        }
        action();
        if (auto* dialogue = qobject_cast<QDialog*>(modal); dialogue && dialogue->isVisible())
            dialogue->reject();
    });
}

// Shows the window, closes the information dialog that greets the user at the start, and makes
// the window active, as it is when a user works in it; false when either does not happen
// within five seconds.
[[nodiscard]] inline bool AfficherEtActiver(QWidget& fenetre, QDialog& accueil) {
    QSignalSpy fermetures(&accueil, &QDialog::finished);
    PendantLeDialogue([&accueil] { accueil.accept(); });
    fenetre.show();
    if (!QTest::qWaitFor([&] { return fermetures.count() == 1; }, 5000))
        return false;
    fenetre.activateWindow();
    return QTest::qWaitForWindowActive(&fenetre);
}

// Checks the place, size and text of the control named by the current data row.
inline void VerifierPlace(QWidget* racine) {
    QFETCH(QString, nom);
    QFETCH(QRect, place);
    QFETCH(QString, texte);
    auto* controle = racine->findChild<QWidget*>(nom);
    QVERIFY(controle);
    QCOMPARE(TexteDe(controle), texte);
    QCOMPARE(controle->pos(), place.topLeft());
    QCOMPARE(controle->height(), place.height());
    if (place.width() >= 0)
        QCOMPARE(controle->width(), place.width());
}

// Buttons and check boxes show their whole caption.
inline void LegendesDesBoutonsTiennent(QWidget* racine) {
    for (auto* b : racine->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) {
            // A push button's hint adds a minimum width of its own: measure its caption.
            const int largeur = qobject_cast<QPushButton*>(b)
                                    ? b->fontMetrics().horizontalAdvance(b->text()) + 8
                                    : b->sizeHint().width();
            QVERIFY2(largeur <= b->width(), qPrintable(b->objectName()));
        }
}

// Runs a window test on the offscreen platform, with home, configuration, data and state
// folders of its own.
template <typename Essai> int LancerEssai(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir utilisateur;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString dossier = utilisateur.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(dossier);
        qputenv(variable, dossier.toLocal8Bit());
    }
#if defined(Q_OS_WIN)
    // On Windows: the program's own folder for copies and journals, and the settings.
    QDir().mkpath(utilisateur.path() + QStringLiteral("/LOCALAPPDATA"));
    qputenv("LOCALAPPDATA",
            QDir::toNativeSeparators(utilisateur.path() + QStringLiteral("/LOCALAPPDATA"))
                .toLocal8Bit());
#endif
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       utilisateur.path() + QStringLiteral("/XDG_CONFIG_HOME"));
    QApplication application(argc, argv);
    fenetres::PreparerApplication(application);
    Essai essai;
    return QTest::qExec(&essai, argc, argv);
}

// The longest time the event loop went without running a timer of 5 ms while it ran, from
// demarrer to arreter: how long a window would have kept a key or a screen reader waiting.
class Pouls : public QObject {
  public:
    Pouls() {
        minuterie_.setInterval(5);
        connect(&minuterie_, &QTimer::timeout, this,
                [this] { pire_ = std::max(pire_, chrono_.restart()); });
    }
    void demarrer() {
        chrono_.start();
        minuterie_.start();
    }
    qint64 arreter() {
        minuterie_.stop();
        return std::max(pire_, chrono_.elapsed());
    }

  private:
    QTimer minuterie_;
    QElapsedTimer chrono_;
    qint64 pire_ = 0;
};

} // namespace calvorne::essais
