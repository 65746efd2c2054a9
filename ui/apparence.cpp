#include "apparence.h"

#include "accessibilite.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTranslator>
#include <qdrawutil.h>

namespace calvorne::fenetres {

namespace {

QFont Police() {
    QFont police(QStringLiteral("Liberation Sans Narrow"));
    police.setStyleHint(QFont::SansSerif);
    police.setPixelSize(11);
    return police;
}

// The program's touches to the style. Check boxes and radio buttons of the size the windows were
// drawn for: styles make them grow with the screen's dots per inch even when nothing else grows
// (large fonts without scaling), and the captions beside them would be cut. And the field that
// has the keyboard framed in the highlight colour: the classic style marks it only by its
// caret, which blinks, and by its selected text, which an empty field has not.
class RetouchesDuStyle final : public QProxyStyle {
  public:
    explicit RetouchesDuStyle(QStyle* base)
        : QProxyStyle(base), marquerFocus_(baseStyle()->name().compare(QLatin1String("windows"),
                                                                       Qt::CaseInsensitive) == 0) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* peintre,
                       const QWidget* widget) const override {
        if (element == PE_FrameLineEdit && marquerFocus_ && (option->state & State_HasFocus) &&
            (option->state & State_Enabled)) {
            qDrawPlainRect(peintre, option->rect, option->palette.color(QPalette::Highlight),
                           LargeurCadreFocus);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, peintre, widget);
    }
    int pixelMetric(PixelMetric mesure, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (mesure) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(mesure, option, widget);
        }
    }

  private:
    static constexpr int LargeurCadreFocus = 2; // the classic frame's own width
    bool marquerFocus_;
};

// Texts of Qt's file dialog that Qt's French translation lacks (their context changed in Qt 6).
class TraductionsManquantes final : public QTranslator {
  public:
    using QTranslator::QTranslator;
    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char* contexte, const char* texte, const char*,
                                    int) const override {
        if (qstrcmp(contexte, "QAbstractFileIconProvider") != 0)
            return {};
        static const std::pair<const char*, const char*> Textes[] = {
            {"Drive", "Lecteur"}, {"Folder", "Dossier"},     {"File Folder", "Dossier"},
            {"Alias", "Alias"},   {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"},
        };
        for (const auto& [anglais, francais] : Textes)
            if (qstrcmp(texte, anglais) == 0)
                return QString::fromUtf8(francais);
        return {};
    }
};

// Mirrors the window when it is first shown: once its constructor has sized its labels.
class MiroirAuPremierAffichage final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override {
        if (evenement->type() == QEvent::Show && objet == parent()) {
            objet->removeEventFilter(this);
            Miroir(static_cast<QWidget*>(objet));
            deleteLater();
        }
        return false;
    }
};

} // namespace

void PreparerApplication(QApplication& application, bool garderStyle) {
    // Where the system has no Liberation Sans Narrow (Windows), the program brings it in the
    // folder "polices" beside it.
    const QDir polices(QCoreApplication::applicationDirPath() + QStringLiteral("/polices"));
    for (const QString& fichier : polices.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(polices.filePath(fichier));
    QApplication::setApplicationName(TitreApplication);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.CalvorneEditeur"));
    QStyle* actuel = QApplication::style();
    if (auto* mesures = qobject_cast<QProxyStyle*>(actuel))
        actuel = mesures->baseStyle();
    QStyle* base = garderStyle || qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE")
                       ? QStyleFactory::create(actuel->name())
                       : QStyleFactory::create(QStringLiteral("Windows"));
    QApplication::setStyle(new RetouchesDuStyle(base));
    QApplication::setPalette(PaletteClassique());
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The same type everywhere, Qt's own dialogs included: no other face is loaded.
    QApplication::setFont(Police());
    // Before any window: the controls' accessible interfaces are the program's own.
    InstallerAccessibilite();
    // Qt's own dialogs in French where the translation is installed; in English otherwise.
    auto* traduction = new QTranslator(&application);
    if (traduction->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(traduction);
    QApplication::installTranslator(new TraductionsManquantes(&application));
}

QPalette PaletteClassique() {
    QPalette base(Qt::black, GrisFenetre, Qt::white, QColor(0xA0, 0xA0, 0xA0),
                  QColor(0xC8, 0xC8, 0xC8), Qt::black, Qt::white);
    base.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    base.setColor(QPalette::HighlightedText, Qt::white);
    base.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    base.setColor(QPalette::ToolTipText, Qt::black);
    base.setColor(QPalette::PlaceholderText, QColor(0x6D, 0x6D, 0x6D));
    base.setColor(QPalette::Link, QColor(0x00, 0x00, 0xFF));
    base.setColor(QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        base.setColor(QPalette::Disabled, role, QColor(0x6D, 0x6D, 0x6D));
    // Set one by one, each role of each group counts as chosen: a theme's palette fills none.
    QPalette palette;
    for (int groupe = 0; groupe < QPalette::NColorGroups; ++groupe)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole)
                continue;
            const auto g = static_cast<QPalette::ColorGroup>(groupe);
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setBrush(g, r, base.brush(g, r));
        }
    return palette;
}

QString Infobulle(const QString& texte) {
    return texte.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(texte.toHtmlEscaped());
}

void PolicePetite(QWidget* fenetre) {
    fenetre->setFont(Police());
}

void FenetreFixe(QWidget* fenetre, bool dialogue) {
    fenetre->setWindowFlags((dialogue ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    fenetre->setFixedSize(fenetre->size());
    if (fenetre->isRightToLeft())
        fenetre->installEventFilter(new MiroirAuPremierAffichage(fenetre));
}

void Miroir(QWidget* conteneur) {
    // Qt mirrors what layouts place; the windows' controls have places of their own. Only the
    // window's own controls move, and the boxes' (not the insides of a field or a button).
    for (QObject* enfant : conteneur->children()) {
        auto* controle = qobject_cast<QWidget*>(enfant);
        if (!controle || controle->isWindow() || enfant->objectName().isEmpty() ||
            enfant->objectName().startsWith(QLatin1String("qt_")))
            continue;
        controle->move(conteneur->width() - controle->x() - controle->width(), controle->y());
        if (qobject_cast<QGroupBox*>(controle))
            Miroir(controle);
    }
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
