// The default data root on real table files: its folders, INI and help page,
// every table with the fields and indexes of the program's structures, and
// the seed rows of a new installation.
#include "app/schemas/data_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/schemas/cifra_clave.h"
#include "app/schemas/seed_rows.h"
#include "app/schemas/table_builder.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

// A value-returning helper cannot use ASSERT_TRUE, which needs a void function, so a date that
// fails to encode is recorded as a failure and the caller still goes on with whatever r holds.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Binary mode keeps the bytes as stored, so line ends and Windows-1252 text can be compared
// exactly. A file that cannot be opened gives an empty string, not an error, and shows up only in
// the caller's comparison.
std::string LeeFichero(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own temporary folder and an initialized engine. Tests that need a full data
// root call GeneraRaizDatos themselves, because some want to prepare the folder first or to work
// on a single table.
class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    // Only the path is set here; the folder must not exist yet, so that the tests can show it
    // being created, refused or taken empty.
    raiz = folder.path() + "/Datos";
  }
  // Tables a test holds in local variables are destroyed when its body ends, which is before this
  // runs, so none of them outlives the engine.
  void TearDown() override { FinalizeComponents(); }

  // Opens a table under raiz and hands its ownership to the caller. It works only once
  // GeneraRaizDatos has filled the root.
  std::unique_ptr<TQuarixTable> Tabla(const std::string& carpeta, const std::string& nombre) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(raiz + "/" + carpeta);
    t->SetTableName(nombre);
    t->Open();
    return t;
  }

  // Every stored field and index against the structure's rows.
  void CompruebaTablas(const std::string& carpeta, const std::vector<TTableStructure>& tablas) {
    // The ASSERT lines leave only this method, at the first table whose counts differ; the calling
    // test still goes on to the next folder. SCOPED_TRACE adds the folder and table to each
    // failure message.
    for (const TTableStructure& e : tablas) {
      SCOPED_TRACE(carpeta + "/" + e.Name);
      auto t = Tabla(carpeta, e.Name);
      db::TFieldDefs& defs = t->FieldDefs();
      // The counts must agree before the loop, since it uses the same i to index e.Fields and a
      // longer definition list would read past its end.
      ASSERT_EQ(defs.Count(), static_cast<int>(e.Fields.size()));
      for (int i = 0; i < defs.Count(); ++i) {
        const TFieldRow& f = e.Fields[i];
        EXPECT_EQ(defs.Items(i)->Name(), f.Name);
        EXPECT_EQ(defs.Items(i)->DataType(), f.DataType) << f.Name;
        // Sizes are compared for text fields alone; for the other types this check says nothing
        // about the size.
        if (f.DataType == db::ftString) {
          EXPECT_EQ(defs.Items(i)->Size(), f.Size) << f.Name;
        }
        // The engine numbers an auto-increment field itself, so the dataset
        // never asks for it.
        EXPECT_EQ(defs.Items(i)->Required(), f.Required && f.DataType != db::ftAutoInc) << f.Name;
      }
      t->UpdateIndexDefs();
      db::TIndexDefs& idx = t->IndexDefs();
      ASSERT_EQ(idx.Count(), static_cast<int>(e.Indexes.size()));
      // Indexes are looked up by name, so their order in the file may differ from the structure's,
      // whereas fields must match position by position. With the counts equal and the names
      // distinct, finding every row also proves that the file has no extra index.
      for (const TIndexRow& r : e.Indexes) {
        const db::TIndexDef* found = nullptr;
        for (int i = 0; i < idx.Count(); ++i)
          if (idx.Items(i)->Name() == r.Name) found = idx.Items(i);
        ASSERT_NE(found, nullptr) << "index '" << r.Name << "'";
        EXPECT_TRUE(SameTextFold(found->Fields(), r.Fields)) << r.Name << ": " << found->Fields();
        EXPECT_EQ(found->Options(), r.Options) << r.Name;
      }
    }
  }

  TempFolder folder;
  std::string raiz;
};

