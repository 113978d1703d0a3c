// The engine's failures as both programs word them: from the error's code
// and the table and folder it carries, with the way forward; read off real
// failures of real tables (a cut index, a table another process holds) and
// off the codes whose cause a test cannot bring about at will.
#include "tools/files/texto_error.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/components/components_test_helpers.h"
#include "engine/components/engine_errors.h"
#include "engine/components/quarix_table.h"
#include "engine/core/child_process.h"
#include "engine/core/pending_no_space.h"
#include "platform/db/read_only_error.h"
#include "platform/ui/message_box.h"
#include "tests/support/capturas.h"

namespace quarix {
namespace {

class TextoErrorTest : public ComponentsTest {
 protected:
  void CreaDiario(int filas) {
    TQuarixTable t;
    t.SetDatabaseName(folder.path());
    t.SetTableName("Diario");
    t.FieldDefs().Add("Id", db::ftInteger, 0, true);
    t.FieldDefs().Add("Concepto", db::ftString, 40);
    t.IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t.IndexDefs().Add("Concepto", "Concepto", 0);
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= filas; ++i) {
      t.Append();
      t.FieldByName("Id")->SetAsVariant(i);
      t.FieldByName("Concepto")->SetAsVariant("Factura " + std::to_string(i * 7919 % filas));
      t.Post();
    }
  }
  QString Carpeta() const { return QString::fromStdString(folder.path()); }
};

TEST_F(TextoErrorTest, ACutIndexNamesTheTableTheFolderAndHowToMendIt) {
  CreaDiario(2000);
  const std::string idx = folder.File("Diario.idx");
  ASSERT_EQ(::truncate(idx.c_str(), static_cast<off_t>(std::filesystem::file_size(idx) / 2)), 0);
  TQuarixTable t;
  t.SetDatabaseName(folder.path());
  t.SetTableName("Diario");
  try {
    t.SetIndexName("Concepto");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
    }
    t.Last();
    FAIL() << "the cut index was read without a failure";
  } catch (const std::exception& e) {
    ASSERT_TRUE(EsTablaDanada(e)) << e.what();
    EXPECT_EQ(TextoError(e),
              "La tabla «Diario» de la carpeta " + Carpeta() +
                  " está dañada. Cierre Quintaral y repare la carpeta " + Carpeta() +
                  " con Repara, o use «Organización de ficheros» en el menú Utilidades.");
    EXPECT_EQ(
        TextoError(e, QString(), TLectorError::leRepara),
        "La tabla «Diario» de la carpeta " + Carpeta() + " está dañada y no se ha podido reparar.");
  }
}

TEST_F(TextoErrorTest, ATableAnotherProcessHoldsIsSaidToBeInUse) {
  CreaDiario(3);
  engine->SetActive(false);
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    int codigo = 30;
    try {
      TQuarixTable otra;
      otra.SetDatabaseName(folder.path());
      otra.SetTableName("Diario");
      otra.Open();
      respuestas.Send('O');
      codigo = ordenes.Receive() == 'Q' ? 0 : 31;
    } catch (...) {
    }
    _exit(codigo);
  }
  ASSERT_EQ(respuestas.Receive(), 'O');
  TQuarixTable t;
  t.SetDatabaseName(folder.path());
  t.SetTableName("Diario");
  t.SetExclusive(true);
  int fallos = 0;
  // The repair, as Repara runs it, tells a table held elsewhere.
  try {
    t.RepairTable(false);
  } catch (const std::exception& e) {
    ++fallos;
    EXPECT_TRUE(EsTablaEnUso(e)) << e.what();
    EXPECT_EQ(TextoError(e, QString(), TLectorError::leRepara),
              "La tabla «Diario» está en uso por otro programa: cierre Quintaral y vuelva a "
              "ejecutar la reparación.");
    EXPECT_TRUE(TextoError(e).startsWith("La tabla «Diario» de la carpeta " + Carpeta() +
                                         " está en uso por otro programa"))
        << TextoError(e).toStdString();
  }
  // A plain exclusive open cannot tell it from a lack of rights: both are
  // named.
  try {
    t.Open();
  } catch (const std::exception& e) {
    ++fallos;
    EXPECT_EQ(TextoError(e), "No se puede abrir la tabla «Diario» de la carpeta " + Carpeta() +
                                 ": otro programa la tiene en uso o no tiene permiso para usarla.");
  }
  ordenes.Send('Q');
  EXPECT_EQ(testing::WaitChild(hijo), 0);
  EXPECT_EQ(fallos, 2);
}

