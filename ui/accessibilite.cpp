#include "accessibilite.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

namespace calvorne::fenetres {

namespace {

constexpr char ProprieteGenre[] = "calvorneGenreValeur";
constexpr char NomAnnonce[] = "Annonce";
constexpr char ProprieteLibre[] = "calvorneTexteLibre";

// Where `texte`, drawn in `zone` of `controle` with that alignment, puts each character, in
// screen coordinates (what the text interface gives): left to right, one line.
QRect PlaceCaractere(const QWidget* controle, QRect zone, Qt::Alignment alignement,
                     const QString& texte, int position) {
    if (position < 0 || position >= texte.size())
        return {};
    const QFontMetrics mesure = controle->fontMetrics();
    const int largeur = mesure.horizontalAdvance(texte);
    alignement = QStyle::visualAlignment(controle->layoutDirection(), alignement);
    int x = zone.left();
    if (alignement & Qt::AlignRight)
        x = zone.right() + 1 - largeur;
    else if (alignement & Qt::AlignHCenter)
        x = zone.left() + (zone.width() - largeur) / 2;
    int y = zone.top() + (zone.height() - mesure.height()) / 2;
    if (alignement & Qt::AlignTop)
        y = zone.top();
    else if (alignement & Qt::AlignBottom)
        y = zone.bottom() + 1 - mesure.height();
    const int avant = mesure.horizontalAdvance(texte.left(position));
    const int apres = mesure.horizontalAdvance(texte.left(position + 1));
    const QRect place(x + avant, y, std::max(1, apres - avant), mesure.height());
    return {controle->mapToGlobal(place.topLeft()), place.size()};
}

// The character whose place holds that point of the screen, or -1.
template <typename Place> int PositionAuPoint(int nombre, const QPoint& point, Place place) {
    for (int i = 0; i < nombre; ++i)
        if (place(i).contains(point))
            return i;
    return -1;
}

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
    // Where the label draws the value (a shortened value goes on past the label's end).
    [[nodiscard]] QRect characterRect(int position) const override {
        const auto* etiquette = static_cast<const QLabel*>(widget());
        const int marge = etiquette->margin();
        return PlaceCaractere(etiquette,
                              etiquette->contentsRect().adjusted(marge, marge, -marge, -marge),
                              etiquette->alignment(), valeur(), position);
    }
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override {
        return PositionAuPoint(characterCount(), point, [this](int i) { return characterRect(i); });
    }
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

// A line edit as assistive technologies see it: Qt's own gives every character a run of text
// attributes of its own, empty, and screen readers cut the text read at the end of a run. Here
// the whole text is one run.
class ChampTexte final : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
  public:
    explicit ChampTexte(QLineEdit* champ) : QAccessibleWidget(champ, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    [[nodiscard]] QString text(QAccessible::Text quoi) const override {
        if (quoi == QAccessible::Value)
            return champ()->echoMode() == QLineEdit::Normal ? champ()->text() : QString();
        if (quoi == QAccessible::Name && champ()->accessibleName().isEmpty() &&
            !champ()->placeholderText().isEmpty())
            return champ()->placeholderText();
        return QAccessibleWidget::text(quoi);
    }
    void setText(QAccessible::Text quoi, const QString& texte) override {
        if (quoi == QAccessible::Value)
            champ()->setText(texte);
        else
            QAccessibleWidget::setText(quoi, texte);
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State etat = QAccessibleWidget::state();
        etat.readOnly = champ()->isReadOnly();
        etat.editable = !etat.readOnly;
        etat.passwordEdit = champ()->echoMode() != QLineEdit::Normal;
        etat.selectableText = true;
        return etat;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface, on the text as shown (a password's bullets).
    [[nodiscard]] QString text(int debut, int fin) const override {
        return affiche().mid(debut, fin - debut);
    }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(affiche().size()); }
    void selection(int index, int* debut, int* fin) const override {
        *debut = *fin = 0;
        if (index == 0 && champ()->hasSelectedText()) {
            *debut = champ()->selectionStart();
            *fin = *debut + static_cast<int>(champ()->selectedText().size());
        }
    }
    [[nodiscard]] int selectionCount() const override { return champ()->hasSelectedText() ? 1 : 0; }
    void addSelection(int debut, int fin) override { setSelection(0, debut, fin); }
    void removeSelection(int index) override {
        if (index == 0)
            champ()->deselect();
    }
    void setSelection(int index, int debut, int fin) override {
        if (index == 0)
            champ()->setSelection(debut, fin - debut);
    }
    [[nodiscard]] int cursorPosition() const override { return champ()->cursorPosition(); }
    void setCursorPosition(int position) override { champ()->setCursorPosition(position); }
    // Where the line edit draws each character: inside its frame and margins, as aligned.
    [[nodiscard]] QRect characterRect(int position) const override {
        const QLineEdit* c = champ();
        QRect zone = c->contentsRect().marginsRemoved(c->textMargins());
        if (c->hasFrame()) {
            const int cadre = c->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, c);
            zone.adjust(cadre, cadre, -cadre, -cadre);
        }
        zone.adjust(2, 0, -2, 0); // the margin Qt keeps on either side of the text
        return PlaceCaractere(c, zone, c->alignment(), affiche(), position);
    }
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override {
        if (!champ()->rect().contains(champ()->mapFromGlobal(point)))
            return -1;
        return champ()->cursorPositionAt(champ()->mapFromGlobal(point));
    }
    void scrollToSubstring(int debut, int) override { champ()->setCursorPosition(debut); }
    // One run, the whole text: no character has attributes of its own.
    [[nodiscard]] QString attributes(int, int* debut, int* fin) const override {
        *debut = 0;
        *fin = characterCount();
        return {};
    }

    // The editable text interface, through the line edit's own editing (its validator and
    // maximum length hold).
    void deleteText(int debut, int fin) override {
        champ()->setSelection(debut, fin - debut);
        champ()->del();
    }
    void insertText(int position, const QString& texte) override {
        champ()->setCursorPosition(position);
        champ()->insert(texte);
    }
    void replaceText(int debut, int fin, const QString& texte) override {
        champ()->setSelection(debut, fin - debut);
        champ()->insert(texte);
    }

    using QAccessibleWidget::text;

  private:
    [[nodiscard]] QLineEdit* champ() const { return static_cast<QLineEdit*>(widget()); }
    [[nodiscard]] QString affiche() const { return champ()->displayText(); }
};

// A label read as its text, with no relation (Qt ties every child of a group box to the box).
class EtiquetteLibre final : public QAccessibleWidget {
  public:
    explicit EtiquetteLibre(QLabel* etiquette)
        : QAccessibleWidget(etiquette, QAccessible::StaticText) {}
    [[nodiscard]] QString text(QAccessible::Text quoi) const override {
        if (quoi == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(quoi);
    }
    [[nodiscard]] QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
};

// The window's notification: shown with each result, so that screen readers speak it. It takes
// no room and draws nothing; its name is the message.
class Notification final : public QAccessibleWidget {
  public:
    explicit Notification(QWidget* objet) : QAccessibleWidget(objet, QAccessible::Notification) {}
};

// How long a message waits before it is shown: the changes that came with the result (the
// fields of a load, the window coming back after a dialog) are told first. Screen readers drop
// what came before a window's activation when much comes with it.
constexpr int DelaiAnnonce = 500;
// How many times a message waits again for its window to be the active one, at most.
constexpr int AttentesActivation = 6;

// A window of the window's own shown over it without blocking it (a progress window): until
// it goes, the window's messages wait and its keyboard is not taken back, as under a modal
// dialog.
bool FenetreDessus(const QWidget* fenetre) {
    const auto fenetres = QApplication::topLevelWidgets();
    return std::any_of(fenetres.begin(), fenetres.end(), [fenetre](const QWidget* autre) {
        return autre != fenetre && autre->isVisible() && !autre->isModal() &&
               autre->windowType() == Qt::Dialog && autre->parentWidget() &&
               autre->parentWidget()->window() == fenetre;
    });
}

class AnnonceFenetre final : public QWidget {
  public:
    explicit AnnonceFenetre(QWidget* fenetre) : QWidget(fenetre) {
        setObjectName(QLatin1String(NomAnnonce));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        hide();
        minuterie_.setSingleShot(true);
        QObject::connect(&minuterie_, &QTimer::timeout, this, [this] { montrer(); });
        fenetre->installEventFilter(this);
    }

