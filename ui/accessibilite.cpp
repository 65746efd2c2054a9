#include "accessibilite.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace calvorne::fenetres {

namespace {

constexpr char ProprieteGenre[] = "calvorneGenreValeur";

// A value label as assistive technologies see it: named by its caption, with the value as its
// description and as its text (Qt's own labels have no text interface).
class EtiquetteValeur final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    EtiquetteValeur(QLabel* etiquette, GenreValeur genre)
        : QAccessibleWidget(etiquette, genre == GenreValeur::Etat ? QAccessible::StatusBar
                                                                  : QAccessible::StaticText) {}

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State etat = QAccessibleWidget::state();
        etat.readOnly = true;
        return etat;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface: the whole value, read only, no caret and no selection.
    [[nodiscard]] QString text(int debut, int fin) const override {
        return valeur().mid(debut, fin - debut);
    }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(valeur().size()); }
    void selection(int, int* debut, int* fin) const override { *debut = *fin = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    [[nodiscard]] QString attributes(int, int* debut, int* fin) const override {
        *debut = 0;
        *fin = characterCount();
        return {};
    }

    using QAccessibleWidget::text;

  private:
    [[nodiscard]] QString valeur() const { return widget()->accessibleDescription(); }
};

QAccessibleInterface* Fabrique(const QString&, QObject* objet) {
    auto* etiquette = qobject_cast<QLabel*>(objet);
    if (!etiquette)
        return nullptr;
    const QVariant genre = etiquette->property(ProprieteGenre);
    if (!genre.isValid())
        return nullptr;
    return new EtiquetteValeur(etiquette, static_cast<GenreValeur>(genre.toInt()));
}

} // namespace

void ValeurAccessible(QLabel* etiquette, const QString& nom, GenreValeur genre) {
    static const bool fabrique = (QAccessible::installFactory(Fabrique), true);
    (void)fabrique;
    etiquette->setProperty(ProprieteGenre, static_cast<int>(genre));
    // An interface that Qt made earlier (setting the label's text makes one) is a plain label's:
    // dropped, so that the next query makes ours.
    if (QAccessibleInterface* ancienne = QAccessible::queryAccessibleInterface(etiquette);
        ancienne && !dynamic_cast<EtiquetteValeur*>(ancienne))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(ancienne));
    etiquette->setAccessibleName(nom);
    etiquette->setAccessibleDescription(etiquette->text());
}

void Montrer(QLabel* etiquette, const QString& affiche, const QString& complet) {
    const QString avant = etiquette->accessibleDescription();
    const bool annonce =
        etiquette->property(ProprieteGenre).toInt() == static_cast<int>(GenreValeur::Etat);
    if (avant == complet && etiquette->text() == affiche && !annonce)
        return;
    etiquette->setText(affiche);
    etiquette->setAccessibleDescription(complet);
    // The text event carries the new text: a screen reader can say it without asking.
    QAccessibleTextUpdateEvent evenement(etiquette, 0, avant, complet);
    QAccessible::updateAccessibility(&evenement);
}

} // namespace calvorne::fenetres
