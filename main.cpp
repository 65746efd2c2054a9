#include <QApplication>

#include "apparence.h"
#include "editf.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    calvorne::fenetres::PreparerApplication(application);
    calvorne::fenetres::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
