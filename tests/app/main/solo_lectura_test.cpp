// The program on a data root it cannot write (a read-only mount, which
// stops root as well as any user): the year opens with a warning, the side
// bar's "Añadir" buttons refuse with the same sentence, a change that
// reaches a table anyway is worded the same, and the program goes on.
#include <sys/mount.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/data/empresa_ejemplo.h"
#include "app/main/carpeta_solo_lectura.h"
#include "app/main/registro_ventanas.h"
#include "platform/db/read_only_error.h"
#include "platform/ui/application.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

class SoloLecturaPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
    AbreDM(2024);
    // A row in the book, to be read on the read-only root.
    if (!dm->EmpresaAbierta) ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    dm->Diario.Append();
    dm->Diario.FieldByName("TipoIVA")->SetAsString("S");
    dm->Diario.FieldByName("ClasedeIVA")->SetAsVariant(0);
    dm->Diario.FieldByName("Factura")->SetAsString("C-101");
    dm->Diario.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 3, 10));
    dm->Diario.Post();
    dm.reset();
    vista = folder.path() + "/SoloLectura";
    std::filesystem::create_directories(vista);
    if (mount(raiz.c_str(), vista.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      GTEST_SKIP() << "no bind mount here (needs root): " << std::strerror(errno);
    montada = true;
    if (mount(nullptr, vista.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "a bind mount cannot be made read-only here: " << std::strerror(errno);
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(vista);
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
    principal->show();
  }
  void TearDown() override {
    TApplication::SetMainForm(nullptr);
    principal.reset();
    dm.reset();
    if (montada) umount2(vista.c_str(), MNT_DETACH);
    PrincipalTest::TearDown();
  }
  std::string vista;
  bool montada = false;
};

TEST_F(SoloLecturaPrincipal, TheYearOpensWithAWarningAndEveryAddIsRefusedWithIt) {
  const QString aviso = QStringLiteral(
                            "La carpeta de datos %1 es de solo lectura: podrá "
                            "consultar pero no grabar")
                            .arg(QString::fromStdString(vista));
  // The year is chosen in the selection the program offers when its window
  // first shows, as a user starting it does.
  script.AnswerDialog(QStringLiteral("Selección de Empresa y Ejercicio"), [](TForm& f) {
    auto* aceptar = f.findChild<QPushButton*>(QStringLiteral("BitBtnAceptar"));
    ASSERT_NE(aceptar, nullptr);
    ASSERT_TRUE(aceptar->isEnabled());
    QTest::mouseClick(aceptar, Qt::LeftButton);
  });
  script.AnswerMessage(QStringLiteral("Atención:"), aviso, mrOk);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->EmpresaAbierta && script.Pending().isEmpty(); }))
      << script.Pending().join("; ").toStdString();
  // The automatic processes would only add their reminders here.
  principal->Timer1()->stop();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();

  // "Añadir", then each of its buttons: the same sentence, no editor.
  auto* grupo = principal->findChild<QPushButton*>(QStringLiteral("HeaderAlta"));
  ASSERT_NE(grupo, nullptr);
  QTest::mouseClick(grupo, Qt::LeftButton);
  for (const char* boton : {"Button9", "Button5", "Button11", "Button12", "ButtonClientes"}) {
    SCOPED_TRACE(boton);
    auto* b = principal->findChild<QToolButton*>(QString::fromLatin1(boton));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled());
    script.AnswerMessage(QStringLiteral("Atención:"), aviso, mrOk);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  EXPECT_EQ(dm->Diario.State(), db::dsBrowse);

  // A change that reaches a table some other way is worded alike.
  try {
    dm->Diario.Append();
    ADD_FAILURE() << "a read-only table took a new row";
  } catch (const db::EReadOnlyDataSet& e) {
    EXPECT_EQ(TextoErrorPrograma(e), aviso);
  }
  // And the program goes on: the book still reads.
  EXPECT_GT(dm->Diario.RecordCount(), 0);
  EXPECT_TRUE(principal->isVisible());
}

}  // namespace
}  // namespace quarix::app