  protected:
    // A window put away (a dialog closed) takes its waiting messages with it: shown again, it
    // does not say what it was told before.
    bool eventFilter(QObject* objet, QEvent* evenement) override {
        if (objet == parent() && evenement->type() == QEvent::Hide) {
            minuterie_.stop();
            enAttente_.clear();
            dernier_.clear();
            hide();
        }
        return QWidget::eventFilter(objet, evenement);
    }

  public:
    // The message to show, unless it is the one given last with nothing done since. Messages
    // given while one waits are shown together, except those it supersedes: the one its source
    // gave with nothing done since (one operation's earlier status, which the window no longer
    // shows), and those that waited while a dialog was over the window (the user went on).
    // The next message is a new result even if it is the text given last, with nothing done
    // since (the game saved the file again).
    void oublierLeDernier() { dernier_.clear(); }

    void annoncer(const QObject* source, const QString& message, unsigned gestes) {
        if (message == dernier_ && gestes == gestes_)
            return;
        dernier_ = message;
        gestes_ = gestes;
        attentes_ = 0;
        if (std::exchange(interrompu_, false))
            enAttente_.clear();
        const auto remplace = [source, gestes](const EnAttente& attente) {
            return attente.source == source && attente.gestes == gestes;
        };
        enAttente_.erase(std::remove_if(enAttente_.begin(), enAttente_.end(), remplace),
                         enAttente_.end());
        const auto dit = [&message](const EnAttente& attente) {
            return attente.message == message;
        };
        if (std::none_of(enAttente_.begin(), enAttente_.end(), dit))
            enAttente_.push_back({source, message, gestes});
        minuterie_.start(DelaiAnnonce);
    }

