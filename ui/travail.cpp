#include "travail.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "chemins.h"
#include "courrier.h"

namespace calvorne::fenetres {

namespace {

// How long the window waits, when it goes, for a load it stopped: past that, a load held by a
// system call that does not return is left to end by itself.
constexpr auto AttenteChargementArrete = std::chrono::milliseconds(200);

} // namespace

// What an operation's worker and the window share. The worker may outlive the window, or be
// left behind (a load held by a hung read): it keeps this alive, and reports only while the
// window still waits for it.
struct Travail::Operation {
    Operation(const Session& depart, Travail* fenetre) : session(depart), courrier(fenetre) {}

    Session session; // the copy the operation works on
    std::stop_source arret;
    // Runs what the worker tells on the window's thread, while the window still waits for it.
    Courrier<Travail> courrier;
    std::mutex mutex;
    std::condition_variable fin;
    bool fini = false; // under the mutex: the worker has said its last word

    // Whether the worker said its last word within that time.
    bool attendre(std::chrono::milliseconds duree) {
        std::unique_lock verrou(mutex);
        return fin.wait_for(verrou, duree, [this] { return fini; });
    }
};

Travail::Travail(systeme::Systeme& systeme, QObject* parent) : QObject(parent), session_(systeme) {}

Travail::~Travail() {
    if (!fil_.joinable())
        return;
    operation_->courrier.oublier();
    // A save goes to its end; a load is stopped, and left behind if it does not end soon.
    if (sansEcriture()) {
        operation_->arret.request_stop();
        if (!operation_->attendre(AttenteChargementArrete)) {
            fil_.detach(); // it holds its own copy of the session, and writes nothing
            return;
        }
    }
    fil_.join();
}

bool Travail::sansEcriture() const {
    return genre_ == FinTravail::Genre::Ouverture || genre_ == FinTravail::Genre::Copies;
}

bool Travail::ouvrir(const QString& nom, Relecture relecture) {
    return lancer(FinTravail::Genre::Ouverture,
                  [nom, relecture](Session& session, FinTravail& fin, const Rapport& rapport,
                                   const Avancement& avancement) {
                      fin.nom = nom;
                      const auto octets = OctetsDuChemin(session.systeme(), nom);
                      if (!octets) {
                          fin.refusChemin = octets.error();
                          return;
                      }
                      fin.chemin = *octets;
                      fin.ouverture = session.ouvrir(*octets, relecture, rapport, avancement);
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
    if (!occupe_)
        return;
    operation_->arret.request_stop();
    if (sansEcriture() && !operation_->attendre(AttenteChargementArrete))
        laisser();
}

void Travail::laisser() {
    // Over for the window, as stopped: what the worker may still say goes nowhere, and the
    // session stays as it was.
    operation_->courrier.oublier();
    fil_.detach();
    FinTravail fin;
    fin.genre = genre_;
    operation_.reset();
    occupe_ = false;
    if (surFin)
        surFin(fin);
}

bool Travail::lancer(FinTravail::Genre genre, Tache tache) {
    if (occupe_)
        return false;
    if (fil_.joinable())
        fil_.join(); // the last one has said its last word already
    occupe_ = true;
    genre_ = genre;
    operation_ = std::make_shared<Operation>(session_, this);
    fil_ = std::thread([op = operation_, arret = operation_->arret.get_token(),
                        tache = std::move(tache), pause = pause, genre]() {
        const Rapport rapport = [&op](std::string_view etat) {
            const QString texte =
                QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size()));
            op->courrier.poster([texte](Travail& t) {
                if (t.surEtat)
                    t.surEtat(texte);
            });
        };
        const Avancement avancement =
            [&op, &arret, &pause, dernier = -1](std::uint64_t fait, std::uint64_t total) mutable {
                if (pause)
                    pause(arret);
                // In floating point: fait * 1000 would overflow for the largest files.
                const int millieme = total > 0 ? static_cast<int>(static_cast<double>(fait) /
                                                                  static_cast<double>(total) * 1000)
                                               : 0;
                if (millieme != dernier && total > 0) {
                    dernier = millieme;
                    op->courrier.poster([millieme](Travail& t) {
                        if (t.surAvancement)
                            t.surAvancement(millieme);
                    });
                }
                return !arret.stop_requested();
            };
        FinTravail fin;
        fin.genre = genre;
        tache(op->session, fin, rapport, avancement);
        op->courrier.poster([fin](Travail& t) { t.terminer(fin); });
        const std::lock_guard verrou(op->mutex);
        op->fini = true;
        op->fin.notify_all();
    });
    return true;
}

void Travail::terminer(const FinTravail& fin) {
    // The worker has said its last word: its copy of the session is the session now.
    if (fil_.joinable())
        fil_.join();
    session_ = std::move(operation_->session);
    operation_.reset();
    occupe_ = false;
    if (surFin)
        surFin(fin);
}

} // namespace calvorne::fenetres
