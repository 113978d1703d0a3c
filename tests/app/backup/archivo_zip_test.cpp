/*
 * Checks the zip writer and reader against each other and against the system's zip and unzip,
 * which must be installed. Most tests pack one or two files in a private folder with
 * TEscrituraZip, finish with Cierra, and then open the result with TLecturaZip to list, test or
 * extract it. Damage and false sizes are made by changing bytes of a finished archive. Failures
 * arrive as EArchivoZip, whose Tipo tells the cause, and where writing was stopped the tests also
 * look for leftovers.
 */
#include "app/backup/archivo_zip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

std::string Lee(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void Escribe(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
// Error output is merged into the returned text, so a failed expectation can show what the tool
// complained about.
std::string Ejecuta(const std::string& orden, int* rc = nullptr) {
  std::string salida;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  const int r = ::pclose(f);
  if (rc) *rc = WEXITSTATUS(r);
  return salida;
}

class ArchivoZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; the removal below clears what an
    // earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() /
           ("zip35-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The hooks are set globally, so they are cleared here even when the test that set one has
    // failed.
    SetGanchoTrasEscribirZip(nullptr);
    SetGanchoEscrituraExtraccion(nullptr);
    fs::remove_all(dir_);
  }
  // An index entry in the clear and a table entry under the key.
  fs::path Archivo(const std::string& clave) {
    Escribe(dir_ / "src/Indice.Txt", "ACME\r\n\t2014 EUR\r\n");
    std::string datos;
    // About 209 KB of differing rows, so that the compressed data reaches well beyond the byte the
    // damage test changes.
    for (int i = 0; i < 20000; ++i) datos += "fila " + std::to_string(i) + "\n";
    Escribe(dir_ / "src/Diario.DAT", datos);
    const fs::path zip = dir_ / "Copia.ZIP";
    TEscrituraZip w(zip);
    w.Anade("Backup/Indice.Txt", dir_ / "src/Indice.Txt", TNivelCompresion::Normal);
    w.Anade("Empresas/ACME/Ejercicio2014/Diario.DAT", dir_ / "src/Diario.DAT",
            TNivelCompresion::Maximo, clave);
    w.Cierra();
    return zip;
  }
  fs::path dir_;
};

TEST_F(ArchivoZipTest, WritesWhatUnzipReadsWithTheKeyOnlyOnTheTables) {
  const fs::path zip = Archivo("CLAVE");
  int rc = 0;
  const std::string lista = Ejecuta("unzip -l " + zip.string(), &rc);
  ASSERT_EQ(rc, 0) << lista;
  EXPECT_LT(lista.find("Backup/Indice.Txt"), lista.find("Empresas/ACME/Ejercicio2014/Diario.DAT"));
  const std::string prueba = Ejecuta("unzip -P CLAVE -t " + zip.string(), &rc);
  EXPECT_NE(prueba.find("No errors"), std::string::npos) << prueba;
  EXPECT_EQ(rc, 0);
  // Read without a key, which shows that the index entry is in the clear.
  EXPECT_EQ(Ejecuta("unzip -p " + zip.string() + " Backup/Indice.Txt", &rc),
            "ACME\r\n\t2014 EUR\r\n");
  Ejecuta("unzip -P MALA -p " + zip.string() + " Empresas/ACME/Ejercicio2014/Diario.DAT", &rc);
  EXPECT_NE(rc, 0);

  TLecturaZip r(zip);
  ASSERT_EQ(r.Entradas().size(), 2u);
  EXPECT_FALSE(r.Entradas()[0].cifrada);
  EXPECT_TRUE(r.Entradas()[1].cifrada);
  EXPECT_TRUE(r.AlgunaCifrada());
  // The search ignores case and takes a backslash for a slash; -1 means not found.
  EXPECT_EQ(r.Busca("BACKUP\\INDICE.TXT"), 0);
  EXPECT_EQ(r.Busca("Backup/Otro.Txt"), -1);
  r.Comprueba("CLAVE");
  // No key at all, and the right one in lower case, as keys are case-sensitive.
  for (const char* clave : {"", "clave"}) {
    try {
      r.Comprueba(clave);
      ADD_FAILURE() << "sin error con la clave " << clave;
    } catch (const EArchivoZip& e) {
      // A wrong key passes the one-byte check now and then; the garbage it
      // decrypts then fails the inflation, the CRC or the declared size.
      EXPECT_TRUE(e.Tipo() == TErrorZip::ClaveIncorrecta || e.Tipo() == TErrorZip::Componente ||
                  e.Tipo() == TErrorZip::Desbordamiento)
          << e.what();
    }
  }
  r.Extrae(1, dir_ / "Diario.DAT", "CLAVE");
  EXPECT_EQ(Lee(dir_ / "Diario.DAT"), Lee(dir_ / "src/Diario.DAT"));
}

TEST_F(ArchivoZipTest, ADamagedArchiveFailsItsTest) {
  SetGanchoTrasEscribirZip([](const std::string& ruta) {
    std::string s = Lee(ruta);
    // Inside the compressed data of the table, after its local header.
    const auto p = s.find("Empresas/ACME/Ejercicio2014/Diario.DAT");
    // The search stops at the first copy of the name, in the local header; 500 bytes on is past
    // its 38 characters. XOR with 0x55 flips four bits, so the byte is sure to change.
    s[p + 500] ^= 0x55;
    Escribe(ruta, s);
  });
  const fs::path zip = Archivo("");
  TLecturaZip r(zip);
  EXPECT_THROW(r.Comprueba(""), EArchivoZip);
}

TEST_F(ArchivoZipTest, CancelLeavesNoArchiveAndStopsATest) {
  Escribe(dir_ / "a.DAT", std::string(1 << 20, 'x'));
  {
    TEscrituraZip w(dir_ / "c.ZIP");
    w.Anade("a.DAT", dir_ / "a.DAT", TNivelCompresion::Bajo);
    int llamadas = 0;
    TProgresoZip p;
    // Says no the first time and yes from the second on, so the cancel falls in the middle of the
    // work; the 1 MB file gives the writer reason to ask again.
    p.cancelado = [&] { return ++llamadas > 1; };
    try {
      w.Cierra(p);
      ADD_FAILURE();
    } catch (const EArchivoZip& e) {
      EXPECT_EQ(e.Tipo(), TErrorZip::Cancelado);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "c.ZIP"));
  const fs::path zip = Archivo("");
  TLecturaZip r(zip);
  TProgresoZip p;
  p.cancelado = [] { return true; };
  try {
    r.Extrae(1, dir_ / "x.DAT", "", p);
    ADD_FAILURE();
  } catch (const EArchivoZip& e) {
    EXPECT_EQ(e.Tipo(), TErrorZip::Cancelado);
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.DAT"));
  // Extraction writes under this temporary name beside the target, so a cancel has two names to
  // leave empty.
  EXPECT_FALSE(fs::exists(dir_ / "x.DAT.~zp"));
}

TEST_F(ArchivoZipTest, ProgressNamesTheEntriesAndReachesTheEnd) {
  const fs::path zip = Archivo("");
  TLecturaZip r(zip);
  std::vector<std::string> entradas;
  // Starts at -1, so a callback that never ran cannot pass for a finished one.
  int ultimo = -1;
  TProgresoZip p;
  p.entrada = [&](const std::string& e) { entradas.push_back(e); };
  p.progreso = [&](int x) { ultimo = x; };
  r.Comprueba("", p);
  EXPECT_EQ(entradas, (std::vector<std::string>{"Backup/Indice.Txt",
                                                "Empresas/ACME/Ejercicio2014/Diario.DAT"}));
  EXPECT_EQ(ultimo, 100);
}

TEST(RutaEntradaSeguraTest, OnlyRelativePathsInsideTheTarget) {
  struct Caso {
    const char* nombre;
    const char* relativa;  // nullptr: refused
  } casos[] = {
      {"Empresas/ACME/Ejercicio2014/Diario.DAT", "Empresas/ACME/Ejercicio2014/Diario.DAT"},
      {"Backup\\Indice.Txt", "Backup/Indice.Txt"},
      {"./Backup//Indice.Txt", "Backup/Indice.Txt"},
      {"Empresas/../../x", nullptr},
      {"..\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\?\\C:\\x", nullptr},
      {"C:\\x", nullptr},
      {"C:x", nullptr},
      {"a/b\x01", nullptr},
      {"./.", nullptr},
      {"", nullptr},
  };
  // Accepted names come back with forward slashes and without "." or empty parts, so
  // "./Backup//Indice.Txt" gives "Backup/Indice.Txt". Climbing with "..", absolute and drive
  // paths, control characters and names that reduce to nothing, such as "./.", are refused.
  for (const auto& c : casos) {
    std::string r;
    const bool ok = RutaEntradaSegura(c.nombre, r);
    EXPECT_EQ(ok, c.relativa != nullptr) << c.nombre;
    if (c.relativa) {
      EXPECT_EQ(r, c.relativa) << c.nombre;
    }
  }
}

TEST_F(ArchivoZipTest, SymbolicLinksAndInflationPastTheDeclaredSizeAreRefused) {
  fs::create_directories(dir_ / "l");
  fs::create_symlink("/etc/passwd", dir_ / "l/enlace");
  int rc = 0;
  // -y stores the link itself; without it zip would pack the file it points to.
  Ejecuta("cd " + (dir_ / "l").string() + " && zip -q -y ../enlace.zip enlace", &rc);
  ASSERT_EQ(rc, 0);
  {
    TLecturaZip r(dir_ / "enlace.zip");
    ASSERT_EQ(r.Entradas().size(), 1u);
    EXPECT_TRUE(r.Entradas()[0].enlace);
    EXPECT_THROW(r.Extrae(0, dir_ / "salida", ""), EArchivoZip);
    // symlink_status does not follow links, so even a dangling one left at the target would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "salida")));
  }
  // 100 MB of zeros that claim to be 1 KB.
  {
    std::ofstream f(dir_ / "ceros.DAT", std::ios::binary);
    const std::string mega(1 << 20, '\0');
    for (int i = 0; i < 100; ++i) f << mega;
  }
  {
    TEscrituraZip w(dir_ / "bomba.zip");
    w.Anade("ceros.DAT", dir_ / "ceros.DAT", TNivelCompresion::Bajo);
    w.Cierra();
  }
  std::string s = Lee(dir_ / "bomba.zip");
  // Writes the bytes 0, 4, 0, 0, which in the format's little-endian order are 4 * 256 = 1024.
  auto pon = [&](std::size_t off) {
    s[off] = 0;
    s[off + 1] = 4;
    s[off + 2] = 0;
    s[off + 3] = 0;
  };
  pon(22);                                          // local header's size
  // Searched from the end, because the same four bytes could also turn up by chance in the
  // compressed data. Both headers must carry the same false size.
  pon(s.rfind(std::string("PK\x01\x02", 4)) + 24);  // central directory's size
  Escribe(dir_ / "bomba.zip", s);
  TLecturaZip r(dir_ / "bomba.zip");
  ASSERT_EQ(r.Entradas()[0].tamano, 1024u);
  try {
    r.Extrae(0, dir_ / "salida.DAT", "");
    ADD_FAILURE();
  } catch (const EArchivoZip& e) {
    EXPECT_EQ(e.Tipo(), TErrorZip::Desbordamiento);
  }
  EXPECT_FALSE(fs::exists(dir_ / "salida.DAT"));
  EXPECT_FALSE(fs::exists(dir_ / "salida.DAT.~zp"));
  // Declared sizes beyond the free space are refused before anything is written.
  s = Lee(dir_ / "bomba.zip");
  const auto cd = s.rfind(std::string("PK\x01\x02", 4)) + 24;
  // FF FF FF 7F is 2,147,483,647 in little-endian order, the largest signed 32-bit number.
  for (std::size_t off : {cd, std::size_t{22}}) {
    s[off] = s[off + 1] = s[off + 2] = '\xFF';
    s[off + 3] = '\x7F';
  }
  Escribe(dir_ / "grande.zip", s);
  TLecturaZip g(dir_ / "grande.zip");
  std::vector<std::size_t> todas(200, 0);  // the same 2 GB entry 200 times
  // The 200 entries add up to about 429 GB, so the test expects a disk with less than that free.
  EXPECT_THROW(g.CompruebaEspacio(todas, dir_), EArchivoZip);
}

}  // namespace
}  // namespace quarix::app
