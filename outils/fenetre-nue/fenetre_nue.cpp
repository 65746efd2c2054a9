// An empty window and nothing else: what any Qt Widgets program pays to show its first window.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget fenetre;
    fenetre.setWindowTitle(QStringLiteral("Fenetre nue"));
    fenetre.resize(400, 300);
    fenetre.show();
    return QApplication::exec();
}
