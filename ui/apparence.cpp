#include "apparence.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace calvorne::fenetres {

namespace {

QFont Police() {
    QFont police(QStringLiteral("Liberation Sans Narrow"));
    police.setStyleHint(QFont::SansSerif);
    police.setPixelSize(11);
    return police;
}

} // namespace

void PreparerApplication(QApplication& application) {
    // Where the system has no Liberation Sans Narrow (Windows), the program brings it in the
    // folder "polices" beside it.
    const QDir polices(QCoreApplication::applicationDirPath() + QStringLiteral("/polices"));
    for (const QString& fichier : polices.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(polices.filePath(fichier));
    QApplication::setApplicationName(TitreApplication);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.CalvorneEditeur"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The same type everywhere, Qt's own dialogs included: no other face is loaded.
    QApplication::setFont(Police());
    // Qt's own dialogs in French where the translation is installed; in English otherwise.
    auto* traduction = new QTranslator(&application);
    if (traduction->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(traduction);
}

void PolicePetite(QWidget* fenetre) {
    fenetre->setFont(Police());
}

void FenetreFixe(QWidget* fenetre, bool dialogue) {
    fenetre->setWindowFlags((dialogue ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    fenetre->setFixedSize(fenetre->size());
}

void CouleurTexte(QLabel* etiquette, const QColor& couleur) {
    QPalette palette = etiquette->palette();
    palette.setColor(QPalette::WindowText, couleur);
    etiquette->setPalette(palette);
}

void FondBlanc(QLabel* etiquette) {
    QPalette palette = etiquette->palette();
    palette.setColor(QPalette::Window, Qt::white);
    etiquette->setPalette(palette);
    etiquette->setAutoFillBackground(true);
}

} // namespace calvorne::fenetres
