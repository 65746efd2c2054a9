#include "copies.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTreeWidget>

#include "apparence.h"
#include "chemins.h"
#include "controles.h"
#include "format/ecriture.h"
#include "ui_copies.h"

namespace calvorne::fenetres {

namespace {

QDateTime DateCopie(const CopieListee& copie) {
    return QDateTime::fromMSecsSinceEpoch(copie.date[0] * 1000 + copie.date[1] / 1000000);
}

// What each cell says to a screen reader: its value with what it is, so that a row read cell by
// cell still tells the save number from the level.
QStringList CellesLues(const CopieListee& copie) {
    const QDateTime date = DateCopie(copie);
    const QString quand = (copie.originale ? QStringLiteral("Copie originale du %1 à %2")
                                           : QStringLiteral("Copie du %1 à %2"))
                              .arg(date.toString(QStringLiteral("dd/MM/yyyy")),
                                   date.toString(QStringLiteral("HH:mm:ss")));
    if (!copie.lisible)
        return {quand, QString(), QString(), QStringLiteral("illisible")};
    return {quand,
            QStringLiteral("sauvegarde n°\u00a0%1").arg(QString::fromStdString(copie.valeurs.Nsav)),
            QStringLiteral("niveau %1").arg(QString::fromStdString(copie.valeurs.Nniv)),
            QStringLiteral("«\u00a0%1\u00a0»").arg(QString::fromStdString(copie.valeurs.Nom))};
}

QString Texte(const std::string& texte) {
    return QString::fromStdString(texte);
}

// What a screen reader calls the label that shows that value.
QString NomDeValeur(const char* etiquette) {
    for (const auto& [nom, accessible] : NomsDesValeurs)
        if (qstrcmp(nom, etiquette) == 0)
            return QString::fromUtf8(accessible);
    return QString::fromLatin1(etiquette);
}

QString OuiNon(bool oui) {
    return oui ? QStringLiteral("oui") : QStringLiteral("non");
}

} // namespace

Maintenant MaintenantDe(const QWidget* fenetre, const ValeursEdition& valeurs) {
    Maintenant maintenant{valeurs, {}, {}};
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        const QString nom = Texte(std::string(champs::Champs[i].nom));
        const auto* edit = fenetre->findChild<QLineEdit*>(nom);
        maintenant.champs[i] =
            edit && !edit->accessibleName().isEmpty() ? edit->accessibleName() : nom;
    }
    for (std::size_t i = 0; i < champs::Armes.size(); ++i) {
        const QString nom = Texte(std::string(champs::Armes[i].nom));
        const auto* caseArme = fenetre->findChild<QCheckBox*>(nom);
        maintenant.armes[i] =
            caseArme && !caseArme->accessibleName().isEmpty() ? caseArme->accessibleName() : nom;
    }
    return maintenant;
}

std::vector<Ecart> Ecarts(const Maintenant& maintenant, const ValeursEdition& copie) {
    const ValeursEdition& v = maintenant.valeurs;
    std::vector<Ecart> ecarts;
    for (const auto& [champ, etiquette] :
         {std::pair{&ValeursEdition::Nom, "Nom"}, std::pair{&ValeursEdition::Nniv, "Nniv"}})
        if (v.*champ != copie.*champ)
            ecarts.push_back({NomDeValeur(etiquette), Texte(v.*champ), Texte(copie.*champ)});
    // The numbers as a save would write them: "007" is 7, whatever was typed.
    const ValeursEdition ecrites = ValeursEcrites(v);
    const ValeursEdition copieEcrite = ValeursEcrites(copie);
    for (std::size_t i = 0; i < champs::Champs.size(); ++i) {
        const auto texte = champs::Champs[i].texte;
        if (ecrites.*texte != copieEcrite.*texte)
            ecarts.push_back({maintenant.champs[i], Texte(v.*texte), Texte(copie.*texte)});
    }
    for (std::size_t i = 0; i < champs::Armes.size(); ++i) {
        const auto drapeau = champs::Armes[i].drapeau;
        if (v.*drapeau != copie.*drapeau)
            ecarts.push_back({maintenant.armes[i], OuiNon(v.*drapeau), OuiNon(copie.*drapeau)});
    }
    return ecarts;
}

QString DescriptionEcarts(const std::vector<Ecart>& ecarts) {
    if (ecarts.empty())
        return QStringLiteral("Cette copie est identique à la sauvegarde.");
    QStringList dits;
    for (const Ecart& ecart : ecarts)
        dits << QStringLiteral("%1 %2, dans la copie %3")
                    .arg(ecart.valeur, ecart.maintenant, ecart.copie);
    const QString combien = ecarts.size() == 1
                                ? QStringLiteral("1 différence")
                                : QStringLiteral("%1 différences").arg(ecarts.size());
    return combien + QStringLiteral("\u00a0: ") + dits.join(QStringLiteral("\u202f; ")) +
           QLatin1Char('.');
}

