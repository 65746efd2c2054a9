#pragma once

#include <QMetaObject>
#include <mutex>
#include <utility>

namespace calvorne::fenetres {

/// What a thread beside the window and the object it reports to share. The thread keeps it
/// alive (shared_ptr) and may outlive the object, or be left behind by it (a call the system
/// holds): it reports only while the object is there, and the object forgets it as it goes.
template <typename T> class Courrier {
  public:
    explicit Courrier(T* destinataire) : destinataire_(destinataire) {}

    /// Runs f(destinataire) on the destinataire's thread, later, if it is still there then.
    template <typename F> void poster(F f) {
        const std::lock_guard verrou(mutex_);
        if (T* d = destinataire_)
            QMetaObject::invokeMethod(
                d, [d, f = std::move(f)]() mutable { f(*d); }, Qt::QueuedConnection);
    }

    /// Nothing posted from now on reaches the destinataire (what was posted before goes with it).
    void oublier() {
        const std::lock_guard verrou(mutex_);
        destinataire_ = nullptr;
    }

  private:
    std::mutex mutex_;
    T* destinataire_; // under the mutex
};

} // namespace calvorne::fenetres
