#include "ouverture.h"

#include <QAccessible>
#include <QCollator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "accessibilite.h"
#include "chemins.h"
#include "courrier.h"
#include "systeme/systeme.h"
#include "ui_ouverture.h"

namespace calvorne::fenetres {

namespace {

// "All files" is "*", not the "*.*" of Windows: there "*.*" also shows names without a dot,
// here it would hide them.
const QStringList Filtres{QStringLiteral("Fichiers Sauvegarde (savegame.*)"),
                          QStringLiteral("All files (*)")};

// Where the game keeps its saves on the players' Windows machines: drive E, folder
// jeux\Calvorne.
const QString DossierDuJeu = QStringLiteral("e:\\jeux\\Calvorne");

const QString CleDernierDossier = QStringLiteral("ouverture/dernierDossier");

const QString LectureEnCours = QStringLiteral("Lecture du dossier…");

// Whether a row of the list is a folder, and the name its path takes (its text is the name shown).
constexpr int RoleDossier = Qt::UserRole + 1;
constexpr int RoleNom = Qt::UserRole + 2;

QString Combien(qsizetype nombre, const QString& nom) {
    return QStringLiteral("%1 %2%3").arg(nombre).arg(nom,
                                                     nombre > 1 ? QStringLiteral("s") : QString());
}

QSettings Reglages() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("calvorne-editeur"),
                     QStringLiteral("calvorne-editeur"));
}

// Whether the path goes through "..": the system, not the text, then says where it leads (a
// symbolic link is followed first).
bool ParPointPoint(const QString& chemin) {
    return QDir::fromNativeSeparators(chemin)
        .split(QLatin1Char('/'))
        .contains(QStringLiteral(".."));
}

// One name between double quotes, as the desktop's dialogs take it (a name copied with its
// quotes): the name without them. A list of quoted names stays as it is.
QString SansGuillemets(const QString& texte) {
    if (texte.size() >= 2 && texte.startsWith(QLatin1Char('"')) &&
        texte.endsWith(QLatin1Char('"')) && !texte.mid(1, texte.size() - 2).contains('"'))
        return texte.mid(1, texte.size() - 2);
    return texte;
}

// The folder a path is in and the name it ends with, from the text alone.
QString DossierDe(const QString& chemin) {
    const qsizetype barre = chemin.lastIndexOf(QLatin1Char('/'));
    if (barre < 0)
        return {};
    QString dossier = chemin.left(barre);
    if (dossier.isEmpty())
        return QStringLiteral("/");
    if (dossier.size() == 2 && dossier[1] == QLatin1Char(':'))
        dossier += QLatin1Char('/'); // a drive's root
    return dossier;
}

QString NomDe(const QString& chemin) {
    return chemin.mid(chemin.lastIndexOf(QLatin1Char('/')) + 1);
}

QString Joindre(const QString& dossier, const QString& nom) {
    return dossier.endsWith(QLatin1Char('/')) ? dossier + nom : dossier + QLatin1Char('/') + nom;
}

// The folder above, from the text alone; nothing above a root.
QString DossierAuDessus(QString dossier) {
    while (dossier.size() > 1 && dossier.endsWith(QLatin1Char('/')))
        dossier.chop(1);
    const QString parent = DossierDe(dossier);
    return parent == dossier ? QString() : parent;
}

