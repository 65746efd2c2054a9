// Writes screenshots of the main window, with a savegame loaded, and of the information dialog;
// with --sauvegarde FICHIER, writes only the savegame that they show (for the Windows pictures,
// taken of the real program).

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "apparence.h"
#include "editf.h"
#include "format/valeurs.h"
#include "fabrique.h"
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

} // namespace

// calvorne-captures [FOLDER]: the screenshots; calvorne-captures --sauvegarde FILE: writes the
// savegame shown, for checks by hand or with a screen reader.
int main(int argc, char* argv[]) {
    if (argc == 3 && std::string_view(argv[1]) == "--sauvegarde")
        return calvorne::essais::EcrireFichier(argv[2], Exemple().octets()) ? 0 : 1;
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
