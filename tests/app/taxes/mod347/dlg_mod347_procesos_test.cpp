// Two program instances on one generated data root, as two real processes:
// while the first has the preview of model 347 open, the second's "Aceptar"
// is refused and mod347 keeps the first's rows; once the first has closed
// its preview, the second computes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/data/bloqueo_mod347.h"
#include "app/taxes/mod347/dlg_mod347.h"
#include "engine/core/child_process.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_dialog.h"
#include "raiz_mod347.h"

namespace quarix::app {
namespace {

namespace rep = quintaral::report;

// The first instance: previews model 347 of 2011 and keeps the preview open
// until told. Answers 'P' with the preview open, 'F' once the dialog is done.
int Primero(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) {
  InitializeComponents();
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  if (!dm->AbreEmpresa(prueba::kEmpresaF, "2011")) return 3;
  rep::SetPreviewerFactory([&](rep::TReport&, std::vector<rep::TPage>) {
    respuestas.Send('P');
    ordenes.Receive();
  });
  {
    TDlgMod347 d;
    d.BtnAceptarClick();
    if (d.ModalResult() != mrOk) return 4;
  }
  respuestas.Send('F');
  if (ordenes.Receive() != 'Q') return 5;
  rep::SetPreviewerFactory(nullptr);
  dm.reset();
  FinalizeComponents();
  return 0;
}

class DlgMod347Procesos : public prueba::RaizMod347 {
 protected:
  int Filas() {
    auto m = Tabla("mod347");
    return m->RecordCount();
  }
};

TEST_F(DlgMod347Procesos, TheSecondInstanceWaitsForTheFirstsPreview) {
  AbreAno(2011);
  // The child starts from nothing the parent has open.
  dm.reset();
  FinalizeComponents();
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) _exit(Primero(raiz, ordenes, respuestas));
  ASSERT_EQ(respuestas.Receive(), 'P') << "the first instance shows its preview";

  InitializeComponents();
  dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  ASSERT_TRUE(dm->AbreEmpresa(prueba::kEmpresaF, "2011"));
  ASSERT_EQ(Filas(), 2) << "the first's supplier and client";
  int vistas = 0;
  const auto anterior =
      rep::SetPreviewerFactory([&](rep::TReport&, std::vector<rep::TPage>) { ++vistas; });
  {
    TDlgMod347 d;
    // A computation of the second would leave only the client.
    d.EditImporte->SetValue(3500);
    script.AnswerMessage(QStringLiteral("Atención"), QString::fromUtf8(kTextoMod347Ocupado), mrOk);
    d.BtnAceptarClick();
    EXPECT_EQ(d.ModalResult(), mrNone) << "the dialog stays for another try";
    EXPECT_EQ(vistas, 0);
    EXPECT_EQ(Filas(), 2);

    ordenes.Send('C');
    ASSERT_EQ(respuestas.Receive(), 'F') << "the first closed its preview";
    EXPECT_EQ(Filas(), 2) << "still the first's rows";

    d.BtnAceptarClick();
    EXPECT_EQ(d.ModalResult(), mrOk);
  }
  rep::SetPreviewerFactory(anterior);
  EXPECT_EQ(vistas, 1);
  EXPECT_EQ(Filas(), 1);
  ordenes.Send('Q');
  EXPECT_EQ(testing::WaitChild(hijo), 0);
}

}  // namespace
}  // namespace quarix::app
