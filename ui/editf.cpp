#include "editf.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>

#include "accessibilite.h"
#include "apparence.h"
#include "controles.h"
#include "copies.h"
#include "historique.h"
#include "infos.h"
#include "ouverture.h"
#include "question.h"
#include "travail.h"
#include "ui_editf.h"
#include "veille.h"

using V = calvorne::ValeursEdition;

namespace calvorne::fenetres {

namespace {

struct ChampAffiche {
    std::string V::*champ;
    QLabel* Ui::TForm1::*etiquette;
    std::string_view munitions = {}; // a clip label: the ammunition field it counts
};
// The title and level, then the six green clip labels.
constexpr std::array<ChampAffiche, 8> ChampsAffiches{{
    {&V::Nom, &Ui::TForm1::Nom},
    {&V::Nniv, &Ui::TForm1::Nniv},
    {&V::cpis, &Ui::TForm1::cpis, "Mpis"},
    {&V::cuzi, &Ui::TForm1::cuzi, "Muzi"},
    {&V::cfus, &Ui::TForm1::cfus, "Mfus"},
    {&V::charp, &Ui::TForm1::charp, "Mhar"},
    {&V::cm16, &Ui::TForm1::cm16, "mm16"},
    {&V::cgre, &Ui::TForm1::cgre, "Mgre"},
}};

constexpr auto ChampsVerts = std::span(ChampsAffiches).subspan<2>();

QString Texte(const std::string& texte) {
    return QString::fromStdString(texte);
}

// The steps of a load or a save: shown while they run, but no result to speak.
bool Etape(const QString& texte) {
    return std::ranges::any_of(
        std::array{etats::LectureArmes, etats::RechercheNiveau, etats::RechercheRepere,
                   etats::EcritureEnCours},
        [&](std::string_view etape) { return texte == Texte(std::string(etape)); });
}

} // namespace

TForm1::TForm1(QWidget* parent, systeme::Systeme& systeme)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), bip_([] { QApplication::beep(); }),
      fin_([] { QCoreApplication::exit(0); }),
      question_([this](const QString& charge, const Action& action) {
          return DemanderSiEnregistrer(this, charge, action);
      }),
      choixCopie_(
          [this](const std::vector<CopieListee>& copies) {
              return ChoisirCopie(copies, MaintenantDe(this, valeurs_), this);
          }) {
    ui->setupUi(this);
    // Unsaved edits are marked in the title as the desktop does; screen readers get the caption.
    const QString titre = windowTitle();
    setWindowTitle(titre + QStringLiteral("[*]"));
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
    // The edits as wide as their numbers need, now and whenever their font changes (a theme
    // that brings its own type, a larger font).
    for (QObject* enfant : ui->GroupBox2->children())
        if (auto* controle = qobject_cast<QWidget*>(enfant);
            controle && !controle->objectName().startsWith(QLatin1String("qt_")))
            places_.push_back({controle, controle->geometry()});
    tailleGroupes_ = ui->GroupBox2->size();
    tailleFenetre_ = size();
    for (QLineEdit* edit : edits_)
        edit->installEventFilter(this);
    ajusterLargeurs();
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
    setAccessibleName(titre);

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    // What the user types or ticks is the value held, at once.
    for (std::size_t i = 0; i < champs::Champs.size(); ++i)
        connect(edits_[i], &QLineEdit::textChanged, this,
                [this, i](const QString& texte) { texteChange(i, texte); });
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        connect(cases_[i], &QCheckBox::toggled, this,
                [this, i](bool cochee) { caseChangee(i, cochee); });

    // Each edit a step that Ctrl+Z undoes; none while an operation runs.
    historique_ = new Historique(this, edits_, cases_);
    historique_->libre = [this] { return !occupe(); };

    travail_ = new Travail(systeme, this);
    travail_->surEtat = [this](const QString& texte) { Afficheinfo(texte); };
    travail_->surAvancement = [this](int millieme) { progresser(millieme); };
    travail_->surFin = [this](const FinTravail& fin) { terminer(fin); };
    // The game saving the loaded file meanwhile is told; the edits stay as they are.
    veille_ = new Veille(systeme, this);
    connect(veille_, &Veille::fichierChange, this,
            [this] {
                // Each of the game's saves is news, the same words as the last one's included.
                NouveauResultat(this);
                Afficheinfo(QString::fromUtf8(MessageSauvegardeReecrite().data()));
            });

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
    // The backup copies of the loaded savegame: Ctrl+R, or the file group's context menu.
    auto* copies = new QAction(QStringLiteral("Copies de sauvegarde\u2026"), this);
    copies->setObjectName(QStringLiteral("Copies"));
    copies->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(copies, &QAction::triggered, this, &TForm1::montrerCopies);
    addAction(copies);
    // The loaded savegame read again, its edits dropped: F5, or the same menu.
    auto* relire = new QAction(QStringLiteral("Revenir à la sauvegarde"), this);
    relire->setObjectName(QStringLiteral("Revenir"));
    relire->setShortcut(QKeySequence(Qt::Key_F5));
    connect(relire, &QAction::triggered, this, &TForm1::revenirALaSauvegarde);
    addAction(relire);
    for (QWidget* groupe :
         {static_cast<QWidget*>(ui->GroupBox1), static_cast<QWidget*>(ui->Label1)}) {
        groupe->addAction(copies);
        groupe->addAction(relire);
        groupe->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    // What the system said of the failure the status tells, to paste into a message: the
    // status line's context menu, or Ctrl+Maj+C.
    copierDetails_ = new QAction(QStringLiteral("Copier les détails"), this);
    copierDetails_->setObjectName(QStringLiteral("CopierDetails"));
    copierDetails_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copierDetails_->setEnabled(false);
    connect(copierDetails_, &QAction::triggered, this, &TForm1::copierDetails);
    addAction(copierDetails_);
    ui->etat->addAction(copierDetails_);
    ui->etat->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The tooltip of the control that has the focus, for those who do not use a mouse (as on
    // the platform the editor comes from). Shift+F1 gives the same as "What's this?".
    auto* bulle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1), this);
    connect(bulle, &QShortcut::activated, this, &TForm1::montrerBulle);
    // Escape puts that tooltip away: keys do not close a tooltip, which would stay for seconds,
    // over what comes next.
    fermerBulle_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    fermerBulle_->setEnabled(false);
    connect(fermerBulle_, &QShortcut::activated, this, &TForm1::cacherBulle);
    // Shift+F10 opens the context menu of the control that has the keyboard, as the menu key
    // does: a field's own, the file group's from its button.
    auto* menu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menu, &QShortcut::activated, this, &TForm1::ouvrirMenuContextuel);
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

