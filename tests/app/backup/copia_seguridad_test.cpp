// Backup and restore of company-years on a generated data root, checked
// with the system's unzip and byte by byte on disk.
#include "app/backup/copia_seguridad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/backup/recordatorio_copia.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "raiz_copia.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

using namespace prueba;

// Adds nothing to RaizCopia but a name for this group of tests. They make an archive with Copia or
// RealizaCopia and judge the result from outside: unzip reads the archive, Contenido the files on
// disk and Filas the tracking rows.
class CopiaSeguridadTest : public RaizCopia {};

TEST_F(CopiaSeguridadTest, ABackupIsAStandardArchiveWithItsIndexInTheClearAndIsTracked) {
  const std::string zip = destino + "/Copia.ZIP";
  Copia(zip, "CLAVE");
  int rc = 0;
  const std::string lista = Ejecuta("unzip -Z1 " + Q(zip), &rc);
  ASSERT_EQ(rc, 0) << lista;
  const std::string cabeza =
      "Backup/Indice.Txt\nBackup/Backup.DAT\nBackup/Backup.BLB\nBackup/Backup.IDX\n";
  EXPECT_EQ(lista.substr(0, cabeza.size()), cabeza);
  const std::string ano = std::string("Empresas/") + kEmpresaEjemplo + "/Ejercicio2023/";
  EXPECT_NE(lista.find(ano + "Diario.dat"), std::string::npos) << lista;
  // find returns the first match, so these two checks fix the order of entries: the journal's .dat
  // before its .idx, and 2023 before 2024.
  EXPECT_LT(lista.find(ano + "Diario.dat"), lista.find(ano + "Diario.idx"));
  EXPECT_LT(lista.find("Ejercicio2023/"), lista.find("Ejercicio2024/"));
  const std::string prueba = Ejecuta("unzip -P CLAVE -t " + Q(zip), &rc);
  EXPECT_EQ(rc, 0) << prueba;
  // No key is given here, so this entry must be readable without one. The expected text also fixes
  // the index format: a line with the company, then for each year a tab, the year and its
  // currency, with CR LF at the end.
  EXPECT_EQ(Ejecuta("unzip -p " + Q(zip) + " Backup/Indice.Txt", &rc),
            std::string(kEmpresaEjemplo) + "\r\n\t2023 EUR\r\n\t2024 EUR\r\n");
  EXPECT_EQ(rc, 0);
  Ejecuta("unzip -P MALA -p " + Q(zip) + " " + Q(ano + "Diario.dat"), &rc);
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(fs::exists(zip + ".~tmp"));
  EXPECT_EQ(Filas("CopiSeg"), 1);
  EXPECT_EQ(Filas("CopiDet"), 2);
  EXPECT_EQ(static_cast<int>(UltimaCopia()), static_cast<int>(Fecha(2024, 5, 17)));
}

