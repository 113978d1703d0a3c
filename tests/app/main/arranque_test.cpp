// The start-up checks of the main window: where QUINTARAL.INI comes from,
// the rules of its "RUTA:" key, the six folders of a data root and the offer
// of the schema update by file version.
#include <QFile>

#include "app/settings/form_datos.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/ini_file.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

// The last message of a start that is given up. The tests queue it after the Cancel that leads to
// it, and FormCreate() then returns false.
const QString kFinaliza = QStringLiteral(
    "Quintaral no puede funcionar sin tener configurado el acceso a datos. El programa "
    "finalizará ahora.");

// Each test writes the INI files it needs, queues the answers the start will ask for and calls
// Arranca(), whose result tells whether the program goes on.
class ArranqueTest : public PrincipalTest {
 protected:
  // A start folder apart from the data root, without an INI of its own until a test writes one. A
  // second call gives the same folder, as creating one that exists does no harm.
  std::string Inicio() {
    const std::string inicio = folder.File("Inicio");
    fs::create_directories(inicio);
    return inicio;
  }
  // Makes the parent folder first, since "etc" and the like need not exist yet; an earlier file of
  // the same name is replaced.
  static void EscribeIni(const std::string& fichero, const std::string& texto) {
    fs::create_directories(fs::path(fichero).parent_path());
    TempFolder::Write(fichero, texto);
  }
  // Each call builds a new main window, so tests that start twice reset principal before the
  // second call, as closing and reopening the program would.
  bool Arranca(const std::string& inicio) {
    CreaPrincipal();
    return principal->FormCreate(inicio);
  }
};

TEST_F(ArranqueTest, TheSystemWideIniIsCopiedOnlyWhenTheStartFolderHasNone) {
  const std::string inicio = Inicio();
  EscribeIni(folder.File("etc/QUINTARAL.INI"), "[FICHEROS]\r\nRUTA:=" + raiz + "\r\n");
  ASSERT_TRUE(Arranca(inicio));
  EXPECT_EQ(TempFolder::Read(inicio + "/QUINTARAL.INI"),
            TempFolder::Read(folder.File("etc/QUINTARAL.INI")));
  EXPECT_EQ(principal->RutaDatos(), raiz);
  // A start also makes the data root the working directory, so relative paths resolve there.
  EXPECT_EQ(QDir::currentPath().toStdString(), raiz);

  // Present in both: the start folder's file stays as it is and is used.
  principal.reset();
  // The system-wide file now names a folder that does not exist: if the start read or copied it,
  // the root could not come out as raiz.
  EscribeIni(folder.File("etc/QUINTARAL.INI"), "[FICHEROS]\r\nRUTA:=/no/existe\r\n");
  const std::string propio = TempFolder::Read(inicio + "/QUINTARAL.INI");
  ASSERT_TRUE(Arranca(inicio));
  EXPECT_EQ(TempFolder::Read(inicio + "/QUINTARAL.INI"), propio);
  EXPECT_EQ(principal->RutaDatos(), raiz);
}

TEST_F(ArranqueTest, WithoutTheKeyTheStartFolderIsTheRootAndNothingIsWritten) {
  const std::string antes = TempFolder::Read(raiz + "/QUINTARAL.INI");
  ASSERT_TRUE(Arranca(raiz));
  EXPECT_EQ(principal->RutaDatos(), raiz);
  EXPECT_EQ(TempFolder::Read(raiz + "/QUINTARAL.INI"), antes);
}

TEST_F(ArranqueTest, AnEmptyKeyTakesAStartFolderHoldingGeneralAndWritesIt) {
  // The start folder is the data root here, so this text replaces the root's own INI. It has to
  // carry the file version, because a missing one brings up the offer of the schema update.
  EscribeIni(raiz + "/QUINTARAL.INI",
             "[FICHEROS]\r\nRUTA:=\r\n[VERSION]\r\nVersionFicheros=2017\r\n");
  ASSERT_TRUE(Arranca(raiz));
  EXPECT_EQ(principal->RutaDatos(), raiz);
  EXPECT_EQ(TIniFile(QString::fromStdString(raiz + "/QUINTARAL.INI"))
                .ReadString("FICHEROS", "RUTA:", "")
                .toStdString(),
            raiz);
}

TEST_F(ArranqueTest, AnEmptyKeyElsewhereAsksAndCancelEndsTheProgram) {
  const std::string inicio = Inicio();
  EscribeIni(inicio + "/QUINTARAL.INI", "[FICHEROS]\r\nRUTA:=\r\n");
  script.AnswerMessage("Confirmación",
                       "Quintaral no tiene configurada la ruta en la que se encuentran los datos. "
                       "¿Desea configurarla ahora?",
                       mrCancel);
  script.AnswerMessage("Atención", kFinaliza, mrOk);
  EXPECT_FALSE(Arranca(inicio));
}

