// How long the main window keeps the user (or a screen reader's call, which its event loop
// serves) waiting while the session works beside it: the longest time its event loop goes
// without running a 5 ms timer,
//   - during the first save of a session into a 1 GiB savegame (the file hashed, a 1 GiB copy
//     kept, the journal, the write, the flushes);
//   - during a save that waits for another program's lock (two seconds, then refused).
// Runs on the offscreen platform; its files, and the user's folders it saves with (HOME,
// XDG_*), go into the folder given (default: the system's temporary folder) and are removed at
// the end.
//   calvorne-reactivite [FOLDER]

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "apparence.h"
#include "editf.h"
#include "fabrique.h"
#include "infos.h"
#include "ouverture.h"
#include "systeme_banc.h"

using namespace calvorne;

namespace {

constexpr std::uint64_t Taille = 1ull << 30;
constexpr qint64 Objectif = 300; // ms

// Answers the file dialog with one path.
class ChoixDonne : public fenetres::ChoixFichier {
  public:
    explicit ChoixDonne(QString chemin) : chemin_(std::move(chemin)) {}
    std::optional<QString> choisir(QWidget*) override { return chemin_; }

  private:
    QString chemin_;
};

// The longest gap between two runs of a 5 ms timer of the window's thread, while attendre()
// holds.
qint64 PlusLongueAttente(const std::function<bool()>& attendre) {
    QElapsedTimer chrono, depuis;
    chrono.start();
    depuis.start();
    qint64 pire = 0;
    QTimer minuterie;
    minuterie.setInterval(5);
    QObject::connect(&minuterie, &QTimer::timeout,
                     [&] { pire = std::max(pire, depuis.restart()); });
    minuterie.start();
    while (attendre() && chrono.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    minuterie.stop();
    return std::max(pire, depuis.elapsed());
}

bool EcrireGrosFichier(const std::filesystem::path& chemin) {
    std::ofstream sortie(chemin, std::ios::binary | std::ios::trunc);
    const auto debut = essais::FabriqueSauvegarde::Type().octets();
    sortie.write(reinterpret_cast<const char*>(debut.data()),
                 static_cast<std::streamsize>(debut.size()));
    // Real bytes after the savegame (no holes): every one of them is hashed and copied.
    const std::vector<char> remplissage(1 << 20, '\x01');
    for (std::uint64_t fait = debut.size(); fait < Taille;) {
        const auto n = std::min<std::uint64_t>(remplissage.size(), Taille - fait);
        sortie.write(remplissage.data(), static_cast<std::streamsize>(n));
        fait += n;
    }
    return static_cast<bool>(sortie.flush());
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    fenetres::PreparerApplication(application);
    QTemporaryDir dossier(argc > 1 ? QString::fromLocal8Bit(argv[1]) +
                                         QStringLiteral("/reactivite-XXXXXX")
                                   : QString());
    if (!dossier.isValid())
        return 1;
    // The saves' copies, journals, and the window's settings,
    // in the run's own folder, never the account's.
    for (const auto& [variable, sous] : {std::pair{"HOME", "maison"},
                                         {"XDG_DATA_HOME", "donnees"},
                                         {"XDG_STATE_HOME", "etat"},
                                         {"XDG_CONFIG_HOME", "config"}}) {
        QDir(dossier.path()).mkpath(QString::fromLatin1(sous));
        qputenv(variable, dossier.filePath(QString::fromLatin1(sous)).toLocal8Bit());
    }
    const std::filesystem::path chemin =
        dossier.filePath(QStringLiteral("savegame.1")).toStdString();
    if (!EcrireGrosFichier(chemin)) {
        std::fprintf(stderr, "écriture impossible : %s\n", chemin.c_str());
        return 1;
    }

    // A folder of 300,000 names beside a small savegame: choosing it matches the path against
    // the folder's listing, and the load lists it for journals and temporaries.
    const std::filesystem::path plein = dossier.filePath(QStringLiteral("plein")).toStdString();
    std::filesystem::create_directories(plein);
    for (int i = 0; i < 300000; ++i) {
        // Not "f" + std::to_string(i): there GCC 12 at -O3 warns of an overlap that cannot be
        // (-Wrestrict, a false positive).
        char nom[16];
        std::snprintf(nom, sizeof nom, "f%d", i);
        std::ofstream(plein / nom);
    }
    const auto petit = essais::FabriqueSauvegarde::Type().octets();
    {
        std::ofstream sortie(plein / "savegame.1", std::ios::binary);
        sortie.write(reinterpret_cast<const char*>(petit.data()),
                     static_cast<std::streamsize>(petit.size()));
    }

    // The account's folder, where journals go first, is one of the run's too.
    mesures::SystemeDuBanc banc(dossier.filePath(QStringLiteral("maison")).toStdString());
    fenetres::TForm1 Form1(nullptr, banc);
    Form1.remplacerChoixFichier(
        std::make_unique<ChoixDonne>(QString::fromStdString(chemin.string())));
    Form1.remplacerFin([] {});
    // The information dialog that greets the user is closed once it shows; then the file is
    // chosen.
    QTimer fermer;
    fermer.setInterval(5);
    QObject::connect(&fermer, &QTimer::timeout, [&] {
        if (auto* dialogue = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialogue->accept();
    });
    fermer.start();
    Form1.show();
    QElapsedTimer accueil;
    accueil.start();
    while (accueil.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    fermer.stop();
    Form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    PlusLongueAttente([&] { return Form1.occupe(); });
    if (Form1.valeurs().etat != "Sauvegarde lue.") {
        std::fprintf(stderr, "chargement refusé : %s\n", Form1.valeurs().etat.c_str());
        return 1;
    }
    auto* sauver = Form1.findChild<QPushButton*>(QStringLiteral("Button2"));

    {
        fenetres::TForm1 autre(nullptr, banc);
        autre.remplacerChoixFichier(
            std::make_unique<ChoixDonne>(QString::fromStdString((plein / "savegame.1").string())));
        autre.remplacerFin([] {});
        QElapsedTimer ouverture;
        ouverture.start();
        autre.Button1Click();
        const qint64 attente = PlusLongueAttente([&] { return autre.occupe(); });
        std::printf("chargement dans un dossier de 300 000 noms : %lld ms, fenêtre sans réponse "
                    "au plus %lld ms [%s]\n",
                    static_cast<long long>(ouverture.elapsed()), static_cast<long long>(attente),
                    autre.valeurs().etat.c_str());
    }

    Form1.findChild<QLineEdit*>(QStringLiteral("Nsav"))->setText(QStringLiteral("77"));
    QElapsedTimer chrono;
    chrono.start();
    sauver->click();
    const qint64 pendantLaCopie = PlusLongueAttente([&] { return Form1.occupe(); });
    const qint64 duree = chrono.elapsed();
    std::printf("premier enregistrement de 1 Gio (copie comprise) : %lld ms, fenêtre sans réponse "
                "au plus %lld ms (objectif <= %lld ms) [%s]\n",
                static_cast<long long>(duree), static_cast<long long>(pendantLaCopie),
                static_cast<long long>(Objectif), Form1.valeurs().etat.c_str());

    systeme::Systeme& systeme = banc;
    const auto autre = systeme.ouvrir(chemin.string(), systeme::Acces::LectureEcriture);
    if (!autre || !systeme.essayerVerrou(*autre, systeme::Verrou::Exclusif))
        return 1;
    Form1.findChild<QLineEdit*>(QStringLiteral("Nsav"))->setText(QStringLiteral("78"));
    chrono.restart();
    sauver->click();
    const qint64 pendantLeVerrou = PlusLongueAttente([&] { return Form1.occupe(); });
    std::printf("enregistrement en attente du verrou d'un autre programme : %lld ms, fenêtre sans "
                "réponse au plus %lld ms (objectif <= %lld ms) [%s]\n",
                static_cast<long long>(chrono.elapsed()), static_cast<long long>(pendantLeVerrou),
                static_cast<long long>(Objectif), Form1.valeurs().etat.c_str());
    systeme.fermer(*autre);
    return pendantLaCopie <= Objectif && pendantLeVerrou <= Objectif ? 0 : 3;
}