// A filter entry of the file dialog ("Nom (motif ...)"), its patterns made once for all the
// names of a folder.
class Filtre {
  public:
    explicit Filtre(const QString& filtre) {
        const qsizetype debut = filtre.lastIndexOf(QLatin1Char('('));
        const qsizetype fin = filtre.lastIndexOf(QLatin1Char(')'));
        if (debut < 0 || fin < debut)
            return;
        for (const QString& motif :
             filtre.mid(debut + 1, fin - debut - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (motif == QStringLiteral("*")) {
                motifs_.clear();
                return; // every name
            }
            // Letter case aside, as Windows matches them.
            motifs_.emplace_back(QRegularExpression::wildcardToRegularExpression(motif),
                                 QRegularExpression::CaseInsensitiveOption);
        }
    }
    [[nodiscard]] bool prend(const QString& nom) const {
        return motifs_.empty() || std::ranges::any_of(motifs_, [&nom](const auto& motif) {
                   return motif.match(nom).hasMatch();
               });
    }

  private:
    std::vector<QRegularExpression> motifs_; // none: every name
};

// ---- Beside the window: everything below asks the file system, through the explorer only.

// What a request beside the window gave.
struct Reponse {
    // Erreur: the folder asked for could not be listed; Refus: what was typed names no folder
    // although it was meant as one, and the dialog stays where it is.
    enum class Genre { Dossier, Fichier, Erreur, Refus };
    Genre genre = Genre::Erreur;
    QString chemin; // the folder listed, the file chosen, or the folder that could not be
    std::vector<Explorateur::Entree> entrees;
    QString erreur;
    bool nomEntre = false; // the folder was typed in the name field, which is then emptied
};

// The folder at that path, listed: folders first, then files, each in the order a person
// expects (savegame.2 before savegame.10, letter case aside). A path through ".." is listed as
// the system resolves it.
Reponse Lister(Explorateur& explorateur, const QString& dossier) {
    Reponse reponse;
    reponse.chemin = dossier;
    const Explorateur::Examen examen = explorateur.examiner(dossier);
    if (!examen.existe) {
        reponse.erreur = QStringLiteral("Ce dossier n'existe pas.");
        return reponse;
    }
    if (!examen.dossier) {
        reponse.erreur =
            QStringLiteral("« %1 » n'est pas un dossier.").arg(QDir::toNativeSeparators(dossier));
        return reponse;
    }
    if (ParPointPoint(dossier) && !examen.canonique.isEmpty())
        reponse.chemin = examen.canonique;
    auto entrees = explorateur.lister(reponse.chemin);
    if (!entrees) {
        reponse.erreur = entrees.error();
        return reponse;
    }
    QCollator ordre;
    ordre.setNumericMode(true);
    ordre.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(*entrees, [&ordre](const auto& a, const auto& b) {
        if (a.dossier != b.dossier)
            return a.dossier;
        return ordre.compare(a.affiche(), b.affiche()) < 0;
    });
    reponse.genre = Reponse::Genre::Dossier;
    reponse.entrees = std::move(*entrees);
    return reponse;
}

// A path confirmed in the name field: a folder is entered, anything else (a file, or no file at
// all) is the choice, unless it was typed as a folder (a separator at its end).
Reponse Confirmer(Explorateur& explorateur, const QString& chemin, bool dossierVoulu) {
    const Explorateur::Examen examen = explorateur.examiner(chemin);
    if (examen.existe && examen.dossier) {
        Reponse reponse = Lister(explorateur, chemin);
        reponse.nomEntre = true;
        return reponse;
    }
    Reponse reponse;
    if (dossierVoulu) {
        reponse.genre = Reponse::Genre::Refus;
        reponse.erreur = examen.existe ? QStringLiteral("« %1 » n'est pas un dossier.")
                                             .arg(QDir::toNativeSeparators(chemin))
                                       : QStringLiteral("Ce dossier n'existe pas.");
        return reponse;
    }
    reponse.genre = Reponse::Genre::Fichier;
    reponse.chemin = chemin;
    return reponse;
}

#if !defined(Q_OS_WIN)
// The entry of the folder that bears this name, letter case aside (as Windows finds it).
QString SansCasse(Explorateur& explorateur, const QString& dossier, const QString& nom) {
    const auto entrees = explorateur.lister(dossier);
    if (!entrees)
        return {};
    for (const Explorateur::Entree& entree : *entrees)
        if (entree.dossier && entree.nom.compare(nom, Qt::CaseInsensitive) == 0)
            return Joindre(dossier, entree.nom);
    return {};
}

// The game's folder as Wine sees it: in each Wine prefix of the user (WINEPREFIX, then
// ~/.wine), the drive letter is a link under dosdevices/ ("e:" for drive E), then each folder
// of the path is matched without regard to letter case.
QString DossierDuJeuSousWine(Explorateur& explorateur, const QStringList& prefixes) {
    const QStringList parties = DossierDuJeu.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& prefixe : prefixes) {
        QString dossier =
            Joindre(prefixe, QStringLiteral("dosdevices/") + parties.front().toLower());
        if (!explorateur.examiner(dossier).dossier)
            continue;
        for (const QString& partie : parties.mid(1))
            if (!dossier.isEmpty())
                dossier = SansCasse(explorateur, dossier, partie);
        if (!dossier.isEmpty())
            return explorateur.examiner(dossier).canonique;
    }
    return {};
}
#endif

