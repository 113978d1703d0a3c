// The rule side of the presentation path, without a window: each step
// answers whether it went through and the text the return's dialog shows.
#include "app/taxes/common/presentacion_aeat.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "engine/core/temp_folder.h"

namespace quarix::app {
namespace {

using TClase = TAvisoAEAT::TClase;

// The two inputs are judged together: 40999 passes when it was read and is refused when it was
// not, so a number left beside unreadable text cannot slip through. Zero must pass, so a test of
// the date for truth would be wrong; the sign is what rules out the empty picker's -1.
TEST(PresentacionAEATTest, APresentationDateMustBeReadAndOnTheCalendar) {
  const struct {
    bool leida;
    TDateTime fecha;
    bool hecho;
  } casos[] = {
      {true, 40999, true},    // a date typed
      {true, 0, true},        // the calendar's first day is a date too
      {false, 40999, false},  // text that is no date
      {true, -1, false},      // the empty picker
  };
  for (const auto& c : casos) {
    const TAvisoAEAT a = AvisoFechaPresentacion(c.leida, c.fecha);
    EXPECT_EQ(a.Hecho, c.hecho) << c.leida << " " << c.fecha;
    EXPECT_EQ(a.Texto, c.hecho ? "" : "Fecha vacía o incorrecta");
    if (!c.hecho) EXPECT_EQ(a.Clase, TClase::Aviso);
  }
}

// The refusal's text must come back letter for letter, since it is what the dialog shows. The
// notice also converts to bool, which is how callers ask whether the step went through.
TEST(PresentacionAEATTest, ARecordWriterRefusalComesBackAsAnError) {
  const TAvisoAEAT mal =
      AvisoResultadoAEAT(TResultadoAEAT::Rechazo("Error: Overflow al intentar convertir"));
  EXPECT_FALSE(mal);
  EXPECT_EQ(mal.Clase, TClase::Error);
  EXPECT_EQ(mal.Texto, "Error: Overflow al intentar convertir");
  const TAvisoAEAT bien = AvisoResultadoAEAT(TResultadoAEAT::Hecho());
  EXPECT_TRUE(bien);
  EXPECT_EQ(bien.Texto, "");
}

class CopiaPresentacionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    dm.RutaAEAT = folder.path();
  }
  TempFolder folder;
  TDM dm;
  std::vector<std::pair<std::string, std::string>> copias;
  // Stands in for the real copy and only notes its arguments, so no file is touched. It captures
  // the fixture by pointer and must not outlive it.
  std::function<void(const std::string&, const std::string&)> copia =
      [this](const std::string& origen, const std::string& destino) {
        copias.emplace_back(origen, destino);
      };
};

TEST_F(CopiaPresentacionTest, AnEmptyNameIsRefusedBeforeAnythingIsCopied) {
  const TAvisoAEAT a = CopiaPresentacionAEAT("115", "", copia);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.Clase, TClase::Aviso);
  EXPECT_EQ(a.Texto, "No se ha indicado el nombre del fichero: el modelo 115 no se ha grabado.");
  EXPECT_TRUE(copias.empty());
}

// The recorder creates no file, yet the confirmation is expected: a copy counts as done when the
// callback returns without throwing.
TEST_F(CopiaPresentacionTest, TheWorkFileIsCopiedAndTheCopyConfirmed) {
  const std::string nombre = folder.File("Modelo303_2012_3T_12345678Z.TXT");
  const TAvisoAEAT a = CopiaPresentacionAEAT("303", nombre, copia);
  EXPECT_TRUE(a);
  EXPECT_EQ(a.Clase, TClase::Informacion);
  EXPECT_EQ(a.Texto, "El modelo 303 ha sido grabado en el fichero " + nombre);
  ASSERT_EQ(copias.size(), 1u);
  EXPECT_EQ(copias[0].first, FicheroTrabajoAEAT());
  EXPECT_EQ(copias[0].second, nombre);
}

// The exception has to be caught inside CopiaPresentacionAEAT and its what() text become the
// notice; one that escaped would fail the test.
TEST_F(CopiaPresentacionTest, AFailedCopyAnswersItsReasonAndConfirmsNothing) {
  const TAvisoAEAT a = CopiaPresentacionAEAT(
      "130", folder.File("x.TXT"), [](const std::string&, const std::string&) {
        throw std::runtime_error("No se puede abrir el fichero de destino: x.TXT");
      });
  EXPECT_FALSE(a);
  EXPECT_EQ(a.Clase, TClase::Error);
  EXPECT_EQ(a.Texto, "No se puede abrir el fichero de destino: x.TXT");
}

}  // namespace
}  // namespace quarix::app