QString DescriptionCopie(const CopieListee& copie) {
    const QStringList celles = CellesLues(copie);
    if (!copie.lisible)
        return celles[0] + QStringLiteral("\u00a0: ") + celles[3];
    return celles[0] + QStringLiteral("\u00a0: ") + celles.mid(1).join(QStringLiteral(", "));
}

DialogueCopies::DialogueCopies(const std::vector<CopieListee>& copies, QWidget* parent,
                               std::optional<Maintenant> maintenant)
    : QDialog(parent), ui(std::make_unique<Ui::DialogueCopies>()), copies_(copies),
      maintenant_(std::move(maintenant)) {
    ui->setupUi(this);
    PolicePetite(this);

    // An action of the dialog's rather than its acceptance: a button box makes its first accepting
    // button the default one.
    restaurer_ = ui->Boutons->addButton(QStringLiteral("&Restaurer"), QDialogButtonBox::ActionRole);
    restaurer_->setObjectName(QStringLiteral("Restaurer"));
    fermer_ = ui->Boutons->addButton(QDialogButtonBox::Close);
    fermer_->setText(QStringLiteral("&Fermer"));
    fermer_->setObjectName(QStringLiteral("Fermer"));
    // No default button: Enter restores only from the list, where a row is chosen, or on
    // "Restaurer" itself. Each button takes Enter while it has the focus (setVisible).
    restaurer_->setAutoDefault(false);
    fermer_->setAutoDefault(false);
    for (const CopieListee& copie : copies_) {
        QString quand = DateCopie(copie).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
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
        const QStringList lues = CellesLues(copie);
        for (int colonne = 0; colonne < lues.size(); ++colonne)
            ligne->setData(colonne, Qt::AccessibleTextRole, lues[colonne]);
        // Where the copy is, shown on hovering the row and read after it.
        ligne->setToolTip(0, CheminLisible(copie.chemin));
        // Read after it too: how it differs from what the window shows.
        const QString ecarts = ecartsDe(static_cast<std::size_t>(&copie - copies_.data()));
        ligne->setData(0, Qt::AccessibleDescriptionRole,
                       ecarts.isEmpty() ? ligne->toolTip(0)
                                        : ecarts + QLatin1Char(' ') + ligne->toolTip(0));
        ligne->setFlags(copie.lisible ? ligne->flags() : ligne->flags() & ~Qt::ItemIsEnabled);
    }
    ui->Liste->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (ui->Liste->topLevelItemCount() > 0)
        ui->Liste->setCurrentItem(ui->Liste->topLevelItem(0));
    // Read with the dialog when it opens: the explanation, then the row chosen (a list given the
    // keyboard with a row already chosen tells screen readers of the list alone).
    // The selected copy's differences from what the window shows, when the window said it.
    ui->LegendeEcarts->setVisible(maintenant_.has_value());
    ui->Ecarts->setVisible(maintenant_.has_value());
    ui->Ecarts->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    montrerEcarts();
    decrire();
    connect(ui->Liste, &QTreeWidget::currentItemChanged, this, &DialogueCopies::decrire);
    connect(ui->Liste, &QTreeWidget::currentItemChanged, this, &DialogueCopies::montrerEcarts);
    restaurer_->setEnabled(!copies_.empty());
    connect(restaurer_, &QPushButton::clicked, this, &DialogueCopies::restaurer);
    connect(fermer_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->Liste, &QTreeWidget::itemActivated, this, &DialogueCopies::restaurer);
    ui->Liste->installEventFilter(this);
    ui->Ecarts->installEventFilter(this);
    ui->Liste->setFocus(Qt::OtherFocusReason);
}

DialogueCopies::~DialogueCopies() = default;

void DialogueCopies::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // Shown with no default button (a dialog makes the first of its buttons that may be one
    // the default): from now on each takes Enter while it has the focus.
    if (visible) {
        restaurer_->setAutoDefault(true);
        fermer_->setAutoDefault(true);
    }
}

bool DialogueCopies::eventFilter(QObject* objet, QEvent* evenement) {
    if (objet == ui->Liste) {
        if (evenement->type() == QEvent::FocusIn)
            direLigneChoisie();
        // Enter on a row restores it (the list says so with itemActivated), and goes no further.
        if (evenement->type() == QEvent::KeyPress) {
            const int touche = static_cast<QKeyEvent*>(evenement)->key();
            if (touche == Qt::Key_Return || touche == Qt::Key_Enter) {
                restaurer();
                return true;
            }
        }
    }
    // Entering the table of differences a screen reader is told of the table alone, even once
    // the table has chosen its row: the row is told after it.
    if (objet == ui->Ecarts && evenement->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, &DialogueCopies::direEcartChoisi, Qt::QueuedConnection);
    return QDialog::eventFilter(objet, evenement);
}

