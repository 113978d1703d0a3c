// The automatic-copy settings window on a generated data root.
#include "app/backup/form_config_backup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include "app/backup/arbol_ejercicios.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/ini_file.h"
#include "raiz_copia.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Adds the script of answers, as Grabar and SalidaRuta report problems and ask questions in
// message boxes.
class FormConfigBackupTest : public RaizCopia {
 protected:
  TDialogScript script;
};

// The number of days and the list of periods drive each other. A number with its own item selects
// it, such as 90 for index 4, and any other, such as 45, selects "Especial". Choosing an item
// writes its days.
TEST_F(FormConfigBackupTest, PeriodsAndTheirItemsFollowEachOther) {
  TFormConfigBackup f;
  f.CheckObligar->setChecked(true);
  f.EditDias->setValue(90);
  EXPECT_EQ(f.RadioPeriodo->ItemIndex(), 4);  // "Trimestral"
  f.EditDias->setValue(45);
  EXPECT_EQ(f.RadioPeriodo->ItemIndex(), 7);  // "Especial"
  f.RadioPeriodo->SetItemIndex(6);            // "Anual"
  EXPECT_EQ(f.EditDias->value(), 360);
  f.RadioPeriodo->SetItemIndex(7);
  EXPECT_EQ(f.EditDias->value(), 360);  // "Especial" keeps the number
  // The automatic list is shorter, so the same 90 days falls on its "Especial" item, which is
  // index 4 here and 7 in the other list.
  f.EditDiasAutomatica->setValue(90);
  EXPECT_EQ(f.RadioAutomatica->ItemIndex(), 4);  // "Especial": no quarterly item
  f.RadioAutomatica->SetItemIndex(1);
  EXPECT_EQ(f.EditDiasAutomatica->value(), 7);

  f.CheckAutomatica->setChecked(false);
  EXPECT_FALSE(f.EditRuta->isEnabled());
  EXPECT_FALSE(f.EditClave->isEnabled());
  f.CheckAutomatica->setChecked(true);
  f.CheckEncriptar->setChecked(false);
  EXPECT_TRUE(f.EditRuta->isEnabled());
  EXPECT_FALSE(f.EditClave->isEnabled());
  f.CheckEncriptar->setChecked(true);
  EXPECT_TRUE(f.EditClave->isEnabled());
}

