#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm2;
}

namespace calvorne::fenetres {

/// The information dialog: what the editor is, a plea to back up saves first, and what the green
/// figures mean. Created once and hidden between showings, so its radio buttons keep their state.
class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

  protected:
    void keyPressEvent(QKeyEvent* evenement) override;
    void showEvent(QShowEvent* evenement) override;

  private:
    void Button1Click();
    void RadioButtonClick();

    std::unique_ptr<Ui::TForm2> ui;
};

} // namespace calvorne::fenetres
