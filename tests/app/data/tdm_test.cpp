// The data module on a generated data root with the example company:
// opening the system database and a company-year, creating and deleting
// years, defaults of new rows, calculated fields, the activity filter and
// the Spanish messages of engine errors.
#include "app/data/tdm.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/data/empresa_ejemplo.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/prepara_informe.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query.h"
#include "engine/core/temp_folder.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/report/report_model.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

// Gives each test a newly generated root and a data module started on it, then checks the module
// through its tables, the folders on disk and the messages it shows. The clock, the user and the
// computer name are fixed, so dates and log entries can be compared exactly. SetUp creates the
// example year without leaving it open; tests that work on the books call Abre() first. Messages
// are answered in advance through the dialog script, and an answer left unused fails the test in
// TearDown. The file-copy function belongs to the TDM class, not to one object, so a test that
// replaces it must put the former one back.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Every file and folder under a path with its size, to see that nothing
// changed.
std::map<std::string, std::uintmax_t> Arbol(const fs::path& raiz) {
  std::map<std::string, std::uintmax_t> r;
  // Folders are listed too, with size 0, so an empty folder left behind shows up as a difference
  // just as a file does.
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    r[fs::relative(e.path(), raiz).string()] = e.is_regular_file() ? e.file_size() : 0;
  return r;
}

class TDMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    // A TDateTime counts days, so the added 0.5 makes it noon. Checks on dates alone expect the
    // whole day, and the access log expects the half as well.
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
  }
  void TearDown() override {
    // The module goes first because its tables need the engine that FinalizeComponents shuts down
    // below.
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  void Abre() { ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024")); }

  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

TEST_F(TDMTest, OpensTheSystemDatabaseAtTheRootItIsStartedIn) {
  EXPECT_EQ(dm->RutaDatos, raiz);
  EXPECT_EQ(dm->RutaGeneral, raiz + "/General");
  // With no year open the company path is the root itself; the test of a refused opening relies on
  // the same value to see that nothing was left half open.
  EXPECT_EQ(dm->RutaEmpresa, raiz);
  EXPECT_EQ(dm->RutaAEAT, raiz + "/AEAT");
  EXPECT_TRUE(dm->Configu.Active());
  EXPECT_TRUE(dm->Accesos.Active());
  EXPECT_FALSE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->ImpresoraInformes, "Default");
  EXPECT_EQ(dm->ConfiguFondo2->AsInteger(), 16777215);
  EXPECT_FALSE(dm->TimerRefresco.isActive());
  // The list of years belongs to the system database, so the row can be read while the year itself
  // is closed.
  EXPECT_TRUE(dm->Ejercicios.Locate("EMPRESA", db::Variant(std::string(kEmpresaEjemplo)), 0));
  EXPECT_EQ(dm->Ejercicios.FieldByName("Backup")->AsInteger(), 3);
  EXPECT_EQ(dm->Ejercicios.FieldByName("DiarioMaxima")->AsDateTime(), Fecha(2024, 12, 31));
}

TEST_F(TDMTest, OpensACompanyYearWithItsTaxFolder) {
  // Creating the year made its tax-agency folder: the official outputs are
  // available on the first opening.
  EXPECT_TRUE(fs::is_directory(raiz + "/AEAT/2024"));
  Abre();
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->MonedaEjercicio, "EUR");
  EXPECT_EQ(dm->FormatoImporte, ",0.00;-,0.00");
  EXPECT_EQ(dm->RutaEmpresa, raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024");
  EXPECT_EQ(dm->RutaAEAT, raiz + "/AEAT/2024");
  EXPECT_TRUE(fs::is_directory(dm->RutaAEAT));
  EXPECT_TRUE(dm->ExisteCarpetaAEAT);
  EXPECT_EQ(dm->NIFEmpresa, "B12345674");
  EXPECT_EQ(dm->InicioEjercicio, Fecha(2024, 1, 1));
  EXPECT_EQ(dm->FinAmbito, Fecha(2024, 12, 31));
  EXPECT_TRUE(dm->Diario.Active());
  EXPECT_EQ(dm->Conceptos.RecordCount(), 17) << "the template's concepts";
  // Positions in these arrays are the activity numbers that the book's rows carry in Actividad, so
  // the first activity is at 1 and not at 0.
  EXPECT_TRUE(dm->HayActividad[1]);
  EXPECT_FALSE(dm->HayActividad[2]);
  EXPECT_EQ(dm->CodigoActividad[1], "011");
  EXPECT_FALSE(dm->NombreActividad[1].empty()) << "lookup of IAE";
  EXPECT_EQ(dm->Actividades.RecordCount(), 1);
  EXPECT_FALSE(dm->FiltroActividadActivo);

  // A second opening changes nothing while one is open.
  dm->ExisteCarpetaAEAT = false;
  // The flag set to false just above is the probe: a real second opening would find the folder and
  // turn it true again. The call still answers true, since a year is open.
  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_FALSE(dm->ExisteCarpetaAEAT);
  dm->CierraEmpresa();
  EXPECT_FALSE(dm->Diario.Active());

  // A year whose folder went missing gets it back at its opening, at once.
  fs::remove_all(raiz + "/AEAT/2024");
  Abre();
  EXPECT_TRUE(fs::is_directory(dm->RutaAEAT));
  EXPECT_TRUE(dm->ExisteCarpetaAEAT);
  dm->CierraEmpresa();

  // One that cannot be made leaves the official outputs disabled.
  fs::remove_all(raiz + "/AEAT");
  // A plain file with the folder's name makes creating the directory fail whatever rights the user
  // has, which removing permissions would not do for root. The year must still open, as Abre()
  // asserts.
  std::ofstream(raiz + "/AEAT") << "no es una carpeta";
  Abre();
  EXPECT_FALSE(dm->ExisteCarpetaAEAT);
}

// Started from a folder nobody may write: the SQL answers of the books work
// in the module's own folder under the temporary folder, nothing is left
// where the program was started, and the module's folder goes with it.
TEST_F(TDMTest, StartedFromAReadOnlyFolderLeavesNothingThere) {
  // The fixture's module was created before the change of folder, so it is dropped and another is
  // started from inside the read-only one.
  dm.reset();
  const fs::path inicio = folder.path() + "/arranque";
  fs::create_directories(inicio);
  // Read and execute let the process enter and list the folder but not create anything in it.
  fs::permissions(inicio, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path anterior = fs::current_path();
  fs::current_path(inicio);
  std::string privada;
  {
    TDM otro;
    otro.DataModuleCreate(raiz);
    ASSERT_TRUE(otro.AbreEmpresa(kEmpresaEjemplo, "2024"));
    privada = otro.CarpetaPrivada();
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is set and not empty; otherwise the base is /tmp. The comparison
    // uses fs::equivalent, so a trailing slash or a symbolic link in the variable makes no
    // difference.
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    EXPECT_TRUE(fs::equivalent(fs::path(privada).parent_path(), base)) << privada;
    EXPECT_TRUE(fs::is_directory(privada));
    TQuarixQuery q;
    q.SetDatabaseName(otro.RutaEmpresa);
    q.SetSQL("SELECT CODIGO FROM CONCEPTOS WHERE TIPO='G'");
    EXPECT_NO_THROW(q.Open());
    EXPECT_EQ(q.RecordCount(), 14);
    q.Close();
  }
  // By now the inner block has destroyed the module, so what is left on disk is what it leaves for
  // good. The working folder and the permissions are put back before the listing.
  fs::current_path(anterior);
  fs::permissions(inicio, fs::perms::owner_all);
  std::vector<std::string> dejado;
  for (const auto& e : fs::directory_iterator(inicio))
    dejado.push_back(e.path().filename().string());
  EXPECT_EQ(dejado, std::vector<std::string>{});
  // An empty path does not exist either, so without this line the next check could pass with
  // nothing tested.
  EXPECT_FALSE(privada.empty());
  EXPECT_FALSE(fs::exists(privada));
}

TEST_F(TDMTest, AYearWithoutItsRowIsNotOpened) {
  // The folder exists but Ejercicios has no row for 2023, and the base currency comes from that
  // row. The opening has to stop before it changes RutaEmpresa or makes a tax folder.
  fs::create_directories(raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2023");
  script.AnswerMessage("Atención:", "Error: no localizada moneda base", mrOk);
  EXPECT_FALSE(dm->AbreEmpresa(kEmpresaEjemplo, "2023"));
  EXPECT_FALSE(dm->EmpresaAbierta);
  EXPECT_FALSE(dm->Diario.Active());
  EXPECT_EQ(dm->RutaEmpresa, raiz);
  EXPECT_FALSE(fs::exists(raiz + "/AEAT/2023"));
}

TEST_F(TDMTest, CompanyNamesThatAreNotFolderNamesAreRefused) {
  const auto antes = Arbol(raiz);
  for (const char* nombre : {"..", ".", " . ", "a/b", "a\\b", "", "x\ty"}) {
    // Two answers for each name, one for CreaEmpresa and one for CreaEjercicio; the empty text
    // leaves the wording of the message open.
    script.AnswerMessage("Atención:", "", mrOk, 2);
    EXPECT_FALSE(dm->CreaEmpresa(nombre)) << nombre;
    EXPECT_FALSE(
        dm->CreaEjercicio(nombre, 2025, "EUR", Fecha(2025, 1, 1), Fecha(2025, 12, 31), false))
        << nombre;
  }
  script.AnswerMessage("Atención:", "", mrOk);
  // Joined to a path, \"..\" would climb out of the Empresas folder, so a deletion has to refuse
  // the name before touching the disk.
  EXPECT_FALSE(dm->BorraEjercicio("..", "2024"));
  EXPECT_EQ(Arbol(raiz), antes);
  EXPECT_EQ(dm->Ejercicios.RecordCount(), 1);
}

TEST_F(TDMTest, AFailedTemplateCopyLeavesNoYearBehind) {
  int copias = 0;
  const TDM::TCopiaFichero anterior =
      TDM::SetCopiaFichero([&copias](const std::string& o, const std::string& d) {
        // Two files are really copied before the third fails, so there is something to clear away.
        // The count of 3 checked later shows that the creation stopped at the first failure.
        if (++copias == 3) return false;
        fs::copy_file(o, d);
        return true;
      });
  const std::string carpeta = raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2025";
  script.AnswerMessage(
      "Atención:", QString::fromStdString("Error: No se ha podido crear el directorio " + carpeta),
      mrOk);
  EXPECT_FALSE(dm->CreaEjercicio(kEmpresaEjemplo, 2025, "EUR", Fecha(2025, 1, 1),
                                 Fecha(2025, 12, 31), false));
  TDM::SetCopiaFichero(anterior);
  EXPECT_EQ(copias, 3);
  EXPECT_FALSE(fs::exists(carpeta));
  std::vector<std::string> carpetas;
  for (const auto& e : fs::directory_iterator(raiz + "/Empresas/" + kEmpresaEjemplo))
    carpetas.push_back(e.path().filename().string());
  // Listing the whole company folder also catches a work folder with some other name, which
  // looking for Ejercicio2025 alone would miss.
  EXPECT_EQ(carpetas, std::vector<std::string>{"Ejercicio2024"}) << "no temporary folder left";
  EXPECT_FALSE(dm->Ejercicios.Locate("EJERCICIO", db::Variant(std::string("2025")), 0));

  // A year folder that holds tables is not overwritten.
  script.AnswerMessage("Atención:", "", mrOk);
  // The 2024 folder already holds the example's tables, so the creation is refused with a message.
  EXPECT_FALSE(dm->CreaEjercicio(kEmpresaEjemplo, 2024, "EUR", Fecha(2024, 1, 1),
                                 Fecha(2024, 12, 31), false));
}

TEST_F(TDMTest, CreatingAYearKeepsTheOpenOneAndDeletingReopensOnlyWhatWasOpen) {
  Abre();
  // PTA and the final true are read back after opening 2025, as a format without decimals and as
  // CriterioCaja.
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2025, "PTA", Fecha(2025, 1, 1),
                                Fecha(2025, 12, 31), true));
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->EjercicioActivo, "2024");
  const std::string carpeta = raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2025";
  EXPECT_TRUE(fs::exists(carpeta + "/Diario.dat"));
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2025"));
  EXPECT_EQ(dm->MonedaEjercicio, "PTA");
  EXPECT_EQ(dm->FormatoImporte, ",0. ;-,0. ");
  EXPECT_TRUE(dm->CriterioCaja);
  // Rounding goes to whole pesetas, with halves away from zero: 2.5 gives 3 and -2.5 gives -3,
  // where rounding to even would give 2 and -2.
  EXPECT_EQ(dm->Redondea(2.5), 3);
  EXPECT_EQ(dm->Redondea(-2.5), -3);
  EXPECT_EQ(dm->Redondea(2.49), 2);
  dm->CierraEmpresa();

  // Nothing is open at this point, so the deletion must not open a year on its way out; the system
  // database, however, has to be available again.
  EXPECT_TRUE(dm->BorraEjercicio(kEmpresaEjemplo, "2025"));
  EXPECT_FALSE(fs::exists(carpeta));
  EXPECT_FALSE(dm->EmpresaAbierta) << "nothing was open before";
  EXPECT_TRUE(dm->Configu.Active());
  EXPECT_TRUE(fs::exists(raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024/Diario.dat"));
}

TEST_F(TDMTest, NewRowsTakeTheirDefaultsAndTheBookChecksItsVatClass) {
  Abre();
  dm->Diario.Append();
  EXPECT_EQ(dm->Diario.FieldByName("Fecha")->AsDateTime(), Fecha(2024, 5, 17));
  EXPECT_EQ(dm->Diario.FieldByName("Tipo")->AsString(), "G");
  EXPECT_EQ(dm->Diario.FieldByName("IVA1")->AsFloat(), 21);
  EXPECT_TRUE(dm->Diario.FieldByName("Deducible2")->AsBoolean());
  EXPECT_EQ(dm->Diario.FieldByName("Actividad")->AsInteger(), 1);
  dm->Diario.FieldByName("TipoIVA")->SetAsString("S");
  // Class 5 does not go with TipoIVA S, so Post is refused; the same row is accepted once the
  // class is 0.
  dm->Diario.FieldByName("ClasedeIVA")->SetAsVariant(5);
  script.AnswerMessage("Atención:", "Tipo de IVA erróneo", mrOk);
  EXPECT_THROW(dm->Diario.Post(), db::EAbort);
  EXPECT_EQ(dm->Diario.State(), db::dsInsert) << "the row stays in edit";
  dm->Diario.FieldByName("ClasedeIVA")->SetAsVariant(0);
  for (const char* f : {"Base1", "Base2", "Base3", "CuotaIVA1", "CuotaIVA3"})
    dm->Diario.FieldByName(f)->SetAsFloat(10.5);
  dm->Diario.Post();
  // Three bases of 10.5 make 31.5. Only the first and third VAT amounts were filled in, so their
  // total is 21 and the second adds nothing.
  EXPECT_DOUBLE_EQ(dm->Diario.FieldByName("BaseTotal")->AsFloat(), 31.5);
  EXPECT_DOUBLE_EQ(dm->Diario.FieldByName("CuotaIVATotal")->AsFloat(), 21);
  EXPECT_DOUBLE_EQ(dm->Diario.FieldByName("CuotaRETotal")->AsFloat(), 0);
  EXPECT_EQ(dm->PrimeraFechaDiario(), Fecha(2024, 5, 17));

  dm->TipoClienteNuevo = "P";
  dm->Clientes.Append();
  EXPECT_EQ(dm->Clientes.FieldByName("TIPO")->AsString(), "P");
  // A new row holds just the five digits, and the prefix is added on saving. With no suppliers yet
  // the number is 00001; after 40000041 the next is 00042, one more than the last five digits.
  EXPECT_EQ(dm->Clientes.FieldByName("CODIGO")->AsString(), "00001");
  EXPECT_EQ(dm->Clientes.FieldByName("ClaseIVA")->AsInteger(), 4);
  dm->Clientes.FieldByName("CODIGO")->SetAsString("40000041");
  dm->Clientes.Post();
  dm->Clientes.Append();
  EXPECT_EQ(dm->Clientes.FieldByName("CODIGO")->AsString(), "00042");
  dm->Clientes.Cancel();
  dm->TipoClienteNuevo = "C";
  EXPECT_EQ(SiguienteCodigoCliente("C"), "00001") << "suppliers do not count";

  dm->Existencias.First();
  dm->Existencias.Edit();
  dm->Existencias.FieldByName("Iniciales")->SetAsFloat(100);
  dm->Existencias.FieldByName("A1T")->SetAsFloat(150.004);
  dm->Existencias.FieldByName("A2T")->Clear();
  dm->Existencias.FieldByName("Finales")->SetAsFloat(90);
  dm->Existencias.Post();
  // Each value is a difference rounded to cents: 150.004 less the initial 100 gives 50.00, the
  // cleared A2T less A1T gives 0 - 150.004 = -150.00, and the final 90 less 100 gives -10.
  EXPECT_DOUBLE_EQ(dm->Existencias.FieldByName("Var1T")->AsFloat(), 50);
  EXPECT_DOUBLE_EQ(dm->Existencias.FieldByName("VarP2T")->AsFloat(), -150) << "empty counts as 0";
  EXPECT_DOUBLE_EQ(dm->Existencias.FieldByName("Var4T")->AsFloat(), -10);
}

TEST_F(TDMTest, ADuplicateKeyIsReportedInSpanishAndAborted) {
  Abre();
  dm->Conceptos.Append();
  dm->Conceptos.FieldByName("Codigo")->SetAsString("AM");
  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_THROW(dm->Conceptos.Post(), db::EAbort);
  ASSERT_EQ(script.Shown().size(), 1);
  EXPECT_TRUE(script.Shown()[0].startsWith("Atención: | Contenido duplicado para el campo "))
      << script.Shown()[0].toStdString();
  EXPECT_TRUE(script.Shown()[0].endsWith(" no permitido. Fichero: Conceptos"))
      << script.Shown()[0].toStdString();
  dm->Conceptos.Cancel();
}

TEST_F(TDMTest, TheActivityFilterFollowsTheTickedActivities) {
  Abre();
  // Activities 1, 2 and 3 exist and 1 and 3 are ticked, so the filter names those two. Once all
  // the existing ones are ticked, as further down, no condition is needed.
  dm->HayActividad = {false, true, true, true, false, false};
  dm->ActividadSeleccionada = {false, true, false, true, false, false};
  dm->CreaFiltroActividades();
  dm->Diario.SetFilter("Tipo='I'");
  dm->EstableceFiltroActividad(dm->Diario);
  // The condition is joined to the filter the table already had, in brackets so that its \"or\"
  // does not escape the AND.
  EXPECT_EQ(dm->Diario.Filter(), "Tipo='I' AND (Actividad=1 or Actividad=3)");
  EXPECT_TRUE(dm->Diario.Filtered());
  dm->ActividadSeleccionada = {false, true, true, true, false, false};
  dm->CreaFiltroActividades();
  dm->EstableceFiltroActividad(dm->Diario);
  // The second call takes the earlier condition out instead of adding another, leaving the space
  // that stood before AND. Filtered stays on because the table's own filter remains.
  EXPECT_EQ(dm->Diario.Filter(), "Tipo='I' ");
  EXPECT_TRUE(dm->Diario.Filtered());
}

TEST_F(TDMTest, AccessLogAndClosingRule) {
  dm->GrabaAcceso("USUARIO", "Acceso Correcto", "AUTORIZADO");
  dm->Accesos.Last();
  EXPECT_EQ(dm->Accesos.FieldByName("WindowsUser")->AsString(), "pepe");
  EXPECT_EQ(dm->Accesos.FieldByName("Equipo")->AsString(), "EQUIPO1");
  EXPECT_EQ(dm->Accesos.FieldByName("Acceso")->AsString(), "AUTORIZADO");
  // The entry time keeps the half day of the fixed clock, and the exit time stays null in a row
  // just written.
  EXPECT_DOUBLE_EQ(dm->Accesos.FieldByName("HoraEntrada")->AsDateTime(), Fecha(2024, 5, 17) + 0.5);
  EXPECT_TRUE(dm->Accesos.FieldByName("HoraSalida")->IsNull());

  Abre();
  dm->Conceptos.Append();
  dm->Conceptos.FieldByName("Codigo")->SetAsString("ZZ");
  // With mrOk the row is posted and, as the last argument is true, a new one is begun. The answer
  // is false because the editor stays open for that next row.
  EXPECT_FALSE(dm->PuedoCerrar(mrOk, dm->Conceptos, true)) << "the next row is appended";
  EXPECT_EQ(dm->Conceptos.State(), db::dsInsert);
  dm->Conceptos.FieldByName("Codigo")->SetAsString("ZY");
  script.AnswerMessage("Atención", "¿Desea cancelar los cambios?", mrNo);
  EXPECT_FALSE(dm->PuedoCerrar(mrCancel, dm->Conceptos, true));
  script.AnswerMessage("Atención", "¿Desea cancelar los cambios?", mrYes);
  EXPECT_TRUE(dm->PuedoCerrar(mrCancel, dm->Conceptos, true));
  // The template's 17 concepts plus ZZ, which was posted; ZY was given up when the question was
  // answered with Yes.
  EXPECT_EQ(dm->Conceptos.RecordCount(), 18);
}

TEST_F(TDMTest, ImportsTheChosenTablesAndTheClosingStockIntoANewYear) {
  Abre();
  dm->Clientes.Append();
  dm->Clientes.FieldByName("CODIGO")->SetAsString("43000007");
  dm->Clientes.FieldByName("NOMBRE")->SetAsString("CLIENTE SIETE");
  dm->Clientes.Post();
  dm->Existencias.First();
  dm->Existencias.Edit();
  // This closing stock is the value expected later as the opening stock of 2025.
  dm->Existencias.FieldByName("Finales")->SetAsFloat(1234.5);
  dm->Existencias.Post();
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2025, "EUR", Fecha(2025, 1, 1),
                                Fecha(2025, 12, 31), false));
  const std::string base = raiz + "/Empresas/" + kEmpresaEjemplo;

  // A copy that fails leaves the new year's own tables.
  int copias = 0;
  TDM::TCopiaFichero anterior =
      TDM::SetCopiaFichero([&copias](const std::string& o, const std::string& d) {
        // The first copy succeeds and the second fails, so the import has one finished copy to
        // discard, not merely an early return.
        if (++copias == 2) return false;
        fs::copy_file(o, d);
        return true;
      });
  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_FALSE(dm->ImportaDatos(base + "/Ejercicio2024", base + "/Ejercicio2025", true, false,
                                false, false));
  TDM::SetCopiaFichero(anterior);
  EXPECT_TRUE(script.Shown().last().contains("no se ha podido copiar el fichero"));
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->EjercicioActivo, "2024") << "the open year is open again";
  // Temporary copies are recognised by a name that begins with a dot, so any such file in the
  // folder means the cleanup was incomplete.
  for (const auto& e : fs::directory_iterator(base + "/Ejercicio2025"))
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary copy left: " << e.path();

  ASSERT_TRUE(
      dm->ImportaDatos(base + "/Ejercicio2024", base + "/Ejercicio2025", true, true, true, true));
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2025"));
  EXPECT_TRUE(dm->Clientes.FindKey({db::Variant(std::string("43000007"))}));
  dm->Existencias.First();
  // Finales of 2024 has become Iniciales of 2025. The single record checked next shows that the
  // stock row was carried into the existing one and not added beside it.
  EXPECT_DOUBLE_EQ(dm->Existencias.FieldByName("Iniciales")->AsFloat(), 1234.5);
  EXPECT_EQ(dm->Existencias.RecordCount(), 1);

  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_FALSE(
      dm->ImportaDatos(base + "/Ejercicio2024", raiz + "/General", true, false, false, false))
      << "only folders of company-years";
}