  private:
    void montrer() {
        if (FenetreDessus(window())) {
            // What was said before or during the operation goes with its result.
            interrompu_ = true;
            minuterie_.start(DelaiAnnonce);
            return;
        }
        if (!window()->isActiveWindow() && ++attentes_ < AttentesActivation) {
            const QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->window() != window())
                interrompu_ = true;
            minuterie_.start(DelaiAnnonce);
            return;
        }
        interrompu_ = false;
        hide();
        QStringList messages;
        for (const EnAttente& attente : enAttente_)
            messages << attente.message;
        setAccessibleName(messages.join(QLatin1Char(' ')));
        enAttente_.clear();
        show();
    }

    struct EnAttente {
        const QObject* source; // compared only, never used: it may be gone
        QString message;
        unsigned gestes; // what the user had done when it was given
    };

    QTimer minuterie_;
    QString dernier_;
    std::vector<EnAttente> enAttente_;
    unsigned gestes_ = 0;
    int attentes_ = 0;
    bool interrompu_ = false; // a dialog came over the window while messages waited
};

QAccessibleInterface* Fabrique(const QString&, QObject* objet) {
    if (auto* champ = qobject_cast<QLineEdit*>(objet))
        return new ChampTexte(champ);
    if (auto* annonce = dynamic_cast<AnnonceFenetre*>(objet))
        return new Notification(annonce);
    auto* etiquette = qobject_cast<QLabel*>(objet);
    if (!etiquette)
        return nullptr;
    if (etiquette->property(ProprieteLibre).toBool())
        return new EtiquetteLibre(etiquette);
    const QVariant genre = etiquette->property(ProprieteGenre);
    if (!genre.isValid())
        return nullptr;
    return new EtiquetteValeur(etiquette, static_cast<GenreValeur>(genre.toInt()));
}

// Counts what the user does (keys, shortcuts, clicks, drops): a message given again after one of
// them is a new result.
class Gestes final : public QObject {
  public:
    unsigned nombre = 0;