void TForm1::remplacerChoixCopie(
    std::function<std::optional<std::string>(const std::vector<CopieListee>&)> choix) {
    choixCopie_ = std::move(choix);
}

void TForm1::remplacerQuestion(std::function<Reponse(const QString&, const Action&)> question) {
    question_ = std::move(question);
}

void TForm1::remplacerPause(std::function<void(std::stop_token)> pause) {
    travail_->pause = std::move(pause);
}

bool TForm1::occupe() const {
    return travail_->occupe();
}

const Souvenirs& TForm1::souvenirs() const {
    return souvenirs_;
}

bool TForm1::modifiee() const {
    return modifiee_;
}

// The information dialog is shown at the first activation. Both events only queue it, so that
// no modal loop runs inside an event handler; and since not every window system sends an
// activation (a bare X server, the offscreen platform), the first show queues it too.
bool TForm1::eventFilter(QObject* objet, QEvent* evenement) {
    if (evenement->type() == QEvent::FontChange && !places_.empty())
        ajusterLargeurs();
    return QWidget::eventFilter(objet, evenement);
}

void TForm1::ajusterLargeurs() {
    // What stands right of a widened control in its row keeps the gap it had from it, or this
    // one if that was larger: enough to tell the two apart.
    constexpr int Ecart = 6;
    // Between the rightmost control and the group's right edge.
    constexpr int MargeDroite = 8;
    // Right to left, the places are those drawn, mirrored once shown: back to the drawn ones,
    // mirrored again at the end.
    const bool miroir = montree_ && isRightToLeft();
    if (miroir)
        Miroir(this);
    std::vector<int> largeurs(places_.size());
    std::vector<int> decalages(places_.size(), 0);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        largeurs[i] = places_[i].rect.width();
        for (std::size_t c = 0; c < champs::Champs.size(); ++c)
            if (edits_[c] == places_[i].controle)
                largeurs[i] =
                    std::max(largeurs[i], LargeurNecessaire(edits_[c], champs::Champs[c]));
    }
    // Left to right: each control moves as far as a control before it in its row now ends.
    std::vector<std::size_t> ordre(places_.size());
    for (std::size_t i = 0; i < ordre.size(); ++i)
        ordre[i] = i;
    std::ranges::sort(ordre, {}, [this](std::size_t i) { return places_[i].rect.x(); });
    int droite = 0;
    for (const std::size_t s : ordre) {
        const QRect& r = places_[s].rect;
        for (const std::size_t g : ordre) {
            const QRect& a = places_[g].rect;
            if (a.x() + a.width() > r.x() || a.y() >= r.y() + r.height() ||
                r.y() >= a.y() + a.height())
                continue;
            const int ecart = std::min(r.x() - (a.x() + a.width()), Ecart);
            decalages[s] =
                std::max(decalages[s], a.x() + decalages[g] + largeurs[g] + ecart - r.x());
        }
        places_[s].controle->setGeometry(r.x() + decalages[s], r.y(), largeurs[s], r.height());
        droite = std::max(droite, r.x() + decalages[s] + largeurs[s]);
    }
    // The groups, and the window, wider when their controls need it.
    const int plus = std::max(0, droite + MargeDroite - tailleGroupes_.width());
    ui->GroupBox2->resize(tailleGroupes_.width() + plus, ui->GroupBox2->height());
    ui->GroupBox1->resize(ui->GroupBox2->width(), ui->GroupBox1->height());
    setFixedSize(tailleFenetre_.width() + plus, tailleFenetre_.height());
    if (miroir)
        Miroir(this);
}