TEST_F(TDMTest, ClientNumbersPassOverBadCodesAndStopAtTheLastFiveDigitOne) {
  Abre();
  for (const char* codigo : {"43000005", "430ABCDE"}) {
    dm->ConsultaClientes.Append();
    dm->ConsultaClientes.FieldByName("CODIGO")->SetAsString(codigo);
    dm->ConsultaClientes.FieldByName("TIPO")->SetAsString("C");
    // The code doubles as NIF so that the two rows do not repeat one, which could be refused for a
    // reason this test is not about.
    dm->ConsultaClientes.FieldByName("NIF")->SetAsString(codigo);
    dm->ConsultaClientes.Post();
  }
  // In code order 430ABCDE comes after 43000005, so reading just the last client would not do: the
  // search must go on to a code whose five places are digits, and 5 gives 00006.
  EXPECT_EQ(SiguienteCodigoCliente("C"), "00006") << "430ABCDE is passed over";
  dm->ConsultaClientes.Append();
  dm->ConsultaClientes.FieldByName("CODIGO")->SetAsString("43099999");
  dm->ConsultaClientes.FieldByName("TIPO")->SetAsString("C");
  dm->ConsultaClientes.FieldByName("NIF")->SetAsString("99999999R");
  dm->ConsultaClientes.Post();
  script.AnswerMessage("Atención:", "No quedan códigos libres: se ha alcanzado el código 99999.",
                       mrOk);
  // After 99999 the next number would need six digits. The exception comes out of Append itself,
  // so the table is left browsing and there is no row to cancel.
  EXPECT_THROW(dm->Clientes.Append(), db::EAbort);
  EXPECT_EQ(dm->Clientes.State(), db::dsBrowse) << "no client row with a cut code";
  // The table must show every client again even when the search for a number ended in an error.
  EXPECT_FALSE(dm->ConsultaClientes.Filtered());

  // The company row needs its name and first activity.
  dm->Empresas.Append();
  dm->Empresas.FieldByName("NOMBRE")->SetAsString("SIN ACTIVIDAD");
  script.AnswerMessage("Error", "El campo 'IAE1' debe tener un valor", mrOk);
  EXPECT_THROW(dm->Empresas.Post(), db::EAbort);
  dm->Empresas.Cancel();
}

