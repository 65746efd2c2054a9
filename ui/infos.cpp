#include "infos.h"

#include <QKeyEvent>
#include <QRadioButton>

#include "accessibilite.h"
#include "apparence.h"
#include "ui_infos.h"

namespace calvorne::fenetres {

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    PolicePetite(this);
    FenetreFixe(this, true);
    move(259, 110);

    QFont titre = ui->Label1->font();
    titre.setPixelSize(16);
    titre.setBold(true);
    titre.setUnderline(true);
    ui->Label1->setFont(titre);
    CouleurTexte(ui->Label1, Qt::black);
    CouleurTexte(ui->Label4, Vert);
    CouleurTexte(ui->Label5, Rouge);
    for (QLabel* etiquette : {ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6,
                              ui->Label7, ui->Label8, ui->Label9, ui->Label10})
        etiquette->adjustSize();

    // Radio buttons are bullets, from top to bottom: read out with their remark, and reached by
    // Tab only once selected.
    const std::pair<QRadioButton*, QLabel*> puces[] = {{ui->RadioButton1, ui->Label6},
                                                       {ui->RadioButton2, ui->Label7},
                                                       {ui->RadioButton5, ui->Label10},
                                                       {ui->RadioButton3, ui->Label8},
                                                       {ui->RadioButton4, ui->Label9}};
    int rang = 0;
    for (const auto& [bouton, remarque] : puces) {
        // The remark is read with the dialog when it opens. Its bullet is named by its rank and
        // described by the remark: said whole when the bullet has the focus, and once where a
        // screen reader reads the line (bullet and label side by side).
        TexteLibre(remarque);
        bouton->setAccessibleName(QStringLiteral("Remarque %1").arg(++rang));
        bouton->setAccessibleDescription(remarque->text());
        bouton->setFocusPolicy(Qt::ClickFocus);
        connect(bouton, &QRadioButton::toggled, this, &TForm2::RadioButtonClick);
    }
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

void TForm2::Button1Click() {
    done(QDialog::Accepted);
}

void TForm2::RadioButtonClick() {
    for (QRadioButton* bouton :
         {ui->RadioButton1, ui->RadioButton2, ui->RadioButton3, ui->RadioButton4, ui->RadioButton5})
        bouton->setFocusPolicy(bouton->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TForm2::keyPressEvent(QKeyEvent* evenement) {
    if (evenement->key() == Qt::Key_Escape) {
        evenement->accept();
        return;
    }
    QDialog::keyPressEvent(evenement);
}

void TForm2::showEvent(QShowEvent* evenement) {
    QDialog::showEvent(evenement);
    ui->Button1->setFocus(Qt::OtherFocusReason);
}

} // namespace calvorne::fenetres
