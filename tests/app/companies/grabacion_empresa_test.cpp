// Saving a company and renaming its folder, without the edit window: the
// folder and the years follow a new name, and a save that cannot be done
// whole leaves the row, the folder and the years as they were.
#include "app/companies/grabacion_empresa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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

namespace fs = std::filesystem;

// Saves a company on a generated data root and checks that three things agree afterwards: the row
// in Empresas, the folder under Empresas and the EMPRESA value of the rows in Ejercicios. The
// fixture tests first put the row in edit or append, then build a TGrabacionEmpresa over the
// module's tables, and only then call Graba with the name wanted. The result it returns is
// compared with the state the table is left in. The last test needs no data root and checks
// NombreValido by itself.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

class GrabacionEmpresaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    // Noon of the same day the data root is generated for, since half a unit of a TDateTime is
    // twelve hours.
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    s.beep = [] {};
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    // A message that no test has scripted becomes a failure quoting its caption and text.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    // The module goes first, while the services and components it was created under are still in
    // place.
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    // An answer still pending means an expected message never appeared, which also fails the test.
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  // The example company's row in edit, as the edit window leaves it.
  TGrabacionEmpresa Edita() {
    // Edit works on the current row, so the example company has to be located first.
    EXPECT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string(kEmpresaEjemplo)), 0));
    dm->Empresas.Edit();
    // An existing row goes in with false and its old name; the new company below passes true and
    // an empty one.
    return TGrabacionEmpresa(dm->Empresas, dm->Ejercicios, dm->RutaDatos, false, kEmpresaEjemplo);
  }
  std::string Nombre() { return dm->Empresas.FieldByName("NOMBRE")->AsString(); }
  bool Carpeta(const std::string& empresa) {
    return fs::is_directory(fs::path(raiz) / "Empresas" / empresa);
  }
  std::size_t Ejercicios(const std::string& empresa) {
    std::size_t n = 0;
    TQuarixTable& j = dm->Ejercicios;
    // Rereads the table before counting. The loop then leaves its cursor at the end, so no test
    // may rely on the current year row after this call.
    j.Refresh();
    for (j.First(); !j.Eof(); j.Next())
      if (j.FieldByName("EMPRESA")->AsString() == empresa) ++n;
    return n;
  }

  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

TEST_F(GrabacionEmpresaTest, ANewNameMovesTheFolderAndTheYears) {
  ASSERT_TRUE(Carpeta(kEmpresaEjemplo));
  ASSERT_EQ(Ejercicios(kEmpresaEjemplo), 1u);
  TGrabacionEmpresa g = Edita();
  EXPECT_EQ(g.Graba("NUEVA"), TResultadoGrabacion::Grabada);
  EXPECT_EQ(dm->Empresas.State(), db::dsBrowse);
  EXPECT_EQ(Nombre(), "NUEVA");
  EXPECT_FALSE(Carpeta(kEmpresaEjemplo));
  EXPECT_TRUE(Carpeta("NUEVA"));
  EXPECT_EQ(Ejercicios(kEmpresaEjemplo), 0u);
  EXPECT_EQ(Ejercicios("NUEVA"), 1u);
}

TEST_F(GrabacionEmpresaTest, AnOccupiedNameChangesNothingAndKeepsTheRowInEdit) {
  // The folder has no company row and no contents, yet its existence alone makes the name
  // occupied.
  fs::create_directories(fs::path(raiz) / "Empresas/OCUPADA");
  TGrabacionEmpresa g = Edita();
  EXPECT_EQ(g.Graba("OCUPADA"), TResultadoGrabacion::DestinoOcupado);
  EXPECT_EQ(dm->Empresas.State(), db::dsEdit);
  // The row does not keep the rejected name, unlike the engine's refusal further down, where NUEVA
  // stays in the edit.
  EXPECT_EQ(Nombre(), kEmpresaEjemplo);
  EXPECT_TRUE(Carpeta(kEmpresaEjemplo));
  EXPECT_TRUE(fs::is_empty(fs::path(raiz) / "Empresas/OCUPADA"));
  EXPECT_EQ(Ejercicios(kEmpresaEjemplo), 1u);
}

