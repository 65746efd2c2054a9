// Writes screenshots of the main window, with a savegame loaded, and of the information dialog;
// with --sauvegarde FICHIER, writes only the savegame that they show (for the Windows pictures,
// taken of the real program, and the tests that drive it), or another shape of it.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "apparence.h"
#include "editf.h"
#include "fabrique.h"
#include "format/valeurs.h"
#include "infos.h"
#include "ouverture.h"

namespace {

class ChoixDonne : public calvorne::fenetres::ChoixFichier {
  public:
    explicit ChoixDonne(QString chemin) : chemin_(std::move(chemin)) {}
    std::optional<QString> choisir(QWidget*) override { return chemin_; }

  private:
    QString chemin_;
};

// The savegame shown: every weapon but the single pistols' owned.
calvorne::essais::FabriqueSauvegarde Exemple() {
    calvorne::essais::FicheJouee fiche;
    fiche.armes = 0x3F;
    fiche.munitions = {40, 160, 96, 90, 6, 12};
    return calvorne::essais::FabriqueSauvegarde::Type()
        .titre({'L', 'a', ' ', 'C', 'r', 'y', 'p', 't', 'e', ' ', 'd', 'u', ' ', 'T', 'e', 'm', 'p',
                'l', 'e'})
        .niveauxJoues(4, fiche);
}

// The same savegame as a save of its values writes it: the level record's ammunition words
// hold the block's values for the owned weapons, and the block's other bytes are zero. Saving it
// unchanged changes no byte, so a save changes only the bytes of what was edited.
calvorne::essais::FabriqueSauvegarde Ecrite() {
    calvorne::essais::FicheJouee fiche;
    fiche.armes = 0x3F;
    fiche.munitions = {200, 280, 60, 120, 6, 12};
    auto sauvegarde = Exemple().niveauxJoues(4, fiche).bloc(7000, {200, 280, 60, 0, 0, 120});
    for (std::uint64_t i = 0; i < 6; ++i)
        sauvegarde.mot(7000 + 4 * i, 0);
    sauvegarde.mot(7024, 0);
    return sauvegarde;
}

// A file of `mio` MiB without the ammunition marker, its bytes real (no holes): a load reads it
// whole before refusing it, which lasts long enough to be cancelled.
bool EcrireSansRepere(const char* chemin, unsigned long mio) {
    const auto mebioctet = calvorne::essais::FabriqueSauvegarde(1 << 20).octets();
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    for (unsigned long i = 0; i < mio && f; ++i)
        f.write(reinterpret_cast<const char*>(mebioctet.data()),
                static_cast<std::streamsize>(mebioctet.size()));
    f.close();
    return !f.fail();
}

// The savegame shown, `mio` MiB long and valid, its bytes real: its level records at the start,
// its inventory block and marker in its last 64 KiB. A load reads it whole, which lasts long
// enough for the progress window; the first save after it copies it whole.
bool EcrireGrande(const char* chemin, unsigned long mio) {
    constexpr std::size_t Mebioctet = 1 << 20;
    calvorne::essais::FicheJouee fiche;
    fiche.armes = 0x3F;
    fiche.munitions = {40, 160, 96, 90, 6, 12};
    const auto titre = std::vector<std::uint8_t>{'L', 'a', ' ', 'G', 'r', 'a', 'n', 'd',
                                                 'e', ' ', 'C', 'r', 'y', 'p', 't', 'e'};
    const auto debut =
        calvorne::essais::FabriqueSauvegarde(Mebioctet).titre(titre).niveauxJoues(4, fiche);
    const auto milieu = calvorne::essais::FabriqueSauvegarde(Mebioctet);
    const auto fin = calvorne::essais::FabriqueSauvegarde(Mebioctet)
                         .bloc(Mebioctet - 65536, {200, 280, 60, 4, 9, 120})
                         .repere(Mebioctet - 65536 + 100);
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    for (unsigned long i = 0; i < mio && f; ++i) {
        const auto& octets = i + 1 == mio ? fin.octets()
                             : i == 0     ? debut.octets()
                                          : milieu.octets();
        f.write(reinterpret_cast<const char*>(octets.data()),
                static_cast<std::streamsize>(octets.size()));
    }
    f.close();
    return !f.fail();
}

} // namespace

