// Start-up to measure, on the offscreen platform:
//   editeur     the editor's start-up; the information dialog is closed as soon as it shows,
//               then the program quits.
//   reference N a bare window with N child widgets, shown, then the program quits.
//   compter     prints how many child widgets the editor's main window has.
// editeur and reference print the program's peak memory (KiB) as they end.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "apparence.h"
#include "crete.h"
#include "editf.h"

namespace {

void FermerLeDialogueEtQuitter() {
    QTimer::singleShot(1, [] {
        if (QWidget* dialogue = QApplication::activeModalWidget()) {
            qobject_cast<QDialog*>(dialogue)->accept();
            QTimer::singleShot(0, [] { QApplication::quit(); });
            return;
        }
        FermerLeDialogueEtQuitter();
    });
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2)
        return 2;
    QApplication application(argc, argv);
    if (std::strcmp(argv[1], "compter") == 0) {
        calvorne::fenetres::TForm1 Form1;
        std::printf("%lld\n", static_cast<long long>(Form1.findChildren<QWidget*>().size()));
        return 0;
    }
    if (std::strcmp(argv[1], "editeur") == 0) {
        calvorne::fenetres::PreparerApplication(application);
        calvorne::fenetres::TForm1 Form1;
        Form1.show();
        FermerLeDialogueEtQuitter();
        const int code = QApplication::exec();
        std::printf("%ld\n", calvorne::mesures::CreteMemoire());
        return code;
    }
    const int enfants = argc > 2 ? std::atoi(argv[2]) : 0;
    QWidget fenetre;
    fenetre.resize(555, 465);
    for (int i = 0; i < enfants; ++i) {
        auto* etiquette = new QLabel(QStringLiteral("Étiquette %1").arg(i), &fenetre);
        etiquette->move(8 + (i % 8) * 64, 8 + (i / 8) * 20);
    }
    fenetre.show();
    QTimer::singleShot(0, [] { QApplication::quit(); });
    const int code = QApplication::exec();
    std::printf("%ld\n", calvorne::mesures::CreteMemoire());
    return code;
}