  protected:
    bool eventFilter(QObject*, QEvent* evenement) override {
        switch (evenement->type()) {
        case QEvent::KeyPress:
        case QEvent::Shortcut: // a key that a shortcut took: no key press is sent
        case QEvent::MouseButtonPress:
        case QEvent::Drop:
            ++nombre;
            break;
        default:
            break;
        }
        return false;
    }
};

Gestes& LesGestes() {
    static Gestes* gestes = [] {
        auto* g = new Gestes;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            g->setParent(application);
            application->installEventFilter(g);
        }
        return g;
    }();
    return *gestes;
}

// Asks again, every tenth of a second, that the window be the active one with the keyboard on the
// control, until it is.
class RetourClavier final : public QObject {
  public:
    RetourClavier(QWidget* fenetre, QWidget* controle)
        : QObject(fenetre), fenetre_(fenetre), controle_(controle) {
        QObject::connect(&minuterie_, &QTimer::timeout, this, [this] { essayer(); });
        minuterie_.start(100);
        // The window's own focus first: where the keyboard lands when the window is active.
        controle->setFocus(Qt::ActiveWindowFocusReason);
        essayer();
    }

  private:
    void essayer() {
        const bool fini = ++essais_ > 20 || !fenetre_ || !controle_ || !fenetre_->isVisible() ||
                          QApplication::activeModalWidget() != nullptr || FenetreDessus(fenetre_);
        if (!fini) {
            if (QGuiApplication::focusWindow() &&
                QGuiApplication::focusWindow() == fenetre_->windowHandle() &&
                QApplication::activeWindow() != fenetre_)
                QApplication::setActiveWindow(fenetre_);
            else if (!fenetre_->isActiveWindow())
                fenetre_->activateWindow();
            if (fenetre_->isActiveWindow() && !clavierDansLaFenetre())
                controle_->setFocus(Qt::ActiveWindowFocusReason);
        }
        // Done once the window has kept the keyboard for half a second: a window system may
        // take the activation away once more as the dialog goes.
        tenu_ = fenetre_ && fenetre_->isActiveWindow() && clavierDansLaFenetre() ? tenu_ + 1 : 0;
        if (fini || tenu_ >= 5) {
            minuterie_.stop();
            deleteLater();
        }
    }

    // Once the keyboard is in the window, where the user moves it is theirs.
    [[nodiscard]] bool clavierDansLaFenetre() const {
        const QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == fenetre_;
    }

    QPointer<QWidget> fenetre_;
    QPointer<QWidget> controle_;
    QTimer minuterie_;
    int essais_ = 0;
    int tenu_ = 0; // ticks in a row with the keyboard in the window
};

} // namespace

void RendreLeClavier(QWidget* fenetre, QWidget* controle) {
    // One at a time: the last dialog closed says where the keyboard goes.
    for (QObject* enfant : fenetre->children())
        if (auto* ancien = dynamic_cast<RetourClavier*>(enfant))
            ancien->deleteLater();
    new RetourClavier(fenetre, controle);
}

void InstallerAccessibilite() {
    static const bool fabrique = (QAccessible::installFactory(Fabrique), true);
    (void)fabrique;
    (void)LesGestes();
}

void TexteLibre(QLabel* etiquette) {
    InstallerAccessibilite();
    etiquette->setProperty(ProprieteLibre, true);
    if (QAccessibleInterface* ancienne = QAccessible::queryAccessibleInterface(etiquette);
        ancienne && !dynamic_cast<EtiquetteLibre*>(ancienne))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(ancienne));
}

void ValeurAccessible(QLabel* etiquette, const QString& nom, GenreValeur genre) {
    InstallerAccessibilite();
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

QWidget* ObjetAnnonce(QWidget* fenetre) {
    return fenetre->findChild<AnnonceFenetre*>(QLatin1String(NomAnnonce),
                                               Qt::FindDirectChildrenOnly);
}

void NouveauResultat(QWidget* fenetre) {
    if (auto* annonce = dynamic_cast<AnnonceFenetre*>(ObjetAnnonce(fenetre->window())))
        annonce->oublierLeDernier();
}

void Annoncer(QWidget* source, const QString& message) {
    InstallerAccessibilite();
    QWidget* fenetre = source->window();
    if (!fenetre->isVisible() || message.isEmpty())
        return;
    auto* annonce = dynamic_cast<AnnonceFenetre*>(ObjetAnnonce(fenetre));
    if (!annonce)
        annonce = new AnnonceFenetre(fenetre);
    annonce->annoncer(source, message, LesGestes().nombre);
}

} // namespace calvorne::fenetres
