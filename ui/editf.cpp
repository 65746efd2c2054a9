#include "editf.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <array>
#include <optional>
#include <span>
#include <tuple>

#include "apparence.h"
#include "infos.h"
#include "ouverture.h"
#include "ui_editf.h"

using namespace calvorne;
using namespace calvorne::fenetres;
using V = ValeursEdition;

namespace {

// Each editor value and the control that shows it, with the name a screen reader gives an edit.
struct ChampEdition {
    std::string V::*champ;
    QLineEdit* Ui::TForm1::*edit;
    const char* nom;
    Stockage stockage;
};
constexpr std::array<ChampEdition, 10> ChampsEdition{{
    {&V::Nsav, &Ui::TForm1::Nsav, "N° Sauvegarde", Stockage::Mot},
    {&V::Mpis, &Ui::TForm1::Mpis, "Munitions Pistolets automatiques", Stockage::Mot},
    {&V::Muzi, &Ui::TForm1::Muzi, "Munitions Uzis", Stockage::Mot},
    {&V::Mfus, &Ui::TForm1::Mfus, "Munitions Fusil", Stockage::Fusil},
    {&V::Mhar, &Ui::TForm1::Mhar, "Munitions Harpon", Stockage::Mot},
    {&V::mm16, &Ui::TForm1::mm16, "Munitions M16", Stockage::Mot},
    {&V::Mgre, &Ui::TForm1::Mgre, "Grenades", Stockage::Mot},
    {&V::Mpt, &Ui::TForm1::Mpt, "Petites Trousses", Stockage::Octet},
    {&V::Mgt, &Ui::TForm1::Mgt, "Grandes Trousses", Stockage::Octet},
    {&V::Mtor, &Ui::TForm1::Mtor, "Torches", Stockage::Octet},
}};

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

struct Drapeau {
    bool V::*champ;
    QCheckBox* Ui::TForm1::*case_;
};
constexpr std::array<Drapeau, 7> Drapeaux{{
    {&V::Pi1, &Ui::TForm1::Pi1},
    {&V::Pis, &Ui::TForm1::Pis},
    {&V::Uzi, &Ui::TForm1::Uzi},
    {&V::Fus, &Ui::TForm1::Fus},
    {&V::M16, &Ui::TForm1::M16},
    {&V::gre, &Ui::TForm1::gre},
    {&V::Har, &Ui::TForm1::Har},
}};

// The six ammunition edits, whose changes recompute the clip labels.
constexpr std::array<QLineEdit * Ui::TForm1::*, 6> EditsMunitions{
    &Ui::TForm1::Mpis, &Ui::TForm1::Muzi, &Ui::TForm1::Mfus,
    &Ui::TForm1::Mhar, &Ui::TForm1::mm16, &Ui::TForm1::Mgre};

constexpr int LargeurLabel1Choisi = 478;

QString Texte(const std::string& texte) {
    return QString::fromStdString(texte);
}

std::string CheminFichier(const QString& chemin) {
    return QFile::encodeName(chemin).toStdString();
}

QString Message(Erreur erreur) {
    return QString::fromUtf8(MessageErreur(erreur).data());
}

// What an edit's text will be written as, when that is not the text itself; empty otherwise.
QString Indication(const QString& texte, Stockage stockage) {
    const std::string brut = texte.toStdString();
    if (TexteExact(brut, stockage))
        return {};
    if (texte.isEmpty())
        return QStringLiteral("Champ vide : 0 sera écrit.");
    QString indication = QStringLiteral("« %1 » n'est pas un nombre de 0 à %2 : %3 sera écrit.")
                             .arg(texte)
                             .arg(Maximum(stockage))
                             .arg(NombreEcrit(brut, stockage));
    if (stockage == Stockage::Fusil)
        indication += QStringLiteral(" (Le fichier garde six fois la valeur.)");
    return indication;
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

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), bip_([] { QApplication::beep(); }),
      fin_([] { QCoreApplication::exit(0); }) {
    ui->setupUi(this);
    PolicePetite(this);
    FenetreFixe(this, false);
    move(124, 94);

    for (QLabel* etiquette : {ui->Label1, ui->Nom, ui->Nniv})
        FondBlanc(etiquette);
    for (QLabel* etiquette : {ui->cpis, ui->cuzi, ui->cfus, ui->charp, ui->cm16, ui->cgre})
        CouleurTexte(etiquette, Vert);
    CouleurTexte(ui->etat, Rouge);
    for (QLabel* etiquette :
         {ui->Label13, ui->NsavT, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label10,
          ui->Label11, ui->Label8, ui->Label9, ui->Label12})
        etiquette->adjustSize();
    for (const auto& champ : ChampsEdition)
        (ui.get()->*champ.edit)->setAccessibleName(QString::fromUtf8(champ.nom));
    for (const auto& drapeau : Drapeaux)
        (ui.get()->*drapeau.case_)->setAccessibleName((ui.get()->*drapeau.case_)->text());

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    for (auto edit : EditsMunitions)
        connect(ui.get()->*edit, &QLineEdit::textChanged, this, &TForm1::MunitionsChange);
    for (const auto& champ : ChampsEdition)
        connect(ui.get()->*champ.edit, &QLineEdit::textChanged, this, &TForm1::IndiquerValeurs);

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

void TForm1::showEvent(QShowEvent* evenement) {
    QWidget::showEvent(evenement);
    // Not every window system sends an activation (a bare X server, the offscreen platform):
    // the first show asks for it too, once the window is on screen.
    if (PremiereActivation == 10)
        QTimer::singleShot(0, this, &TForm1::active);
}

void TForm1::changeEvent(QEvent* evenement) {
    QWidget::changeEvent(evenement);
    if (evenement->type() == QEvent::ActivationChange && isActiveWindow())
        active();
}

void TForm1::active() {
    if (PremiereActivation != 10)
        return;
    PremiereActivation = 0;
    Form2_->exec();
}

void TForm1::Afficheinfo(const QString& texte) {
    ui->etat->setText(texte);
}

calvorne::Rapport TForm1::rapport() {
    return [this](std::string_view etat) {
        Afficheinfo(QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size())));
    };
}

