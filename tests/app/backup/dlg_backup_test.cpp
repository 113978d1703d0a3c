// The backup dialog driven as the user would, on a generated data root.
#include "app/backup/dlg_backup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest/QTest>

#include "app/backup/arbol_ejercicios.h"
#include "app/backup/dlg_borrar_backup.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/testing/widget_driver.h"
#include "raiz_copia.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Adds the script that answers the message boxes and dialogs the window opens. Answers are queued
// before the action that needs them, and an empty Pending afterwards shows that the expected ones
// came up.
class DlgBackupTest : public RaizCopia {
 protected:
  TDialogScript script;
};

// Follows one archive through the whole window: refused name, key page, copy, refused replacement,
// then the restore with a wrong key and the right one. Each step starts from the page the previous
// one left, so their order matters.
TEST_F(DlgBackupTest, AnEncryptedBackupAndItsRestoreThroughThePages) {
  TDlgBackup d;
  EXPECT_EQ(d.Caption(), "Copias de Seguridad");
  EXPECT_FALSE(d.BtnAceptarBackup->isEnabled());
  d.TreeBackup->MarcarTodos(true);
  EXPECT_EQ(d.LabelEjerciciosBackup->text(), "2");
  d.EditCarpeta->setText(QString::fromStdString(destino));
  // The button needs both a marked year and a destination folder; it was off when the window
  // opened with neither.
  EXPECT_TRUE(d.BtnAceptarBackup->isEnabled());

  d.EditNombre->setText("Co.pia");
  script.AnswerMessage("Atención",
                       "El nombre del fichero de destino no puede contener ninguno de los "
                       "siguientes caracteres:   / \\ : * . ? \" < > | ",
                       mrOk);
  d.AceptarBackup();
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabBackup");
  d.EditNombre->setText("Copia");
  d.CheckEncriptar->setChecked(true);
  // With encryption checked, accepting the first page just leads to the key page. The copy is made
  // by AceptarClaveBackup, once a key has been typed.
  d.AceptarBackup();
  ASSERT_EQ(d.PageControl->currentWidget()->objectName(), "TabClaveBackup");
  d.EditClaveBackup->setText("CLAVE");
  script.AnswerMessage("Atención:", "Copia de seguridad finalizada.", mrOk);
  d.AceptarClaveBackup();
  ASSERT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  const std::string zip = destino + "/Copia.ZIP";
  int rc = 0;
  Ejecuta("unzip -P CLAVE -t " + Q(zip), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabBackup");

  // The same name again asks before replacing; declining keeps the page.
  script.AnswerMessage("Atención",
                       "La carpeta seleccionada ya contiene un fichero llamado Copia.ZIP. ¿Desea "
                       "reemplazarlo? ",
                       mrCancel);
  d.TreeBackup->MarcarTodos(true);
  d.AceptarBackup();
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabBackup");

  // Restore: the key page, a wrong key, then the right one typed in lower case.
  d.SetModo("RESTORE");
  EXPECT_EQ(d.Caption(), "Restaurar Copias");
  d.SeleccionaCopia(QString::fromStdString(zip));
  EXPECT_EQ(d.LabelEncriptada->text(), "Sí.");
  d.TreeRestore->MarcarTodos(true);
  EXPECT_EQ(d.LabelEjerciciosRestore->text(), "2");
  // Both years exist: the restore names them and asks; declining keeps the page.
  const QString sustituir = QString::fromStdString(
      "Ya existen datos de:\n" + std::string(kEmpresaEjemplo) + ", ejercicio 2024\n" +
      kEmpresaEjemplo +
      ", ejercicio 2023\n\n¿Desea sustituir los datos actuales por los de la "
      "copia de seguridad?");
  script.AnswerMessage("Confirmación", sustituir, mrCancel);
  d.AceptarRestore();
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabRestore");
  // The 2 lets this answer serve two questions: AceptarRestore is called once before the wrong key
  // and again before the right one, and each call asks about replacing the years.
  script.AnswerMessage("Confirmación", sustituir, mrOk, 2);
  d.AceptarRestore();
  ASSERT_EQ(d.PageControl->currentWidget()->objectName(), "TabClaveRestore");
  d.EditClaveRestore->setText("OTRA");
  script.AnswerMessage("Atención:", "", mrOk);  // wrong key, in whichever words it fails
  d.AceptarClaveRestore();
  d.SeleccionaCopia(QString::fromStdString(zip));
  d.TreeRestore->MarcarTodos(true);
  d.AceptarRestore();
  // The archive was made with CLAVE, so the restore must bring the typed key to upper case before
  // using it.
  d.EditClaveRestore->setText("clave");
  script.AnswerMessage("Atención:", "Restauración copia de seguridad finalizada.", mrOk);
  d.AceptarClaveRestore();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
}

// ProgresoArchivo counts the times the bar reaches 100. Each of the first four empties the bar,
// and the fourth also swaps the two panels. A partial value such as 40 is shown as it is.
TEST_F(DlgBackupTest, TheFourthFullBarGivesTheFilePanelWayToCopyingFiles) {
  TDlgBackup d;
  EXPECT_EQ(d.PanelCopiando->text(), "Copiando ficheros");
  d.ProgresoArchivo(40);
  EXPECT_EQ(d.Progreso->value(), 40);
  for (int vez = 1; vez <= 4; ++vez) {
    d.ProgresoArchivo(100);
    EXPECT_EQ(d.Progreso->value(), 0) << vez;
    // isHidden tells whether the panel itself was hidden. The window is never shown in this test,
    // so isVisible would be false for both panels and prove nothing.
    EXPECT_EQ(d.PanelFichero->isHidden(), vez == 4) << vez;
    EXPECT_EQ(d.PanelCopiando->isHidden(), vez != 4) << vez;
  }
  d.ProgresoArchivo(100);  // later ones change nothing more
  EXPECT_TRUE(d.PanelFichero->isHidden());
  EXPECT_FALSE(d.PanelCopiando->isHidden());

  // A new operation starts with the file panel again.
  d.TreeBackup->MarcarTodos(true);
  d.EditCarpeta->setText(QString::fromStdString(destino));
  d.EditNombre->setText("Panel");
  script.AnswerMessage("Atención:", "Copia de seguridad finalizada.", mrOk);
  d.AceptarBackup();
  ASSERT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  // The panels were swapped above, so these checks fail if a new copy does not put them back and
  // start counting again.
  EXPECT_FALSE(d.PanelFichero->isHidden());
  EXPECT_TRUE(d.PanelCopiando->isHidden());
  EXPECT_FALSE(d.LabelFichero->text().isEmpty());
}

// Two copies of two years each give 2 rows in CopiSeg and 4 in CopiDet. Deleting one copy must
// leave 1 and 2; any other count would mean orphaned or lost detail.
TEST_F(DlgBackupTest, TheTrackingPageDeletesACopyWithItsDetailAndRefusesANonArchive) {
  Copia(destino + "/Una.ZIP");
  Copia(destino + "/Otra.ZIP");
  TDlgBackup d;
  d.SetModo("SEGUIMIENTO");
  EXPECT_EQ(d.Caption(), "Seguimiento Copias de Seguridad");
  ASSERT_EQ(d.GridCopias->rowCount(), 2);
  EXPECT_EQ(d.ListaDetalle->count(), 2);
  EXPECT_EQ(d.LabelTipo->text(), "Manual");
  script.AnswerMessage("Confirmación", "¿Confirma la eliminación de este registro?", mrOk);
  d.BorraSeguimiento();
  EXPECT_EQ(d.GridCopias->rowCount(), 1);
  EXPECT_EQ(Filas("CopiSeg"), 1);
  EXPECT_EQ(Filas("CopiDet"), 2);
  d.RestaurarSeguimiento();
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabRestore");
  // The record for Una.ZIP was the one deleted, so the restore page must open with the path of the
  // remaining one and its archive already read.
  EXPECT_EQ(d.EditFichero->text().toStdString(), destino + "/Otra.ZIP");
  EXPECT_EQ(d.LabelEncriptada->text(), "No.");

  Escribe(destino + "/Falsa.SEG", "no es un zip");
  script.AnswerMessage("Atención:", kCopiaIncorrecta, mrOk);
  d.SeleccionaCopia(QString::fromStdString(destino + "/Falsa.SEG"));
  EXPECT_FALSE(d.BtnAceptarRestore->isEnabled());
  d.AbreAvanzadas();
  // With no archive loaded there is no entry to restore, so the advanced page must keep this
  // button off too.
  EXPECT_FALSE(d.BtnRestaurarEntrada->isEnabled());
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(DlgBackupTest, BulkDeletionByNumberTakesTheDetailRowsWithIt) {
  RegistraVentanasCopia();
  for (const char* n : {"/A.ZIP", "/B.ZIP", "/C.ZIP"}) Copia(destino + n);
  TDlgBackup d;
  d.SetModo("SEGUIMIENTO");
  ASSERT_EQ(d.GridCopias->rowCount(), 3);
  // The function runs on the dialog with this title when BorradoMasivo opens it. It works the
  // controls as a user would and closes it with Aceptar, after which BorradoMasivo goes on.
  script.AnswerDialog("Borrar seguimiento copias de seguridad", [](TForm& f) {
    auto& b = static_cast<TDlgBorrarBackup&>(f);
    // The dialog proposes the whole range, from the first record to the last of the three.
    EXPECT_EQ(b.EditDesdeNumero->value(), 1);
    EXPECT_EQ(b.EditHastaNumero->value(), 3);
    b.RadioSeleccion->SetItemIndex(1);
    b.EditDesdeNumero->setValue(0);
    // Number 0 lies before the first record, so the range cannot be accepted until it is
    // corrected.
    EXPECT_FALSE(b.BtnAceptar->isEnabled());
    b.EditDesdeNumero->setValue(2);
    b.EditHastaNumero->setValue(2);
    EXPECT_EQ(b.LabelAccion->text(), "Borrar el registro número 2.");
    b.EditDesdeNumero->setValue(1);
    EXPECT_EQ(b.LabelAccion->text(), "Borrar desde el registro 1 hasta el registro 2.");
    b.Aceptar();
  });
  d.BorradoMasivo();
  EXPECT_EQ(d.GridCopias->rowCount(), 1);
  EXPECT_EQ(Filas("CopiSeg"), 1);
  // Records 1 and 2 took two detail rows each with them, so 2 of the 6 are left.
  EXPECT_EQ(Filas("CopiDet"), 2);
}

// Here the other user's table is in the year this program has open, and TrabajoSolo must fail with
// a message and shut the pages that need exclusive use. Once that table is closed, asking again
// succeeds.
TEST_F(DlgBackupTest, AnotherUserKeepsBackupAndRestoreShut) {
  // Another user's shared open of one table of the open year.
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  TQuarixTable otra;
  otra.SetDatabaseName(raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024");
  otra.SetTableName("Diario");
  otra.Open();
  TDlgBackup d;
  script.AnswerMessage("Atención:",
                       "Para realizar este proceso no puede haber más usuarios trabajando con el "
                       "programa.",
                       mrOk);
  EXPECT_FALSE(d.TrabajoSolo());
  EXPECT_FALSE(d.PageControl->Page("TabBackup")->isEnabled());
  EXPECT_FALSE(d.BtnRestaurarSeguimiento->isEnabled());
  otra.Close();
  // The failed attempt must leave the user's company open, so the rest of the program can go on
  // with it.
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_TRUE(d.TrabajoSolo());
}

TEST_F(DlgBackupTest, TheChosenFolderIsKeptAsChosenAndAMissingOneIsNamed) {
  const std::string minusculas = destino + "/copias en minúsculas";
  fs::create_directories(minusculas);
  TDlgBackup d;
  QString pedida;
  // The handler replaces the system's folder dialog and refers to local variables of this test, so
  // the previous one is put back right after the click.
  const TFileDialogHandler previo =
      SetFileDialogHandler([&](const TFileDialogRequest& r) -> std::optional<QString> {
        pedida = r.caption;
        return QString::fromStdString(minusculas);
      });
  d.findChild<QPushButton*>("BtnCarpeta")->click();
  SetFileDialogHandler(previo);
  EXPECT_EQ(pedida, "Seleccione la carpeta de destino");
  // The path must come back with its lower case and its accent, since on a case-sensitive disk
  // another spelling is another folder.
  EXPECT_EQ(d.EditCarpeta->text().toStdString(), minusculas);
  d.TreeBackup->MarcarTodos(true);
  script.AnswerMessage("Atención:", "Copia de seguridad finalizada.", mrOk);
  d.AceptarBackup();
  ASSERT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  int rc = 0;
  // The test never fills in EditNombre, so Copia is the name the window proposes by itself.
  Ejecuta("unzip -t " + Q(minusculas + "/Copia.ZIP"), &rc);
  EXPECT_EQ(rc, 0);

  // A folder that is not there stops the copy before anything is written.
  const std::string falta = destino + "/no existe";
  d.TreeBackup->MarcarTodos(true);
  d.EditCarpeta->setText(QString::fromStdString(falta));
  // The message shows the folder with a slash at the end although none was typed. The backup page
  // does not offer to create it, and the last check makes sure it was not created.
  script.AnswerMessage(
      "Atención:", QString::fromStdString("La carpeta de destino " + falta + "/ no existe."), mrOk);
  d.AceptarBackup();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabBackup");
  EXPECT_FALSE(fs::exists(falta));
}

TEST_F(DlgBackupTest, ARestoreTakesATypedPathAndLooksForArchivesWhereTheLastCopyWent) {
  const std::string otra = destino + "/usb";
  fs::create_directories(otra);
  Copia(destino + "/Vieja.ZIP");
  // Made second, so the newest copy is the one in usb and the file dialog has to start there.
  Copia(otra + "/Nueva.ZIP");
  TDlgBackup d;
  d.SetModo("RESTORE");
  // The window is shown because the test sends real key presses and clicks and depends on the
  // focus leaving the field.
  d.show();
  QWidget* fichero = d.findChild<QPushButton*>("BtnFichero");
  ASSERT_NE(fichero, nullptr);

  // "..." opens where the newest copy was written; cancelling it loads nothing.
  QString carpeta;
  const TFileDialogHandler previo =
      SetFileDialogHandler([&](const TFileDialogRequest& r) -> std::optional<QString> {
        carpeta = r.initial_dir;
        return std::nullopt;
      });
  // Cancelling leaves the file field empty, and the window answers as it does to any empty source.
  script.AnswerMessage("Atención:", "Debe introducir la unidad de origen.", mrOk);
  QTest::mouseClick(fichero, Qt::LeftButton);
  SetFileDialogHandler(previo);
  EXPECT_EQ(carpeta.toStdString(), otra);

  // A path typed and left with Tab loads the archive; Enter does too.
  const struct {
    const char* nombre;
    Qt::Key tecla;
  } casos[] = {{"/Vieja.ZIP", Qt::Key_Tab}, {"/usb/Nueva.ZIP", Qt::Key_Return}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    d.SetModo("RESTORE");
    FocusWidget(d.EditFichero);
    QTest::keyClicks(d.EditFichero, QString::fromStdString(destino + c.nombre));
    QTest::keyClick(d.EditFichero, c.tecla);
    ASSERT_EQ(d.TreeRestore->topLevelItemCount(), 1);
    EXPECT_EQ(d.LabelEncriptada->text(), "No.");
    // Enter must load the archive without also accepting the page, so the restore page has to be
    // still in front.
    EXPECT_EQ(d.PageControl->currentWidget()->objectName(), "TabRestore");
    d.TreeRestore->MarcarTodos(true);
    EXPECT_TRUE(d.BtnAceptarRestore->isEnabled());
  }

  // A typed path where there is no file is named, and nothing is loaded.
  d.SetModo("RESTORE");
  const std::string falta = destino + "/Falta.ZIP";
  FocusWidget(d.EditFichero);
  QTest::keyClicks(d.EditFichero, QString::fromStdString(falta));
  script.AnswerMessage("Atención:", QString::fromStdString("No existe el fichero " + falta + "."),
                       mrOk);
  QTest::keyClick(d.EditFichero, Qt::Key_Tab);
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_EQ(d.TreeRestore->topLevelItemCount(), 0);
  EXPECT_FALSE(d.BtnAceptarRestore->isEnabled());
}

TEST_F(DlgBackupTest, TheWindowsAreInTheRegistry) {
  // CreateForm finds a window by its class name, so the windows must be registered first. The
  // caller owns the form it returns.
  RegistraVentanasCopia();
  std::unique_ptr<TForm> f(CreateForm("TDlgBackup"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ClassName(), "TDlgBackup");
  std::unique_ptr<TForm> c(CreateForm("TFormConfigBackup"));
  ASSERT_NE(c, nullptr);
}

}  // namespace
}  // namespace quarix::app
