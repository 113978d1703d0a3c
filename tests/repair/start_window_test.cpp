// The start window: what it shows at start, the runs it opens as modal run
// windows on the chosen folder, and "Salir" ending the program's loop.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "platform/ui/application.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/testing/widget_driver.h"
#include "repair/form1.h"
#include "repair_test_fixture.h"

namespace quarix {

// The three buttons are looked up by object name, so renaming Button1, Button2 or Button4 in the
// window breaks this test even when captions and tool tips stay the same.
TEST_F(RepairTest, StartWindowShowsTheVersionAndTheCurrentFolder) {
  TForm1 form;
  EXPECT_EQ(form.ClassName(), "TForm1");
  EXPECT_EQ(form.Caption(), "Reparación de Ficheros Belmarc");
  EXPECT_EQ(form.LabelVersion()->text(), "v. 4.26 Build 1");
  EXPECT_EQ(form.EditDirectorio()->Text(), QDir::currentPath());
  EXPECT_TRUE(form.CheckBoxSubdirectorios()->isChecked());
  EXPECT_EQ(form.CheckBoxSubdirectorios()->text(), "Incluir subdirectorios");
  EXPECT_NE(FindWidgetAs<TGradientPanel>(&form, "Draw3D1"), nullptr);
  const struct {
    const char* name;
    const char* caption;
    const char* hint;
  } buttons[] = {
      {"Button1", "Iniciar Reparación",
       "Revisa y repara todos los ficheros Quarix incluidos en el directorio seleccionado"},
      {"Button2", "Iniciar Actualización",
       "Actualiza los ficheros a la última versión disponible de Quarix"},
      {"Button4", "Salir", "Salir de la aplicación"}};
  for (const auto& b : buttons) {
    auto* button = FindWidgetAs<QPushButton>(&form, b.name);
    // A missing button ends the test here, before the null pointer would be used on the next
    // lines.
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.caption);
    EXPECT_EQ(button->toolTip(), b.hint);
  }
}

// Browse reaches the handler that the fixture installed in SetUp, which stores the request and
// returns saveAnswer. The answer therefore has to be set before the call.
TEST_F(RepairTest, TheFolderEditBrowsesThroughTheDialogSeam) {
  TForm1 form;
  saveAnswer = QString::fromStdString(folder.path());
  ASSERT_TRUE(form.EditDirectorio()->Browse());
  ASSERT_EQ(saveRequests.size(), 1u);
  EXPECT_EQ(saveRequests[0].kind, TFileDialogKind::fdFolder);
  EXPECT_EQ(saveRequests[0].initial_dir, QDir::currentPath());
  EXPECT_EQ(form.EditDirectorio()->Text(), QString::fromStdString(folder.path()));
}

// One table lies in the folder and one in Sub. With the box unchecked each run must count 1 file;
// a run that went into Sub would count 2.
TEST_F(RepairTest, EachButtonRunsItsModeOnTheChosenFolderInAModalWindow) {
  CreateTable(Path("Diario.dat"), 3);
  std::filesystem::create_directory(Path("Sub"));
  CreateTable(Path("Sub/Clientes.dat"), 3);
  TForm1 form;
  form.EditDirectorio()->SetText(QString::fromStdString(folder.path()));
  form.CheckBoxSubdirectorios()->setChecked(false);

  struct {
    const char* button;
    const char* caption;
    const char* question;
  } runs[] = {
      {"Button1", "Reparación de Ficheros", "Reparación finalizada. ¿Quiere grabar el informe?"},
      {"Button2", "Actualización de Ficheros",
       "Actualización finalizada. ¿Quiere guardar el informe?"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.button);
    QStringList report;
    bool salirWhileShown = false;
    // Both answers are queued before the click on the start window, because that click returns
    // only after the modal window has closed. The lambda works inside that window: it starts the
    // run, copies the report while the form still exists, then closes it with EndButton.
    script.AnswerDialog(run.caption, [&](TForm& shown) {
      auto& repair = dynamic_cast<TDBRepairForm&>(shown);
      EXPECT_EQ(FindWidgetAs<QLabel>(&repair, "LabelTitulo")->text(), run.caption);
      Click(FindWidget(&repair, "StartButton"));
      report = repair.Informe();
      salirWhileShown = FindWidget(&repair, "EndButton")->isEnabled();
      Click(FindWidget(&repair, "EndButton"));
    });
    script.AnswerMessage("Confirmación", run.question, mrNo);
    Click(FindWidget(&form, run.button));
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
    // The report stays empty if the lambda was never called, so this also proves that the window
    // was opened.
    ASSERT_GT(report.size(), 3);
    EXPECT_TRUE(report.contains("Total ficheros revisados: 1")) << report.join("\n").toStdString();
    EXPECT_TRUE(salirWhileShown);
  }
}

// The same key is pressed twice with the focus on the report list, and only the enabled state of
// EndAction differs between the two.
TEST_F(RepairTest, EscPressesSalirOnlyWhileItIsEnabled) {
  TDBRepairForm form;
  form.show();
  form.EndAction()->setEnabled(false);
  FocusWidget(form.ReportListBox());
  PressKey(Qt::Key_Escape);
  // Pending events get a turn before visibility is read, so that a close arriving through the
  // event loop is noticed.
  ProcessEventsFor(20);
  EXPECT_TRUE(form.isVisible()) << "not while a run holds Salir disabled";
  form.EndAction()->setEnabled(true);
  FocusWidget(form.ReportListBox());
  PressKey(Qt::Key_Escape);
  ProcessEventsFor(20);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(RepairTest, SalirEndsTheProgramsLoopWithExitCode0) {
  TForm1 form;
  TApplication::SetMainForm(&form);
  form.show();
  // A zero timer fires only once exec is running, so the click happens inside the loop it has to
  // end.
  QTimer::singleShot(0, &form, [&] { Click(FindWidget(&form, "Button4")); });
  // Should the window not end the loop, the test fails instead of waiting.
  QTimer guard;
  guard.setSingleShot(true);
  // Code 99 differs from the expected 0, so a timeout after 10 seconds shows up in the check of
  // the exit code.
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
  guard.start(10000);
  const int code = QApplication::exec();
  // The form is a local object, so its registration is withdrawn before it is destroyed.
  TApplication::SetMainForm(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace quarix