V TForm1::valeurs() const {
    V v;
    for (const auto& champ : ChampsEdition)
        v.*champ.champ = (ui.get()->*champ.edit)->text().toStdString();
    for (const auto& champ : ChampsAffiches)
        v.*champ.champ = (ui.get()->*champ.etiquette)->text().toStdString();
    for (const auto& drapeau : Drapeaux)
        v.*drapeau.champ = (ui.get()->*drapeau.case_)->isChecked();
    v.etat = ui->etat->text().toStdString();
    return v;
}

void TForm1::afficher(const V& v) {
    // Setting a text a control already holds is no change: it runs nothing.
    for (const auto& champ : ChampsEdition) {
        QLineEdit* edit = ui.get()->*champ.edit;
        if (edit->text() != Texte(v.*champ.champ))
            edit->setText(Texte(v.*champ.champ));
    }
    for (const auto& champ : ChampsAffiches)
        (ui.get()->*champ.etiquette)->setText(Texte(v.*champ.champ));
    for (const auto& drapeau : Drapeaux)
        (ui.get()->*drapeau.case_)->setChecked(v.*drapeau.champ);
    Afficheinfo(Texte(v.etat));
}

void TForm1::MunitionsChange() {
    V v = valeurs();
    ConversionMunitions(v);
    for (const auto& champ : ChampsVerts)
        (ui.get()->*champ.etiquette)->setText(Texte(v.*champ.champ));
}

void TForm1::Button1Click() {
    if (const auto choisi = choix_->choisir(this))
        Ouvrir(*choisi);
}

void TForm1::Ouvrir(const QString& nom) {
    if (nom.isEmpty() || nom == ui->Label1->text())
        return;

    const QString precedent = ui->Label1->text();
    const int largeurPrecedente = ui->Label1->width();
    ui->Label1->setText(nom);
    ui->Label1->resize(LargeurLabel1Choisi, ui->Label1->height());

    const auto lecture = LectureSauvegarde(CheminFichier(nom), rapport());
    if (!lecture) {
        // Nothing of the previous file is lost: its path, values and places stay.
        ui->Label1->setText(precedent);
        ui->Label1->resize(largeurPrecedente, ui->Label1->height());
        bip_();
        Afficheinfo(Message(lecture.error()));
        return;
    }
    souvenirs_ = lecture->souvenirs;
    copieFaite_ = false;
    afficher(lecture->valeurs);
    IndiquerValeurs();
}

void TForm1::Button2Click() {
    const auto ecrite =
        EcritureSauvegarde(CheminFichier(ui->Label1->text()), valeurs(), souvenirs_, rapport(),
                           copieFaite_ ? Copie::Aucune : Copie::AvantEcriture);
    if (!ecrite) {
        Afficheinfo(Message(ecrite.error()));
        return;
    }
    souvenirs_.empreinte = *ecrite;
    copieFaite_ = true;
}

void TForm1::IndiquerValeurs() {
    // Hints only while a savegame is loaded: before that nothing can be written.
    const bool chargee = souvenirs_.NumNiveau != 0;
    for (const auto& champ : ChampsEdition) {
        QLineEdit* edit = ui.get()->*champ.edit;
        const QString indication = chargee ? Indication(edit->text(), champ.stockage) : QString();
        if (edit->toolTip() == indication)
            continue;
        edit->setToolTip(indication);
        edit->setAccessibleDescription(indication);
        edit->setStyleSheet(indication.isEmpty() ? QString() : CadreRouge);
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* evenement) {
    if (FichierDepose(evenement->mimeData()))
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
    Ouvrir(*fichier);
}

void TForm1::Button3Click() {
    fin_();
}

void TForm1::Button4Click() {
    Form2_->exec();
}