TEST_F(TDMTest, QueriesOnTheOpenYear) {
  Abre();
  const auto apunte = [&](const char* tipo, const char* tipoIVA, int clase, const char* factura,
                          const char* cliente, TDateTime fecha, double retencion) {
    dm->Diario.Append();
    dm->Diario.FieldByName("Tipo")->SetAsString(tipo);
    dm->Diario.FieldByName("TipoIVA")->SetAsString(tipoIVA);
    dm->Diario.FieldByName("ClasedeIVA")->SetAsVariant(clase);
    dm->Diario.FieldByName("Factura")->SetAsString(factura);
    dm->Diario.FieldByName("Cliente")->SetAsString(cliente);
    dm->Diario.FieldByName("Fecha")->SetAsDateTime(fecha);
    dm->Diario.FieldByName("CuotaRetencion")->SetAsFloat(retencion);
    dm->Diario.Post();
  };
  // Withholdings of 15, 30 and 45 fall in the first, second and fourth quarters. The single
  // expense shares its number F1 with an issued invoice, so the lookups have to tell the two kinds
  // apart.
  apunte("I", "R", 5, "F1", "43000001", Fecha(2024, 2, 10), 15);
  apunte("I", "R", 5, "F2", "43000001", Fecha(2024, 5, 10), 30);
  apunte("G", "S", 0, "F1", "40000001", Fecha(2024, 8, 10), 0);
  apunte("I", "R", 5, "F3", "43000002", Fecha(2024, 11, 10), 45);
  EXPECT_EQ(RegistrosDiario(), 4);
  EXPECT_TRUE(ClienteConMovimientos("43000002"));
  EXPECT_FALSE(ClienteConMovimientos("43000009"));
  EXPECT_TRUE(ExisteFacturaEmitida("F3"));
  EXPECT_FALSE(ExisteFacturaEmitida("F9"));
  EXPECT_TRUE(ExisteFacturaRecibida("F1", "40000001"));
  EXPECT_FALSE(ExisteFacturaRecibida("F1", "40000002"));
  EXPECT_FALSE(ExisteFacturaRecibida("F2", "43000001")) << "an issued invoice";
  dm->Diario.SetFilter("Tipo='G'");
  dm->Diario.SetFilteredProperty(true);
  // The sum runs from the start of the year to the end of the quarter: 15 + 30 = 45 for the
  // second, and 90 for the fourth. The filter Tipo='G' set above would hide all three issued
  // invoices, so it has to be lifted while adding up.
  EXPECT_DOUBLE_EQ(RetencionesAcumuladas("P", 2), 45);
  EXPECT_DOUBLE_EQ(RetencionesAcumuladas("P", 4), 90);
  EXPECT_EQ(dm->Diario.Filter(), "Tipo='G'") << "the book's filter is put back";
  EXPECT_TRUE(dm->Diario.Filtered());
  dm->Diario.SetFilteredProperty(false);
  EXPECT_EQ(dm->PrimeraFechaDiario(), Fecha(2024, 2, 10));
  EXPECT_EQ(dm->UltimaFechaDiario(), Fecha(2024, 11, 10));

  EXPECT_EQ(InicioTrimestre("2"), "01/04/2024");
  EXPECT_EQ(FinTrimestre("3"), "30/09/2024");
  // A quarter outside 1 to 4 gives a message and an empty string, not an exception, so a caller
  // has to look at the result.
  script.AnswerMessage("Atención:", "Error en trimestre. Los valores permitidos son de 1 a 4",
                       mrOk);
  EXPECT_EQ(InicioTrimestre("5"), "");
  EXPECT_TRUE(ValidaFechaEjercicio(true, true, Fecha(2024, 6, 1)));
  script.AnswerMessage("Atención",
                       "La fecha 01/01/2025 excede los límites del ejercicio activo. Los valores "
                       "permitidos son desde 01/01/2024 hasta 31/12/2024",
                       mrOk);
  EXPECT_FALSE(ValidaFechaEjercicio(true, false, Fecha(2025, 1, 1)));
  // Shortening the range separates the two flags: 1 July is inside the year but after 30 June, so
  // it fails when the second flag is set and passes with the first alone.
  dm->FinAmbito = Fecha(2024, 6, 30);
  script.AnswerMessage("Atención", "", mrOk);
  EXPECT_FALSE(ValidaFechaEjercicio(false, true, Fecha(2024, 7, 1)));
  EXPECT_TRUE(ValidaFechaEjercicio(true, false, Fecha(2024, 7, 1)));
}

