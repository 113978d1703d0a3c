/*
 * Checks the application-wide keyboard handling by sending keys to a form full of different
 * controls and looking at where the focus ends, what closes or what is asked for. The fixture
 * installs TAppKeyboard, builds a main MDI window with one child form and puts the focus on its
 * first edit. Tests then move the focus with FocusWidget, send a key and read the result through
 * Focused(), the MDI child list or the records of the base fixture. Expected message boxes are
 * answered by script_, so an answer has to be queued before the key that triggers the question.
 */
#include "platform/ui/keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/mdi.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

// One control of every kind, each between a control before and one after,
// in tab order.
class KeyboardTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Installed for the whole application, so TearDown has to uninstall it or the next fixture
    // would inherit the key handling.
    TAppKeyboard::Install();
    main_ = new TMdiParentForm("TFormPrincipal", "FormPrincipal");
    main_->resize(900, 700);
    TApplication::SetMainForm(main_);
    form_ = new TForm("TFormTeclado", "FormTeclado");
    // Lets the Esc test observe the form being freed as well as hidden.
    form_->SetFreeOnClose(true);
    auto* layout = new QVBoxLayout(form_);
    // The layout already belongs to form_, so addWidget also makes the control a child of form_.
    // The order of these calls is therefore the tab order that the move table relies on.
    auto add = [&](QWidget* w, const QString& name) {
      w->setObjectName(name);
      layout->addWidget(w);
      return w;
    };
    add(new QLineEdit, "EditAntes");
    add(new QLineEdit, "EditNombre");
    add(new TCalcEdit, "CalcImporte");
    add(new TDatePicker, "DateFecha");
    add(new QSpinBox, "SpinCopias");
    add(new QCheckBox("Pagado"), "CheckPagado");
    auto* group = new TRadioGroup;
    group->setObjectName("RadioTipo");
    group->SetItems({"Ingreso", "Gasto"});
    group->SetItemIndex(0);
    add(group, "RadioTipo");
    auto* combo = new QComboBox;
    combo->addItems({"A", "B"});
    add(combo, "ComboLibro");
    add(new TDBLookupCombo, "LookupCliente");
    add(new QRadioButton("Sola"), "RadioSola");
    add(new QPlainTextEdit, "MemoNotas");
    add(new QLineEdit, "EditDespues");
    main_->AddMdiChild(form_);
    main_->show();
    FocusWidget(FindWidget(form_, "EditAntes"));
  }
  void TearDown() override {
    TAppKeyboard::Uninstall();
    TApplication::SetMainForm(nullptr);
    UiTest::TearDown();
  }

  // Climbs from the focused widget until its parent is form_ or the radio group. The line edit
  // inside a spin box is thus reported as SpinCopias, while a radio button stops at once and gives
  // RadioTipo_0. With no focus the result is an empty string.
  QString Focused() const {
    QWidget* f = QApplication::focusWidget();
    // Inner editors of compound controls count as their owner; the buttons
    // of the radio group count as themselves.
    while (f && f->parentWidget() && f->parentWidget() != form_ &&
           f->parentWidget()->objectName() != "RadioTipo")
      f = f->parentWidget();
    return f ? f->objectName() : QString();
  }

  TMdiParentForm* main_ = nullptr;
  TForm* form_ = nullptr;
};

struct MoveCase {
  const char* control;
  Qt::Key key;
  const char* expected;
};

TEST_F(KeyboardTest, EnterAndArrowsMoveBetweenControls) {
  // ComboLibro has just a Return row because its arrows change the selection, which the next test
  // covers. Leaving the group in either direction is expected from its first button.
  const MoveCase cases[] = {
      {"EditNombre", Qt::Key_Return, "CalcImporte"},
      {"EditNombre", Qt::Key_Down, "CalcImporte"},
      {"EditNombre", Qt::Key_Up, "EditAntes"},
      {"CalcImporte", Qt::Key_Enter, "DateFecha"},
      {"CalcImporte", Qt::Key_Down, "DateFecha"},
      {"CalcImporte", Qt::Key_Up, "EditNombre"},
      {"DateFecha", Qt::Key_Return, "SpinCopias"},
      {"DateFecha", Qt::Key_Down, "SpinCopias"},
      {"DateFecha", Qt::Key_Up, "CalcImporte"},
      {"SpinCopias", Qt::Key_Return, "CheckPagado"},
      {"SpinCopias", Qt::Key_Down, "CheckPagado"},
      {"SpinCopias", Qt::Key_Up, "DateFecha"},
      {"CheckPagado", Qt::Key_Return, "RadioTipo_0"},
      {"CheckPagado", Qt::Key_Down, "RadioTipo_0"},
      {"CheckPagado", Qt::Key_Up, "SpinCopias"},
      {"RadioTipo_0", Qt::Key_Return, "ComboLibro"},
      {"RadioTipo_0", Qt::Key_Down, "ComboLibro"},
      {"RadioTipo_0", Qt::Key_Up, "CheckPagado"},
      {"ComboLibro", Qt::Key_Return, "LookupCliente"},
      {"LookupCliente", Qt::Key_Return, "RadioSola"},
      {"RadioSola", Qt::Key_Return, "MemoNotas"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " key " + std::to_string(c.key));
    QWidget* w = FindWidget(form_, c.control);
    ASSERT_NE(w, nullptr);
    FocusWidget(w);
    // Stops the test if the focus did not arrive, since a key sent from another control would say
    // nothing about this row.
    ASSERT_EQ(Focused(), c.control);
    PressKey(c.key);
    EXPECT_EQ(Focused(), c.expected);
  }
}

