#include "chemins.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <vector>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#endif

namespace calvorne::fenetres {

namespace {

#if defined(Q_OS_UNIX)
// The names in the folder that Qt shows as `nom`.
std::vector<std::string> NomsQuiDonnent(const std::string& dossier, const QString& nom) {
    std::vector<std::string> noms;
    DIR* d = ::opendir(dossier.empty() ? "/" : dossier.c_str());
    if (!d)
        return noms;
    while (const dirent* entree = ::readdir(d))
        if (QFile::decodeName(entree->d_name) == nom)
            noms.emplace_back(entree->d_name);
    ::closedir(d);
    return noms;
}
#endif

} // namespace

std::expected<std::string, QString> OctetsDuChemin(const QString& chemin) {
#if defined(Q_OS_UNIX)
    const QString propre = QDir::cleanPath(
        QDir::isAbsolutePath(chemin) ? chemin : QDir::current().absoluteFilePath(chemin));
    std::string octets;
    for (const QString& partie : propre.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto noms = NomsQuiDonnent(octets, partie);
        if (noms.size() > 1)
            return std::unexpected(
                QStringLiteral("Plusieurs fichiers s'affichent « %1 » dans ce dossier : "
                               "renommez-les, aucun n'a été ouvert.")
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
    QStringList parties;
    for (const QByteArray& partie : QByteArray::fromStdString(octets).split('/')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString texte = utf8(partie);
        parties << (utf8.hasError() ? QString::fromLatin1(partie) : texte);
    }
    return parties.join(QLatin1Char('/'));
}

} // namespace calvorne::fenetres
