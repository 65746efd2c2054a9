// Another program's window that a file is dragged from, as from a file manager: pressed with the
// mouse, it drags the file named on its command line as a file URL, and prints how the drag
// ended ("copie" when the window it was dropped on took it, "refus" otherwise). It then keeps
// running, as a file manager does: the window the file was dropped on fetches the data from it
// after the drop. It ends after ten seconds, or when killed.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

class Source final : public QLabel {
  public:
    explicit Source(QString chemin)
        : QLabel(QStringLiteral("Glisser d'ici")), chemin_(std::move(chemin)) {}

  protected:
    void mousePressEvent(QMouseEvent* evenement) override {
        if (evenement->button() != Qt::LeftButton)
            return;
        auto* donnees = new QMimeData;
        donnees->setUrls({QUrl::fromLocalFile(chemin_)});
        auto* glisser = new QDrag(this);
        glisser->setMimeData(donnees);
        const bool copie = glisser->exec(Qt::CopyAction) == Qt::CopyAction;
        std::puts(copie ? "copie" : "refus");
        std::fflush(stdout);
    }

  private:
    QString chemin_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage : calvorne-glisser FICHIER\n", stderr);
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.setWindowTitle(QStringLiteral("Source du glisser"));
    source.setAlignment(Qt::AlignCenter);
    // Left of the editor's window, which opens at (124, 94).
    source.setGeometry(0, 0, 110, 80);
    source.show();
    QTimer::singleShot(10000, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