void DialogueCopies::decrire() {
    const int rang = ui->Liste->indexOfTopLevelItem(ui->Liste->currentItem());
    QString description = ui->Explication->text();
    if (rang >= 0 && static_cast<std::size_t>(rang) < copies_.size()) {
        description += QLatin1Char(' ') + DescriptionCopie(copies_[static_cast<std::size_t>(rang)]);
        if (const QString ecarts = ecartsDe(static_cast<std::size_t>(rang)); !ecarts.isEmpty())
            description += QLatin1Char(' ') + ecarts;
    }
    setAccessibleDescription(description);
}

QString DialogueCopies::ecartsDe(std::size_t rang) const {
    if (!maintenant_ || rang >= copies_.size() || !copies_[rang].lisible)
        return {};
    return DescriptionEcarts(Ecarts(*maintenant_, copies_[rang].valeurs));
}

void DialogueCopies::montrerEcarts() {
    ui->Ecarts->clear();
    const int rang = ui->Liste->indexOfTopLevelItem(ui->Liste->currentItem());
    if (!maintenant_ || rang < 0 || static_cast<std::size_t>(rang) >= copies_.size())
        return;
    const CopieListee& copie = copies_[static_cast<std::size_t>(rang)];
    // A single row across the table says what there is when there is no difference to list.
    const auto seule = [this](const QString& texte) {
        auto* ligne = new QTreeWidgetItem(ui->Ecarts, {texte});
        ligne->setFirstColumnSpanned(true);
    };
    if (!copie.lisible) {
        seule(QStringLiteral("Cette copie ne se lit pas comme une sauvegarde."));
        return;
    }
    const std::vector<Ecart> ecarts = Ecarts(*maintenant_, copie.valeurs);
    if (ecarts.empty())
        seule(DescriptionEcarts(ecarts));
    for (const Ecart& ecart : ecarts) {
        auto* ligne =
            new QTreeWidgetItem(ui->Ecarts, {ecart.valeur, ecart.maintenant, ecart.copie});
        // Each cell read with what it is, as in the list.
        ligne->setData(1, Qt::AccessibleTextRole,
                       QStringLiteral("maintenant %1").arg(ecart.maintenant));
        ligne->setData(2, Qt::AccessibleTextRole,
                       QStringLiteral("dans la copie %1").arg(ecart.copie));
    }
}

void DialogueCopies::direLigneChoisie() {
    // The list tells of the focus on a row only when the row changes: given the focus with a
    // row already chosen (at opening), it says the list alone.
    QTreeWidgetItem* ligne = ui->Liste->currentItem();
    if (!ligne || !QAccessible::isActive())
        return;
    QAccessibleInterface* liste = QAccessible::queryAccessibleInterface(ui->Liste);
    QAccessibleTableInterface* table = liste ? liste->tableInterface() : nullptr;
    if (!table)
        return;
    const int rang = ui->Liste->indexOfTopLevelItem(ligne);
    if (QAccessibleInterface* cellule = table->cellAt(rang, 0)) {
        QAccessibleEvent evenement(cellule, QAccessible::Focus);
        QAccessible::updateAccessibility(&evenement);
    }
}

void DialogueCopies::direEcartChoisi() {
    if (!ui->Ecarts->hasFocus() || ui->Ecarts->topLevelItemCount() == 0)
        return;
    if (!ui->Ecarts->currentItem())
        ui->Ecarts->setCurrentItem(ui->Ecarts->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ui->Ecarts);
    QAccessibleTableInterface* cellules = table ? table->tableInterface() : nullptr;
    if (!cellules)
        return;
    const int rang = ui->Ecarts->indexOfTopLevelItem(ui->Ecarts->currentItem());
    if (QAccessibleInterface* cellule = cellules->cellAt(rang, 0)) {
        QAccessibleEvent evenement(cellule, QAccessible::Focus);
        QAccessible::updateAccessibility(&evenement);
    }
}

void DialogueCopies::restaurer() {
    const int rang = ui->Liste->indexOfTopLevelItem(ui->Liste->currentItem());
    // The index is -1 without a current row. Readability is checked again because the constructor
    // makes the first row current even when it is disabled.
    if (rang < 0 || !copies_[static_cast<std::size_t>(rang)].lisible)
        return;
    choisie_ = copies_[static_cast<std::size_t>(rang)].chemin;
    accept();
}

std::optional<std::string> ChoisirCopie(const std::vector<CopieListee>& copies,
                                        const Maintenant& maintenant, QWidget* parent) {
    DialogueCopies dialogue(copies, parent, maintenant);
    dialogue.exec();
    return dialogue.choisie();
}

} // namespace calvorne::fenetres