void TForm1::showEvent(QShowEvent* evenement) {
    QWidget::showEvent(evenement);
    montree_ = true;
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

void TForm1::Afficheinfo(const QString& texte, const QString& detail) {
    etat_ = texte;
    detail_ = detail;
    // A result does not come under the tooltip of an earlier hint.
    if (fermerBulle_ && fermerBulle_->isEnabled())
        cacherBulle();
    valeurs_.etat = texte.toStdString();
    // A text too long for the line keeps its start (what happened) and its end (what to do);
    // the whole of it is in the tooltip and read by screen readers. The tooltip adds what the
    // system said, when it failed.
    const QString court = ui->etat->fontMetrics().elidedText(texte, Qt::ElideMiddle,
                                                             ui->etat->contentsRect().width());
    ui->etat->setToolTip(Infobulle(texte) + Infobulle(detail));
    if (copierDetails_)
        copierDetails_->setEnabled(!detail.isEmpty());
    Montrer(ui->etat, court, texte);
    if (!Etape(texte))
        Annoncer(this, texte);
}

void TForm1::copierDetails() {
    if (!detail_.isEmpty())
        QGuiApplication::clipboard()->setText(etat_ + QLatin1Char('\n') + detail_);
}

void TForm1::afficher(const V& v) {
    valeurs_ = v;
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
    // What a file holds is shown: no edit of before can be undone into it.
    historique_->recommencer();
}

void TForm1::texteChange(std::size_t champ, const QString& texte) {
    const QString avant =
        Texte(std::exchange(valeurs_.*champs::Champs[champ].texte, texte.toStdString()));
    historique_->texteChange(champ, avant, texte);
    if (champs::Champs[champ].munitions()) {
        ConversionMunitions(valeurs_);
        for (const auto& vert : ChampsVerts)
            Montrer(ui.get()->*vert.etiquette, Texte(valeurs_.*vert.champ));
    }
    indiquerValeurs();
    marquerModifiee();
}

void TForm1::caseChangee(std::size_t arme, bool cochee) {
    if (std::exchange(valeurs_.*champs::Armes[arme].drapeau, cochee) != cochee)
        historique_->caseChangee(arme, cochee);
    indiquerValeurs();
    marquerModifiee();
}

void TForm1::marquerModifiee() {
    if (!travail_->occupe())
        modifiee_ = travail_->session().modifiees(valeurs_);
    setWindowModified(modifiee_);
}

QString TForm1::chargeurs(std::size_t champ) const {
    for (const auto& vert : ChampsVerts)
        if (vert.munitions == champs::Champs[champ].nom) {
            const QString nombre = (ui.get()->*vert.etiquette)->text();
            return nombre.isEmpty() ? QString() : QStringLiteral("Chargeurs\u00a0: ") + nombre;
        }
    return {};
}

void TForm1::indiquerValeurs() {
    // Hints only while a savegame is loaded: before that nothing can be written.
    const bool chargee = souvenirs_.NumNiveau != 0;
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        QLineEdit* edit = edits_[i];
        const QString indication =
            chargee ? Indication(edit->text(), champs::Champs[i], valeurs_) : QString();
        if (indications_[i] != indication) {
            indications_[i] = indication;
            edit->setToolTip(Infobulle(indication));
            edit->setWhatsThis(Infobulle(indication));
            edit->setStyleSheet(indication.isEmpty() ? QString() : CadreRouge());
            // A hint that appears in the field being typed in is spoken at once.
            if (edit->hasFocus() && !indication.isEmpty())
                Annoncer(edit, indication);
        }
        // What a screen reader says after the field's name and number when the field gets the
        // focus: the hint, or else the clip count shown beside it (a label is not said with
        // the field it stands by).
        const QString description = indication.isEmpty() ? chargeurs(i) : indication;
        if (edit->accessibleDescription() != description)
            edit->setAccessibleDescription(description);
    }
}