// Builds a complete root once and checks it from outside: folders, exact INI bytes, help text
// encoding and each table file against the structures it was made from.
TEST_F(DataRootTest, MakesTheFoldersTheIniAndEveryTableOfTheStructures) {
  GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
  for (const char* c : {"Backup", "General", "Empresa", "Empresas", "Help", "AEAT"})
    EXPECT_TRUE(fs::is_directory(fs::path(raiz) / c)) << c;
  EXPECT_EQ(LeeFichero(fs::path(raiz) / "QUINTARAL.INI"), "[VERSION]\r\nVersionFicheros=2017\r\n");
  const std::string ayuda = LeeFichero(fs::path(raiz) / "Help" / "Quintaral.htm");
  // The search word is converted first because its accented letter is one byte in Windows-1252 and
  // two in UTF-8; a page written as UTF-8 would not contain these bytes.
  EXPECT_NE(ayuda.find(Utf8ToCp1252("inversión")), std::string::npos) << "stored in Windows-1252";
  EXPECT_TRUE(fs::exists(fs::path(raiz) / "General" / "CIasesIVA.dat"));
  CompruebaTablas("General", GeneralTables());
  CompruebaTablas("Empresa", EmpresaTables());
  CompruebaTablas("Backup", BackupTables());
  // The parent of raiz is this test's own temporary folder, so any entry there besides "Datos" was
  // left behind by the generation.
  std::vector<std::string> sobrantes;
  for (const auto& e : fs::directory_iterator(fs::path(raiz).parent_path()))
    if (e.path().filename() != "Datos") sobrantes.push_back(e.path().filename());
  EXPECT_TRUE(sobrantes.empty()) << "the temporary folder went: " << sobrantes.size();
}

// CompruebaTablas compares the files with the same rows that created them, so a wrong edit to
// those rows would pass there. The literal counts, names and sizes here are what catches it, and a
// deliberate change to a structure has to be made in both places.
TEST_F(DataRootTest, StructuresKeepTheNamesSizesAndKeysTheProgramReliesOn) {
  EXPECT_EQ(GeneralTables().size(), 20u);
  EXPECT_EQ(EmpresaTables().size(), 13u);
  ASSERT_EQ(BackupTables().size(), 1u);
  // Pins the position as well as the name: this table must stay fourth in the list.
  EXPECT_EQ(GeneralTables()[3].Name, "CIasesIVA");
  for (const char* n : {"EJERCICI", "CODIGOVIA", "admon", "PAISES", "Conceptos"})
    EXPECT_NE(FindTableStructure(GeneralTables(), n), nullptr) << n;
  struct Size {
    const std::vector<TTableStructure>& tablas;
    const char* tabla;
    const char* campo;
    int size;
  } sizes[] = {
      {EmpresaTables(), "Ingresos", "Factura", 10}, {EmpresaTables(), "IngresosAut", "Factura", 10},
      {EmpresaTables(), "Diario", "Factura", 15},   {EmpresaTables(), "COBROS", "FACTURA", 15},
      {GeneralTables(), "Empresas", "NOMBRE", 50},  {GeneralTables(), "EJERCICI", "EMPRESA", 50},
      {GeneralTables(), "CopiDet", "Empresa", 50},  {BackupTables(), "Backup", "NOMBRE", 50},
      {BackupTables(), "Backup", "DOMICILIO", 40}};
  for (const Size& s : sizes) {
    const TFieldRow* f = FindTableStructure(s.tablas, s.tabla)->FindField(s.campo);
    ASSERT_NE(f, nullptr) << s.tabla << "." << s.campo;
    EXPECT_EQ(f->Size, s.size) << s.tabla << "." << s.campo;
  }
  // The structure's default is the text "18", while the row seeded for a new installation holds
  // 21, as FillsTheSeedRowsOfANewInstallation checks. They are two separate values, and changing
  // one does not change the other.
  const TFieldRow* iva = FindTableStructure(GeneralTables(), "Configu")->FindField("IVA_Defecto");
  EXPECT_EQ(iva->DefaultValue, "18");
  EXPECT_EQ(FindTableStructure(GeneralTables(), "Empresas")->Fields.size(), 102u);
  EXPECT_EQ(BackupTables()[0].Fields.size(), 101u);
  EXPECT_EQ(FindTableStructure(EmpresaTables(), "Diario")->Fields.size(), 55u);
  // Only the record identifier keeps two outlays or two book rows apart.
  for (const char* n : {"Suplidos", "Diario"})
    for (const TIndexRow& i : FindTableStructure(EmpresaTables(), n)->Indexes)
      EXPECT_EQ((i.Options & db::ixUnique) != 0, i.Fields == "RecordID") << n << " " << i.Name;
  // Only the country codes are found regardless of case.
  for (const char* n : {"PAISES", "CNAE", "IAE", "CODIGOVIA"}) {
    // Only the first index of each table is examined, so its place in the structure matters to
    // this check.
    const TIndexRow& p = FindTableStructure(GeneralTables(), n)->Indexes[0];
    EXPECT_EQ((p.Options & db::ixCaseInsensitive) != 0, std::string(n) == "PAISES") << n;
  }
}

