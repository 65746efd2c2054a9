#include <QApplication>
#include <cstdio>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

#include "apparence.h"
#include "editf.h"
#include "ligne.h"

namespace {

// The command line as the user typed it. On Windows argv is in the ANSI code page, which cannot
// hold every name: the command line is taken as UTF-16 there.
QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
#if defined(Q_OS_WIN)
    (void)argc;
    (void)argv;
    int n = 0;
    if (wchar_t** larges = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i)
            arguments << QString::fromWCharArray(larges[i]);
        ::LocalFree(larges);
    }
#else
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
#endif
    return arguments;
}

// On Windows the editor is a windowed program, which has no console of its own: --help and
// --version are written to the command prompt that started it, unless their output already
// goes to a file or a pipe.
void SortieVersLaConsole() {
#if defined(Q_OS_WIN)
    if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        (void)std::freopen("CONOUT$", "w", stdout);
        (void)std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    // The command line first: --help and --version need no display.
    const auto ligne = calvorne::fenetres::LireLigneDeCommande(Arguments(argc, argv));
    if (ligne.sortie) {
        SortieVersLaConsole();
        std::fputs(ligne.message.toLocal8Bit().constData(), *ligne.sortie == 0 ? stdout : stderr);
        return *ligne.sortie;
    }

    QApplication application(argc, argv);
    calvorne::fenetres::PreparerApplication(application, ligne.styleDonne);
    calvorne::fenetres::TForm1 Form1;
    if (ligne.fichier)
        Form1.ouvrirAuDemarrage(*ligne.fichier);
    Form1.show();
    return QApplication::exec();
}
