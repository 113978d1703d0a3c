// The hold on the operations with third parties between two program
// instances, as two real processes on one generated data root.
#include "app/data/bloqueo_mod347.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "engine/core/child_process.h"
#include "platform/ui/message_box.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// The other instance; answers 'O' when it holds, 'F' when refused.
//   H  takes the hold in a block and keeps it until E
//   E  ends that block with an exception
//   T  tries the hold once and lets it go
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
    if (orden == 'H') {
      try {
        TBloqueoMod347 bloqueo(*dm);
        respuestas.Send(bloqueo.Obtenido() ? 'O' : 'F');
        if (ordenes.Receive() != 'E') return 4;
        throw std::runtime_error("cálculo interrumpido");
      } catch (const std::runtime_error&) {
      }
      respuestas.Send('O');
    } else if (orden == 'T') {
      TBloqueoMod347 bloqueo(*dm);
      respuestas.Send(bloqueo.Obtenido() ? 'O' : 'F');
    } else {
      dm.reset();
      FinalizeComponents();
      return orden == 'Q' ? 0 : 5;
    }
  }
}

class BloqueoMod347Test : public RaizPrueba {
 protected:
  BloqueoMod347Test() : RaizPrueba({.abreEjercicio = false}) {}
  void SetUp() override {
    RaizPrueba::SetUp();
    if (HasFatalFailure()) return;
    // The child starts from nothing the parent has open.
    dm.reset();
    FinalizeComponents();
    hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) _exit(Otro(raiz, ordenes, respuestas));
    ASSERT_EQ(respuestas.Receive(), 'O') << "the other instance opened the year";
    InitializeComponents();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  }
  void TearDown() override {
    if (hijo > 0) {
      ordenes.Send('Q');
      EXPECT_EQ(testing::WaitChild(hijo), 0);
    }
    RaizPrueba::TearDown();
  }
  char Orden(char c) {
    ordenes.Send(c);
    return respuestas.Receive();
  }

  testing::Pipe ordenes, respuestas;
  pid_t hijo = -1;
};

TEST_F(BloqueoMod347Test, TheSecondUserIsToldAndTakesTheHoldOnceTheFirstsBlockFails) {
  ASSERT_EQ(Orden('H'), 'O') << "the other instance holds it";
  TDialogScript script;
  script.AnswerMessage("Atención", kTextoMod347Ocupado, mrOk);
  {
    TBloqueoMod347 bloqueo(*dm);
    EXPECT_FALSE(bloqueo.Obtenido());
    EXPECT_FALSE(bloqueo.AvisaSiOcupado());
  }
  EXPECT_EQ(script.Shown(), QStringList{QString("Atención | ") + kTextoMod347Ocupado});
  EXPECT_TRUE(script.Pending().isEmpty());

  ASSERT_EQ(Orden('E'), 'O') << "its block ended by an exception";
  {
    TBloqueoMod347 bloqueo(*dm);
    EXPECT_TRUE(bloqueo.Obtenido());
    EXPECT_TRUE(bloqueo.AvisaSiOcupado()) << "no message when held";
    EXPECT_EQ(Orden('T'), 'F') << "now the other instance is refused";
  }
  EXPECT_EQ(Orden('T'), 'O') << "released when the holder's block ended";
  EXPECT_EQ(script.Shown().size(), 1);
}

}  // namespace
}  // namespace quarix::app
