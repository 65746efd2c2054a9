#include "chemins.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <vector>

#include "systeme/chemins_windows.h"
#include "systeme/systeme.h"

namespace calvorne::fenetres {

namespace {

#if defined(Q_OS_UNIX)
// The names in the folder that Qt shows as `nom`, as the system lists them.
std::vector<std::string> NomsQuiDonnent(systeme::Systeme& systeme, const std::string& dossier,
                                        const QString& nom) {
    std::vector<std::string> noms;
    const auto entrees = systeme.lister(dossier.empty() ? "/" : dossier);
    if (!entrees)
        return noms;
    for (const std::string& entree : *entrees)
        if (QFile::decodeName(QByteArray::fromStdString(entree)) == nom)
            noms.push_back(entree);
    return noms;
}
#endif

} // namespace

std::expected<std::string, QString> OctetsDuChemin([[maybe_unused]] systeme::Systeme& systeme,
                                                   const QString& chemin) {
#if defined(Q_OS_UNIX)
    // Made absolute, nothing taken out: "lien/../x" is the system's to resolve (".." leaves the
    // folder the link leads to), never the text's. Each part is looked for in the folder that
    // the parts before it name for the system; "." and "..", in no listing, stay as they are.
    const QString absolu =
        QDir::isAbsolutePath(chemin) ? chemin : QDir::currentPath() + QLatin1Char('/') + chemin;
    std::string octets;
    for (const QString& partie : absolu.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A name Qt shows without a replacement character is valid UTF-8, and only its own
        // bytes show so: no listing needed (a folder may hold hundreds of thousands of names).
        if (!partie.contains(QChar::ReplacementCharacter)) {
            octets += '/';
            octets += partie.toUtf8().toStdString();
            continue;
        }
        const auto noms = NomsQuiDonnent(systeme, octets, partie);
        if (noms.size() > 1)
            return std::unexpected(QStringLiteral("Plusieurs fichiers de ce dossier s'affichent "
                                                  "«\u00a0%1\u00a0»\u00a0: renommez-les, "
                                                  "aucun n'a été ouvert.")
                                       .arg(partie));
        octets += '/';
        octets += noms.empty() ? QFile::encodeName(partie).toStdString() : noms.front();
    }
    return octets.empty() ? std::string("/") : octets;
#else
    // Windows names are UTF-16, and the core takes them as UTF-8 (not in the ANSI code page,
    // which cannot hold every name).
    return chemin.toStdString();
#endif
}

QString CheminLisible(const std::string& octets) {
#if defined(Q_OS_WIN)
    // As Windows writes a path: backslashes alone, without the "\\?\" that the system is
    // handed.
    std::string chemin = octets;
    std::replace(chemin.begin(), chemin.end(), '/', '\\');
    chemin = systeme::CheminSansPrefixe(chemin);
    constexpr char separateur = '\\';
#else
    const std::string& chemin = octets;
    constexpr char separateur = '/';
#endif
    QStringList parties;
    for (const QByteArray& partie : QByteArray::fromStdString(chemin).split(separateur)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString texte = utf8(partie);
        parties << (utf8.hasError() ? QString::fromLatin1(partie) : texte);
    }
    return parties.join(QLatin1Char(separateur));
}

QString MessageLisible(const Erreur& erreur) {
    if (const auto& lieu = erreur.lieu())
        return QString::fromStdString(MessageComplet(
            erreur.avecLieu({CheminLisible(lieu->dossier).toStdString(), lieu->raison})));
    return QString::fromStdString(MessageComplet(erreur));
}

} // namespace calvorne::fenetres
