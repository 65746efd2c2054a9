#include "travail.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "chemins.h"

namespace calvorne::fenetres {

namespace {

// How long the window waits, when it goes, for a load it stopped: past that, a load held by a
// system call that does not return is left to end by itself.
constexpr auto AttenteChargementArrete = std::chrono::milliseconds(200);

} // namespace

// What the worker and the window share. The worker may outlive the window (a load held by a
// hung read): it keeps this alive, and reports only while the window's side is there.
struct Travail::Partage {
    explicit Partage(systeme::Systeme& systeme) : session(systeme) {}

    Session session;
    std::mutex mutex;
    std::condition_variable fin;
    Travail* destinataire = nullptr; // under the mutex; none once the window's side is gone
    bool fini = true;                // under the mutex: the worker has said its last word
    std::thread fil;
    std::stop_source arret;

    // Runs f on the window's thread, later, if the window's side is still there.
    void poster(std::function<void(Travail&)> f) {
        const std::lock_guard verrou(mutex);
        if (destinataire)
            QMetaObject::invokeMethod(
                destinataire, [d = destinataire, f = std::move(f)] { f(*d); },
                Qt::QueuedConnection);
    }
};

Travail::Travail(systeme::Systeme& systeme, QObject* parent)
    : QObject(parent), partage_(std::make_shared<Partage>(systeme)) {
    partage_->destinataire = this;
}

Travail::~Travail() {
    std::unique_lock verrou(partage_->mutex);
    partage_->destinataire = nullptr;
    if (!partage_->fil.joinable())
        return;
    if (genre_ == FinTravail::Genre::Ouverture || genre_ == FinTravail::Genre::Copies) {
        partage_->arret.request_stop();
        if (!partage_->fin.wait_for(verrou, AttenteChargementArrete,
                                    [this] { return partage_->fini; })) {
            partage_->fil.detach(); // it holds the shared part, and writes nothing
            return;
        }
    }
    verrou.unlock();
    partage_->fil.join();
}

const Session& Travail::session() const {
    return partage_->session;
}

bool Travail::ouvrir(const QString& nom) {
    return lancer(FinTravail::Genre::Ouverture,
                  [nom](Session& session, FinTravail& fin, const Rapport& rapport,
                        const Avancement& avancement) {
                      const auto octets = OctetsDuChemin(nom);
                      if (!octets) {
                          fin.refusChemin = octets.error();
                          return;
                      }
                      fin.chemin = *octets;
                      fin.ouverture = session.ouvrir(*octets, rapport, avancement);
                  });
}

bool Travail::enregistrer(const ValeursEdition& valeurs) {
    return lancer(FinTravail::Genre::Enregistrement,
                  [valeurs](Session& session, FinTravail& fin, const Rapport& rapport,
                            const Avancement& avancement) {
                      fin.valeurs = valeurs;
                      fin.ecriture = session.enregistrer(valeurs, rapport, avancement);
                  });
}

bool Travail::listerCopies() {
    return lancer(FinTravail::Genre::Copies,
                  [](Session& session, FinTravail& fin, const Rapport&,
                     const Avancement& avancement) { fin.copies = session.copies(avancement); });
}

bool Travail::restaurer(const std::string& copie) {
    return lancer(FinTravail::Genre::Restauration,
                  [copie](Session& session, FinTravail& fin, const Rapport& rapport,
                          const Avancement& avancement) {
                      fin.chemin = session.chemin();
                      fin.ouverture = session.restaurer(copie, rapport, avancement);
                  });
}

void Travail::arreter() {
    if (occupe_)
        partage_->arret.request_stop();
}

bool Travail::lancer(FinTravail::Genre genre, Tache tache) {
    if (occupe_)
        return false;
    if (partage_->fil.joinable())
        partage_->fil.join(); // the last one has said its last word already
    occupe_ = true;
    genre_ = genre;
    partage_->arret = std::stop_source();
    {
        const std::lock_guard verrou(partage_->mutex);
        partage_->fini = false;
    }
    partage_->fil = std::thread([p = partage_, arret = partage_->arret.get_token(),
                                 tache = std::move(tache), pause = pause, genre]() {
        const Rapport rapport = [&p](std::string_view etat) {
            const QString texte =
                QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size()));
            p->poster([texte](Travail& t) {
                if (t.surEtat)
                    t.surEtat(texte);
            });
        };
        const Avancement avancement =
            [&p, &arret, &pause, dernier = -1](std::uint64_t fait, std::uint64_t total) mutable {
                if (pause)
                    pause(arret);
                // In floating point: fait * 1000 would overflow for the largest files.
                const int millieme = total > 0 ? static_cast<int>(static_cast<double>(fait) /
                                                                  static_cast<double>(total) * 1000)
                                               : 0;
                if (millieme != dernier && total > 0) {
                    dernier = millieme;
                    p->poster([millieme](Travail& t) {
                        if (t.surAvancement)
                            t.surAvancement(millieme);
                    });
                }
                return !arret.stop_requested();
            };
        FinTravail fin;
        fin.genre = genre;
        tache(p->session, fin, rapport, avancement);
        fin.arrete = arret.stop_requested();
        p->poster([fin](Travail& t) { t.terminer(fin); });
        const std::lock_guard verrou(p->mutex);
        p->fini = true;
        p->fin.notify_all();
    });
    return true;
}

void Travail::terminer(const FinTravail& fin) {
    if (partage_->fil.joinable())
        partage_->fil.join();
    occupe_ = false;
    if (surFin)
        surFin(fin);
}

} // namespace calvorne::fenetres
