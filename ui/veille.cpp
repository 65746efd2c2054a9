#include "veille.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QTimer>
#include <chrono>

namespace calvorne::fenetres {

namespace {

using namespace std::chrono_literals;

// How long the file must have been left alone before it is looked at: a game writes its
// savegame in a few writes, close together; looked at in the middle, it would be told twice.
constexpr auto Calme = 100ms;
// How long a file written without pause waits at most before it is looked at all the same.
constexpr auto AttenteMax = 500ms;
// How long the window waits for the thread when it goes, before leaving it behind: a look
// stops at its next block, far sooner. It comes after the wait for a load being stopped, when
// the editor ends during one: the two together stay well under half a second.
constexpr auto AttenteFin = 100ms;

QString CheminQt(const std::string& octets) {
#if defined(Q_OS_WIN)
    return QString::fromStdString(octets);
#else
    return QFile::decodeName(QByteArray::fromStdString(octets));
#endif
}

} // namespace

// The watch itself, on its own thread: the system's notices of the file and its folder, and the
// look at the file they call for. Everything here runs on that thread.
class Veille::Guetteur : public QObject {
  public:
    Guetteur(systeme::Systeme& systeme, std::shared_ptr<Courrier<Veille>> courrier,
             std::shared_ptr<std::atomic<bool>> arret)
        : systeme_(systeme), courrier_(std::move(courrier)), arret_(std::move(arret)) {}

    void suivre(const Temoin& temoin) {
        preparer();
        temoin_ = temoin;
        suspendu_ = false;
        if (!veilleur_->files().isEmpty())
            veilleur_->removePaths(veilleur_->files());
        if (!veilleur_->directories().isEmpty())
            veilleur_->removePaths(veilleur_->directories());
        fichier_.clear();
        dossier_.clear();
        if (!temoin.actif())
            return;
        fichier_ = QDir::cleanPath(CheminQt(temoin.chemin()));
        dossier_ = QFileInfo(fichier_).absolutePath();
        armer();
        // What happened between the read and now, or while the watch was suspended.
        regarder();
    }
    void suspendre() { suspendu_ = true; }

  private:
    void preparer() {
        if (veilleur_)
            return;
        veilleur_ = new QFileSystemWatcher(this);
        connect(veilleur_, &QFileSystemWatcher::fileChanged, this, &Guetteur::notice);
        connect(veilleur_, &QFileSystemWatcher::directoryChanged, this, &Guetteur::notice);
        attente_ = new QTimer(this);
        attente_->setSingleShot(true);
        connect(attente_, &QTimer::timeout, this, &Guetteur::echeance);
    }
    // What is watched is what is at those paths now: the file, its folder and the folder above
    // it (or, while the folder is away, the nearest one above it that is there). The system
    // follows what it watches, not a path: a folder renamed tells nothing of itself, only the
    // folder above it does, and a folder or file put at the path later is another one. So on
    // each notice the watches are made again for what the paths hold.
    void armer() {
        QStringList voulus;
        QString dessus = dossier_;
        do {
            const QString parent = QFileInfo(dessus).absolutePath();
            dessus = parent == dessus ? QString() : parent;
        } while (!dessus.isEmpty() && !QFileInfo(dessus).isDir());
        if (!dessus.isEmpty())
            voulus << dessus;
        if (QFileInfo(dossier_).isDir())
            voulus << dossier_;
        if (!veilleur_->files().isEmpty())
            veilleur_->removePaths(veilleur_->files());
        if (!veilleur_->directories().isEmpty())
            veilleur_->removePaths(veilleur_->directories());
        if (!voulus.isEmpty())
            veilleur_->addPaths(voulus);
        if (QFileInfo::exists(fichier_))
            veilleur_->addPath(fichier_);
    }
    void notice() {
        if (fichier_.isEmpty())
            return;
        armer();
        if (!suspendu_)
            regarder();
    }
    void regarder() {
        calme_.start();
        if (!attente_->isActive()) {
            depuis_.start();
            attente_->start(Calme);
        }
    }
    void echeance() {
        const auto calme = std::chrono::milliseconds(calme_.elapsed());
        if (calme < Calme && std::chrono::milliseconds(depuis_.elapsed()) < AttenteMax) {
            attente_->start(Calme - calme);
            return;
        }
        if (suspendu_ || fichier_.isEmpty())
            return;
        const SurDisque vu = temoin_.constater(
            systeme_, [arret = arret_](std::uint64_t, std::uint64_t) { return !*arret; });
        courrier_->poster([temoin = temoin_, vu](Veille& veille) { veille.recu(temoin, vu); });
    }

    systeme::Systeme& systeme_;
    std::shared_ptr<Courrier<Veille>> courrier_;
    std::shared_ptr<std::atomic<bool>> arret_;
    QFileSystemWatcher* veilleur_ = nullptr;
    QTimer* attente_ = nullptr;
    QElapsedTimer calme_;  // since the last notice
    QElapsedTimer depuis_; // since the first notice not looked at yet
    Temoin temoin_;
    bool suspendu_ = true;
    QString fichier_;
    QString dossier_;
};

Veille::Veille(systeme::Systeme& systeme, QObject* parent) : QObject(parent), fil_(new QThread) {
    fil_->setObjectName(QStringLiteral("Veille"));
    guetteur_ = new Guetteur(systeme, courrier_, arret_);
    guetteur_->moveToThread(fil_);
    fil_->start();
}

Veille::~Veille() {
    *arret_ = true;
    courrier_->oublier();
    // Deleted on its thread, after what was asked of it; then the thread ends.
    QMetaObject::invokeMethod(guetteur_, [g = guetteur_] {
        delete g;
        QThread::currentThread()->quit();
    });
    if (!fil_->wait(QDeadlineTimer(AttenteFin))) {
        // A look the system holds (a share that stopped answering) must not hold the editor's
        // end: the thread is left to end by itself. It tells no one, and uses only what it
        // holds and the system, which outlives the windows.
        QObject::connect(fil_, &QThread::finished, fil_, &QObject::deleteLater);
        fil_ = nullptr;
        return;
    }
    delete fil_;
}

void Veille::suivre(const Temoin& temoin) {
    if (!(temoin == temoin_))
        dit_.reset();
    temoin_ = temoin;
    suspendue_ = !temoin.actif();
    QMetaObject::invokeMethod(guetteur_, [g = guetteur_, temoin] { g->suivre(temoin); });
}

void Veille::suspendre() {
    suspendue_ = true;
    QMetaObject::invokeMethod(guetteur_, [g = guetteur_] { g->suspendre(); });
}

void Veille::recu(const Temoin& temoin, const SurDisque& vu) {
    // A look begun before the editor's own operation, or at another témoin: past news.
    if (suspendue_ || !(temoin == temoin_))
        return;
    if (vu.genre == SurDisque::Genre::Inchange) {
        dit_.reset(); // back as the editor left it: the next change is news
        return;
    }
    if (vu.genre != SurDisque::Genre::Change || dit_ == vu.empreinte)
        return;
    dit_ = vu.empreinte;
    emit fichierChange();
}

} // namespace calvorne::fenetres
