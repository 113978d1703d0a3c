// The record writer on real files: the agency's number formats placed in
// their fields, an overflow that ends the writing with no file left, the
// line end in the last two positions of a layout, Windows-1252 texts, the
// one work file whatever its letter case, and the presentation folder
// setting.
#include "app/taxes/common/escritor_aeat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <filesystem>

#include "app/data/funciones_aeat.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/support/linea_aeat.h"
#include "engine/core/temp_folder.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

const QString kOverflow = QStringLiteral(
    "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.");

class EscritorAEATTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  std::string Trabajo() const { return folder.File("Modelo.txt"); }
  int Ficheros() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++n;
    return n;
  }
  TempFolder folder;
  TDialogScript script;
};

TEST_F(EscritorAEATTest, AmountsTakeTheirThirteenPositionsBetweenTexts) {
  const struct {
    double importe;
    const char* campo;
  } casos[] = {{99999999999.99, "9999999999999"},
               {-2468.15, "N000000246815"},
               {0.125, "0000000000013"},  // half a cent away from zero
               {0, "0000000000000"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.campo);
    TEscritorAEAT e(Trabajo());
    ASSERT_TRUE(e.Escribe([&](TEscritorAEAT& w) {
      w.Registro({"C1=3", "C2=13", "C3=4"});
      w.Texto("C1", "<T>");
      w.Importe("C2", c.importe);
      w.Texto("C3", "FIN");
    }));
    EXPECT_EQ(TempFolder::Read(Trabajo()), std::string("<T>") + c.campo + "FIN \r\n");
  }
}

TEST_F(EscritorAEATTest, OverflowEndsTheWritingAndLeavesNoFile) {
  TempFolder::Write(Trabajo(), "an earlier return\r\n");
  TEscritorAEAT e(Trabajo());
  bool after = false;
  const TResultadoAEAT r = e.Escribe([&](TEscritorAEAT& w) {
    w.Registro({"C1=3", "C2=13"});
    w.Texto("C1", "<T>");
    w.Graba();  // a first record is already on disk
    w.Registro({"C1=3", "C2=13", "C3=4"});
    w.Texto("C1", "<T>");
    w.Importe("C2", 100000000000.00);
    after = true;
  });
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(QString::fromStdString(r.Error), kOverflow);
  EXPECT_TRUE(script.Shown().isEmpty()) << "the writer shows nothing itself";
  EXPECT_FALSE(after);
  EXPECT_FALSE(fs::exists(Trabajo()));
  EXPECT_EQ(Ficheros(), 0);
}

// An identity number goes in with its letters and digits alone; a Spanish
// one whose check character is wrong ends the writing naming it, and no
// file is left, as after an overflow.
TEST_F(EscritorAEATTest, AWrongSpanishNIFEndsTheWritingNamingIt) {
  const struct {
    const char* nif;
    const char* campo;
  } escritos[] = {{"51234567-c", "51234567C"},
                  {"ES-A28765436", "A28765436"},
                  {"1234567l", "01234567L"},
                  {"DE1234567", "DE1234567"},
                  {"", "         "}};
  for (const auto& c : escritos) {
    SCOPED_TRACE(c.nif);
    TEscritorAEAT e(Trabajo());
    ASSERT_TRUE(e.Escribe([&](TEscritorAEAT& w) {
      w.Registro({"C1=9"});
      w.NIF("C1", c.nif);
    }));
    EXPECT_EQ(TempFolder::Read(Trabajo()), std::string(c.campo) + "\r\n");
  }
  TEscritorAEAT e(Trabajo());
  bool despues = false;
  const TResultadoAEAT r = e.Escribe([&](TEscritorAEAT& w) {
    w.Registro({"C1=3", "C2=9"});
    w.Texto("C1", "<T>");
    w.NIF("C2", prueba::kNIFIncorrecto);
    despues = true;
  });
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error, prueba::kRechazoNIFIncorrecto);
  EXPECT_FALSE(despues);
  EXPECT_EQ(Ficheros(), 0);
}