// The game's folder (on Windows its drive is a real one; elsewhere, as Wine sees it), else the
// folder of the last file chosen in an earlier run, else the home folder.
QString DossierInitial(Explorateur& explorateur, const QStringList& prefixes,
                       const QString& dernier) {
#if defined(Q_OS_WIN)
    Q_UNUSED(prefixes);
    if (explorateur.examiner(DossierDuJeu).dossier)
        return QDir::fromNativeSeparators(DossierDuJeu);
#else
    if (const QString jeu = DossierDuJeuSousWine(explorateur, prefixes); !jeu.isEmpty())
        return jeu;
#endif
    if (!dernier.isEmpty() && explorateur.examiner(dernier).dossier)
        return dernier;
    return QDir::homePath();
}

#if defined(Q_OS_WIN)
class Systeme final : public Explorateur {
  public:
    std::expected<std::vector<Entree>, QString> lister(const QString& dossier) override {
        const QDir d(dossier);
        if (!d.exists())
            return std::unexpected(QStringLiteral("Ce dossier n'existe pas."));
        if (!QFileInfo(dossier).isReadable())
            return std::unexpected(QStringLiteral("Ce dossier ne peut pas être lu."));
        std::vector<Entree> entrees;
        for (const QFileInfo& info :
             d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort))
            entrees.push_back({info.fileName(), info.isDir(), {}});
        return entrees;
    }
    Examen examiner(const QString& chemin) override {
        const QFileInfo info(chemin);
        Examen examen;
        examen.existe = info.exists();
        examen.dossier = examen.existe && info.isDir();
        if (examen.existe)
            examen.canonique = info.canonicalFilePath();
        return examen;
    }
};
#else
// Names are bytes for the system, and Qt shows one that is not UTF-8 (a Latin-1 name from an
// old archive) with replacement characters that no longer name it. So each path is turned back
// into the bytes it names (OctetsDuChemin, as the window does with the path chosen) and asked of
// the system through the core's layer; each entry keeps the name that turns back into its
// bytes, and is shown by its readable one.
class Systeme final : public Explorateur {
  public:
    std::expected<std::vector<Entree>, QString> lister(const QString& dossier) override {
        const auto octets = OctetsDuChemin(natif_, dossier);
        if (!octets)
            return std::unexpected(octets.error());
        const auto noms = natif_.lister(systeme::Lieu(*octets));
        if (!noms)
            return std::unexpected(noms.error().cause == systeme::Cause::Introuvable
                                       ? QStringLiteral("Ce dossier n'existe pas.")
                                       : QStringLiteral("Ce dossier ne peut pas être lu."));
        const std::string base = octets->ends_with('/') ? *octets : *octets + '/';
        std::vector<Entree> entrees;
        for (const std::string& nom : *noms) {
            if (nom.empty() || nom.front() == '.')
                continue; // hidden
            // What it leads to, through a symbolic link; a broken link, a device or a pipe is
            // not listed.
            const auto type = TypeDe(base + nom);
            if (type != systeme::Type::Fichier && type != systeme::Type::Dossier)
                continue;
            const QString lisible = CheminLisible(nom);
            const QString qt = QFile::decodeName(QByteArray::fromStdString(nom));
            entrees.push_back(
                {qt, type == systeme::Type::Dossier, lisible == qt ? QString() : lisible});
        }
        return entrees;
    }
    Examen examiner(const QString& chemin) override {
        Examen examen;
        const auto octets = OctetsDuChemin(natif_, chemin);
        if (!octets)
            return examen;
        const auto reel = natif_.cheminReel(*octets);
        if (!reel)
            return examen;
        const auto etat = natif_.etatDe(systeme::Lieu(*reel));
        if (!etat)
            return examen;
        examen.existe = true;
        examen.dossier = etat->type == systeme::Type::Dossier;
        examen.canonique = QFile::decodeName(QByteArray::fromStdString(*reel));
        return examen;
    }

