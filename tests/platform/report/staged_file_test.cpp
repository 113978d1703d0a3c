// What a record-file writer killed half-way leaves beside its target, and
// the next writer of that file sweeping it: its own leftovers only, never
// another's file, never the temporary file of a writer still at work.
#include "platform/report/staged_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/engine/core/child_process.h"
#include "tests/engine/core/temp_folder.h"

namespace fs = std::filesystem;

namespace quintaral::report {
namespace {

std::vector<std::string> Nombres(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// A writer in its own process that opens the target's temporary file,
// writes half a record, says so and waits to be killed.
pid_t EscritorDetenido(const std::string& destino, quarix::testing::Pipe& listo) {
  const pid_t hijo = fork();
  if (hijo == 0) {
    TStagedFiles f;
    f.Add(destino).write("<T3030", 6);
    listo.Send('A');
    for (;;) pause();
  }
  return hijo;
}

void Graba(const std::string& destino, const char* texto) {
  TStagedFiles f;
  f.Add(destino).write(texto, static_cast<qint64>(std::strlen(texto)));
  f.Commit();
}

TEST(StagedFilesTest, TheNextWriterSweepsWhatAKilledWriterLeftAndNothingElse) {
  quarix::TempFolder folder;
  const std::string destino = folder.File("Modelo303_B12345678_2024_1T.TXT");
  quarix::testing::Pipe listo;
  const pid_t muerto = EscritorDetenido(destino, listo);
  ASSERT_GT(muerto, 0);
  ASSERT_EQ(listo.Receive(), 'A');
  ASSERT_EQ(kill(muerto, SIGKILL), 0);
  quarix::testing::WaitChild(muerto);
  std::vector<std::string> antes = Nombres(folder.path());
  ASSERT_EQ(antes.size(), 1u);
  const std::string resto = antes[0];
  EXPECT_EQ(resto.rfind(".Modelo303_B12345678_2024_1T.TXT.", 0), 0u) << resto;

  // Files that only look like it: other names, other lengths, not hidden.
  const std::vector<std::string> ajenos = {
      "Modelo303_B12345678_2024_1T.TXT.aB3dE9", ".Modelo303_B12345678_2024_1T.TXT.aB3dE",
      ".Modelo303_B12345678_2024_1T.TXT.aB3dE9x", ".Modelo303_B12345678_2024_2T.TXT.aB3dE9",
      ".Modelo303_B12345678_2024_1T.TXT.ab-de9"};
  for (const std::string& n : ajenos) quarix::TempFolder::Write(folder.File(n), "del usuario");

  // A writer of the same file that is still at work keeps its file.
  const pid_t vivo = EscritorDetenido(destino, listo);
  ASSERT_GT(vivo, 0);
  ASSERT_EQ(listo.Receive(), 'A');
  std::vector<std::string> conVivo = Nombres(folder.path());
  std::string delVivo;
  for (const std::string& n : conVivo)
    if (n != resto && n.rfind(".Modelo303_B12345678_2024_1T.TXT.", 0) == 0 &&
        n.size() == resto.size())
      delVivo = n;
  ASSERT_FALSE(delVivo.empty());

  Graba(destino, "<T3030>");
  std::vector<std::string> esperados = ajenos;
  esperados.push_back("Modelo303_B12345678_2024_1T.TXT");
  esperados.push_back(delVivo);
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(Nombres(folder.path()), esperados);
  EXPECT_EQ(quarix::TempFolder::Read(destino), "<T3030>");

  // Once that writer is killed too, the next one sweeps its file as well.
  ASSERT_EQ(kill(vivo, SIGKILL), 0);
  quarix::testing::WaitChild(vivo);
  Graba(destino, "<T3030/>");
  esperados.erase(std::find(esperados.begin(), esperados.end(), delVivo));
  EXPECT_EQ(Nombres(folder.path()), esperados);
  for (const std::string& n : ajenos)
    EXPECT_EQ(quarix::TempFolder::Read(folder.File(n)), "del usuario") << n;
}

}  // namespace
}  // namespace quintaral::report
