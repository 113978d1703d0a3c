// The routines that reach outside the program: the tax agency's print
// program run as a real script in the year's tax folder, the error window
// taken from the window registry, the shell asked to open the PDF, and the
// check of the data files' version.
#include "app/data/funciones_sistema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/form.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

// Runs the system-facing routines against a temporary data root, with the clock, beep, user name
// and opening of documents replaced by functions of the test. The printing tests open a company
// year, and two of them write a shell script into that year's RutaAEAT to act as the print
// program. What happened is then read from counters and from abiertos, the paths handed to the
// desktop. The order matters: RutaAEAT is used only once a year is open, and an answer is queued
// before its window can appear.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

class FuncionesSistemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2014, 5, 17); };
    s.beep = [] {};
    s.user_name = [] { return QString(); };
    previous = SetSystemServices(s);
    TDesktopServices d;
    d.open_url = [this](const QString& t) {
      abiertos << t;
      return true;
    };
    previousDesktop = SetDesktopServices(d);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2014, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    // The error window is found by its class name; this bare form carries the caption that the
    // scripted answers look for.
    RegisterFormClass(QStringLiteral("TDlgErrorAEAT"), [](QWidget* parent) -> TForm* {
      auto* f = new TForm(QStringLiteral("TDlgErrorAEAT"), QStringLiteral("DlgErrorAEAT"), parent);
      f->SetCaption(QStringLiteral("Errores AEAT"));
      return f;
    });
  }
  void TearDown() override {
    // The data module goes first, while the services and the engine components it was created
    // under are still in place.
    dm.reset();
    SetDesktopServices(previousDesktop);
    SetSystemServices(previous);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  void AbreAno(int ano) {
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, ano));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
  }
  void Guion(const std::string& nombre, const std::string& cuerpo) {
    const std::string p = dm->RutaAEAT + "/" + nombre;
    // The unnamed stream closes at the end of this statement, so the script is whole on disk
    // before it is made executable and run.
    std::ofstream(p) << "#!/bin/sh\n" << cuerpo;
    chmod(p.c_str(), 0755);
  }

  TempFolder folder;
  TSystemServices previous;
  TDesktopServices previousDesktop;
  TDialogScript script;
  QStringList abiertos;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

TEST_F(FuncionesSistemaTest, ThePrintProgramRunsAndItsErrorsAndPdfAreShownAfterIt) {
  AbreAno(2014);
  // The script leaves with 3, writing nothing, unless its three arguments are exactly these; the
  // pause makes a caller that does not wait look for the errors too soon.
  Guion("MIPF14PDF",
        "test \"$1 $2 $3\" = \"/E:Modelo.txt /R:Errores.txt /C:N\" || exit 3\n"
        "sleep 0.2; echo 'Casilla 01 errónea' > Errores.Txt\n");
  int mostrado = 0;
  script.AnswerDialog(QStringLiteral("Errores AEAT"), [&](TForm&) {
    ++mostrado;
    EXPECT_TRUE(fs::exists(dm->RutaAEAT + "/Errores.Txt")) << "shown after the program ended";
  });
  ImprimeModeloAEAT();
  EXPECT_EQ(mostrado, 1);
  ASSERT_EQ(abiertos.size(), 1);
  EXPECT_EQ(abiertos[0].toStdString(), dm->RutaAEAT + "/MODELO.PDF");

  // Without errors no window; an old error file is not taken for new.
  Guion("MIPF14PDF", "exit 0\n");
  // The first run wrote Errores.Txt and this one writes none, so the window count stays at 1. The
  // PDF is opened in both runs, with errors or without.
  ImprimeModeloAEAT();
  EXPECT_EQ(mostrado, 1);
  EXPECT_EQ(abiertos.size(), 2);
}

TEST_F(FuncionesSistemaTest, TheOperationsDeclarationRunsItsOwnProgramAndOpensNoPdf) {
  AbreAno(2014);
  // "$*" joins all the arguments with blanks, so their number and order are checked too. The file
  // is written in lower case although the argument names Errores.txt.
  Guion("347PDF.exe",
        "test \"$*\" = \"/E:Modelo.txt /R:Errores.txt /A:Adicional.Txt /C:N\" || exit 3\n"
        "echo error > errores.txt\n");
  int mostrado = 0;
  script.AnswerDialog(QStringLiteral("Errores AEAT"), [&](TForm&) { ++mostrado; });
  ImprimeModelo347AEAT();
  EXPECT_EQ(mostrado, 1) << "the error file is found whatever its case";
  EXPECT_TRUE(abiertos.isEmpty());
}

TEST_F(FuncionesSistemaTest, AYearWithoutPrintProgramGivesTheStartError) {
  AbreAno(2015);
  script.AnswerMessage("Atención:",
                       "Se ha producido un error durante la solicitud de ejecución del módulo de "
                       "Impresión de la A.E.A.T.",
                       mrOk);
  ImprimeModeloAEAT();
  EXPECT_TRUE(abiertos.isEmpty());
}

TEST_F(FuncionesSistemaTest, TheVersionOfTheDataFilesIsCheckedOnTheSystemTable) {
  int actualizaciones = 0;
  // The counter is a local captured by reference, so the former routine must be put back before
  // the test ends.
  const TActualizaTablas anterior =
      SetActualizaTablas([&](const std::string&) { ++actualizaciones; });
  EXPECT_EQ(RevisaVersionFicheros(raiz), TVersionFicheros::Actual);
  EXPECT_EQ(actualizaciones, 0);
  script.AnswerMessage("Atención:", "", mrOk);
  // This is the parent of Datos: a folder that exists but is not itself a data root.
  EXPECT_EQ(RevisaVersionFicheros(folder.path()), TVersionFicheros::RaizErronea);
  EXPECT_EQ(actualizaciones, 0) << "a wrong root is not upgraded";
  SetActualizaTablas(anterior);
  EXPECT_EQ(UsuarioWindows(), "Unknown") << "no user name can be read";
}

}  // namespace
}  // namespace quarix::app