TEST_F(TDMTest, TheRootIsTheFolderItIsGivenWhateverItsIniNames) {
  // Another root, complete, named by the given root's own INI.
  const std::string otra = folder.path() + "/Otra";
  // The other root is complete, so a module that followed the INI would open it without complaint
  // and only RutaDatos would give it away.
  GeneraRaizDatos(otra, Fecha(2024, 5, 17));
  std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app) << "[FICHEROS]\r\nRUTA:=" << otra << "\r\n";
  dm.reset();
  dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  EXPECT_EQ(dm->RutaDatos, raiz);
  EXPECT_TRUE(dm->Configu.Active());
  GrabaIni("BACKUP", "RUTA:", "/copias");
  std::ifstream in(raiz + "/QUINTARAL.INI");
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Writing one key must keep the entries already in the file, and the new value must land in the
  // INI of the root that was given.
  EXPECT_NE(ini.find("VersionFicheros=2017"), std::string::npos);
  EXPECT_NE(ini.find("RUTA:=/copias"), std::string::npos);
}

// What the main window sees of the data module.
class VentanaDePrueba : public IVentanaDatos {
 public:
  // The parameters have the same names as the members, so without this-> the assignments would not
  // reach the members.
  void MuestraActividades(const std::array<bool, 6>& hay,
                          const std::array<std::string, 6>& nombres) override {
    this->hay = hay;
    this->nombres = nombres;
  }
  void EnciendeLedDatos() override { ++leds; }
  std::array<bool, 6> hay{};
  std::array<std::string, 6> nombres;
  int leds = 0;
};