// The hook damages the new archive after it is written and before it is tested. Copia must then
// throw, the file already at the destination must keep its bytes, and the date of the last copy
// must not move.
TEST_F(CopiaSeguridadTest, ABackupThatFailsItsTestLeavesTheOldArchiveAndRegistersNothing) {
  const std::string zip = destino + "/Copia.ZIP";
  Escribe(zip, "archivo anterior");
  const TDateTime antes = UltimaCopia();
  SetGanchoTrasEscribirZip([](const std::string& ruta) {
    // A byte in the middle of the journal's compressed data: a fixed
    // offset from its name could land in the next entry's header, which the
    // archive's test does not check.
    std::string s = Lee(ruta);
    // Local headers come before the central directory, so the first match is the name in the
    // entry's own header. Searching backwards from there finds the signature that starts that
    // header.
    const auto nombre = s.find("Diario.dat");
    const auto cabecera = s.rfind("PK\x03\x04", nombre);
    // Reads a 16-bit little-endian number: bytes 0x34 0x12 give 0x1234. The casts matter because a
    // plain char of 0x80 or more can be negative and would spoil the result.
    const auto largo = [&s](std::size_t en) -> std::size_t {
      return static_cast<unsigned char>(s[en]) | static_cast<unsigned char>(s[en + 1]) << 8;
    };
    // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are at
    // offsets 26 and 28. With a name of 45 bytes and no extra field, the data starts 75 bytes
    // after the signature.
    const auto datos = cabecera + 30 + largo(cabecera + 26) + largo(cabecera + 28);
    // The compressed size from the local header: looking for the next "PK"
    // instead could stop at those two bytes inside the data or in the next
    // header's date, and put the damage outside what the test checks.
    const std::size_t comprimido = largo(cabecera + 18) | largo(cabecera + 20) << 16;
    // Keeps the 64 changed bytes inside the data: with 65 bytes, the run goes from 65 / 2 - 32 = 0
    // to 63. A failed ASSERT leaves this lambda, not the test.
    ASSERT_GT(comprimido, 64u);
    // A run of bytes, not one: a single changed byte inside a long run of
    // zeros can turn into another copy of the same zeros and inflate to the
    // very bytes it held, which the archive's test rightly accepts.
    for (std::size_t i = 0; i < 64; ++i) s[datos + comprimido / 2 - 32 + i] ^= 0xFF;
    Escribe(ruta, s);
  });
  EXPECT_THROW(Copia(zip), EArchivoZip);
  EXPECT_EQ(Lee(zip), "archivo anterior");
  EXPECT_FALSE(fs::exists(zip + ".~tmp"));
  EXPECT_EQ(Filas("CopiSeg"), 0);
  EXPECT_EQ(UltimaCopia(), antes);
}

TEST_F(CopiaSeguridadTest, ACancelledBackupLeavesNothingAndRegistersNothing) {
  const std::string zip = destino + "/Copia.ZIP";
  TExclusividad g;
  ASSERT_TRUE(AccesoExclusivo(&g));
  TOpcionesCopia op;
  op.ruta = zip;
  int llamadas = 0;
  // Answers no twice and yes from the third call on, so the copy gets past two polls before it is
  // cancelled.
  op.progreso.cancelado = [&] { return ++llamadas > 2; };
  try {
    RealizaCopia(g, Seleccion(), op);
    ADD_FAILURE();
  } catch (const EArchivoZip& e) {
    EXPECT_EQ(e.Tipo(), TErrorZip::Cancelado);
  }
  g.Libera();
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(zip + ".~tmp"));
  EXPECT_EQ(Filas("CopiSeg"), 0);
}

// The open table belongs to 2023, one of the years to restore. AccesoExclusivo still succeeds, so
// the refusal has to come from Restaura, and the year's files must stay as they were apart from
// the lock file.
TEST_F(CopiaSeguridadTest, AYearAnotherUserHasOpenIsNotOverwritten) {
  const std::string zip = destino + "/Copia.ZIP";
  Copia(zip);
  const auto antes = Contenido(Ano("2023"));
  TQuarixTable otra;
  otra.SetDatabaseName(Ano("2023").string());
  otra.SetTableName("Clientes");
  otra.Open();
  TCopiaRestaurar r(zip);
  {
    TExclusividad g;
    ASSERT_TRUE(AccesoExclusivo(&g));
    try {
      r.Restaura(g, r.Indice(), "");
      ADD_FAILURE();
    } catch (const ECopiaSeguridad& e) {
      EXPECT_NE(std::string(e.what()).find("siendo utilizado por otro usuario"), std::string::npos);
    }
  }
  otra.Close();
  auto despues = Contenido(Ano("2023"));
  despues.erase("quarix.lck");
  auto sinLock = antes;
  sinLock.erase("quarix.lck");
  EXPECT_TRUE(despues == sinLock);
}

