// Two program instances on one generated data root, as real processes: the
// engine errors of a row another instance changed or holds locked reach the
// user as the data module's Spanish messages, and the exclusive-access test
// sees the other instance's open tables and keeps others out while held.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "app/data/acceso_exclusivo.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/child_process.h"
#include "engine/core/temp_folder.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {
namespace {

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

bool VaA(TDM& dm, const char* codigo) {
  return dm.Conceptos.FindKey({db::Variant(std::string(codigo))});
}

// The other instance: opens the example company and obeys one-byte orders,
// answering 'O' when done and 'X' when something failed.
//   E  change the description of concept AM and post it
//   L  start editing AM (its record stays locked)
//   C  cancel that edit
//   Z  close the company-year and the system database
//   S  close only the system database (the year's tables stay open)
//   D  change the description of concept AR
//   T  try to open Diario of the year: 'O' opened, 'F' refused
//   Q  end
int Otro(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) {
  InitializeComponents();
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  if (!dm->AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
  respuestas.Send('O');
  for (;;) {
    const char orden = ordenes.Receive();
    char r = 'O';
    try {
      switch (orden) {
        case 'E':
          VaA(*dm, "AM");
          dm->Conceptos.Edit();
          dm->Conceptos.FieldByName("Descripcion")->SetAsString("Cambiada por el otro");
          dm->Conceptos.Post();
          break;
        case 'L':
          VaA(*dm, "AM");
          dm->Conceptos.Edit();
          break;
        case 'C':
          dm->Conceptos.Cancel();
          break;
        case 'D':
          VaA(*dm, "AR");
          dm->Conceptos.Edit();
          dm->Conceptos.FieldByName("Descripcion")->SetAsString("Cambiada por el otro");
          dm->Conceptos.Post();
          break;
        case 'S':
          dm->CierraSistema();
          break;
        case 'Z':
          dm->CierraEmpresa();
          dm->CierraSistema();
          break;
        case 'T': {
          TQuarixTable t;
          t.SetDatabaseName(raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024");
          t.SetTableName("Diario");
          try {
            t.Open();
            t.Close();
          } catch (const std::exception&) {
            r = 'F';
          }
          break;
        }
        case 'Q':
        case '?':
          dm.reset();
          FinalizeComponents();
          return 0;
        default:
          r = 'X';
      }
    } catch (const std::exception&) {
      r = 'X';
    }
    respuestas.Send(r);
  }
}

class DosInstanciasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    raiz = folder.path() + "/Datos";
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2024, 5, 17); };
    s.beep = [] {};
    previous = SetSystemServices(s);
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    {
      TDM dm;
      dm.DataModuleCreate(raiz);
      ASSERT_TRUE(CreaEmpresaEjemplo(dm, 2024));
    }
    // The child starts from nothing the parent has open.
    FinalizeComponents();
    hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) _exit(Otro(raiz, ordenes, respuestas));
    ASSERT_EQ(respuestas.Receive(), 'O') << "the other instance opened the year";
    InitializeComponents();
    GetEngineComponent()->SetTableWriteLockWaitTime(2);
    dm = std::make_unique<TDM>();
    dm->Sesion.SetLockRetryCount(2);
    dm->Sesion.SetLockWaitTime(20);
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  }
  void TearDown() override {
    dm.reset();
    if (hijo > 0) {
      ordenes.Send('Q');
      EXPECT_EQ(testing::WaitChild(hijo), 0);
    }
    FinalizeComponents();
    SetMessageBoxHandler({});
    SetSystemServices(previous);
  }
  char Orden(char c) {
    ordenes.Send(c);
    return respuestas.Receive();
  }

  TempFolder folder;
  std::string raiz;
  TSystemServices previous;
  testing::Pipe ordenes, respuestas;
  pid_t hijo = -1;
  std::unique_ptr<TDM> dm;
};