TEST_F(TDMTest, TheMainWindowSeesTheActivitiesAndTheRefreshes) {
  VentanaDePrueba ventana;
  // Connected before Abre(), because the activities are handed to the window while the year is
  // being opened.
  dm->VentanaDatos = &ventana;
  dm->Empresas.FindKey({db::Variant(std::string(kEmpresaEjemplo))});
  dm->Empresas.Edit();
  // IAE2 stays empty, so the new activity must keep number 3 and not move up to 2, since the
  // book's rows refer to it by that number.
  dm->Empresas.FieldByName("IAE3")->SetAsString("843");
  dm->Empresas.Post();
  Abre();
  EXPECT_TRUE(ventana.hay[1]);
  EXPECT_FALSE(ventana.hay[2]);
  EXPECT_TRUE(ventana.hay[3]);
  EXPECT_EQ(dm->CodigoActividad[3], "843");
  EXPECT_EQ(ventana.nombres[3], "Servicios técnicos de ingeniería y arquitectura");
  EXPECT_EQ(dm->Actividades.RecordCount(), 2);

  // Another component's row appears in the shared table at the refresh.
  TQuarixTable otro;
  otro.SetDatabaseName(dm->RutaEmpresa);
  otro.SetTableName("Conceptos");
  otro.Open();
  otro.AppendRecord({db::Variant(std::string("XX")), db::Variant(std::string("Nuevo"))});
  otro.Close();
  // The timer's handler is called directly, with no waiting. The row added through the other
  // component makes 17 + 1 = 18 concepts, and the window is signalled once.
  dm->TimerRefrescoTimer();
  EXPECT_EQ(ventana.leds, 1);
  EXPECT_EQ(dm->Conceptos.RecordCount(), 18);
  // The window is a local object and the module lives on until TearDown, so the pointer is cleared
  // before the window is destroyed.
  dm->VentanaDatos = nullptr;
}

