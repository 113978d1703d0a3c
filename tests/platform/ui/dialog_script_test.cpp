/*
 * Drives message boxes and modal forms with no user present and checks the results they return.
 * Tests queue answers in the fixture's script_, then open a box or form, which ends with the
 * result of the matching answer. Two cases go beyond the script: one runs the real modal loop, and
 * one starts this same binary as a child process to see an unanswered box fail.
 */
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/form.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

class DialogScriptTest : public UiTest {};

TEST_F(DialogScriptTest, MessageBoxesAreAnsweredByCaptionAndText) {
  // Answers are queued in the opposite order to the two confirmations below, so matching must go
  // by caption and text, not position. The empty text under "Atención" matches both "uno" and
  // "dos".
  script_.AnswerMessage("Confirmación", "¿Confirma la salida de Quintaral?", mrOk);
  script_.AnswerMessage("Confirmación", "¿Desea cancelar los cambios?", mrNo);
  script_.AnswerMessage("Atención", "", mrOk, TDialogScript::kAlways);
  script_.AnswerMessage("Atención:", "nunca", mrOk);
  EXPECT_EQ(MessageDlg("Confirmación", "¿Desea cancelar los cambios?", TMsgDlgType::mtConfirmation,
                       mbYesNo),
            mrNo);
  EXPECT_EQ(MessageDlg("Confirmación", "¿Confirma la salida de Quintaral?",
                       TMsgDlgType::mtConfirmation, mbOKCancel),
            mrOk);
  EXPECT_EQ(MessageDlg("Atención", "uno", TMsgDlgType::mtWarning), mrOk);
  EXPECT_EQ(MessageDlg("Atención", "dos", TMsgDlgType::mtWarning), mrOk);
  // Two confirmations plus two warnings make four. The kAlways answer served twice and is not
  // reported as pending; only the never-asked "nunca" is.
  EXPECT_EQ(script_.Shown().size(), 4);
  EXPECT_EQ(script_.Pending(), QStringList{"Atención: | nunca"});
}

TEST(MessageBoxTexts, ButtonsAreSpanish) {
  EXPECT_EQ(ButtonCaption(mbOK), "Aceptar");
  EXPECT_EQ(ButtonCaption(mbCancel), "Cancelar");
  EXPECT_EQ(ButtonCaption(mbYes), QString::fromUtf8("Sí"));
  EXPECT_EQ(ButtonCaption(mbNo), "No");
  EXPECT_EQ(ButtonCaption(mbRetry), "Reintentar");
  // Escape gives Cancel where there is one, otherwise No, and a lone OK button gives OK.
  EXPECT_EQ(EscapeResult(mbOKCancel), mrCancel);
  EXPECT_EQ(EscapeResult(mbYesNo), mrNo);
  EXPECT_EQ(EscapeResult(mbOK), mrOk);
}

// A small editor: a name field and the two buttons of every dialog.
TForm* MakeEditor() {
  auto* form = new TForm("TFormEditPrueba", "FormEditPrueba");
  form->SetCaption("Editar prueba");
  auto* layout = new QVBoxLayout(form);
  auto* edit = new QLineEdit(form);
  edit->setObjectName("EditNombre");
  layout->addWidget(edit);
  auto* ok = new QPushButton("&Aceptar", form);
  ok->setObjectName("BtnAceptar");
  layout->addWidget(ok);
  SetButtonModalResult(ok, form, mrOk);
  auto* cancel = new QPushButton("&Cancelar", form);
  cancel->setObjectName("BtnCancelar");
  layout->addWidget(cancel);
  SetButtonModalResult(cancel, form, mrCancel);
  return form;
}

TEST_F(DialogScriptTest, DialogAnswerFillsFieldsAndPressesButtonsByName) {
  std::unique_ptr<TForm> form(MakeEditor());
  bool queried = false;
  // Returning false keeps the form open, so the first Aceptar click fails while the name is empty
  // and the second succeeds.
  form->on_close_query = [&] {
    queried = true;
    return !FindWidgetAs<QLineEdit>(form.get(), "EditNombre")->text().isEmpty();
  };
  script_.AnswerDialog("Editar prueba", [](TForm& f) {
    Click(FindWidget(&f, "BtnAceptar"));  // refused: the name is empty
    EXPECT_TRUE(f.isVisible());
    TypeText(FindWidget(&f, "EditNombre"), "Ibáñez");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_TRUE(queried);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(FindWidgetAs<QLineEdit>(form.get(), "EditNombre")->text(), QString::fromUtf8("Ibáñez"));

  // This time the answer is keyed by the form's name instead of its caption. The same form object
  // is shown again, with the name still filled in.
  script_.AnswerDialog("FormEditPrueba", [](TForm& f) { Click(FindWidget(&f, "BtnCancelar")); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST_F(DialogScriptTest, RealModalLoopEndsOnModalResult) {
  // The real seam, with the button pressed from inside the loop.
  TModalDialogHandler scripted = SetModalDialogHandler(nullptr);
  std::unique_ptr<TForm> form(MakeEditor());
  // Must be queued before ShowModal, which blocks; the click then fires once the loop handles
  // events.
  QTimer::singleShot(0, form.get(), [&] { Click(FindWidget(form.get(), "BtnAceptar")); });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(form->isVisible());
  // Puts back the handler saved above, so scripted answers work again.
  SetModalDialogHandler(scripted);
}

// Run only as a child process by the test below: a box that nobody answers.
TEST_F(DialogScriptTest, DISABLED_UnansweredBoxChild) {
  MessageDlg("Atención:", "Nadie contesta esta pregunta", TMsgDlgType::mtWarning, mbOKCancel);
  ADD_FAILURE() << "MessageDlg returned";
}

TEST(UnansweredBox, FailsTheTestAtOnceNamingCaptionAndText) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter limits the child to the disabled test, so it cannot start this test again.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests",
               "--gtest_filter=DialogScriptTest.DISABLED_UnansweredBoxChild"});
  ASSERT_TRUE(child.waitForFinished(120000)) << "the child test is waiting";
  QString out = QString::fromUtf8(child.readAll());
  EXPECT_NE(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Atención:")) << out.toStdString();
  EXPECT_TRUE(out.contains("Nadie contesta esta pregunta")) << out.toStdString();
  EXPECT_TRUE(out.contains("EUnscriptedDialog") || out.contains("Unanswered box"));
  // That text is printed only if MessageDlg came back.
  EXPECT_FALSE(out.contains("MessageDlg returned"));
}

}  // namespace
}  // namespace quarix
