#include "copies.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "apparence.h"
#include "chemins.h"
#include "ui_copies.h"

namespace calvorne::fenetres {

DialogueCopies::DialogueCopies(const std::vector<CopieListee>& copies, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::DialogueCopies>()), copies_(copies) {
    ui->setupUi(this);
    PolicePetite(this);
    for (const CopieListee& copie : copies_) {
        const QDateTime date =
            QDateTime::fromMSecsSinceEpoch(copie.date[0] * 1000 + copie.date[1] / 1000000);
        QString quand = date.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (copie.originale)
            quand += QStringLiteral(" (originale)");
        QStringList colonnes{quand};
        if (copie.lisible)
            colonnes << QString::fromStdString(copie.valeurs.Nsav)
                     << QString::fromStdString(copie.valeurs.Nniv)
                     << QString::fromStdString(copie.valeurs.Nom);
        else
            colonnes << QString() << QString() << QStringLiteral("(illisible)");
        auto* ligne = new QTreeWidgetItem(ui->Liste, colonnes);
        // A screen reader reads the row whole, with where the copy is.
        ligne->setToolTip(0, CheminLisible(copie.chemin));
        ligne->setFlags(copie.lisible ? ligne->flags() : ligne->flags() & ~Qt::ItemIsEnabled);
    }
    ui->Liste->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (ui->Liste->topLevelItemCount() > 0)
        ui->Liste->setCurrentItem(ui->Liste->topLevelItem(0));
    ui->Restaurer->setEnabled(!copies_.empty());
    connect(ui->Restaurer, &QPushButton::clicked, this, &DialogueCopies::restaurer);
    connect(ui->Fermer, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->Liste, &QTreeWidget::itemActivated, this, &DialogueCopies::restaurer);
    ui->Liste->setFocus(Qt::OtherFocusReason);
}

DialogueCopies::~DialogueCopies() = default;

void DialogueCopies::restaurer() {
    const int rang = ui->Liste->indexOfTopLevelItem(ui->Liste->currentItem());
    if (rang < 0 || !copies_[static_cast<std::size_t>(rang)].lisible)
        return;
    choisie_ = copies_[static_cast<std::size_t>(rang)].chemin;
    accept();
}

std::optional<std::string> ChoisirCopie(const std::vector<CopieListee>& copies, QWidget* parent) {
    DialogueCopies dialogue(copies, parent);
    dialogue.exec();
    return dialogue.choisie();
}

} // namespace calvorne::fenetres