TEST_F(TDMTest, ReportsArePreparedOnTheOpenCompany) {
  Abre();
  dm->Empresas.First();
  dm->Empresas.Append();
  // The name sorts before the example company, so First() lands on the wrong row and
  // PreparaInforme has to move the table back to the open company.
  dm->Empresas.FieldByName("NOMBRE")->SetAsString("AAA OTRA");
  dm->Empresas.FieldByName("IAE1")->SetAsString("011");
  dm->Empresas.Post();
  dm->Empresas.First();
  ASSERT_EQ(dm->Empresas.FieldByName("NOMBRE")->AsString(), "AAA OTRA");
  quintaral::report::TReport informe;
  PreparaInforme(informe, "Printer");
  EXPECT_EQ(dm->Empresas.FieldByName("NOMBRE")->AsString(), kEmpresaEjemplo);
  EXPECT_EQ(informe.printer_name, "Default");
  EXPECT_EQ(informe.device, quintaral::report::TDeviceType::Printer);
  EXPECT_TRUE(informe.preview_maximized);
  EXPECT_EQ(informe.preview_zoom_percent, 105);
  EXPECT_EQ(dm->ppProvSupl.master(), &dm->ppProvisiones);
  TFilterDialog& filtro = dm->wwFiltroClientes();
  EXPECT_EQ(filtro.Caption(), "Filtrado de clientes");
  // What the editor would store: the apostrophe no name holds is left out.
  EXPECT_EQ(filtro.FilterText("NOMBRE", "o'neill"), "NOMBRE LIKE '%ONEILL%' ESCAPE '!'");
  // The typed text is put into the stored form before the comparison: b-50.000.009 loses its dash
  // and dots and becomes B50000009.
  EXPECT_EQ(filtro.FilterText("NIF", "b-50.000.009"), "NIF LIKE '%B50000009%' ESCAPE '!'");
  // Comparing addresses shows that the dialog is built at the first call and handed out again
  // later, so references to it stay good between calls.
  EXPECT_EQ(&dm->wwFiltroClientes(), &filtro) << "made once";
}

}  // namespace
}  // namespace quarix::app