TEST_F(KeyboardTest, ComboKeepsItsArrowsAndMemoKeepsEnter) {
  auto* combo = FindWidgetAs<QComboBox>(form_, "ComboLibro");
  FocusWidget(combo);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(Focused(), "ComboLibro");
  // The first item added to an empty combo becomes current, so one Down goes from index 0 to 1 and
  // the focus stays put.
  EXPECT_EQ(combo->currentIndex(), 1);

  auto* memo = FindWidgetAs<QPlainTextEdit>(form_, "MemoNotas");
  TypeText(memo, "uno");
  PressKey(Qt::Key_Return, Qt::NoModifier, "\r");
  TypeText(memo, "dos");
  EXPECT_EQ(Focused(), "MemoNotas");
  // Return made a new paragraph, which toPlainText shows as a newline.
  EXPECT_EQ(memo->toPlainText(), "uno\ndos");
}

TEST_F(KeyboardTest, EscClosesOnlyTheActiveMdiChild) {
  // Opened after form_, so it would be the active child without the BringToFront below. The
  // guarded pointers turn null on deletion, which makes it possible to tell a freed form from a
  // hidden one.
  QPointer<TForm> other = main_->OpenMdiChild("FormOtra", [](QWidget* p) {
    auto* f = new TForm("TFormOtra", "FormOtra", p);
    f->SetFreeOnClose(true);
    return f;
  });
  QPointer<TForm> keyboard_form = form_;
  main_->BringToFront(form_);
  FocusWidget(FindWidget(form_, "EditNombre"));
  ASSERT_EQ(TApplication::ActiveForm(), form_);
  PressKey(Qt::Key_Escape);
  // The form is freed by a deferred delete, and no event loop runs here to carry it out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(keyboard_form.isNull());
  EXPECT_FALSE(other.isNull());
  EXPECT_TRUE(main_->isVisible());
  EXPECT_EQ(main_->MdiChildren(), QList<TForm*>{other.data()});
}

TEST_F(KeyboardTest, EscOnTheMainFormAsksItsCloseQuery) {
  // With a child open, Esc would close that child and never reach the main form.
  main_->CloseMdiChildren();
  // Cancel makes the query return false, which vetoes the close and keeps the window visible.
  main_->on_close_query = [] {
    return MessageDlg("Confirmación", "¿Confirma la salida de Quintaral?",
                      TMsgDlgType::mtConfirmation, mbOKCancel) == mrOk;
  };
  script_.AnswerMessage("Confirmación", "¿Confirma la salida de Quintaral?", mrCancel);
  FocusWidget(main_);
  PressKey(Qt::Key_Escape);
  EXPECT_TRUE(main_->isVisible());
  // An empty queue proves the question was really asked; a visible window alone would also fit an
  // ignored key.
  EXPECT_TRUE(script_.Pending().isEmpty());
}

TEST_F(KeyboardTest, F1ReachesTheHelpSeam) {
  TApplication::SetHelpFile("/datos/HELP/quintaral.hlp");
  form_->SetHelpContext(12);
  FocusWidget(FindWidget(form_, "EditNombre"));
  PressKey(Qt::Key_F1);
  // The request joins the help file and the form's context number with a hash sign, so 12 ends up
  // as #12.
  EXPECT_EQ(help_requests_, QStringList{"/datos/HELP/quintaral.hlp#12"});
  EXPECT_EQ(Focused(), "EditNombre");
}

TEST_F(KeyboardTest, PrintScreenReleaseOffersToPrintTheActiveWindow) {
  script_.AnswerMessage("Confirmación", "¿Desea imprimir la ventana activa?", mrOk);
  FocusWidget(FindWidget(form_, "EditNombre"));
  // The handling hangs on the release of the key, so no press is sent.
  ReleaseKey(Qt::Key_Print);
  QFile pdf(PdfPath());
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  // The size check rules out a file that has a valid header and hardly any page content.
  EXPECT_GT(pdf.size(), 1000);
}

}  // namespace
}  // namespace quarix
