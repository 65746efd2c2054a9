#include "editf.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <tuple>

#include "accessibilite.h"
#include "apparence.h"
#include "chemins.h"
#include "infos.h"
#include "ouverture.h"
#include "ui_editf.h"

using V = calvorne::ValeursEdition;

namespace calvorne::fenetres {

namespace {

// The caption beside each edit, whose text (without its colon) is the edit's accessible name.
constexpr std::pair<const char*, const char*> Legendes[] = {
    {"Nsav", "NsavT"},  {"Mpis", "Label2"},  {"Muzi", "Label3"},  {"Mfus", "Label4"},
    {"Mhar", "Label5"}, {"mm16", "Label10"}, {"Mgre", "Label11"}, {"Mpt", "Label8"},
    {"Mgt", "Label9"},  {"Mtor", "Label12"},
};

struct ChampAffiche {
    std::string V::*champ;
    QLabel* Ui::TForm1::*etiquette;
};
// The title and level, then the six green clip labels.
constexpr std::array<ChampAffiche, 8> ChampsAffiches{{
    {&V::Nom, &Ui::TForm1::Nom},
    {&V::Nniv, &Ui::TForm1::Nniv},
    {&V::cpis, &Ui::TForm1::cpis},
    {&V::cuzi, &Ui::TForm1::cuzi},
    {&V::cfus, &Ui::TForm1::cfus},
    {&V::charp, &Ui::TForm1::charp},
    {&V::cm16, &Ui::TForm1::cm16},
    {&V::cgre, &Ui::TForm1::cgre},
}};

constexpr auto ChampsVerts = std::span(ChampsAffiches).subspan<2>();

// What a screen reader calls the labels that show file data.
constexpr std::pair<const char*, const char*> NomsDesValeurs[] = {
    {"Label1", "Fichier chargé"},
    {"Nom", "Titre"},
    {"Nniv", "Niveau"},
    {"cpis", "Chargeurs Pistolets automatiques"},
    {"cuzi", "Chargeurs Uzis"},
    {"cfus", "Chargeurs Fusil"},
    {"charp", "Chargeurs Harpon"},
    {"cm16", "Chargeurs M16"},
    {"cgre", "Chargeurs Grenades"},
};

// The main window is a window to a screen reader, named by its caption (a plain QWidget would be
// a filler).
QAccessibleInterface* FenetreAccessible(const QString& classe, QObject* objet) {
    if (classe == QLatin1String(TForm1::staticMetaObject.className()) && objet->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(objet), QAccessible::Window);
    return nullptr;
}

constexpr int LargeurLabel1Choisi = 478;

QString Texte(const std::string& texte) {
    return QString::fromStdString(texte);
}

QString Message(Erreur erreur) {
    return QString::fromUtf8(MessageErreur(erreur).data());
}

// What an edit's text will be written as, when that is not the text itself, or why it cannot
// be written; empty otherwise.
QString Indication(const QString& texte, const champs::Champ& champ, const V& valeurs) {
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

// The steps of a load or a save: shown while they run, but no result to speak.
bool Etape(const QString& texte) {
    return std::ranges::any_of(
        std::array{etats::LectureArmes, etats::RechercheNiveau, etats::RechercheRepere,
                   etats::EcritureEnCours},
        [&](std::string_view etape) { return texte == Texte(std::string(etape)); });
}

const QString CadreRouge = QStringLiteral("QLineEdit { border: 2px solid #d00000; }");

// The one local file that a drop brings, if that is what it brings.
std::optional<QString> FichierDepose(const QMimeData* donnees) {
    if (!donnees || !donnees->hasUrls() || donnees->urls().size() != 1 ||
        !donnees->urls().front().isLocalFile())
        return std::nullopt;
    return donnees->urls().front().toLocalFile();
}

} // namespace

TForm1::TForm1(QWidget* parent, systeme::Systeme& systeme)
    : QWidget(parent), systeme_(systeme), ui(std::make_unique<Ui::TForm1>()),
      bip_([] { QApplication::beep(); }), fin_([] { QCoreApplication::exit(0); }) {
    ui->setupUi(this);
    PolicePetite(this);
    FenetreFixe(this, false);
    move(124, 94);

    for (std::size_t i = 0; i < champs::Champs.size(); ++i)
        edits_[i] = findChild<QLineEdit*>(Texte(std::string(champs::Champs[i].nom)));
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        cases_[i] = findChild<QCheckBox*>(Texte(std::string(champs::Armes[i].nom)));

    for (QLabel* etiquette : {ui->Label1, ui->Nom, ui->Nniv})
        FondBlanc(etiquette);
    for (QLabel* etiquette : {ui->cpis, ui->cuzi, ui->cfus, ui->charp, ui->cm16, ui->cgre})
        CouleurTexte(etiquette, Vert);
    CouleurTexte(ui->etat, Rouge);
    for (QLabel* etiquette :
         {ui->Label13, ui->NsavT, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label10,
          ui->Label11, ui->Label8, ui->Label9, ui->Label12})
        etiquette->adjustSize();
    for (const auto& [edit, legende] : Legendes) {
        QString nom = findChild<QLabel*>(QLatin1String(legende))->text();
        nom.remove(QRegularExpression(QStringLiteral("\\s*:\\s*$")));
        findChild<QLineEdit*>(QLatin1String(edit))->setAccessibleName(nom);
    }
    for (QCheckBox* caseArme : cases_)
        caseArme->setAccessibleName(caseArme->text());
    // Labels that show file data show it as plain text, never as markup; a screen reader reads
    // their caption, then what they show.
    for (const auto& [nom, accessible] : NomsDesValeurs) {
        auto* etiquette = findChild<QLabel*>(QLatin1String(nom));
        etiquette->setTextFormat(Qt::PlainText);
        ValeurAccessible(etiquette, QString::fromUtf8(accessible), GenreValeur::Valeur);
    }
    ui->etat->setTextFormat(Qt::PlainText);
    ValeurAccessible(ui->etat, QStringLiteral("État"), GenreValeur::Etat);
    Afficheinfo(ui->etat->text());
    static const bool fabrique = (QAccessible::installFactory(FenetreAccessible), true);
    (void)fabrique;
    setAccessibleName(windowTitle());

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        if (champs::Champs[i].munitions())
            connect(edits_[i], &QLineEdit::textChanged, this, &TForm1::MunitionsChange);
        connect(edits_[i], &QLineEdit::textChanged, this, &TForm1::indiquerValeurs);
    }
    for (QCheckBox* caseArme : cases_)
        connect(caseArme, &QCheckBox::toggled, this, &TForm1::indiquerValeurs);

