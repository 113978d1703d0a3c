// The record of model 115 on book E, checked byte by byte against the
// agency's positions: the second quarter paid in cash and by debit, the
// fourth quarter with nothing withheld, and a negative quarter refused.
#include "app/taxes/retenciones/registro_mod115.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/taxes/support/linea_aeat.h"
#include "raiz_retenciones.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;
using prueba::Fecha;

const std::string kCeros = "0000000000000";

class RegistroMod115Test : public prueba::RaizRetenciones {
 protected:
  // The quarter's record with the presentation date 20/07/2012.
  std::string Registro(int q) {
    TRetencionesTrimestre r('A');
    TDatosMod115 d;
    d.ano = 2012;
    d.trimestre = q;
    d.resumen = r.Calcula(q);
    d.fechaPresentacion = Fecha(2012, 7, 20);
    const qsizetype vistos = script.Shown().size();
    EXPECT_TRUE(CalculaAEAT115(d, Fichero()));
    // The writer shows nothing of its own, whatever the outcome.
    EXPECT_EQ(script.Shown().size(), vistos) << script.Shown().join("; ").toStdString();
    const std::string contenido = prueba::Lee(Fichero());
    EXPECT_EQ(contenido.size(), 753u);
    EXPECT_EQ(contenido.substr(751), "\r\n");
    std::string error;
    const auto lineas = prueba::LineasAEAT(contenido, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(lineas.size(), 1u);
    return lineas.empty() ? std::string() : lineas[0];
  }
  std::string Fichero() const { return folder.File("Modelo.txt"); }
  static std::string Blancos(int n) { return std::string(static_cast<size_t>(n), ' '); }
};

TEST_F(RegistroMod115Test, SecondQuarterPaidInCash) {
  LibroE();
  const std::string l = Registro(2);
  ASSERT_EQ(l.size(), 751u);
  EXPECT_EQ(CompruebaPosiciones(l, {"1-3 '115'",
                                    "4-5 '01'",
                                    "6-6 ' '",
                                    "7-7 'I'",
                                    "8-12 '26600'",
                                    "13-21 '12345678Z'",
                                    "22-25 'PERU'",
                                    "26-55 'Ana Peña Ruiz" + Blancos(17) + "'",
                                    "56-70 '." + Blancos(14) + "'",
                                    "71-72 'CL'",
                                    "73-89 'Mayor" + Blancos(12) + "'",
                                    "90-93 '12  '",
                                    "94-99 '" + Blancos(6) + "'",
                                    "100-108 '941123456'",
                                    "109-128 'Logroño" + Blancos(13) + "'",
                                    "129-143 'La Rioja" + Blancos(7) + "'",
                                    "144-148 '26001'",
                                    "149-152 '2012'",
                                    "153-154 '2T'",
                                    "155-160 '000002'",
                                    "161-173 '0000000287000'",
                                    "174-186 '0000000060270'",
                                    "187-199 '" + kCeros + "'",
                                    "200-212 '0000000060270'",
                                    "213-700 '" + Blancos(488) + "'",
                                    "701-702 'X '",
                                    "703-715 '0000000060270'",
                                    "716-735 '" + Blancos(20) + "'",
                                    "736-737 '20'",
                                    "738-747 'JULIO     '",
                                    "748-751 '2012'"}),
            "");
}

TEST_F(RegistroMod115Test, DebitToTheAccountAndAQuarterWithNothingWithheld) {
  LibroE();
  GuardaEmpresa("FormaPago", db::Variant(1));
  const std::string l = Registro(2);
  EXPECT_EQ(CompruebaPosiciones(l, {"701-702 ' X'", "703-715 '0000000060270'",
                                    "716-735 '1234567806"
                                    "1234567890'",
                                    "736-751 '20JULIO     2012'"}),
            "");
  // The fourth quarter is declared as one with nothing to pay in, even by
  // debit: no mark, no account.
  const std::string cuarto = Registro(4);
  EXPECT_EQ(CompruebaPosiciones(
                cuarto,
                {"7-7 'N'", "153-154 '4T'", "155-160 '000000'", "161-173 '" + kCeros + "'",
                 "174-186 '" + kCeros + "'", "187-199 '" + kCeros + "'", "200-212 '" + kCeros + "'",
                 "701-702 '  '", "703-715 '" + kCeros + "'", "716-735 '" + Blancos(20) + "'"}),
            "");
}

TEST_F(RegistroMod115Test, ANegativeQuarterWritesNothing) {
  LibroE();
  TDatosMod115 d;
  d.ano = 2012;
  d.trimestre = 1;
  d.resumen.perceptores = 1;
  d.resumen.base = -85000;
  d.resumen.retenciones = -17850;
  d.fechaPresentacion = Fecha(2012, 4, 20);
  const TResultadoAEAT r = CalculaAEAT115(d, Fichero());
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error,
            "Las retenciones del trimestre suman una cantidad negativa: revise los apuntes del "
            "trimestre. No se ha generado el modelo 115.");
  EXPECT_FALSE(std::filesystem::exists(Fichero()));

  // A folder with a file in it where the work file goes.
  d.resumen.base = 85000;
  d.resumen.retenciones = 17850;
  std::filesystem::create_directories(Fichero());
  std::ofstream(Fichero() + "/dentro") << "x";
  const TResultadoAEAT o = CalculaAEAT115(d, Fichero());
  EXPECT_FALSE(o.Escrito);
  EXPECT_EQ(o.Error, "Error: no se ha podido eliminar el fichero temporal " + Fichero());
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
}

// Started from a folder nobody may write, the payee count (an SQL answer)
// and the record work all the same, and nothing is left in that folder.
TEST_F(RegistroMod115Test, StartedFromAReadOnlyFolder) {
  LibroE();
  prueba::CarpetaActualSoloLectura actual(folder.path() + "/arranque");
  ReiniciaDM();
  const std::string l = Registro(2);
  EXPECT_EQ(CompruebaPosiciones(l, {"155-160 '000002'", "174-186 '0000000060270'"}), "");
  dm.reset();
  EXPECT_EQ(actual.Contenido(), std::vector<std::string>{});
}

// A company NIF the agency would refuse: nothing is written, and the reason
// names it.
TEST_F(RegistroMod115Test, AWrongCompanyNIFWritesNothing) {
  LibroE();
  GuardaEmpresa("NIF", db::Variant(std::string(prueba::kNIFIncorrecto)));
  TDatosMod115 d;
  d.ano = 2012;
  d.trimestre = 2;
  d.resumen = TRetencionesTrimestre('A').Calcula(2);
  d.fechaPresentacion = Fecha(2012, 7, 20);
  const TResultadoAEAT r = CalculaAEAT115(d, Fichero());
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error, prueba::kRechazoNIFIncorrecto);
  EXPECT_FALSE(std::filesystem::exists(Fichero()));
}

}  // namespace
}  // namespace quarix::app
