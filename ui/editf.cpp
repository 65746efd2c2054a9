#include "editf.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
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

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        if (champs::Champs[i].munitions())
            connect(edits_[i], &QLineEdit::textChanged, this, &TForm1::MunitionsChange);
        connect(edits_[i], &QLineEdit::textChanged, this, &TForm1::indiquerValeurs);
    }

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
    Form2_->exec();
}

void TForm1::Afficheinfo(const QString& texte) {
    ui->etat->setText(texte);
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
    v.etat = ui->etat->text().toStdString();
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
        (ui.get()->*champ.etiquette)->setText(Texte(v.*champ.champ));
    for (std::size_t i = 0; i < champs::Armes.size(); ++i)
        cases_[i]->setChecked(v.*champs::Armes[i].drapeau);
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
        ouvrir(*choisi);
}

void TForm1::ouvrir(const QString& nom) {
    // Choosing the file already loaded keeps its edits: it is not read again.
    if (nom.isEmpty() || nom == chemin_)
        return;

    const int largeurPrecedente = ui->Label1->width();
    ui->Label1->setText(nom);
    ui->Label1->resize(LargeurLabel1Choisi, ui->Label1->height());

    const auto lecture = LectureSauvegarde(CheminFichier(nom), rapport());
    if (!lecture) {
        // Nothing of the previous file is lost: its path, values and places stay.
        ui->Label1->setText(chemin_);
        ui->Label1->resize(largeurPrecedente, ui->Label1->height());
        bip_();
        Afficheinfo(Message(lecture.error()));
        return;
    }
    chemin_ = nom;
    souvenirs_ = lecture->souvenirs;
    copieFaite_ = false;
    afficher(lecture->valeurs);
    indiquerValeurs();
}

void TForm1::Button2Click() {
    // The first save after a load keeps a copy of the file as it was.
    const auto ecrite = EcritureSauvegarde(valeurs(), souvenirs_, rapport(),
                                           copieFaite_ ? Copie::Aucune : Copie::AvantEcriture);
    if (!ecrite) {
        Afficheinfo(Message(ecrite.error()));
        return;
    }
    souvenirs_.empreinte = ecrite->empreinte;
    copieFaite_ = true;
    if (ecrite->copie.ailleurs)
        Afficheinfo(QStringLiteral("Sauvegarde modifiée. Le dossier de la sauvegarde refuse les "
                                   "copies : copie de secours dans %1")
                        .arg(QFile::decodeName(QByteArray::fromStdString(ecrite->copie.chemin))));
}

void TForm1::indiquerValeurs() {
    // Hints only while a savegame is loaded: before that nothing can be written.
    const bool chargee = souvenirs_.NumNiveau != 0;
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        QLineEdit* edit = edits_[i];
        const QString indication =
            chargee ? Indication(edit->text(), champs::Champs[i].stockage) : QString();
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
    ouvrir(*fichier);
}

void TForm1::Button3Click() {
    fin_();
}

void TForm1::Button4Click() {
    Form2_->exec();
}

} // namespace calvorne::fenetres