    const std::tuple<QPushButton*, QKeySequence, QString> raccourcis[] = {
        {ui->Button1, QKeySequence(Qt::CTRL | Qt::Key_O),
         QStringLiteral("Choisir la sauvegarde à modifier")},
        {ui->Button2, QKeySequence(Qt::CTRL | Qt::Key_S),
         QStringLiteral("Écrire les valeurs dans la sauvegarde")},
        {ui->Button4, QKeySequence(Qt::Key_F1), QStringLiteral("Informations sur l'éditeur")},
    };
    for (const auto& [bouton, touches, aide] : raccourcis) {
        auto* raccourci = new QShortcut(touches, this);
        connect(raccourci, &QShortcut::activated, bouton, &QPushButton::click);
        bouton->setToolTip(
            QStringLiteral("%1 (%2)").arg(aide, touches.toString(QKeySequence::NativeText)));
    }
    // The tooltip of the control that has the focus, for those who do not use a mouse (as on
    // the platform the editor comes from). Shift+F1 gives the same as "What's this?".
    auto* bulle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1), this);
    connect(bulle, &QShortcut::activated, this, &TForm1::montrerBulle);
    setAcceptDrops(true);

    choix_ = std::make_unique<DialogueOuverture>(this);
    Creation();
    Form2_ = new TForm2(this);
    ui->Button1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::Creation() {
    PremiereActivation = 10;
}

void TForm1::remplacerChoixFichier(std::unique_ptr<ChoixFichier> choix) {
    choix_ = std::move(choix);
}

void TForm1::remplacerBip(std::function<void()> bip) {
    bip_ = std::move(bip);
}

void TForm1::remplacerFin(std::function<void()> fin) {
    fin_ = std::move(fin);
}

// The information dialog is shown at the first activation. Both events only queue it, so that
// no modal loop runs inside an event handler; and since not every window system sends an
// activation (a bare X server, the offscreen platform), the first show queues it too.
void TForm1::showEvent(QShowEvent* evenement) {
    QWidget::showEvent(evenement);
    if (PremiereActivation == 10)
        QTimer::singleShot(0, this, &TForm1::active);
}

void TForm1::changeEvent(QEvent* evenement) {
    QWidget::changeEvent(evenement);
    if (evenement->type() == QEvent::ActivationChange && isActiveWindow() &&
        PremiereActivation == 10)
        QTimer::singleShot(0, this, &TForm1::active);
}

