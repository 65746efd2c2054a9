#include <QApplication>
#include <cstdio>

#include "apparence.h"
#include "editf.h"
#include "ligne.h"

int main(int argc, char* argv[]) {
    // The command line first: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto ligne = calvorne::fenetres::LireLigneDeCommande(arguments);
    if (ligne.sortie) {
        std::fputs(ligne.message.toLocal8Bit().constData(), *ligne.sortie == 0 ? stdout : stderr);
        return *ligne.sortie;
    }

    QApplication application(argc, argv);
    calvorne::fenetres::PreparerApplication(application);
    calvorne::fenetres::TForm1 Form1;
    if (ligne.fichier)
        Form1.ouvrirAuDemarrage(*ligne.fichier);
    Form1.show();
    return QApplication::exec();
}