// A number longer than its field would reach the agency cut: it is refused.
TEST_F(EscritorAEATTest, ANIFThatDoesNotFitItsFieldIsRefused) {
  TEscritorAEAT e(Trabajo());
  const TResultadoAEAT r = e.Escribe([&](TEscritorAEAT& w) {
    w.Registro({"C1=9"});
    w.NIF("C1", "DE123456789");
  });
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error,
            "El N.I.F. DE123456789 no cabe en el modelo, que admite 9 caracteres: corríjalo antes "
            "de generar el modelo oficial.");
  EXPECT_EQ(Ficheros(), 0);
}

TEST_F(EscritorAEATTest, NumbersLongerThanTheirFieldAreOverflows) {
  const std::function<void(TEscritorAEAT&)> escrituras[] = {
      // six digits of payees, nine of a count
      [](TEscritorAEAT& w) { w.Numero("C2", 6, 0, 1234567); },
      [](TEscritorAEAT& w) { w.NumeroSigno("C2", 9, 0, -1e9); },
      // a format wider than the layout's field
      [](TEscritorAEAT& w) { w.Numero("C1", 4, 0, 5); },
  };
  for (const auto& escribe : escrituras) {
    TEscritorAEAT e(Trabajo());
    const TResultadoAEAT r = e.Escribe([&](TEscritorAEAT& w) {
      w.Registro({"C1=3", "C2=13"});
      escribe(w);
    });
    EXPECT_FALSE(r.Escrito);
    EXPECT_EQ(QString::fromStdString(r.Error), kOverflow);
    EXPECT_FALSE(fs::exists(Trabajo()));
  }
  EXPECT_TRUE(script.Shown().isEmpty());
  // Within their fields they are written.
  TEscritorAEAT e(Trabajo());
  ASSERT_TRUE(e.Escribe([](TEscritorAEAT& w) {
    w.Registro({"C1=3", "C2=6", "C3=10"});
    w.Numero("C1", 3, 0, 7);
    w.Numero("C2", 4, 2, -12.345);
    w.NumeroSigno("C3", 7, 2, -0.5);
  }));
  EXPECT_EQ(TempFolder::Read(Trabajo()), "007N01235N000000050\r\n");
}

TEST_F(EscritorAEATTest, LastTwoPositionsOfALayoutAreTheLineEnd) {
  TEscritorAEAT e(Trabajo());
  ASSERT_TRUE(e.Escribe([](TEscritorAEAT& w) {
    // Declared as 10 characters: 3 + 5 + the line end.
    const std::vector<std::string> diseno = {"C1=3", "C2=5", "C3=2"};
    w.Registro(diseno, true);
    w.Texto("C1", "ABC");
    w.Texto("C2", "DEFGH");
    w.Registro(diseno, true);
    w.Texto("C1", "X");  // the fields not written are blanks to the end
  }));
  const std::string bytes = TempFolder::Read(Trabajo());
  EXPECT_EQ(bytes, "ABCDEFGH\r\nX       \r\n");
  EXPECT_EQ(bytes.size(), 20u);

  TEscritorAEAT mal(Trabajo());
  EXPECT_FALSE(mal.Escribe([](TEscritorAEAT& w) {
    EXPECT_THROW(w.Registro({"C1=3", "C2=5"}, true), std::invalid_argument);
    throw EDesbordamientoAEAT("stop");
  }));
}

TEST_F(EscritorAEATTest, TextsAreWindows1252CutByCharacters) {
  TEscritorAEAT e(Trabajo());
  ASSERT_TRUE(e.Escribe([](TEscritorAEAT& w) {
    w.Registro({"C1=4", "C2=3", "C3=3", "C4=5"});
    w.Mayusculas("C1", "Peña");
    w.Texto("C2", "Ñandú");
    w.Texto("C3", "日本語x");
    w.Mayusculas("C4", "ação");
  }));
  EXPECT_EQ(TempFolder::Read(Trabajo()),
            "PE\xD1"
            "A\xD1"
            "an???A\xC7\xC3O \r\n");
}