TEST_F(GrabacionEmpresaTest, AFolderThatCannotBeRenamedSavesTheRowUnderItsOldName) {
  // The folder went missing behind the program's back.
  fs::rename(fs::path(raiz) / "Empresas" / kEmpresaEjemplo, fs::path(raiz) / "aparte");
  TGrabacionEmpresa g = Edita();
  // A second change in the same row shows that only the new name is given up when the rename
  // fails.
  dm->Empresas.FieldByName("NIF")->SetAsString("12345678Z");
  EXPECT_EQ(g.Graba("NUEVA"), TResultadoGrabacion::RenombreFallido);
  EXPECT_EQ(dm->Empresas.State(), db::dsBrowse);
  EXPECT_EQ(Nombre(), kEmpresaEjemplo);
  EXPECT_EQ(dm->Empresas.FieldByName("NIF")->AsString(), "12345678Z") << "the rest is saved";
  EXPECT_FALSE(Carpeta("NUEVA"));
  EXPECT_EQ(Ejercicios(kEmpresaEjemplo), 1u);
}

TEST_F(GrabacionEmpresaTest, ARowTheEngineRefusesPutsTheFolderBack) {
  TGrabacionEmpresa g = Edita();
  // An empty IAE1 is what makes the engine refuse the row, whatever the name.
  dm->Empresas.FieldByName("IAE1")->Clear();
  // The data module words the engine's refusal itself and aborts quietly.
  script.AnswerMessage("Error", "El campo 'IAE1' debe tener un valor", mrOk);
  EXPECT_EQ(g.Graba("NUEVA"), TResultadoGrabacion::Rechazada);
  EXPECT_TRUE(g.Abortada());
  EXPECT_EQ(dm->Empresas.State(), db::dsEdit) << "what was typed stays";
  // With the row still in edit, this reads the pending value and not a stored one.
  EXPECT_EQ(Nombre(), "NUEVA");
  EXPECT_TRUE(Carpeta(kEmpresaEjemplo));
  EXPECT_FALSE(Carpeta("NUEVA"));
  EXPECT_EQ(Ejercicios(kEmpresaEjemplo), 1u);
  // Drops the pending edit before TearDown destroys the module.
  dm->Empresas.Cancel();
}

TEST_F(GrabacionEmpresaTest, ANewCompanyIsSavedWithoutTouchingAnyFolder) {
  dm->Empresas.Append();
  // Without a value here the row would be refused, as in the test above.
  dm->Empresas.FieldByName("IAE1")->SetAsString("011");
  TGrabacionEmpresa g(dm->Empresas, dm->Ejercicios, dm->RutaDatos, true, "");
  EXPECT_EQ(g.Graba("OTRA"), TResultadoGrabacion::Grabada);
  EXPECT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("OTRA")), 0));
  EXPECT_FALSE(Carpeta("OTRA"));
  EXPECT_TRUE(Carpeta(kEmpresaEjemplo));
}

TEST(NombreEmpresaTest, OnlyNamesThatNameAFolderOfTheirOwnAreValid) {
  // Dots are fine inside or at the end of a name, as in "S.L.", but a name of only dots fails even
  // with blanks around it. Separators, the other reserved characters tried and control characters
  // such as tab and 0x7F fail anywhere.
  const struct {
    const char* nombre;
    bool valido;
  } casos[] = {{"ACME", true},   {"J. GARCÍA, S.L.", true}, {"..", false},   {" . ", false},
               {"A/B", false},   {"A\\B", false},           {"A:B", false},  {"A*", false},
               {"\"A\"", false}, {"A\tB", false},           {"A\x7F", false}};
  for (const auto& c : casos)
    EXPECT_EQ(TGrabacionEmpresa::NombreValido(QString::fromUtf8(c.nombre)), c.valido) << c.nombre;
}

}  // namespace
}  // namespace quarix::app