// A change to a table in a folder this process cannot write (a read-only
// mount, which stops root as well) is refused by its own class of error,
// which the program words as the read-only data folder it is.
TEST_F(TextoErrorTest, AChangeToAReadOnlyTableIsToldApartAndWorded) {
  CreaDiario(3);
  const std::string vista = folder.File("SoloLectura");
  std::filesystem::create_directory(vista);
  if (mount(folder.path().c_str(), vista.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here (needs root): " << std::strerror(errno);
  if (mount(nullptr, vista.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    umount2(vista.c_str(), MNT_DETACH);
    GTEST_SKIP() << "a bind mount cannot be made read-only here";
  }
  const QString aviso = "La carpeta de datos " + QString::fromStdString(vista) +
                        " es de solo lectura: podrá consultar pero no grabar";
  {
    TQuarixTable t;
    t.SetDatabaseName(vista);
    t.SetTableName("Diario");
    // The engine may refuse the open itself, or open the table read-only
    // and refuse each change: either way the folder is named as read-only.
    bool abierta = false;
    try {
      t.Open();
      abierta = true;
    } catch (const std::exception& e) {
      EXPECT_EQ(TextoError(e), aviso) << e.what();
    }
    if (abierta) {
      for (const auto& cambio :
           {+[](TQuarixTable& x) { x.Append(); }, +[](TQuarixTable& x) { x.Edit(); },
            +[](TQuarixTable& x) { x.Delete(); }}) {
        try {
          cambio(t);
          ADD_FAILURE() << "a read-only table took a change";
        } catch (const std::exception& e) {
          // Refused by the dataset or by the engine as it tries to write.
          EXPECT_TRUE(dynamic_cast<const db::EReadOnlyDataSet*>(&e) != nullptr ||
                      dynamic_cast<const EQuarixEngineError*>(&e) != nullptr)
              << e.what();
          EXPECT_EQ(TextoError(e, QString::fromStdString(vista)), aviso) << e.what();
        }
      }
      EXPECT_EQ(t.RecordCount(), 3);
    }
  }
  umount2(vista.c_str(), MNT_DETACH);
}

// Causes a test cannot bring about on this machine at will (a full disk
// under the engine, a lock timing), read off errors as the engine raises
// them: each names its table or folder, in Spanish.
TEST(TextoErrorCodigos, EachKnownCodeIsWordedFromItsFacts) {
  const std::string carpeta = "/datos/Empresas/Ejemplo/Ejercicio2024";
  const struct {
    TErrorCode code;
    std::string message;
    const char* texto;
  } casos[] = {
      {QUARIX_WRITEERR, std::string(kNoSpaceMessage),
       "No queda espacio en el disco de /datos/Empresas/Ejemplo/Ejercicio2024. Libere espacio en "
       "el disco y vuelva a intentarlo."},
      {QUARIX_WRITEERR, "",
       "No se ha podido escribir en la tabla «Diario» de la carpeta "
       "/datos/Empresas/Ejemplo/Ejercicio2024."},
      {QUARIX_READERR, "",
       "No se ha podido leer la tabla «Diario» de la carpeta "
       "/datos/Empresas/Ejemplo/Ejercicio2024."},
      {QUARIX_LOCKED, "",
       "La tabla «Diario» está bloqueada por otro usuario. Espere a que termine "
       "y vuelva a intentarlo."},
      {QUARIX_OSEACCES, "",
       "No se puede abrir la tabla «Diario» de la carpeta /datos/Empresas/Ejemplo/Ejercicio2024: "
       "otro programa la tiene en uso o no tiene permiso para usarla."},
      {QUARIX_OSENOENT, "",
       "No se encuentra la tabla «Diario» en la carpeta "
       "/datos/Empresas/Ejemplo/Ejercicio2024."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.code);
    TEngineErrorInfo info;
    info.ErrorCode = c.code;
    info.DatabaseName = carpeta;
    info.TableName = "Diario";
    info.Message = c.message;
    EXPECT_EQ(TextoError(EQuarixEngineError(c.code, info)).toStdString(), c.texto);
  }
  // A code without a wording keeps the engine's own text rather than
  // saying nothing.
  TEngineErrorInfo info;
  info.ErrorCode = QUARIX_SQLPARSE;
  info.Message = "Expected FROM";
  const EQuarixEngineError sql(QUARIX_SQLPARSE, info);
  EXPECT_EQ(TextoError(sql).toStdString(), sql.MessageUtf8());
  // A change refused by a read-only table says so of the folder named.
  EXPECT_EQ(TextoError(db::EReadOnlyDataSet("Diario: No se puede modificar"),
                       QString::fromStdString(carpeta)),
            "La carpeta de datos /datos/Empresas/Ejemplo/Ejercicio2024 es de solo lectura: podrá "
            "consultar pero no grabar");
}

// Each new message in the program's real box, as the user sees it: the
// whole text shown, nothing cut, the picture kept for a person to look at.
TEST(TextoErrorCajas, TheNewMessagesFitTheirBoxes) {
  const struct {
    const char* fichero;
    TMsgDlgType tipo;
    QString texto;
  } cajas[] = {
      {"caja_solo_lectura.png", TMsgDlgType::mtWarning,
       TextoSoloLectura(QStringLiteral("/media/copia/Quintaral/Datos"))},
      {"caja_tabla_danada.png", TMsgDlgType::mtError,
       QStringLiteral("La tabla «Diario» de la carpeta "
                      "/home/marta/Quintaral/Datos/Empresas/MARTA GIL SOLER/Ejercicio2024 está "
                      "dañada. Cierre Quintaral y repare la carpeta "
                      "/home/marta/Quintaral/Datos/Empresas/MARTA GIL SOLER/Ejercicio2024 con "
                      "Repara, o use «Organización de ficheros» en el menú Utilidades.")},
      {"caja_sin_espacio.png", TMsgDlgType::mtError,
       QStringLiteral("No queda espacio en el disco de /home/marta/Quintaral/Datos/Empresas/"
                      "MARTA GIL SOLER/Ejercicio2024. Libere espacio en el disco y vuelva a "
                      "intentarlo.")},
  };
  for (const auto& c : cajas) {
    SCOPED_TRACE(c.fichero);
    QString guardada;
    QSize caja, texto;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      const auto etiquetas = box->findChildren<QLabel*>();
      for (QLabel* l : etiquetas)
        if (l->text() == c.texto) texto = l->size(), guardada = l->text();
      caja = box->size();
      box->grab().save(app::prueba::RutaCaptura(QString::fromLatin1(c.fichero)));
      box->done(0);
    });
    MessageDlg(QStringLiteral("Atención:"), c.texto, c.tipo, mbOK);
    EXPECT_EQ(guardada, c.texto) << "the box shows the whole text";
    EXPECT_TRUE(caja.isValid());
    EXPECT_LE(caja.width(), 900) << "wrapped, not one long line";
  }
}

}  // namespace
}  // namespace quarix