// Reads the seeded tables back through the engine, so it covers the seed text, its conversion to
// field types and the stored result together.
TEST_F(DataRootTest, FillsTheSeedRowsOfANewInstallation) {
  GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
  auto configu = Tabla("General", "Configu");
  ASSERT_EQ(configu->RecordCount(), 1);
  for (const char* f :
       {"ACCESO", "RENOVAR", "OBLIGAR", "AUTOMATICA", "ENCRIPTAR", "AutoRefresh", "AutoUpdate"})
    EXPECT_FALSE(configu->FieldByName(f)->AsBoolean()) << f;
  EXPECT_TRUE(configu->FieldByName("SignoMoneda")->AsBoolean());
  // The colours pack red in the lowest byte, then green, then blue, as ColorAValor does. Fondo1 is
  // 102 + 146*256 + 217*65536 = 14258790, and Color2 is 128*65536 = 8388608. They are the same
  // colours that the settings window's RestauraColores is expected to show.
  const std::pair<const char*, double> numeros[] = {
      {"DiasPassword", 90},          {"DiasBackup", 30},
      {"DiasAutomatica", 1},         {"DificilJustificacion", 5},
      {"PorcentajeTributacion", 20}, {"IVA_Defecto", 21},
      {"Fondo1", 14258790},          {"Color1", 16777215},
      {"Fondo2", 16777215},          {"Color2", 8388608},
      {"SegundosRefresh", 60}};
  for (const auto& [f, v] : numeros) EXPECT_EQ(configu->FieldByName(f)->AsFloat(), v) << f;
  // These must be null, meaning nothing has been set yet, and not merely empty or zero.
  for (const char* f :
       {"Impresora", "Ruta", "ClaveEncriptado", "UltimaCopiaSeguridad", "UltimaCopiaAutomatica"})
    EXPECT_TRUE(configu->FieldByName(f)->IsNull()) << f;

  auto password = Tabla("General", "Password");
  ASSERT_EQ(password->RecordCount(), 1);
  EXPECT_EQ(password->FieldByName("Usuario")->AsString(), "USUARIO");
  // The stored value is the scrambled one, so the expected text goes through CifraClave too.
  EXPECT_EQ(password->FieldByName("Clave")->AsString(), CifraClave("708190"));
  // The date is the one passed to GeneraRaizDatos, not the day the test runs, which keeps the
  // result repeatable.
  EXPECT_EQ(password->FieldByName("FechaRenovacion")->AsDateTime(), Fecha(2024, 5, 17));
  EXPECT_EQ(password->FieldByName("Accesos")->AsInteger(), 0);
  EXPECT_EQ(Tabla("General", "Registro")->RecordCount(), 1);

  auto clases = Tabla("General", "CIasesIVA");
  ASSERT_EQ(clases->RecordCount(), 9);
  // Walks the rows instead of looking codes up, so that each of the nine is checked against the
  // split at code 4.
  for (clases->First(); !clases->Eof(); clases->Next()) {
    const int codigo = clases->FieldByName("Codigo")->AsInteger();
    EXPECT_EQ(clases->FieldByName("TipoIVa")->AsString(), codigo <= 4 ? "S" : "R") << codigo;
  }
  EXPECT_EQ(Tabla("General", "Provincias")->RecordCount(), 52);
  auto vias = Tabla("General", "CODIGOVIA");
  // A successful FindKey leaves the cursor on the row found, and the next line reads its fields
  // from there.
  EXPECT_TRUE(vias->FindKey({db::Variant(std::string("CL"))}));
  EXPECT_EQ(vias->FieldByName("DESCRIPCION")->AsString(), "Calle");
  auto iae = Tabla("General", "IAE");
  // The code is text: as a number it would lose its leading zero and become 11.
  EXPECT_TRUE(iae->FindKey({db::Variant(std::string("011"))}));
  auto paises = Tabla("General", "PAISES");
  EXPECT_TRUE(paises->FindKey({db::Variant(std::string("es"))})) << "case-insensitive key";
  EXPECT_EQ(paises->FieldByName("PAIS")->AsString(), "España");

  // The concepts are seeded twice, in the general folder and in the company one, and both copies
  // must meet the same expectations.
  for (const char* carpeta : {"General", "Empresa"}) {
    auto conceptos = Tabla(carpeta, "Conceptos");
    EXPECT_EQ(conceptos->RecordCount(), 17) << carpeta;
    // Each entry pairs a concept code with its expected Tipo and IVA flag.
    const std::pair<const char*, std::pair<const char*, bool>> esperados[] = {
        {"AM", {"G", false}}, {"BI", {"B", true}},  {"IE", {"I", true}},  {"OI", {"I", true}},
        {"SS", {"G", false}}, {"TR", {"G", false}}, {"OG", {"G", false}}, {"SU", {"G", true}}};
    for (const auto& [codigo, e] : esperados) {
      ASSERT_TRUE(conceptos->FindKey({db::Variant(std::string(codigo))})) << codigo;
      EXPECT_EQ(conceptos->FieldByName("Tipo")->AsString(), e.first) << codigo;
      EXPECT_EQ(conceptos->FieldByName("IVA")->AsBoolean(), e.second) << codigo;
    }
    // Only an expense can be deductible: incomes and investment goods never.
    int noGastos = 0;
    for (conceptos->First(); !conceptos->Eof(); conceptos->Next()) {
      if (conceptos->FieldByName("Tipo")->AsString() == "G") continue;
      ++noGastos;
      // Null is tested apart from the value, so that a field nobody filled cannot pass for a
      // stored "no".
      EXPECT_FALSE(conceptos->FieldByName("Deducible")->IsNull());
      EXPECT_FALSE(conceptos->FieldByName("Deducible")->AsBoolean())
          << conceptos->FieldByName("Codigo")->AsString();
    }
    // The three are BI, IE and OI from the list above, which leaves 14 of the 17 rows as expenses.
    // The count also proves that the loop really reached the rows it is meant to check.
    EXPECT_EQ(noGastos, 3) << carpeta;
  }
  auto existencias = Tabla("Empresa", "Existencias");
  ASSERT_EQ(existencias->RecordCount(), 1);
  // The null check comes first so that an unset field is not mistaken for a stored zero.
  for (const char* f : {"Criterio", "Iniciales", "Finales", "A3T5", "Criterio5"}) {
    EXPECT_FALSE(existencias->FieldByName(f)->IsNull()) << f;
    EXPECT_EQ(existencias->FieldByName(f)->AsFloat(), 0) << f;
  }

  auto fiestas = Tabla("General", "FiestasNac");
  // Good Friday falls two days before Easter Sunday, which DomingoDePascua gives as 31 March for
  // 2024, the year of the date the root was generated with.
  EXPECT_TRUE(fiestas->FindKey({db::Variant(Fecha(2024, 3, 29))})) << "Good Friday 2024";
  EXPECT_EQ(fiestas->FieldByName("Descripcion")->AsString(), "Viernes Santo");
  EXPECT_TRUE(fiestas->FindKey({db::Variant(Fecha(2024, 12, 25))}));
  EXPECT_EQ(fiestas->RecordCount(), 10);
}

