/*
 * Free functions that turn field rules and dropped data into what the window shows. Hints compare
 * typed text with what a save would write, using the format code's own conversions. The red
 * frame's thickness is shared by its style sheet and the width calculation, so the two must change
 * together. For drops, one function extracts the local file and the other calls it to decide
 * whether a refusal is due.
 */
#include "controles.h"

#include <QAccessibleWidget>
#include <QDir>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "editf.h"
#include "format/ecriture.h"

namespace calvorne::fenetres {

QAccessibleInterface* FenetreAccessible(const QString& classe, QObject* objet) {
    if (classe == QLatin1String(TForm1::staticMetaObject.className()) && objet->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(objet), QAccessible::Window);
    // Null leaves the object to Qt's other accessibility factories.
    return nullptr;
}

// The reserved-number test comes first: 999 can be exact text, and would otherwise get no hint. It
// reads `valeurs`, not `texte`, so both must describe the same edit state.
QString Indication(const QString& texte, const champs::Champ& champ,
                   const ValeursEdition& valeurs) {
    const Stockage stockage = champ.stockage;
    const std::string brut = texte.toStdString();
    if (DeplaceraitLeBloc(champ, valeurs))
        return QStringLiteral("Le jeu réserve 999 et 1000 aux munitions d'une arme possédée"
                              "\u00a0: la sauvegarde serait refusée. Tapez 998 ou 1001.");
    if (TexteExact(brut, stockage))
        return {};
    if (texte.isEmpty())
        return QStringLiteral("Champ vide\u00a0: 0 sera écrit.");
    QString indication =
        QStringLiteral("«\u00a0%1\u00a0» n'est pas un nombre de 0 à %2\u00a0: %3 sera écrit.")
            .arg(texte)
            .arg(Maximum(stockage))
            .arg(NombreEcrit(brut, stockage));
    if (stockage == Stockage::Fusil)
        indication += QStringLiteral(" (La sauvegarde en garde six fois plus, d'où ce maximum.)");
    return indication;
}

namespace {
// The hint's frame, doubled while the field has the keyboard.
constexpr int EpaisseurCadreRouge = 2;
// A double border needs three pixels: two lines and the gap between them.
constexpr int EpaisseurCadreRougeDouble = 3;
} // namespace

const QString& CadreRouge() {
    // Doubled while the field has the keyboard: a frame of its own replaces the style's, and
    // with it the style's mark of the focus.
    static const QString cadre = QStringLiteral("QLineEdit { border: %1px solid #d00000; } "
                                                "QLineEdit:focus { border: %2px double #d00000; }")
                                     .arg(EpaisseurCadreRouge)
                                     .arg(EpaisseurCadreRougeDouble);
    return cadre;
}

QString NombreLePlusLarge(const QFontMetrics& mesures, const champs::Champ& champ) {
    // Only the digit count of the maximum matters: 65535 would give five digits, so "88888" if 8
    // is the widest.
    const auto chiffres = QString::number(Maximum(champ.stockage)).size();
    QChar large = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c)
        if (mesures.horizontalAdvance(QLatin1Char(c)) > mesures.horizontalAdvance(large))
            large = QLatin1Char(c);
    return QString(chiffres, large);
}

int LargeurNecessaire(const QLineEdit* edit, const champs::Champ& champ) {
    // A line edit draws its text 2 pixels inside its contents on each side, and leaves it
    // unscrolled only while the text and the caret (1 pixel) fit.
    constexpr int MargeInterieure = 2;
    constexpr int Curseur = 1;
    // The thicker frame is counted even without a hint, so a hint appearing cannot scroll the
    // digits. With a 2-pixel style frame and no text margins, 1 + 4 + 6 = 11 pixels are added to
    // the number.
    const int cadre =
        std::max(edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit),
                 EpaisseurCadreRougeDouble);
    const QMargins marges = edit->textMargins();
    return edit->fontMetrics().horizontalAdvance(NombreLePlusLarge(edit->fontMetrics(), champ)) +
           Curseur + 2 * MargeInterieure + 2 * cadre + marges.left() + marges.right();
}

bool MemeChemin(const QString& a, const QString& b) {
    const Qt::CaseSensitivity casse =
#if defined(Q_OS_WIN)
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif
    // Text alone is compared: "a/../b" and "b" count as different.
    return QDir::fromNativeSeparators(a).compare(QDir::fromNativeSeparators(b), casse) == 0;
}

std::optional<QString> FichierDepose(const QMimeData* donnees) {
    // The count is checked before front(), which must not be called on an empty list.
    if (!donnees || !donnees->hasUrls() || donnees->urls().size() != 1 ||
        !donnees->urls().front().isLocalFile())
        return std::nullopt;
    return donnees->urls().front().toLocalFile();
}

QString RefusDuDepot(const QMimeData* donnees) {
    if (!donnees || !donnees->hasUrls() || FichierDepose(donnees))
        return {};
    // Several links get this message even when none is a local file.
    if (donnees->urls().size() != 1)
        return QStringLiteral("Déposez un seul fichier à la fois\u00a0: rien n'a changé.");
    return QStringLiteral("Ce lien ne mène pas à un fichier de cet ordinateur\u00a0: rien n'a "
                          "changé.");
}

} // namespace calvorne::fenetres
