// The program's one identity-number judge compared with one written here
// from the public rules, over generated numbers typed in every shape, and
// the utilities' check and the DNI completion that rest on it.
#include <gtest/gtest.h>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_identidad.h"
#include "platform/ui/testing/dialog_script.h"
#include "support/juez_nif.h"

namespace quarix::app {
namespace {

TEST(IdentidadTest, EveryTypedShapeIsJudgedAsThePublicRuleJudgesIt) {
  const std::vector<std::string> textos = prueba::TextosNIF(20250615, 60);
  int rechazados = 0, aceptados = 0;
  for (const std::string& t : textos) {
    SCOPED_TRACE("«" + t + "»");
    const prueba::TJuicioNIF esperado = prueba::JuezNIF(t);
    const TControlNIF c = ControlNIF(t);
    ASSERT_EQ(c.Correcto, !esperado.Rechazado);
    EXPECT_EQ(NIFIncorrecto(t).empty(), !esperado.Rechazado);
    if (!esperado.Rechazado) {
      EXPECT_EQ(c.Numero, esperado.Numero);
    }
    // The utilities' check says right only of a Spanish number judged right.
    EXPECT_EQ(ValidaCIF(t), esperado.Espanol && !esperado.Rechazado);
    (esperado.Rechazado ? rechazados : aceptados)++;
  }
  // The generated table holds both outcomes in earnest.
  EXPECT_GT(rechazados, 300);
  EXPECT_GT(aceptados, 300);
}

// The cases users met, with the word they now get.
TEST(IdentidadTest, ThePrefixTheLostZeroAndTheSignsNoNumberHolds) {
  const struct {
    const char* tecleado;
    const char* numero;  // as the agency's files carry it
    const char* aviso;
  } casos[] = {
      {"ES-A28765436", "A28765436", ""},
      {"ESA28765436", "A28765436", ""},
      {"ES-A28765437", "A28765437",
       "El N.I.F. ES-A28765437 no es correcto: el dígito de control debería ser 6 (A28765436)."},
      {"1234567L", "01234567L", ""},
      {"1234567-l", "01234567L", ""},
      {"X12345670", "X12345670",
       "El N.I.F. X12345670 no es correcto: la letra debería ser L (X1234567L)."},
      {"12345678Ñ", "12345678Ñ",
       "El N.I.F. 12345678Ñ no es correcto: la letra debería ser Z (12345678Z)."},
      {"12345678I", "12345678I",
       "El N.I.F. 12345678I no es correcto: la letra debería ser Z (12345678Z)."},
      {"1234567Ñ8Z", "1234567Ñ8Z",
       "El N.I.F. 1234567Ñ8Z no es correcto: solo puede contener letras de la A a la Z y "
       "dígitos."},
      {"12345678", "12345678",
       "El N.I.F. 12345678 no es correcto: la letra debería ser Z (12345678Z)."},
      {"Q2826000H", "Q2826000H", ""},
      {"C2783489D", "C2783489D", ""},
      {"DE123456789", "DE123456789", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tecleado);
    EXPECT_EQ(ControlNIF(c.tecleado).Numero, c.numero);
    EXPECT_EQ(NIFIncorrecto(c.tecleado), c.aviso);
  }
  // A person's number, whatever prefix it was typed with.
  EXPECT_EQ(TipoPersona("ES-12345678Z"), "P");
}

TEST(IdentidadTest, OnlyUpToEightDigitsAreOfferedADNILetter) {
  TDialogScript script;
  script.on_unscripted = [](const QString& c, const QString& t) {
    ADD_FAILURE() << "Unanswered: " << c.toStdString() << " | " << t.toStdString();
  };
  EXPECT_EQ(CompletaNIF("123456789"), "123456789");
  script.AnswerMessage("Confirmación", "¿Desea completar el N.I.F. 1234567 como 01234567L?", mrOk);
  EXPECT_EQ(CompletaNIF("1234567"), "01234567L");
  EXPECT_TRUE(script.Pending().isEmpty());
}

}  // namespace
}  // namespace quarix::app