void TForm1::active() {
    if (PremiereActivation != 10)
        return;
    PremiereActivation = 0;
    const QPointer<QWidget> retour = focusWidget();
    Form2_->exec();
    revenir(retour);
    if (!fichierAuDemarrage_.isEmpty())
        ouvrir(std::exchange(fichierAuDemarrage_, QString()));
}

void TForm1::Afficheinfo(const QString& texte) {
    // A text too long for the line keeps its start (what happened) and its end (what to do);
    // the whole of it is in the tooltip and read by screen readers.
    const QString court = ui->etat->fontMetrics().elidedText(texte, Qt::ElideMiddle,
                                                             ui->etat->contentsRect().width());
    ui->etat->setToolTip(Infobulle(texte));
    Montrer(ui->etat, court, texte);
    if (!Etape(texte))
        Annoncer(this, texte);
}

Rapport TForm1::rapport() {
    return [this](std::string_view etat) {
        Afficheinfo(QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size())));
    };
}

V TForm1::valeurs() const {
    V v;
    for (std::size_t i = 0; i < champs::Champs.size(); ++i)
        v.*champs::Champs[i].texte = edits_[i]->text().toStdString();
    for (const auto& champ : ChampsAffiches)
        v.*champ.champ = (ui.get()->*champ.etiquette)->text().toStdString();
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        v.*champs::Armes[i].drapeau = cases_[i]->isChecked();
    v.etat = ui->etat->accessibleDescription().toStdString(); // the whole text
    return v;
}

void TForm1::afficher(const V& v) {
    // Setting a text a control already holds is no change: it runs nothing.
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        const QString texte = Texte(v.*champs::Champs[i].texte);
        if (edits_[i]->text() != texte)
            edits_[i]->setText(texte);
    }
    for (const auto& champ : ChampsAffiches)
        Montrer(ui.get()->*champ.etiquette, Texte(v.*champ.champ));
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        cases_[i]->setChecked(v.*champs::Armes[i].drapeau);
    Afficheinfo(Texte(v.etat));
}

void TForm1::MunitionsChange() {
    V v = valeurs();
    ConversionMunitions(v);
    for (const auto& champ : ChampsVerts)
        Montrer(ui.get()->*champ.etiquette, Texte(v.*champ.champ));
}

void TForm1::Button1Click() {
    if (occupe_)
        return;
    const QPointer<QWidget> retour = focusWidget();
    const auto choisi = choix_->choisir(this);
    // Back to this window, where the keyboard was, whatever closed the dialog.
    revenir(retour);
    if (choisi)
        ouvrir(*choisi);
}

void TForm1::remplacerPause(std::function<void(std::stop_token)> pause) {
    pause_ = std::move(pause);
}

void TForm1::ouvrir(const QString& nom) {
    if (occupe_)
        return;
    const auto octets = OctetsDuChemin(nom);
    if (!octets) {
        bip_();
        Afficheinfo(octets.error());
        return;
    }
    // Choosing the file already loaded keeps its edits, unless the file changed on disk since
    // (or a save of it failed part-way): then it is read again. Telling means hashing it, which
    // runs in the worker too.
    const bool verifier = *octets == chemin_ && !ecritureRatee_;

    occupe_ = true;
    annule_ = false;
    millieme_ = 0;
    enCours_ = *octets;
    precedent_ = ui->Label1->text();
    largeurPrecedente_ = ui->Label1->width();
    Montrer(ui->Label1, CheminLisible(*octets));
    ui->Label1->resize(LargeurLabel1Choisi, ui->Label1->height());

    const unsigned chargement = ++chargements_;
    QTimer::singleShot(delaiProgression_, this,
                       [this, chargement] { montrerProgression(chargement); });

    // The worker reports to the window only through queued calls, run by the window's thread;
    // the window waits for it only once it has said its last word, or when it is destroyed.
    travail_ = std::jthread([this, chemin = *octets, souvenirs = souvenirs_, verifier,
                             pause = pause_](std::stop_token arret) {
        const Rapport rapport = [this](std::string_view etat) {
            const QString texte =
                QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size()));
            QMetaObject::invokeMethod(
                this, [this, texte] { Afficheinfo(texte); }, Qt::QueuedConnection);
        };
        const Avancement avancement =
            [this, arret, pause, dernier = -1](std::uint64_t fait, std::uint64_t total) mutable {
                if (pause)
                    pause(arret);
                // In floating point: fait * 1000 would overflow for the largest files.
                const int millieme = total > 0 ? static_cast<int>(static_cast<double>(fait) /
                                                                  static_cast<double>(total) * 1000)
                                               : 0;
                if (millieme != dernier) {
                    dernier = millieme;
                    QMetaObject::invokeMethod(
                        this, [this, millieme] { progresser(millieme); }, Qt::QueuedConnection);
                }
                return !arret.stop_requested();
            };
        FinChargement fin;
        if (verifier && FichierInchange(systeme_, souvenirs, avancement))
            fin.inchange = true;
        else if (!arret.stop_requested())
            fin.lecture = LectureSauvegarde(systeme_, chemin, rapport, avancement);
        QMetaObject::invokeMethod(
            this, [this, fin] { terminer(fin); }, Qt::QueuedConnection);
    });
}