TEST_F(EscritorAEATTest, OneWorkFileWhateverItsLetterCase) {
  TempFolder::Write(folder.File("MODELO.TXT"), "old\r\n");
  EXPECT_EQ(FicheroTrabajoAEAT(folder.path()), folder.File("MODELO.TXT"));
  TEscritorAEAT e(FicheroTrabajoAEAT(folder.path()));
  ASSERT_TRUE(e.Escribe([](TEscritorAEAT& w) {
    w.Registro({"C1=3"});
    w.Texto("C1", "new");
  }));
  EXPECT_EQ(Ficheros(), 1);
  EXPECT_EQ(TempFolder::Read(FicheroTrabajoAEAT(folder.path())), "new\r\n");
}

TEST_F(EscritorAEATTest, FileThatCannotBeWrittenIsReported) {
  const std::string fichero = folder.File("no/such/folder/Modelo.txt");
  TEscritorAEAT e(fichero);
  const TResultadoAEAT r = e.Escribe([](TEscritorAEAT& w) { w.Registro({"C1=3"}); });
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error, "No se puede grabar el fichero " + fichero + ": Cannot create file \"" +
                         fichero + "\". " + std::strerror(ENOENT));
  EXPECT_EQ(Ficheros(), 0);

  // An earlier work file that cannot be deleted (a folder with a file in it
  // stands in its place) is never written into.
  const std::string ocupado = folder.File("Ocupado/Modelo.txt");
  fs::create_directories(ocupado);
  TempFolder::Write(ocupado + "/dentro", "x");
  TEscritorAEAT e2(ocupado);
  const TResultadoAEAT o = e2.Escribe([](TEscritorAEAT& w) { w.Registro({"C1=3"}); });
  EXPECT_FALSE(o.Escrito);
  EXPECT_EQ(o.Error, "Error: no se ha podido eliminar el fichero temporal " + ocupado);
  EXPECT_EQ(TempFolder::Read(ocupado + "/dentro"), "x");
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
}

TEST_F(EscritorAEATTest, PresentationFolderIsASettingOfTheDataRoot) {
  TDM dm;
  dm.RutaDatos = folder.path();
  EXPECT_EQ(CarpetaPresentacion(), (QDir::homePath() + QStringLiteral("/AEAT")).toStdString());
  TempFolder::Write(folder.File("QUINTARAL.INI"),
                    "[RUTAS]\r\nDatos=x\r\n[AEAT]\r\nCarpetaPresentacion=" + folder.path() +
                        "\\Presentar\\2024\r\n");
  EXPECT_EQ(CarpetaPresentacion(), folder.path() + "/Presentar/2024");
  const std::string nombre = CarpetaPresentacion() + "/Modelo130_2011_2T_12345678Z.TXT";
  EXPECT_TRUE(PreparaCarpetaDeFichero(nombre));
  EXPECT_TRUE(fs::is_directory(folder.path() + "/Presentar/2024"));
  EXPECT_FALSE(fs::exists(nombre));

  // A file where the folder should be: the reason comes back to be shown
  // by the dialog that asked, and no message is shown here.
  TempFolder::Write(folder.File("fichero"), "");
  const TAvisoAEAT aviso = PreparaCarpetaDeFichero(folder.File("fichero") + "/sub/x.TXT");
  EXPECT_FALSE(aviso.Hecho);
  EXPECT_EQ(aviso.Clase, TAvisoAEAT::TClase::Error);
  EXPECT_EQ(aviso.Texto, "No se ha podido crear la carpeta " + folder.File("fichero") + "/sub");
}

}  // namespace
}  // namespace quarix::app
