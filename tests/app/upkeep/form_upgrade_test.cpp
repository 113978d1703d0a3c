// The table upgrade over a whole root: a table it cannot upgrade is named
// and the others go on.
#include "app/upkeep/form_upgrade.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/old_table_writer.h"
#include "platform/db/field.h"
#include "platform/ui/testing/dialog_script.h"
#include "support/raiz_generada.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

using FormUpgradeTest = prueba::RaizGenerada;
using prueba::Fecha;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// caller goes on.
void EscribeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST_F(FormUpgradeTest, TheUpgradeGoesOverEveryTableAndNamesTheOnesItCannotUpgrade) {
  using namespace testing_old;
  // An old-format table with one row, built in memory and laid in Backup, gives the run a real
  // upgrade to do beside the one that must fail.
  TOldTable viejo;
  viejo.Version = kOldVersion300;
  viejo.Fields = {{"Nombre", ftString, 0, 20, 0, false, 0, "", "", ""}};
  viejo.Indexes = {{"", {1}, true}};
  TOldRecord r;
  r.RecordID = 1;
  r.Values = {{Text("Garcia", 21), ""}};
  viejo.Records.push_back(r);
  const TOldFiles ficheros = WriteOldTable(viejo);
  EscribeBytes(raiz + "/Backup/Viejo.dat", ficheros.Data);
  EscribeBytes(raiz + "/Backup/Viejo.idx", ficheros.Index);
  // A table this process holds exclusively cannot be upgraded.
  TQuarixTable abierta;
  // Exclusive use is asked for before Open, and the table stays open through the click below, so
  // the upgrade meets it held.
  abierta.SetTableName(raiz + "/Empresa/Diario.dat");
  abierta.SetExclusive(true);
  abierta.Open();

  TFormUpgrade f;
  f.Ruta = QString::fromStdString(raiz);
  EXPECT_EQ(f.Caption(), "Actualización Versión Ficheros");
  // The answer is queued first because the click does not return until its box is closed.
  script.AnswerMessage("Atención:", "", mrOk);
  f.BitBtnAceptarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  // Exactly one failure also shows that the old table was not refused; the assertion stops the
  // test before an empty list is indexed.
  ASSERT_EQ(f.Fallidas().size(), 1) << f.Fallidas().join("\n").toStdString();
  EXPECT_TRUE(f.Fallidas()[0].contains("Diario.dat"));
  // A lower bound, so the root may gain tables without breaking the test.
  EXPECT_GT(f.Revisadas(), 20);
  EXPECT_EQ(f.Progreso()->value(), 100);
  EXPECT_TRUE(script.Shown().last().contains("Diario.dat"));

  TQuarixTable t;
  t.SetTableName(raiz + "/Backup/Viejo.dat");
  // Only the leading digit is compared, so a change in the rest of the version passes.
  EXPECT_EQ(t.GetTableVersion().substr(0, 1), "4");
  t.Open();
  EXPECT_EQ(t.FieldByName("Nombre")->AsString(), "Garcia");
}

}  // namespace
}  // namespace quarix::app