TEST_F(DosInstanciasTest, AnEditOfARowTheOtherChangedIsRefreshedAndRetried) {
  ASSERT_TRUE(VaA(*dm, "AM"));
  ASSERT_EQ(Orden('E'), 'O');
  QStringList vistos;
  SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    vistos << r.caption + " | " + r.text;
    return mrOk;
  });
  dm->Conceptos.Edit();
  EXPECT_EQ(dm->Conceptos.State(), db::dsEdit);
  ASSERT_EQ(vistos.size(), 1);
  EXPECT_EQ(vistos[0].toStdString(),
            "Atención: | El registro que intenta modificar ha sido modificado con anterioridad. "
            "La información se actualizará ahora.");
  EXPECT_EQ(dm->Conceptos.FieldByName("Descripcion")->AsString(), "Cambiada por el otro")
      << "the edit goes on over the current values";
  dm->Conceptos.FieldByName("Descripcion")->SetAsString("Y luego por mí");
  dm->Conceptos.Post();
}

TEST_F(DosInstanciasTest, ARowTheOtherHoldsLockedAsksWhetherToRetry) {
  ASSERT_TRUE(VaA(*dm, "AM"));
  ASSERT_EQ(Orden('L'), 'O');
  const std::string pregunta =
      "El registro que intenta modificar está bloqueado por otro usuario (probablemente esté "
      "modificando este registro). ¿Desea reintentar la edición?";
  int preguntas = 0;
  SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    EXPECT_EQ(r.caption.toStdString(), "Atención:");
    EXPECT_EQ(r.text.toStdString(), pregunta);
    EXPECT_EQ(r.buttons, mbRetry | mbCancel);
    return ++preguntas == 1 ? mrRetry : mrCancel;
  });
  EXPECT_THROW(dm->Conceptos.Edit(), db::EAbort) << "Cancel aborts";
  EXPECT_EQ(preguntas, 2) << "Retry tried once more";
  EXPECT_EQ(dm->Conceptos.State(), db::dsBrowse);

  // Once the other lets go, a retry succeeds.
  preguntas = 0;
  SetMessageBoxHandler([&](const TMessageBoxRequest&) {
    ++preguntas;
    EXPECT_EQ(Orden('C'), 'O');
    return mrRetry;
  });
  dm->Conceptos.Edit();
  EXPECT_EQ(preguntas, 1);
  EXPECT_EQ(dm->Conceptos.State(), db::dsEdit);
  dm->Conceptos.Cancel();
}

TEST_F(DosInstanciasTest, ADeleteOfARowTheOtherChangedIsRefreshedAndRetried) {
  ASSERT_TRUE(VaA(*dm, "AR"));
  ASSERT_EQ(Orden('D'), 'O');
  QStringList vistos;
  SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    vistos << r.text;
    return mrOk;
  });
  dm->Conceptos.Delete();
  ASSERT_EQ(vistos.size(), 1);
  EXPECT_EQ(vistos[0].toStdString(),
            "El registro que intenta eliminar ha sido modificado con anterioridad. La "
            "información se actualizará ahora.");
  EXPECT_FALSE(VaA(*dm, "AR")) << "deleted at the retry";
}

TEST_F(DosInstanciasTest, ExclusiveAccessSeesTheOtherAndHoldsWhatItProved) {
  EXPECT_FALSE(AccesoExclusivo());
  EXPECT_TRUE(dm->Configu.Active());
  // Only a table of the year held by the other is enough to refuse.
  ASSERT_EQ(Orden('S'), 'O');
  EXPECT_FALSE(AccesoExclusivo());
  EXPECT_TRUE(dm->Configu.Active()) << "the system database is open again";
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_TRUE(dm->Diario.Active());
  EXPECT_TRUE(EjercicioEnUso(dm->RutaEmpresa));

  ASSERT_EQ(Orden('Z'), 'O');
  {
    TExclusividad guarda;
    ASSERT_TRUE(AccesoExclusivo(&guarda));
    EXPECT_TRUE(guarda.Retenida());
    EXPECT_FALSE(dm->Configu.Active());
    EXPECT_EQ(Orden('T'), 'F') << "the other cannot open a table while the guard holds it";
  }
  EXPECT_TRUE(dm->Configu.Active());
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_TRUE(AccesoExclusivo()) << "without a guard nothing is held";
  EXPECT_EQ(Orden('T'), 'O');
}

}  // namespace
}  // namespace quarix::app