// Compares two states of the 2024 folder: copiado, as archived, and cambiado, after later edits. A
// restore broken off halfway must leave cambiado intact, and a complete one must bring back
// copiado.
TEST_F(CopiaSeguridadTest, ARestoreReplacesAYearWholeOrNotAtAll) {
  const std::string zip = destino + "/Copia.ZIP";
  Copia(zip);
  const auto copiado = Contenido(Ano("2024"));
  // The year changes after the copy: new rows, and its fiscal-year row.
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  dm->Diario.Append();
  dm->Diario.FieldByName("Concepto")->SetAsString("AM");
  dm->Diario.Post();
  dm->CierraEmpresa();
  ASSERT_TRUE(BuscaAno(dm->Ejercicios, "2024"));
  dm->Ejercicios.Edit();
  dm->Ejercicios.FieldByName("DiarioMinima")->SetAsDateTime(Fecha(2024, 3, 1));
  dm->Ejercicios.Post();
  const auto cambiado = Contenido(Ano("2024"));
  ASSERT_NE(cambiado, copiado);

  const TIndiceCopia solo2024{{kEmpresaEjemplo, {{"2024", "EUR"}}}};
  {
    TCopiaRestaurar r(zip);
    ASSERT_EQ(r.Indice().size(), 1u);
    EXPECT_FALSE(r.Cifrada());
    int escritos = 0;
    // Lets two writes through and refuses the third, so the extraction fails when part of its
    // output has already been written.
    SetGanchoEscrituraExtraccion([&](const std::string&) { return ++escritos < 3; });
    TExclusividad g;
    ASSERT_TRUE(AccesoExclusivo(&g));
    EXPECT_THROW(r.Restaura(g, solo2024, ""), EArchivoZip);
  }
  EXPECT_EQ(Contenido(Ano("2024")), cambiado);
  // The hook refers to escritos, which ended with the block above, so it must be removed before
  // anything is extracted again.
  SetGanchoEscrituraExtraccion(nullptr);
  {
    TCopiaRestaurar r(zip);
    TExclusividad g;
    ASSERT_TRUE(AccesoExclusivo(&g));
    r.Restaura(g, solo2024, "");
  }
  EXPECT_EQ(Contenido(Ano("2024")), copiado);
  for (const auto& e : fs::directory_iterator(Ano("2024").parent_path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  ASSERT_TRUE(BuscaAno(dm->Ejercicios, "2024"));
  // The year still had its row in Ejercicios, and the restore leaves that row alone: it keeps 1
  // March, set after the copy, although the year's files went back.
  EXPECT_EQ(static_cast<int>(dm->Ejercicios.FieldByName("DiarioMinima")->AsDateTime()),
            static_cast<int>(Fecha(2024, 3, 1)));
  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
}

TEST_F(CopiaSeguridadTest, RestoringACompanyThatIsGoneBringsItsRowsBack) {
  const std::string zip = destino + "/Copia.ZIP";
  Copia(zip);
  ASSERT_TRUE(Busca(dm->Empresas, "NOMBRE", kEmpresaEjemplo));
  // Indice.Txt carries the company, the years and the currency but no NIF, so finding this value
  // again shows that the restore used more than that text.
  const std::string nif = dm->Empresas.FieldByName("NIF")->AsString();
  dm->Empresas.Delete();
  while (Busca(dm->Ejercicios, "EMPRESA", kEmpresaEjemplo)) dm->Ejercicios.Delete();
  fs::remove_all(Ano("2024").parent_path());

  TCopiaRestaurar r(zip);
  {
    TExclusividad g;
    ASSERT_TRUE(AccesoExclusivo(&g));
    r.Restaura(g, r.Indice(), "");
  }
  dm->Empresas.Refresh();
  ASSERT_TRUE(Busca(dm->Empresas, "NOMBRE", kEmpresaEjemplo));
  EXPECT_EQ(dm->Empresas.FieldByName("NIF")->AsString(), nif);
  dm->Ejercicios.Refresh();
  ASSERT_TRUE(BuscaAno(dm->Ejercicios, "2023"));
  EXPECT_EQ(dm->Ejercicios.FieldByName("Backup")->AsInteger(), 3);
  EXPECT_EQ(dm->Ejercicios.FieldByName("MONEDA")->AsString(), "EUR");
  EXPECT_EQ(static_cast<int>(dm->Ejercicios.FieldByName("FechaFinal")->AsDateTime()),
            static_cast<int>(Fecha(2023, 12, 31)));
  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2023"));
}

// The names of everything under the root except the Backup folder, where
// the index of a chosen archive is extracted, and the contents of the
// company folders, lock files aside (the system tables' headers change when they are opened).
std::map<std::string, std::string> FueraDeBackup(const fs::path& raiz) {
  auto r = Contenido(raiz);
  // The loop header has no step because erase already returns the next entry; stepping again would
  // skip one.
  for (auto it = r.begin(); it != r.end();) {
    // The engine's lock file appears where a table was opened.
    if (it->first.rfind("Backup/", 0) == 0 || fs::path(it->first).extension() == ".lck") {
      it = r.erase(it);
      continue;
    }
    // Outside the company folders just the name counts. With the value emptied, changed contents
    // compare as equal, while an added or missing file still shows.
    if (it->first.rfind("Empresas/", 0) != 0) it->second.clear();
    ++it;
  }
  return r;
}

// Works in two stages. The archives in casos must be refused by the TCopiaRestaurar constructor,
// for their entry names, a link, a missing entry or a bad index. The last archive passes the
// constructor and must be stopped by Restaura. FueraDeBackup compares the root before and after.
TEST_F(CopiaSeguridadTest, HostileArchivesAreRefusedWithNothingWrittenOutsideTheBackupFolder) {
  const fs::path stage = fs::path(folder.path()) / "stage";
  fs::create_directories(stage);
  std::map<std::string, std::string> indice;  // the four entries of a good index
  for (const auto& e : fs::directory_iterator(fs::path(raiz) / "Backup"))
    if (e.path().stem() == "Backup")
      indice["Backup/" + e.path().filename().string()] = Lee(e.path());
  ASSERT_EQ(indice.size(), 3u);
  const std::string texto = std::string(kEmpresaEjemplo) + "\r\n\t2024 EUR\r\n";
  indice["Backup/Indice.Txt"] = texto;
  const std::string fuera = folder.path() + "/x";
  // Builds an archive from names and contents. Anade takes a file, so each content first goes to
  // the stage folder under a numbered name such as sube0. The map is sorted, so entries are added
  // in name order.
  auto archivo = [&](const std::string& nombre, std::map<std::string, std::string> entradas) {
    const std::string zip = destino + "/" + nombre + ".ZIP";
    TEscrituraZip w(zip);
    int n = 0;
    for (const auto& [entrada, datos] : entradas) {
      const fs::path f = stage / (nombre + std::to_string(n++));
      Escribe(f, datos);
      w.Anade(entrada, f, TNivelCompresion::Bajo);
    }
    w.Cierra();
    return zip;
  };
  // insert leaves existing keys unchanged, so this can add entries but not replace Indice.Txt;
  // puntos assigns that one directly.
  auto con = [&](std::map<std::string, std::string> extra) {
    auto r = indice;
    r.insert(extra.begin(), extra.end());
    return r;
  };
  std::vector<std::pair<std::string, std::string>> casos;
  casos.emplace_back("sube", archivo("sube", con({{"Empresas/../../x", "fuera"}})));
  casos.emplace_back("absoluta", archivo("absoluta", con({{fuera, "fuera"}})));
  auto tres = indice;
  // The keys are sorted, so the last one is Backup/Indice.Txt and the three Backup.* files remain.
  tres.erase(std::prev(tres.end()));  // one of the table files
  casos.emplace_back("tres", archivo("tres", tres));
  auto puntos = indice;
  // Here the index itself names a company "..". This map serves the case "empresa .."; the case
  // "puntos" has a good index and the dots in an entry name.
  puntos["Backup/Indice.Txt"] = "..\r\n\t2024 EUR\r\n";
  casos.emplace_back("puntos",
                     archivo("puntos", con({{"Empresas/../Ejercicio2024/Diario.dat", "x"}})));
  casos.emplace_back("empresa ..", archivo("empresa", puntos));
  {
    // A symbolic link among the year's files, made by the system's zip.
    const fs::path l = stage / "enlace" / "Empresas" / kEmpresaEjemplo / "Ejercicio2024";
    fs::create_directories(l);
    fs::create_symlink(fuera, l / "Diario.dat");
    for (const auto& [entrada, datos] : indice) {
      fs::create_directories((stage / "enlace" / entrada).parent_path());
      Escribe(stage / "enlace" / entrada, datos);
    }
    int rc = 0;
    const std::string zip = destino + "/enlace.ZIP";
    // -y stores the link as a link instead of the file it points to. Running from inside the
    // folder makes the entry names start with Backup and Empresas, as in a real copy.
    Ejecuta(
        "cd " + Q((stage / "enlace").string()) + " && zip -q -r -y " + Q(zip) + " Backup Empresas",
        &rc);
    ASSERT_EQ(rc, 0);
    casos.emplace_back("enlace", zip);
  }
  const auto antes = FueraDeBackup(raiz);
  for (const auto& [caso, zip] : casos) {
    try {
      TCopiaRestaurar r(zip);
      ADD_FAILURE() << caso;
    } catch (const ECopiaSeguridad& e) {
      EXPECT_STREQ(e.what(), kCopiaIncorrecta) << caso;
    }
    // symlink_status does not follow links, so a link left at this path is found even when its
    // target does not exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fuera))) << caso;
  }
  EXPECT_TRUE(FueraDeBackup(raiz) == antes);

  // 100 MB of zeros declaring 1 KB: refused while the year is read back.
  {
    std::ofstream f(stage / "ceros", std::ios::binary);
    const std::string mega(1 << 20, '\0');
    for (int i = 0; i < 100; ++i) f << mega;
  }
  const std::string bomba = destino + "/bomba.ZIP";
  {
    TEscrituraZip w(bomba);
    int n = 0;
    for (const auto& [entrada, datos] : indice) {
      const fs::path f = stage / ("i" + std::to_string(n++));
      Escribe(f, datos);
      w.Anade(entrada, f, TNivelCompresion::Bajo);
    }
    w.Anade(std::string("Empresas/") + kEmpresaEjemplo + "/Ejercicio2024/Diario.dat",
            stage / "ceros", TNivelCompresion::Bajo);
    w.Cierra();
  }
  std::string b = Lee(bomba);
  const std::string nombre = std::string("Ejercicio2024/Diario.dat");
  // The first match is in the local header. Going back over the start of the name and the 30 fixed
  // bytes before it gives the beginning of that header.
  const auto local =
      b.find(nombre) - (std::string("Empresas/") + kEmpresaEjemplo + "/").size() - 30;
  const auto central = b.rfind(std::string("PK\x01\x02", 4));
  // The uncompressed size is at offset 22 of the local header and 24 of the central one. Bytes 0,
  // 4, 0, 0 make 4 * 256 = 1024 in little-endian order. The last central record is the right one
  // because Diario.dat was added last.
  for (std::size_t off : {local + 22, central + 24}) {
    b[off] = 0;
    b[off + 1] = 4;
    b[off + 2] = b[off + 3] = 0;
  }
  Escribe(bomba, b);
  TCopiaRestaurar r(bomba);
  TExclusividad g;
  ASSERT_TRUE(AccesoExclusivo(&g));
  try {
    r.Restaura(g, r.Indice(), "");
    ADD_FAILURE();
  } catch (const EArchivoZip& e) {
    EXPECT_EQ(MensajeErrorRestauracion(e), kCopiaIncorrecta) << e.what();
  }
  g.Libera();
  const auto despues = FueraDeBackup(raiz);
  for (const auto& [k, v] : despues) EXPECT_TRUE(antes.count(k) && antes.at(k) == v) << k;
  EXPECT_EQ(despues.size(), antes.size());
}

// A copy is due when more than the period has passed, not when exactly that much has: with 7 days,
// 7.0 is still in time and 7.01 is late. With no earlier copy it is due at once, even for a period
// of 360 days.
TEST(RecordatorioCopiaTest, PeriodsCountWholeDaysFromTheDateOfTheLastCopy) {
  const TDateTime dia = Fecha(2009, 3, 7);
  struct Caso {
    bool hay;
    TDateTime ultima;
    int dias;
    TDateTime ahora;
    bool vencido;
  } casos[] = {
      {true, dia, 1, dia + 0.9, false},                              // the same day
      {true, dia, 1, dia + 1.2, true},                               // the next morning
      {true, dia, 7, dia + 7.0, false},                              // exactly the period
      {true, dia, 7, dia + 7.01, true}, {false, 0, 360, dia, true},  // never copied
      {true, dia, 0, dia + 0.5, true},
  };
  for (const auto& c : casos) EXPECT_EQ(PlazoVencido(c.hay, c.ultima, c.dias, c.ahora), c.vencido);
  TAjustesCopia a;
  a.obligar = false;
  EXPECT_FALSE(RecordarCopia(a, dia));
  a.obligar = true;
  a.diasBackup = 30;
  EXPECT_TRUE(RecordarCopia(a, dia));
  a.automatica = true;
  a.hayUltimaAutomatica = true;
  a.ultimaAutomatica = dia;
  a.diasAutomatica = 1;
  EXPECT_FALSE(CopiaAutomaticaPendiente(a, dia + 0.5));
  EXPECT_TRUE(CopiaAutomaticaPendiente(a, dia + 1.5));
  EXPECT_EQ(NombreCopiaAutomatica(dia), "2009-3-7.ZIP");
  EXPECT_EQ(NombreCopiaAutomatica(Fecha(2010, 12, 25)), "2010-12-25.ZIP");
  a.clave = "clave ñ";
  EXPECT_EQ(ClaveCopiaAutomatica(a), "");
  a.encriptar = true;
  // In UTF-8 the ñ takes two bytes, so changing case one byte at a time would leave it in lower
  // case.
  EXPECT_EQ(ClaveCopiaAutomatica(a), "CLAVE Ñ");
}

TEST_F(CopiaSeguridadTest, TheAutomaticCopyIsEncryptedWithTheKeyInUpperCaseAndAsksBeforeReplacing) {
  ahora = Fecha(2009, 3, 7) + 0.4;
  dm->Configu.Edit();
  dm->Configu.FieldByName("ENCRIPTAR")->SetAsBoolean(true);
  dm->Configu.FieldByName("ClaveEncriptado")->SetAsString("clave");
  dm->Configu.FieldByName("Ruta")->SetAsString(destino + "/Auto");
  dm->Configu.Post();
  TDialogScript script;
  ASSERT_TRUE(CopiaAutomatica());
  const std::string zip = destino + "/Auto/2009-3-7.ZIP";
  int rc = 0;
  const std::string prueba = Ejecuta("unzip -P CLAVE -t " + Q(zip), &rc);
  EXPECT_EQ(rc, 0) << prueba;
  Ejecuta("unzip -P clave -t " + Q(zip), &rc);
  EXPECT_NE(rc, 0);
  dm->Configu.Refresh();
  const TDateTime ultima = dm->Configu.FieldByName("UltimaCopiaAutomatica")->AsDateTime();
  EXPECT_EQ(static_cast<int>(ultima), static_cast<int>(Fecha(2009, 3, 7)));

  // Moves from 0.4 to 0.5 of the same day. The file name holds just the date, so the second copy
  // meets the first one's archive and has to ask.
  ahora += 0.1;
  const std::string antes = Lee(zip);
  script.AnswerMessage("Atención", "", mrCancel);
  script.AnswerMessage("Atención:", "La copia de seguridad automática ha sido cancelada", mrOk);
  EXPECT_FALSE(CopiaAutomatica());
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_EQ(Lee(zip), antes);
  dm->Configu.Refresh();
  EXPECT_EQ(dm->Configu.FieldByName("UltimaCopiaAutomatica")->AsDateTime(), ultima);
  EXPECT_EQ(Filas("CopiSeg"), 1);
}

}  // namespace
}  // namespace quarix::app