TEST_F(ArranqueTest, ConfiguringTheRootWritesTheStartFoldersIniAndIsReadAgain) {
  const std::string inicio = Inicio();
  EscribeIni(inicio + "/QUINTARAL.INI", "[FICHEROS]\r\nRUTA:=\r\n");
  // A prepared test window takes the class name TFormDatos. It keeps the INI path it was given,
  // which the handler below reads.
  RegistraPreparada("TFormDatos", "FormDatos", "Configuración del Acceso a Datos");
  script.AnswerMessage("Confirmación",
                       "Quintaral no tiene configurada la ruta en la que se encuentran los datos. "
                       "¿Desea configurarla ahora?",
                       mrOk);
  QString ini;
  script.AnswerDialog("Configuración del Acceso a Datos", [&](TForm& f) {
    ini = dynamic_cast<PruebaPreparada&>(f).ficheroIni;
    // Does what saving in the real window would do. After mrOk the start reads the INI again, and
    // so finds raiz without a second question.
    TIniFile(ini).WriteString("FICHEROS", "RUTA:", QString::fromStdString(raiz));
    f.SetModalResult(mrOk);
  });
  ASSERT_TRUE(Arranca(inicio));
  EXPECT_EQ(ini.toStdString(), inicio + "/QUINTARAL.INI");
  EXPECT_EQ(principal->RutaDatos(), raiz);
}

TEST_F(ArranqueTest, TheDataRootChosenAfterStartIsWrittenWhereTheNextStartReadsIt) {
  // The real window is registered here, so the test covers the whole round: it shows the current
  // root, saves the new one, and the next start reads it back.
  RegisterFormClass("TFormDatos", [](QWidget* p) { return new TFormDatos(p); });
  const std::string inicio = Inicio();
  EscribeIni(inicio + "/QUINTARAL.INI", "[FICHEROS]\r\nRUTA:=" + raiz + "\r\n");
  const std::string otra = folder.File("Otra");
  // The second root must be complete, or the later start would stop at its check of the folders.
  GeneraRaizDatos(otra, Fecha(2024, 5, 17));
  const std::string iniRaiz = TempFolder::Read(raiz + "/QUINTARAL.INI");
  ASSERT_TRUE(Arranca(inicio));
  script.AnswerDialog("Configuración del Acceso a Datos", [&](TForm& f) {
    auto& datos = dynamic_cast<TFormDatos&>(f);
    EXPECT_EQ(datos.Ruta()->Text().toStdString(), raiz);
    datos.Ruta()->SetText(QString::fromStdString(otra));
    datos.BitBtnGrabarClick();
  });
  principal->Ejecuta("ConfigurarAccesoaDatos1");
  // The running program keeps its root; the root's own INI is not touched.
  EXPECT_EQ(principal->RutaDatos(), raiz);
  EXPECT_EQ(TempFolder::Read(raiz + "/QUINTARAL.INI"), iniRaiz);
  principal.reset();
  ASSERT_TRUE(Arranca(inicio));
  EXPECT_EQ(principal->RutaDatos(), otra);
}

TEST_F(ArranqueTest, ARootLackingHelpNamesExactlyThatFolder) {
  fs::remove_all(raiz + "/Help");
  // The text has to match to the space: the message lists each lacking folder followed by a blank,
  // and with only Help removed no other name may appear.
  script.AnswerMessage(
      "Atención", "No se han encontrado las siguientes carpetas en la ruta indicada:  Help ", mrOk);
  script.AnswerMessage("Confirmación",
                       "La ruta en la que se encuentran los datos no es correcta. ¿Desea "
                       "configurarla ahora?",
                       mrCancel);
  script.AnswerMessage("Atención", kFinaliza, mrOk);
  EXPECT_FALSE(Arranca(raiz));
}

TEST_F(ArranqueTest, AMissingRootIsNamed) {
  const std::string inicio = Inicio();
  EscribeIni(inicio + "/QUINTARAL.INI", "[FICHEROS]\r\nRUTA:=" + raiz + "/Otra\r\n");
  script.AnswerMessage(
      "Atención", QString::fromStdString("El directorio de datos " + raiz + "/Otra no existe."),
      mrOk);
  script.AnswerMessage("Confirmación", "", mrCancel);
  script.AnswerMessage("Atención", kFinaliza, mrOk);
  EXPECT_FALSE(Arranca(inicio));
}

// Below 2017 the update is offered, and a letter after the year does not change that: 2016a is
// offered it, 2017b is not. A version that is lacking or is no number counts as old.
TEST_F(ArranqueTest, TheSchemaUpdateIsOfferedBelowFileVersion2017) {
  RegistraPrueba("TFormActualiza", "FormActualiza");
  const struct {
    const char* ini;
    bool ofrece;
  } casos[] = {{"[VERSION]\r\nVersionFicheros=2016a\r\n", true},
               {"[OTRA]\r\nX=1\r\n", true},
               {"[VERSION]\r\nVersionFicheros=abc\r\n", true},
               {"[VERSION]\r\nVersionFicheros=2017b\r\n", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ini);
    EscribeIni(raiz + "/QUINTARAL.INI", c.ini);
    // Creadas() runs on over all the cases, so only the difference shows what this start created.
    const int antes = Creadas("TFormActualiza");
    // The answer is queued only where the window is expected. Its handler does nothing, and the
    // start must succeed all the same: the update is an offer, not a condition.
    if (c.ofrece) script.AnswerDialog("TFormActualiza", [](TForm&) {});
    ASSERT_TRUE(Arranca(raiz));
    EXPECT_EQ(Creadas("TFormActualiza") - antes, c.ofrece ? 1 : 0);
    principal.reset();
  }
}

}  // namespace
}  // namespace quarix::app