// Covers both sides of the precondition on the target folder: any content makes the call throw
// before it creates or alters anything, while an existing folder without content is accepted.
TEST_F(DataRootTest, RefusesAFolderThatHoldsAnythingAndLeavesItAlone) {
  fs::create_directories(raiz);
  // The unnamed stream is destroyed at the end of this statement, so the text is written and the
  // file closed before the next call looks at the folder.
  std::ofstream(raiz + "/nota.txt") << "mio";
  EXPECT_THROW(GeneraRaizDatos(raiz, Fecha(2024, 1, 1)), std::runtime_error);
  EXPECT_EQ(LeeFichero(raiz + "/nota.txt"), "mio");
  EXPECT_FALSE(fs::exists(raiz + "/General"));
  // An empty folder is taken.
  fs::remove(raiz + "/nota.txt");
  GeneraRaizDatos(raiz, Fecha(2024, 1, 1));
  EXPECT_TRUE(fs::exists(raiz + "/General/Configu.dat"));
}

// Works on single tables created straight in the temporary folder, without a data root, so that
// bad seed text can be fed in by hand.
TEST_F(DataRootTest, ASeedValueThatDoesNotFitIsRefusedWithItsFieldNamed) {
  const TTableStructure* e = FindTableStructure(GeneralTables(), "CODIGOVIA");
  CreaTablaEstructura(folder.path(), *e);
  // The first line names the columns and tabs separate the values. "CLX" is one letter too long
  // for CODIGO, while the description fits, so the error can only concern the first column.
  const TSeedTable larga = ParseSeedText("x.txt", "CODIGO\tDESCRIPCION\nCLX\tCalle\n");
  try {
    CargaFilasSemilla(folder.path(), *e, larga, Fecha(2024, 1, 1));
    ADD_FAILURE() << "a three-letter code was stored in a two-letter field";
  } catch (const std::runtime_error& err) {
    EXPECT_NE(std::string(err.what()).find("CODIGO"), std::string::npos) << err.what();
  }
  // Tabla cannot be used here because it looks under raiz, which this test never creates.
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(folder.path());
  t->SetTableName("CODIGOVIA");
  t->Open();
  // The refused row must not be left behind, not even cut to "CL".
  EXPECT_EQ(t->RecordCount(), 0);
  t->Close();
  // The last line has one value for the two columns A and B.
  EXPECT_THROW(ParseSeedText("y.txt", "# c\nA\tB\n1\n"), std::runtime_error);
  CreaTablaEstructura(folder.path(), *FindTableStructure(GeneralTables(), "FiestasNac"));
  // Neither 13 nor 45 leaves a valid month and day in either order, so the text cannot be turned
  // into a date.
  EXPECT_THROW(CargaFilasSemilla(folder.path(), *FindTableStructure(GeneralTables(), "FiestasNac"),
                                 ParseSeedText("z.txt", "Fecha\n13-45\n"), Fecha(2024, 1, 1)),
               std::runtime_error);
}