  private:
    std::optional<systeme::Type> TypeDe(const std::string& chemin) {
        const auto etat = natif_.etatDe(systeme::Lieu(chemin));
        if (!etat)
            return std::nullopt;
        if (etat->type != systeme::Type::Lien)
            return etat->type;
        const auto reel = natif_.cheminReel(chemin);
        if (!reel)
            return std::nullopt;
        const auto cible = natif_.etatDe(systeme::Lieu(*reel));
        return cible ? std::optional(cible->type) : std::nullopt;
    }

    systeme::Systeme& natif_ = systeme::Natif();
};
#endif

} // namespace

// ---- On the window's thread: nothing below asks the file system.

/// The dialog itself: what it shows comes from the requests it sends beside the window; only
/// the latest one's answer is taken.
class DialogueFichier final : public QDialog {
  public:
    DialogueFichier(QWidget* parent, std::shared_ptr<Explorateur> explorateur)
        : QDialog(parent), ui(std::make_unique<Ui::OpenFileDialog>()),
          explorateur_(std::move(explorateur)),
          courrier_(std::make_shared<Courrier<DialogueFichier>>(this)) {
        ui->setupUi(this);
        ui->Filtre->addItems(Filtres);
        ouvrir_ = ui->Boutons->addButton(QStringLiteral("&Ouvrir"), QDialogButtonBox::AcceptRole);
        ouvrir_->setObjectName(QStringLiteral("Ouvrir"));
        ouvrir_->setDefault(true);
        annuler_ = ui->Boutons->addButton(QDialogButtonBox::Cancel);
        annuler_->setText(QStringLiteral("Annuler"));
        annuler_->setObjectName(QStringLiteral("Annuler"));
        annuler_->setAccessibleName(QStringLiteral("Annuler"));
        // "Ouvrir" and Enter act on what has the keyboard: the list's row, the folder field's
        // folder, else the name typed.
        connect(ouvrir_, &QPushButton::clicked, this, &DialogueFichier::confirmer);
        connect(annuler_, &QPushButton::clicked, this, &QDialog::reject);
        connect(ui->Parent, &QPushButton::clicked, this, &DialogueFichier::monter);
        connect(ui->Liste, &QListWidget::itemDoubleClicked, this, &DialogueFichier::activer);
        connect(ui->Liste, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* ligne) {
            if (ligne && !ligne->data(RoleDossier).toBool() && (ligne->flags() & Qt::ItemIsEnabled))
                ui->Nom->setText(ligne->text());
        });
        connect(ui->Filtre, &QComboBox::currentIndexChanged, this, &DialogueFichier::remplir);
        ui->Liste->installEventFilter(this);
        auto* haut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
        connect(haut, &QShortcut::activated, this, &DialogueFichier::monter);
        auto* retour = new QShortcut(QKeySequence(Qt::Key_Backspace), ui->Liste);
        retour->setContext(Qt::WidgetShortcut);
        connect(retour, &QShortcut::activated, this, &DialogueFichier::monter);
    }

    ~DialogueFichier() override { courrier_->oublier(); }

    /// Before each showing: that name in the name field, that filter, that folder (none: the
    /// one it was left in, else the one it starts in).
    void preparer(const QString& nom, const QString& dossier, const QString& filtre) {
        choisi_.clear();
        ui->Filtre->setCurrentIndex(std::max<qsizetype>(0, Filtres.indexOf(filtre)));
        ui->Nom->setText(nom);
        if (!dossier.isEmpty())
            aller(dossier);
        else if (connu_)
            aller(dossier_);
        else
            commencer();
    }

    [[nodiscard]] QString choisi() const { return choisi_; }
    [[nodiscard]] QString filtre() const { return ui->Filtre->currentText(); }

    void recevoir(std::uint64_t generation, const Reponse& reponse) {
        if (generation != generation_)
            return; // another request came since
        switch (reponse.genre) {
        case Reponse::Genre::Fichier:
            choisi_ = reponse.chemin;
            accept();
            return;
        case Reponse::Genre::Dossier:
        case Reponse::Genre::Erreur:
            dossier_ = reponse.chemin;
            connu_ = true;
            ui->Chemin->setText(QDir::toNativeSeparators(dossier_));
            entrees_ = reponse.entrees;
            liste_ = reponse.genre == Reponse::Genre::Dossier ? Liste::Lue : Liste::Illisible;
            if (reponse.nomEntre)
                ui->Nom->clear();
            remplir();
            montrerEtat(reponse.erreur);
            // A folder asked for from a field or a button: the list is not where the keyboard
            // is, so what it now holds is said.
            if (std::exchange(direListe_, false) && !ui->Liste->hasFocus())
                Annoncer(this, reponse.erreur.isEmpty() ? contenu() : reponse.erreur);
            return;
        case Reponse::Genre::Refus:
            // A folder typed that is none: the dialog stays where it was, and says why.
            montrerEtat(reponse.erreur);
            if (std::exchange(direListe_, false))
                Annoncer(this, reponse.erreur);
            return;
        }
    }

  protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override {
        // Entering the list, a screen reader is told of the list alone, even once the list has
        // chosen its row: the row is told after it.
        if (objet == ui->Liste && evenement->type() == QEvent::FocusIn)
            QMetaObject::invokeMethod(this, &DialogueFichier::direLigne, Qt::QueuedConnection);
        return QDialog::eventFilter(objet, evenement);
    }

    void showEvent(QShowEvent* evenement) override {
        QDialog::showEvent(evenement);
        ui->Nom->setFocus(Qt::OtherFocusReason);
    }
    void done(int resultat) override {
        ++generation_; // whatever is still asked beside the window is no longer awaited
        QDialog::done(resultat);
    }

  private:
    void direLigne() {
        if (!ui->Liste->hasFocus() || !QAccessible::isActive())
            return;
        const int rang = ui->Liste->currentRow();
        QAccessibleInterface* liste = QAccessible::queryAccessibleInterface(ui->Liste);
        QAccessibleTableInterface* table = liste ? liste->tableInterface() : nullptr;
        if (rang < 0 || !table)
            return;
        if (QAccessibleInterface* ligne = table->cellAt(rang, 0)) {
            QAccessibleEvent evenement(ligne, QAccessible::Focus);
            QAccessible::updateAccessibility(&evenement);
        }
    }

    // The folder the dialog starts in, found beside the window.
    void commencer() {
        QStringList prefixes;
        if (const QString prefixe = qEnvironmentVariable("WINEPREFIX"); !prefixe.isEmpty())
            prefixes << prefixe;
        prefixes << Joindre(QDir::homePath(), QStringLiteral(".wine"));
        const QString dernier = Reglages().value(CleDernierDossier).toString();
        dossier_ = QDir::homePath(); // the names typed meanwhile are taken there
        ui->Chemin->clear();
        attendreListe();
        demander([prefixes, dernier](Explorateur& explorateur) {
            return Lister(explorateur, DossierInitial(explorateur, prefixes, dernier));
        });
    }

    // Goes to that folder: shown at once, listed beside the window.
    void aller(const QString& dossier) {
        dossier_ = dossier;
        connu_ = true;
        ui->Chemin->setText(QDir::toNativeSeparators(dossier_));
        attendreListe();
        demander([dossier](Explorateur& explorateur) { return Lister(explorateur, dossier); });
    }

    void attendreListe() {
        direListe_ = false; // a listing of its own says nothing, unless asked for
        entrees_.clear();
        liste_ = Liste::Lecture;
        ui->Liste->clear();
        auto* ligne = new QListWidgetItem(LectureEnCours, ui->Liste);
        ligne->setFlags(Qt::NoItemFlags);
        montrerEtat(LectureEnCours);
    }

    // What the list shows, in words: "Dossier « … » : 1 dossier, 2 fichiers."
    [[nodiscard]] QString contenu() const {
        qsizetype dossiers = 0;
        for (int i = 0; i < ui->Liste->count(); ++i)
            dossiers += ui->Liste->item(i)->data(RoleDossier).toBool() ? 1 : 0;
        const qsizetype fichiers = ui->Liste->count() - dossiers;
        const QString nom = QDir::toNativeSeparators(dossier_);
        if (ui->Liste->count() == 0)
            return QStringLiteral("Dossier «\u00a0%1\u00a0»\u00a0: vide.").arg(nom);
        return QStringLiteral("Dossier «\u00a0%1\u00a0»\u00a0: %2, %3.")
            .arg(nom, Combien(dossiers, QStringLiteral("dossier")),
                 Combien(fichiers, QStringLiteral("fichier")));
    }

    void montrerEtat(const QString& texte) {
        ui->Etat->setText(texte);
        ui->Etat->setAccessibleDescription(texte);
    }

    // The list from the last listing, with the filter chosen.
    void remplir() {
        if (liste_ == Liste::Lecture)
            return; // its row says it is being read
        ui->Liste->clear();
        const QIcon dossier = style()->standardIcon(QStyle::SP_DirIcon);
        const QIcon fichier = style()->standardIcon(QStyle::SP_FileIcon);
        const Filtre filtre(ui->Filtre->currentText());
        ui->Liste->setUpdatesEnabled(false);
        for (const Explorateur::Entree& entree : entrees_) {
            if (!entree.dossier && !filtre.prend(entree.affiche()))
                continue;
            // Made whole before it joins the list: each change of a row in the list has it
            // redrawn, which costs the list's length.
            auto* ligne = new QListWidgetItem(entree.dossier ? dossier : fichier, entree.affiche());
            ligne->setData(RoleDossier, entree.dossier);
            ligne->setData(RoleNom, entree.nom);
            ligne->setData(Qt::AccessibleDescriptionRole,
                           entree.dossier ? QStringLiteral("Dossier") : QStringLiteral("Fichier"));
            ui->Liste->addItem(ligne);
        }
        ui->Liste->setUpdatesEnabled(true);
        // In the list, the keyboard is on its first row, as when it enters the list.
        if (ui->Liste->hasFocus() && ui->Liste->count() > 0)
            ui->Liste->setCurrentRow(0);
    }

    void confirmer() {
        QWidget* focus = focusWidget();
        if (focus == ui->Liste) {
            if (QListWidgetItem* ligne = ui->Liste->currentItem();
                ligne && (ligne->flags() & Qt::ItemIsEnabled))
                activer(ligne);
            return;
        }
        if (focus == ui->Chemin) {
            if (!ui->Chemin->text().isEmpty()) {
                aller(CheminComplet(ui->Chemin->text(), dossier_));
                direListe_ = true;
            }
            return;
        }
        QString texte = ui->Nom->text();
        if (texte.isEmpty())
            return;
        // A name as the list shows it, when that is not the name its path takes.
        for (const Explorateur::Entree& entree : entrees_)
            if (!entree.lisible.isEmpty() && SansGuillemets(texte) == entree.lisible)
                texte = entree.nom;
        const QString chemin = CheminComplet(texte, dossier_);
        const QString sans = SansGuillemets(texte);
        const bool dossierVoulu =
            sans.endsWith(QLatin1Char('/')) || sans.endsWith(QDir::separator());
        montrerEtat(QStringLiteral("Vérification de « %1 »…").arg(texte));
        demander([chemin, dossierVoulu](Explorateur& explorateur) {
            return Confirmer(explorateur, chemin, dossierVoulu);
        });
        direListe_ = true; // when it is a folder
    }

    // A row of the list: a folder is entered, a file chosen.
    void activer(QListWidgetItem* ligne) {
        if (!ligne || !(ligne->flags() & Qt::ItemIsEnabled))
            return;
        const QString chemin = Joindre(dossier_, ligne->data(RoleNom).toString());
        if (ligne->data(RoleDossier).toBool()) {
            aller(chemin);
            return;
        }
        choisi_ = chemin;
        accept();
    }

    void monter() {
        if (const QString parent = DossierAuDessus(dossier_); !parent.isEmpty()) {
            aller(parent);
            direListe_ = true;
        }
    }

    // Runs the request beside the window, on a thread of its own that owns what it uses; its
    // answer is taken only if no other request came since.
    void demander(std::function<Reponse(Explorateur&)> requete) {
        const std::uint64_t generation = ++generation_;
        std::thread([courrier = courrier_, explorateur = explorateur_, requete = std::move(requete),
                     generation] {
            courrier->poster([generation, reponse = requete(*explorateur)](DialogueFichier& d) {
                d.recevoir(generation, reponse);
            });
        }).detach();
    }

    std::unique_ptr<Ui::OpenFileDialog> ui;
    std::shared_ptr<Explorateur> explorateur_;
    // A request left behind (held by a call that does not return) answers only while the
    // dialog still is.
    std::shared_ptr<Courrier<DialogueFichier>> courrier_;
    QPushButton* ouvrir_ = nullptr;
    QPushButton* annuler_ = nullptr;
    std::uint64_t generation_ = 0;
    QString dossier_;    // the folder shown, as listed (or asked for, while it is read)
    bool connu_ = false; // whether a folder was asked for yet
    std::vector<Explorateur::Entree> entrees_; // the folder's, once read
    enum class Liste { Lecture, Lue, Illisible } liste_ = Liste::Lecture;
    QString choisi_;
    bool direListe_ = false; // the listing awaited is to be said when it comes
};

