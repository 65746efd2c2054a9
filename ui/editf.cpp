#include "editf.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <array>
#include <span>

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
};
constexpr std::array<ChampEdition, 10> ChampsEdition{{
    {&V::Nsav, &Ui::TForm1::Nsav, "N° Sauvegarde"},
    {&V::Mpis, &Ui::TForm1::Mpis, "Munitions Pistolets automatiques"},
    {&V::Muzi, &Ui::TForm1::Muzi, "Munitions Uzis"},
    {&V::Mfus, &Ui::TForm1::Mfus, "Munitions Fusil"},
    {&V::Mhar, &Ui::TForm1::Mhar, "Munitions Harpon"},
    {&V::mm16, &Ui::TForm1::mm16, "Munitions M16"},
    {&V::Mgre, &Ui::TForm1::Mgre, "Grenades"},
    {&V::Mpt, &Ui::TForm1::Mpt, "Petites Trousses"},
    {&V::Mgt, &Ui::TForm1::Mgt, "Grandes Trousses"},
    {&V::Mtor, &Ui::TForm1::Mtor, "Torches"},
}};

struct ChampAffiche {
    std::string V::*champ;
    QLabel* Ui::TForm1::*etiquette;
};
constexpr std::array<ChampAffiche, 2> ChampsAffiches{{
    {&V::Nom, &Ui::TForm1::Nom},
    {&V::Nniv, &Ui::TForm1::Nniv},
}};
// The green clip labels.
constexpr std::array<ChampAffiche, 6> ChampsVerts{{
    {&V::cpis, &Ui::TForm1::cpis},
    {&V::cuzi, &Ui::TForm1::cuzi},
    {&V::cfus, &Ui::TForm1::cfus},
    {&V::charp, &Ui::TForm1::charp},
    {&V::cm16, &Ui::TForm1::cm16},
    {&V::cgre, &Ui::TForm1::cgre},
}};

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
constexpr std::array<QLineEdit* Ui::TForm1::*, 6> EditsMunitions{
    &Ui::TForm1::Mpis, &Ui::TForm1::Muzi, &Ui::TForm1::Mfus,
    &Ui::TForm1::Mhar, &Ui::TForm1::mm16, &Ui::TForm1::Mgre};

constexpr int LargeurLabel1Choisi = 478;

QString Texte(const std::string& texte) { return QString::fromStdString(texte); }

std::string CheminFichier(const QString& chemin) { return QFile::encodeName(chemin).toStdString(); }

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()),
      bip_([] { QApplication::beep(); }), fin_([] { QCoreApplication::exit(0); }) {
    ui->setupUi(this);
    PolicePetite(this);
    FenetreFixe(this, false);
    move(124, 94);

    for (QLabel* etiquette : {ui->Label1, ui->Nom, ui->Nniv})
        FondBlanc(etiquette);
    for (QLabel* etiquette : {ui->cpis, ui->cuzi, ui->cfus, ui->charp, ui->cm16, ui->cgre})
        CouleurTexte(etiquette, Vert);
    CouleurTexte(ui->etat, Rouge);
    for (QLabel* etiquette : {ui->Label13, ui->NsavT, ui->Label2, ui->Label3, ui->Label4,
                              ui->Label5, ui->Label10, ui->Label11, ui->Label8, ui->Label9,
                              ui->Label12})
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

    choix_ = std::make_unique<DialogueOuverture>(this);
    Creation();
    Form2_ = new TForm2(this);
    ui->Button1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::Creation() { PremiereActivation = 10; }

void TForm1::remplacerChoixFichier(std::unique_ptr<ChoixFichier> choix) {
    choix_ = std::move(choix);
}

void TForm1::remplacerBip(std::function<void()> bip) { bip_ = std::move(bip); }

void TForm1::remplacerFin(std::function<void()> fin) { fin_ = std::move(fin); }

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

void TForm1::Afficheinfo(const QString& texte) { ui->etat->setText(texte); }

calvorne::Rapport TForm1::rapport() {
    return [this](std::string_view etat) {
        Afficheinfo(QString::fromUtf8(etat.data(), static_cast<qsizetype>(etat.size())));
    };
}

V TForm1::valeurs() const {
    V v;
    for (const auto& champ : ChampsEdition)
        v.*champ.champ = (ui.get()->*champ.edit)->text().toStdString();
    for (const auto& champs : {std::span<const ChampAffiche>(ChampsAffiches), std::span<const ChampAffiche>(ChampsVerts)})
        for (const auto& champ : champs)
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
    for (const auto& champs : {std::span<const ChampAffiche>(ChampsAffiches), std::span<const ChampAffiche>(ChampsVerts)})
        for (const auto& champ : champs)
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
    const auto choisi = choix_->choisir(this);
    if (!choisi || choisi->isEmpty() || *choisi == ui->Label1->text())
        return;

    const QString precedent = ui->Label1->text();
    const int largeurPrecedente = ui->Label1->width();
    ui->Label1->setText(*choisi);
    ui->Label1->resize(LargeurLabel1Choisi, ui->Label1->height());

    const auto lecture = LectureSauvegarde(CheminFichier(*choisi), rapport());
    if (!lecture) {
        // Nothing of the previous file is lost: its path, values and places stay.
        ui->Label1->setText(precedent);
        ui->Label1->resize(largeurPrecedente, ui->Label1->height());
        bip_();
        Afficheinfo(QString::fromUtf8(MessageErreur(lecture.error()).data()));
        return;
    }
    souvenirs_ = lecture->souvenirs;
    afficher(lecture->valeurs);
}

void TForm1::Button2Click() {
    const auto ecrite =
        EcritureSauvegarde(CheminFichier(ui->Label1->text()), valeurs(), souvenirs_, rapport());
    if (!ecrite) {
        Afficheinfo(QString::fromUtf8(MessageErreur(ecrite.error()).data()));
        return;
    }
    souvenirs_.empreinte = *ecrite;
}

void TForm1::Button3Click() { fin_(); }

void TForm1::Button4Click() { Form2_->exec(); }