void TForm1::montrerBulle() {
    QWidget* controle = focusWidget();
    if (controle && !controle->toolTip().isEmpty()) {
        QToolTip::showText(controle->mapToGlobal(QPoint(0, controle->height())),
                           controle->toolTip(), controle);
        // And said: Qt tells screen readers of no tooltip.
        Annoncer(this, QTextDocumentFragment::fromHtml(controle->toolTip()).toPlainText());
        fermerBulle_->setEnabled(true);
    }
}

void TForm1::cacherBulle() {
    fermerBulle_->setEnabled(false);
    if (QToolTip::isVisible())
        QToolTip::hideText();
}

void TForm1::ouvrirMenuContextuel() {
    QWidget* controle = focusWidget();
    if (!controle)
        return;
    // Where the menu key puts it: at the caret of a field, in the middle of anything else.
    const QRect curseur = controle->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint place = curseur.isValid() ? curseur.center() : controle->rect().center();
    // Posted, so that a menu that waits for its choice does not wait inside this handler; a
    // control that has no menu of its own hands the event to its group, as for the menu key.
    QCoreApplication::postEvent(controle, new QContextMenuEvent(QContextMenuEvent::Keyboard, place,
                                                                controle->mapToGlobal(place)));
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
    // Links of any kind are taken, so that a drop that is not one savegame is told why.
    if (!occupe() && (FichierDepose(evenement->mimeData()) ||
                      !RefusDuDepot(evenement->mimeData()).isEmpty()))
        evenement->acceptProposedAction();
    else
        evenement->ignore();
}

void TForm1::dropEvent(QDropEvent* evenement) {
    const auto fichier = FichierDepose(evenement->mimeData());
    if (occupe() || (!fichier && RefusDuDepot(evenement->mimeData()).isEmpty())) {
        evenement->ignore();
        return;
    }
    if (!fichier) {
        // Two files, a web address: nothing is opened, and the status line says why.
        evenement->ignore();
        bip_();
        Afficheinfo(RefusDuDepot(evenement->mimeData()));
        return;
    }
    evenement->acceptProposedAction();
    ouvrir(*fichier);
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
