// Which automatic processes are due at start, decided from the configuration,
// the user's password row and the date, without the main window.
#include "app/main/procesos_automaticos.h"

#include "principal_fixture.h"

namespace quarix::app {
namespace {

class ProcesosAutomaticosTest : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    AbreDM();
    for (const char* campo : {"AutoUpdate", "ACCESO", "RENOVAR", "OBLIGAR", "AUTOMATICA"})
      ConfiguraSistema(campo, db::Variant(false));
  }
  void Renovada(const db::Variant& fecha) {
    dm->Password.First();
    dm->Password.Edit();
    dm->Password.FieldByName("FechaRenovacion")->SetAsVariant(fecha);
    dm->Password.Post();
  }
  TProcesosAutomaticos Procesos() const {
    return TProcesosAutomaticos(dm->Configu, dm->Password, ahora);
  }
};

TEST_F(ProcesosAutomaticosTest, NothingIsDueWhenNothingIsAskedFor) {
  const TProcesosAutomaticos p = Procesos();
  EXPECT_FALSE(p.BuscaActualizaciones());
  EXPECT_FALSE(p.ClaveCaducada());
  EXPECT_FALSE(p.RecuerdaCopia());
  EXPECT_FALSE(p.CopiaAutomaticaPendiente());
  ConfiguraSistema("AutoUpdate", db::Variant(true));
  EXPECT_TRUE(Procesos().BuscaActualizaciones());
  // Without the configuration open nothing runs at all.
  ConfiguraSistema("OBLIGAR", db::Variant(true));
  dm->Configu.Close();
  EXPECT_FALSE(Procesos().BuscaActualizaciones());
  EXPECT_FALSE(Procesos().RecuerdaCopia());
}

TEST_F(ProcesosAutomaticosTest, TheCodeExpiresAfterMoreWholeDaysThanTheRenewalPeriod) {
  ConfiguraSistema("ACCESO", db::Variant(true));
  ConfiguraSistema("DiasPassword", db::Variant(30));
  Renovada(db::Variant(Fecha(2024, 4, 17)));
  const struct {
    bool renovar;
    TDateTime ahora;
    bool caducada;
  } casos[] = {
      {true, Fecha(2024, 5, 17) + 0.99, false},  // 30 whole days
      {true, Fecha(2024, 5, 18) + 0.01, true},   // 31
      {false, Fecha(2024, 6, 30), false},        // no renewal asked for
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ahora);
    ConfiguraSistema("RENOVAR", db::Variant(c.renovar));
    ahora = c.ahora;
    EXPECT_EQ(Procesos().ClaveCaducada(), c.caducada);
  }
  // A code never renewed has long expired.
  ConfiguraSistema("RENOVAR", db::Variant(true));
  ahora = Fecha(2024, 4, 18);
  EXPECT_FALSE(Procesos().ClaveCaducada());
  Renovada(db::Variant());
  EXPECT_TRUE(Procesos().ClaveCaducada());
  dm->Password.Close();
  EXPECT_FALSE(Procesos().ClaveCaducada()) << "no password table, no access control";
}

TEST_F(ProcesosAutomaticosTest, TheBackupReminderAndTheAutomaticCopyFollowTheirPeriods) {
  ConfiguraSistema("OBLIGAR", db::Variant(true));
  ConfiguraSistema("DiasBackup", db::Variant(10));
  ConfiguraSistema("UltimaCopiaSeguridad", db::Variant(Fecha(2024, 5, 10)));
  ConfiguraSistema("AUTOMATICA", db::Variant(true));
  ConfiguraSistema("DiasAutomatica", db::Variant(7));
  ConfiguraSistema("UltimaCopiaAutomatica", db::Variant(Fecha(2024, 5, 1)));
  TProcesosAutomaticos p = Procesos();
  EXPECT_FALSE(p.RecuerdaCopia());
  EXPECT_TRUE(p.CopiaAutomaticaPendiente());
  // Both answers come from one reading of the settings: a copy taken in
  // between (the reminder opens the backup) does not change the second.
  ConfiguraSistema("UltimaCopiaAutomatica", db::Variant(Fecha(2024, 5, 17)));
  EXPECT_TRUE(p.CopiaAutomaticaPendiente());
  EXPECT_FALSE(Procesos().CopiaAutomaticaPendiente());

  ConfiguraSistema("UltimaCopiaSeguridad", db::Variant());
  EXPECT_TRUE(Procesos().RecuerdaCopia()) << "never copied";
  ConfiguraSistema("OBLIGAR", db::Variant(false));
  EXPECT_FALSE(Procesos().RecuerdaCopia());
}

}  // namespace
}  // namespace quarix::app