// calvorne-captures [FOLDER]: the screenshots; calvorne-captures --sauvegarde FILE [SHAPE]: writes
// the savegame shown (SHAPE "exemple", the default), for checks by hand, with a screen reader or
// by the tests that drive the editor; SHAPE "ecrite" writes it as a save writes those values,
// "sans-repere:N" a file of N MiB without marker, "grande:N" a valid savegame of N MiB (N >= 2).
int main(int argc, char* argv[]) {
    if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--sauvegarde") {
        const std::string_view forme = argc == 4 ? argv[3] : "exemple";
        constexpr std::string_view SansRepere = "sans-repere:", Grande = "grande:";
        const auto mio = [&](std::string_view prefixe) -> unsigned long {
            const auto nombre = forme.substr(prefixe.size());
            unsigned long n = 0;
            const auto [fin, erreur] =
                std::from_chars(nombre.data(), nombre.data() + nombre.size(), n);
            return erreur == std::errc() && fin == nombre.data() + nombre.size() ? n : 0;
        };
        if (forme == "exemple")
            return calvorne::essais::EcrireFichier(argv[2], Exemple().octets()) ? 0 : 1;
        if (forme == "ecrite")
            return calvorne::essais::EcrireFichier(argv[2], Ecrite().octets()) ? 0 : 1;
        if (forme.starts_with(SansRepere) && mio(SansRepere) > 0)
            return EcrireSansRepere(argv[2], mio(SansRepere)) ? 0 : 1;
        if (forme.starts_with(Grande) && mio(Grande) >= 2)
            return EcrireGrande(argv[2], mio(Grande)) ? 0 : 1;
        std::fprintf(stderr, "forme inconnue : %s (exemple, ecrite, sans-repere:N, grande:N)\n",
                     argv[3]);
        return 2;
    }
    QApplication application(argc, argv);
    calvorne::fenetres::PreparerApplication(application);
    const QString sortie = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    QTemporaryDir dossier(QDir::tempPath() + QStringLiteral("/Calvorne-XXXXXX"));
    const QString chemin = dossier.filePath(QStringLiteral("savegame.4"));
    const auto sauvegarde = Exemple();
    if (!dossier.isValid() ||
        !calvorne::essais::EcrireFichier(chemin.toStdString(), sauvegarde.octets())) {
        std::fprintf(stderr, "sauvegarde d'exemple impossible à écrire dans %s\n",
                     qPrintable(dossier.path()));
        return 1;
    }

    calvorne::fenetres::TForm1 Form1;
    Form1.remplacerChoixFichier(std::make_unique<ChoixDonne>(chemin));
    int code = 0;
    const auto enregistrer = [&](QWidget* fenetre, const QString& nom) {
        if (!fenetre->grab().save(sortie + QLatin1Char('/') + nom)) {
            std::fprintf(stderr, "image impossible à écrire : %s/%s\n", qPrintable(sortie),
                         qPrintable(nom));
            code = 1;
        }
    };
    // The load runs in a worker: the main window is pictured once it has ended, then the program
    // ends. With exit(), not quit(): quit() first asks every window to close, which a window in
    // the middle of a load refuses, and the request is then dropped.
    QObject::connect(&Form1, &calvorne::fenetres::TForm1::chargementTermine, &Form1, [&] {
        const auto* etat = Form1.findChild<QLabel*>(QStringLiteral("etat"));
        const auto lue = QString::fromUtf8(calvorne::etats::Lue.data(),
                                           static_cast<qsizetype>(calvorne::etats::Lue.size()));
        if (!etat || etat->text() != lue) {
            std::fprintf(stderr, "sauvegarde d'exemple non lue : %s\n",
                         etat ? qPrintable(etat->text()) : "?");
            code = 1;
        }
        enregistrer(&Form1, QStringLiteral("editeur.png"));
        QApplication::exit(code);
    });
    // The information dialog, shown at the first show (or activation, where a window manager
    // sends one), in its own modal loop.
    QTimer attente;
    attente.setInterval(50);
    QObject::connect(&attente, &QTimer::timeout, [&] {
        if (!Form1.Form2()->isVisible())
            return;
        attente.stop();
        QTimer::singleShot(200, [&] {
            enregistrer(Form1.Form2(), QStringLiteral("infos.png"));
            Form1.Form2()->accept();
            QTimer::singleShot(200, &Form1, [&] { Form1.Button1Click(); });
        });
    });
    attente.start();
    // Whatever happens (a dialog that never shows, a load that never ends), the program ends.
    QTimer::singleShot(30000, [] {
        std::fprintf(stderr, "captures inachevées après 30 s\n");
        QApplication::exit(3);
    });
    Form1.show();
    return QApplication::exec();
}