void TForm1::montrerProgression(unsigned chargement) {
    if (!occupe_ || chargement != chargements_ || progression_)
        return;
    progression_ = new QProgressDialog(this);
    progression_->setObjectName(QStringLiteral("Progression"));
    progression_->setWindowTitle(QStringLiteral("Lecture de la sauvegarde"));
    progression_->setWindowModality(Qt::WindowModal);
    progression_->setCancelButtonText(QStringLiteral("Annuler"));
    progression_->setMinimumDuration(0);
    progression_->setAutoClose(false);
    progression_->setAutoReset(false);
    // One percentage, the bar's, in French.
    auto* barre = new QProgressBar(progression_);
    barre->setFormat(QStringLiteral("%p\u00a0%"));
    progression_->setBar(barre);
    progression_->setRange(0, 1000);
    progression_->setMinimumWidth(360);
    // "Annuler", or the window closed (Escape included).
    const auto annuler = [this] {
        annule_ = true;
        travail_.request_stop();
    };
    connect(progression_, &QProgressDialog::canceled, this, annuler);
    connect(progression_, &QDialog::rejected, this, annuler);
    progresser(millieme_);
    progression_->show();
}

void TForm1::progresser(int millieme) {
    millieme_ = millieme;
    if (!progression_)
        return;
    progression_->setLabelText(ui->etat->accessibleDescription());
    progression_->setValue(millieme);
}

void TForm1::terminer(const FinChargement& fin) {
    // The worker's last word: it ends now.
    if (travail_.joinable())
        travail_.join();
    if (progression_) {
        progression_->disconnect(this);
        progression_->hide();
        progression_->deleteLater();
        progression_ = nullptr;
    }
    occupe_ = false;
    // "Annuler" wins, even over a load that ended just before it reached the worker.
    const bool annule = std::exchange(annule_, false);
    const auto& lecture = fin.lecture;
    if (fin.inchange) {
        // The file shown, unchanged: its edits stay.
    } else if (annule || !lecture) {
        // Nothing of the previous file is lost: its path, values and places stay.
        Montrer(ui->Label1, precedent_);
        ui->Label1->resize(largeurPrecedente_, ui->Label1->height());
        if (annule || lecture.error() == Erreur::ChargementAnnule) {
            Afficheinfo(QStringLiteral("Chargement annulé\u00a0: rien n'a changé."));
        } else {
            bip_();
            Afficheinfo(Message(lecture.error()));
        }
    } else {
        chemin_ = enCours_;
        // The file label keeps the name as chosen; the file the system opened for it is told
        // beside it when the two differ (a link, a "..").
        const QString choisi = ui->Label1->text();
        const QString reel = CheminLisible(lecture->souvenirs.cheminReel);
        // Written with the system's separators (and, on Windows, in any letter case), the same
        // name is no other file.
        const Qt::CaseSensitivity casse =
#if defined(Q_OS_WIN)
            Qt::CaseInsensitive;
#else
            Qt::CaseSensitive;
#endif
        if (QDir::fromNativeSeparators(reel).compare(QDir::fromNativeSeparators(choisi), casse) !=
            0) {
            Montrer(ui->Label1, choisi,
                    QStringLiteral("%1 (fichier réel\u00a0: %2)").arg(choisi, reel));
            ui->Label1->setToolTip(QStringLiteral("Fichier réel\u00a0: %1").arg(reel));
        } else {
            ui->Label1->setToolTip({});
        }
        souvenirs_ = lecture->souvenirs;
        copieFaite_ = false;
        ecritureRatee_ = false;
        afficher(lecture->valeurs);
        indiquerValeurs();
    }
    emit chargementTermine();
}