std::shared_ptr<Explorateur> ExplorateurDuSysteme() {
    return std::make_shared<Systeme>();
}

std::optional<QString> CheminTape(const QString& texte, const QString& dossier) {
    const QString chemin = QDir::fromNativeSeparators(SansGuillemets(texte));
    if (!chemin.split(QLatin1Char('/')).contains(QStringLiteral("..")) ||
        chemin.startsWith(QLatin1Char('"')) || chemin.startsWith(QLatin1Char('~')))
        return std::nullopt;
    if (QDir::isAbsolutePath(chemin))
        return chemin;
    return Joindre(dossier, chemin);
}

QString CheminComplet(const QString& texte, const QString& dossier) {
    if (auto tape = CheminTape(texte, dossier))
        return *tape;
    const QString chemin = QDir::fromNativeSeparators(SansGuillemets(texte));
#if !defined(Q_OS_WIN)
    if (chemin == QStringLiteral("~") || chemin.startsWith(QStringLiteral("~/")))
        return QDir::cleanPath(QDir::homePath() + chemin.mid(1));
#endif
    if (QDir::isAbsolutePath(chemin))
        return QDir::cleanPath(chemin);
    return QDir::cleanPath(Joindre(dossier, chemin));
}

bool SelonFiltre(const QString& filtre, const QString& nom) {
    return Filtre(filtre).prend(nom);
}

DialogueOuverture::DialogueOuverture(QWidget* parent, std::shared_ptr<Explorateur> explorateur)
    : parent_(parent), explorateur_(std::move(explorateur)), dernierFiltre_(Filtres.front()) {}

DialogueOuverture::~DialogueOuverture() = default;

QDialog* DialogueOuverture::dialogue() {
    if (!OpenFileDialog)
        OpenFileDialog = new DialogueFichier(parent_, explorateur_);
    return OpenFileDialog;
}

std::optional<QString> DialogueOuverture::choisir(QWidget*) {
    auto* boite = static_cast<DialogueFichier*>(dialogue());
    // It opens on the last name chosen, in its folder; before any, with no name, in the folder
    // it was left in.
    boite->preparer(NomDe(dernierNom_), DossierDe(dernierNom_), dernierFiltre_);
    const int resultat = boite->exec();
    boite->hide();
    const QString choisi = boite->choisi();
    if (resultat != QDialog::Accepted || choisi.isEmpty())
        return std::nullopt;
    dernierNom_ = choisi;
    dernierFiltre_ = boite->filtre();
    Reglages().setValue(CleDernierDossier, DossierDe(dernierNom_));
    return dernierNom_;
}

} // namespace calvorne::fenetres
