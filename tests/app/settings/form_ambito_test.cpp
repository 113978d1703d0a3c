// The working-scope window on the open year of a generated data root.
#include "app/settings/form_ambito.h"

#include <gtest/gtest.h>

#include <QDateEdit>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app {
namespace {

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Every test starts with the 2024 year of the example company open. The window takes no arguments,
// and its effects are observed through dm.
class FormAmbitoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    // Replaces the beep with a function that does nothing, so messages stay silent during the
    // tests.
    s.beep = [] {};
    previous = SetSystemServices(s);
    GeneraRaizDatos(folder.path() + "/Datos", Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(folder.path() + "/Datos");
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  }
  void TearDown() override {
    // The data module goes before the engine is finalized, since its tables depend on it.
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    // An answer still pending means that an expected message never appeared, so this fails the
    // test.
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // Refreshes the table and leaves its cursor on the 2024 row when it returns true; the callers
  // then read or edit that row directly.
  bool Ano() {
    dm->Ejercicios.Refresh();
    for (dm->Ejercicios.First(); !dm->Ejercicios.Eof(); dm->Ejercicios.Next())
      if (dm->Ejercicios.FieldByName("EJERCICIO")->AsString() == "2024") return true;
    return false;
  }

  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::unique_ptr<TDM> dm;
};

TEST_F(FormAmbitoTest, EmptyDatesAreFilledAndStoredAtOnce) {
  ASSERT_TRUE(Ano());
  dm->Ejercicios.Edit();
  dm->Ejercicios.FieldByName("DiarioMinima")->Clear();
  dm->Ejercicios.FieldByName("FechaFinal")->Clear();
  dm->Ejercicios.Post();
  {
    // Constructing the window is enough to fill the gaps with the first and last day of the year.
    // Closing it with Salir, without Grabar, shows that the values were stored on opening.
    TFormAmbito f;
    EXPECT_EQ(f.EditDiarioMinima->date(), QDate(2024, 1, 1));
    EXPECT_EQ(f.EditFechaFinal->date(), QDate(2024, 12, 31));
    f.Salir();
  }
  ASSERT_TRUE(Ano());
  EXPECT_EQ(dm->Ejercicios.FieldByName("DiarioMinima")->AsDateTime(), Fecha(2024, 1, 1));
  EXPECT_EQ(dm->Ejercicios.FieldByName("FechaFinal")->AsDateTime(), Fecha(2024, 12, 31));
}

TEST_F(FormAmbitoTest, TheScopeMustLieInsideTheYearAndRunForward) {
  TFormAmbito f;
  struct Caso {
    QDate desde, hasta;
    const char* caption;
    const char* texto;
  } casos[] = {
      {QDate(2023, 12, 31), QDate(2024, 6, 30), "Atención:",
       "La fecha inicial del ámbito de trabajo no puede ser inferior a la fecha inicial del "
       "ejercicio."},
      {QDate(2024, 2, 1), QDate(2025, 1, 1), "Atención:",
       "La fecha final del ámbito de trabajo no puede ser superior a la fecha final del "
       "ejercicio."},
      {QDate(2024, 7, 1), QDate(2024, 6, 30), "Atención", "Fecha Desde mayor que Fecha Hasta"},
  };
  for (const auto& c : casos) {
    f.EditDiarioMinima->setDate(c.desde);
    f.EditDiarioMaxima->setDate(c.hasta);
    script.AnswerMessage(c.caption, QString::fromUtf8(c.texto), mrOk);
    EXPECT_FALSE(f.Grabar()) << c.texto;
  }
  // Equal dates are the smallest valid scope, a single day.
  f.EditDiarioMinima->setDate(QDate(2024, 3, 15));
  f.EditDiarioMaxima->setDate(QDate(2024, 3, 15));
  EXPECT_TRUE(f.Grabar());
  // Saving must update both the open data module's limits and the stored row.
  EXPECT_EQ(dm->InicioAmbito, Fecha(2024, 3, 15));
  EXPECT_EQ(dm->FinAmbito, Fecha(2024, 3, 15));
  ASSERT_TRUE(Ano());
  EXPECT_EQ(dm->Ejercicios.FieldByName("DiarioMaxima")->AsDateTime(), Fecha(2024, 3, 15));
}

}  // namespace
}  // namespace quarix::app
