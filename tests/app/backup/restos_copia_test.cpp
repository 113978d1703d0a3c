// A copy that was killed half-way, a copy to a full disk: what stays in the
// destination folder and what the user is told.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/backup/archivo_zip.h"
#include "app/backup/copia_seguridad.h"
#include "engine/core/child_process.h"
#include "engine/core/temp_folder.h"
#include "raiz_copia.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

using namespace prueba;

std::vector<std::string> Nombres(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Bytes that do not compress, so that the archive takes a while to write.
void Aleatorio(const std::string& ruta, std::size_t bytes) {
  std::mt19937 g(7);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(g());
  std::ofstream(ruta, std::ios::binary) << s;
}

TEST(RestosCopiaTest, TheNextCopySweepsWhatAKilledCopyLeftAndNothingElse) {
  TempFolder folder;
  const std::string copia = folder.File("Copia.ZIP");
  const std::string fuente = folder.File("fuente.bin");
  Aleatorio(fuente, 8 << 20);
  testing::Pipe listo;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // The copy writes its archive as the backup does, beside the target
    // under its temporary name; it stops in the middle of the writing.
    TEscrituraZip zip(copia + ".~tmp");
    zip.Anade("Empresas/Ejemplo/Ejercicio2024/Diario.dat", fuente, TNivelCompresion::Bajo);
    TProgresoZip p;
    p.progreso = [&](int porcentaje) {
      if (porcentaje <= 0) return;
      listo.Send('A');
      for (;;) pause();
    };
    zip.Cierra(p);
    _exit(1);
  }
  ASSERT_EQ(listo.Receive(), 'A');
  ASSERT_EQ(kill(hijo, SIGKILL), 0);
  testing::WaitChild(hijo);
  fs::remove(fuente);
  std::vector<std::string> restos = Nombres(folder.path());
  ASSERT_EQ(restos.size(), 1u) << "the killed copy left its temporary archive";
  EXPECT_EQ(restos[0].rfind("Copia.ZIP.~tmp.", 0), 0u) << restos[0];
  // The program's own temporary name, left by a kill between the writing
  // and the rename.
  TempFolder::Write(copia + ".~tmp", "a medias");

  const std::vector<std::string> ajenos = {"Copia.ZIP",
                                           "Copia.ZIP.~tmp.notas",
                                           "Copia.ZIP.~tmp.Ab12Cd9",
                                           "Otra.ZIP.~tmp.Ab12Cd",
                                           "copia.zip.~tmp.Ab12Cd",
                                           "Copia.ZIP.~tmp.Ab-2Cd"};
  for (const std::string& n : ajenos) TempFolder::Write(folder.File(n), "del usuario");
  BarreRestosCopia(copia);
  std::vector<std::string> esperados = ajenos;
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(Nombres(folder.path()), esperados);
  for (const std::string& n : ajenos) EXPECT_EQ(TempFolder::Read(folder.File(n)), "del usuario");
}

class CopiaRestosTest : public RaizCopia {};

// The sweep belongs to the copy itself: a leftover of an earlier copy to
// the same file is gone once the next one ends.
TEST_F(CopiaRestosTest, ACopyToTheSameFileRemovesTheLeftoversOfTheLastOne) {
  const std::string zip = destino + "/Copia.ZIP";
  TempFolder::Write(zip + ".~tmp.q1W2e3", "resto");
  TempFolder::Write(zip + ".~tmp", "resto");
  TempFolder::Write(destino + "/Notas.txt", "del usuario");
  Copia(zip);
  EXPECT_EQ(Nombres(destino), (std::vector<std::string>{"Copia.ZIP", "Notas.txt"}));
}

// A destination with no room left: the user reads that the disk of that
// folder is full, in Spanish, and nothing is left behind there.
TEST_F(CopiaRestosTest, ACopyToAFullDiskNamesTheFolderAndLeavesNothing) {
  const std::string lleno = destino + "/Lleno";
  fs::create_directories(lleno);
  if (::mount("tmpfs", lleno.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here (needs root): "
                 << std::strerror(errno);
  try {
    Copia(lleno + "/Copia.ZIP");
    ADD_FAILURE() << "the copy fitted in 8 KiB";
  } catch (const EArchivoZip& e) {
    EXPECT_EQ(e.Tipo(), TErrorZip::SinEspacio);
    EXPECT_EQ(std::string(e.what()), "No queda espacio en el disco de " + lleno + ".");
  }
  EXPECT_TRUE(Nombres(lleno).empty());
  EXPECT_EQ(Filas("CopiSeg"), 0);
  ::umount2(lleno.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace quarix::app