// Needs neither engine nor folder: it checks the seed files against the structures alone, so a
// misspelt file or column name is found without building a root.
TEST(SeedFilesTest, EveryFileReadsAndNamesOnlyFieldsOfItsTable) {
  const std::vector<std::string> nombres = SeedFileNames();
  EXPECT_GE(nombres.size(), 12u);
  for (const std::string& n : nombres) {
    const TSeedTable s = SeedRows(n);
    // The table name is the file name without its last four characters, the extension; a seed file
    // must therefore be named after a table in GeneralTables.
    const std::string tabla = n.substr(0, n.size() - 4);
    const TTableStructure* e = FindTableStructure(GeneralTables(), tabla);
    ASSERT_NE(e, nullptr) << n;
    EXPECT_FALSE(s.Rows.empty()) << n;
    for (const std::string& c : s.Columns) EXPECT_NE(e->FindField(c), nullptr) << n << " " << c;
  }
}

TEST(CifraClaveTest, ScramblesByCharacterAndKeepsTheLength) {
  const std::string a = CifraClave("708190");
  // Lengths and positions are counted after conversion to Windows-1252, where each character is
  // one byte; in UTF-8 a scrambled character can take more.
  EXPECT_EQ(Utf8ToCp1252(a).size(), 6u);
  EXPECT_NE(a, "708190");
  EXPECT_EQ(a, CifraClave("708190"));
  EXPECT_EQ(Utf8ToCp1252(a).find('\0'), std::string::npos) << "stores whole in a text field";
  // A prefix scrambles to the prefix of the scrambled whole; one changed
  // character changes its own and every later position.
  EXPECT_EQ(Utf8ToCp1252(CifraClave("7081")), Utf8ToCp1252(a).substr(0, 4));
  // The change is in the last of six characters, so the first five must stay equal and only
  // position 5 may differ.
  const std::string b = Utf8ToCp1252(CifraClave("708191"));
  EXPECT_EQ(b.substr(0, 5), Utf8ToCp1252(a).substr(0, 5));
  EXPECT_NE(b[5], Utf8ToCp1252(a)[5]);
  EXPECT_EQ(CifraClave(""), "");
  // The result is cut at 255 characters: 300 go in and 255 come out.
  EXPECT_EQ(Utf8ToCp1252(CifraClave(std::string(300, 'A'))).size(), 255u);
}

// The years cover a March date and several in April, with 25 April 2038 being the latest day on
// which Easter can fall.
TEST(DomingoDePascuaTest, GivesEasterSunday) {
  EXPECT_EQ(DomingoDePascua(2024), Fecha(2024, 3, 31));
  EXPECT_EQ(DomingoDePascua(2025), Fecha(2025, 4, 20));
  EXPECT_EQ(DomingoDePascua(2019), Fecha(2019, 4, 21));
  EXPECT_EQ(DomingoDePascua(2038), Fecha(2038, 4, 25));
}

}  // namespace
}  // namespace quarix::app