void TForm1::Button2Click() {
    if (occupe_)
        return;
    // The first save after a load keeps a copy of the file as it was.
    const V v = valeurs();
    const auto ecrite = EcritureSauvegarde(systeme_, v, souvenirs_, rapport(),
                                           copieFaite_ ? Copie::Aucune : Copie::AvantEcriture);
    if (!ecrite) {
        QString message = Message(ecrite.error());
        if (ecrite.error() == Erreur::EcritureInterrompue)
            ecritureRatee_ = true;
        if (ecrite.error() == Erreur::RelectureDifferente) {
            // Name the fields that hold a number the game keeps for itself.
            QStringList enCause;
            for (std::size_t i = 0; i < champs::Champs.size(); ++i)
                if (DeplaceraitLeBloc(champs::Champs[i], v))
                    enCause << QStringLiteral("%1 (%2)").arg(edits_[i]->accessibleName(),
                                                             edits_[i]->text());
            if (!enCause.isEmpty())
                message = QStringLiteral("Rien n'a été écrit\u00a0: %1, nombre réservé par le "
                                         "jeu\u202f; tapez 998 ou 1001.")
                              .arg(enCause.join(QStringLiteral(", ")));
        }
        Afficheinfo(message);
        return;
    }
    souvenirs_.empreinte = ecrite->empreinte;
    copieFaite_ = true;
    if (ecrite->copie.ailleurs)
        Afficheinfo(QStringLiteral("Sauvegarde modifiée. Copie de secours dans %1 (le dossier de "
                                   "la sauvegarde n'en accepte pas).")
                        .arg(CheminLisible(ecrite->copie.chemin)));
}

void TForm1::indiquerValeurs() {
    // Hints only while a savegame is loaded: before that nothing can be written.
    const bool chargee = souvenirs_.NumNiveau != 0;
    const V v = valeurs();
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        QLineEdit* edit = edits_[i];
        const QString indication =
            chargee ? Indication(edit->text(), champs::Champs[i], v) : QString();
        if (edit->accessibleDescription() == indication)
            continue;
        edit->setToolTip(Infobulle(indication));
        edit->setWhatsThis(Infobulle(indication));
        edit->setAccessibleDescription(indication);
        edit->setStyleSheet(indication.isEmpty() ? QString() : CadreRouge);
        // A hint that appears in the field being typed in is spoken at once.
        if (edit->hasFocus() && !indication.isEmpty())
            Annoncer(edit, indication);
    }
}

void TForm1::montrerBulle() {
    QWidget* controle = focusWidget();
    if (controle && !controle->toolTip().isEmpty()) {
        QToolTip::showText(controle->mapToGlobal(QPoint(0, controle->height())),
                           controle->toolTip(), controle);
        // And said: Qt tells screen readers of no tooltip.
        Annoncer(this, QTextDocumentFragment::fromHtml(controle->toolTip()).toPlainText());
    }
}

// Enter presses the push button that has the focus, as Space does.
void TForm1::keyPressEvent(QKeyEvent* evenement) {
    if ((evenement->key() == Qt::Key_Return || evenement->key() == Qt::Key_Enter) &&
        (evenement->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* bouton = qobject_cast<QPushButton*>(focusWidget());
            bouton && bouton->isEnabled()) {
            evenement->accept();
            bouton->click();
            return;
        }
    }
    QWidget::keyPressEvent(evenement);
}

void TForm1::dragEnterEvent(QDragEnterEvent* evenement) {
    if (!occupe_ && FichierDepose(evenement->mimeData()))
        evenement->acceptProposedAction();
    else
        evenement->ignore();
}

void TForm1::dropEvent(QDropEvent* evenement) {
    const auto fichier = FichierDepose(evenement->mimeData());
    if (!fichier) {
        evenement->ignore();
        return;
    }
    evenement->acceptProposedAction();
    ouvrir(*fichier);
}

void TForm1::closeEvent(QCloseEvent* evenement) {
    // Not in the middle of a load: its progress window has "Annuler" for that.
    if (occupe_)
        evenement->ignore();
    else
        QWidget::closeEvent(evenement);
}

void TForm1::Button3Click() {
    fin_();
}

void TForm1::Button4Click() {
    const QPointer<QWidget> retour = focusWidget();
    Form2_->exec();
    revenir(retour);
}

// Back to this window after a dialog, where the keyboard was: not every window system gives
// the activation back (none does without a window manager), and keys would go nowhere.
void TForm1::revenir(QWidget* retour) {
    RendreLeClavier(this, retour ? retour : ui->Button1);
}

} // namespace calvorne::fenetres