// Grabar stops at the first problem and shows one message. Each call below comes after one
// correction, so the four texts appear in the order of the checks: key, automatic period,
// destination, reminder period. The page with the faulty setting is brought to the front.
TEST_F(FormConfigBackupTest, SavingChecksInOrderAndWritesTheSettingsAndTheYearMarks) {
  TFormConfigBackup f;
  f.CheckObligar->setChecked(true);
  f.EditDias->setValue(0);
  f.CheckAutomatica->setChecked(true);
  f.CheckEncriptar->setChecked(true);
  f.EditClave->clear();
  f.EditRuta->clear();
  f.EditDiasAutomatica->setValue(0);
  const char* textos[] = {"Debe introducir una clave para encriptar la copia de seguridad.",
                          "Debe introducir la periodicidad de las copias.",
                          "Debe introducir la unidad de destino.",
                          "Debe introducir la periodicidad con la que solicitar las copias de "
                          "seguridad."};
  for (const char* t : textos) script.AnswerMessage("Atención:", QString::fromUtf8(t), mrOk);
  EXPECT_FALSE(f.Grabar());
  EXPECT_EQ(f.PageControl->currentWidget()->objectName(), "TabAutomaticas");
  f.EditClave->setText("clave");
  EXPECT_FALSE(f.Grabar());
  f.EditDiasAutomatica->setValue(7);
  EXPECT_FALSE(f.Grabar());
  f.EditRuta->setText(QString::fromStdString(destino + "/Auto"));
  EXPECT_FALSE(f.Grabar());
  EXPECT_EQ(f.PageControl->currentWidget()->objectName(), "TabCopias");
  EXPECT_TRUE(script.Pending().isEmpty());
  f.EditDias->setValue(15);

  // The 2023 year is unmarked by a click.
  QTreeWidgetItem* empresa = f.TreeView->topLevelItem(0);
  ASSERT_EQ(empresa->childCount(), 2);
  // The tree's order of years is not taken for granted, so the year is found by its text.
  QTreeWidgetItem* y2023 =
      empresa->child(0)->text(0).startsWith("2023") ? empresa->child(0) : empresa->child(1);
  // Image 3 is a marked year. Conmuta unmarks it, and after saving the Backup field holds 2 for
  // this year and 3 for 2024, which was left marked.
  EXPECT_EQ(TTreeView::ImageIndex(y2023), 3);
  f.TreeView->Conmuta(y2023);
  EXPECT_TRUE(f.Grabar());

  dm->Configu.Refresh();
  EXPECT_EQ(dm->Configu.FieldByName("DiasBackup")->AsInteger(), 15);
  EXPECT_EQ(dm->Configu.FieldByName("DiasAutomatica")->AsInteger(), 7);
  // The key is saved as typed; it goes to upper case when the automatic copy asks for it.
  EXPECT_EQ(dm->Configu.FieldByName("ClaveEncriptado")->AsString(), "clave");
  EXPECT_EQ(dm->Configu.FieldByName("Ruta")->AsString(), destino + "/Auto");
  EXPECT_TRUE(dm->Configu.FieldByName("ENCRIPTAR")->AsBoolean());
  ASSERT_TRUE(BuscaAno(dm->Ejercicios, "2023"));
  EXPECT_EQ(dm->Ejercicios.FieldByName("Backup")->AsInteger(), 2);
  ASSERT_TRUE(BuscaAno(dm->Ejercicios, "2024"));
  EXPECT_EQ(dm->Ejercicios.FieldByName("Backup")->AsInteger(), 3);
  // The destination is kept twice, in the Configu table and in this INI file under the data root,
  // and saving must write both.
  TIniFile ini(QString::fromStdString(raiz + "/QUINTARAL.INI"));
  EXPECT_EQ(ini.ReadString("BACKUP", "RUTA:", ""), QString::fromStdString(destino + "/Auto"));
}

// SalidaRuta returns whether the path can stay. An empty path is refused, and a missing folder is
// accepted if the user agrees to create it.
TEST_F(FormConfigBackupTest, AFolderThatIsMissingIsCreatedOnlyWhenTheUserAgrees) {
  TFormConfigBackup f;
  SetFileDialogHandler([](const TFileDialogRequest& r) {
    EXPECT_EQ(r.caption, "Seleccione la carpeta de destino");
    return std::optional<QString>("/copias/quintaral");
  });
  f.findChild<QToolButton*>("BtnRuta")->click();
  SetFileDialogHandler(nullptr);
  EXPECT_EQ(f.EditRuta->text(), "/copias/quintaral") << "kept as chosen";
  const std::string carpeta = destino + "/Nueva";
  f.EditRuta->setText(QString::fromStdString(carpeta));
  script.AnswerMessage("Confirmación", "El directorio indicado no existe, ¿Desea crearlo?",
                       mrCancel);
  // Declining must return false and leave the disk untouched; the same path is then tried again
  // with the other answer.
  EXPECT_FALSE(f.SalidaRuta());
  EXPECT_FALSE(fs::exists(carpeta));
  script.AnswerMessage("Confirmación", "El directorio indicado no existe, ¿Desea crearlo?", mrOk);
  script.AnswerMessage("Atención", "El directorio ha sido creado correctamente", mrOk);
  EXPECT_TRUE(f.SalidaRuta());
  EXPECT_TRUE(fs::is_directory(carpeta));
  f.EditRuta->clear();
  script.AnswerMessage("Atención:", "Debe introducir la unidad de destino.", mrOk);
  EXPECT_FALSE(f.SalidaRuta());
  EXPECT_TRUE(script.Pending().isEmpty());
}

}  // namespace
}  // namespace quarix::app
