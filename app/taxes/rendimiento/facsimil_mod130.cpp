#include "app/taxes/rendimiento/facsimil_mod130.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

class TPagina : public TPaginaFacsimil {
 public:
  using TPaginaFacsimil::TPaginaFacsimil;
  // One box of the form: its caption, the box number and the amount,
  // right-aligned in a frame.
  void Casilla(double y, double ancho, const std::string& texto, int numero, const QString& valor) {
    char n[4];
    std::snprintf(n, sizeof n, "%02d", numero);
    Etiqueta(2, y + 0.4, ancho - 62, texto, 7.5);
    Marco(ancho - 56, y - 0.8, 8, 5.2, true);
    Etiqueta(ancho - 56, y, 8, n, 8, true, rep::THAlign::Center);
    Marco(ancho - 46, y - 0.8, 46, 5.2);
    Etiqueta(ancho - 46, y, 44.5, valor.toStdString(), 8, false, rep::THAlign::Right,
             "Importe" + std::to_string(numero));
  }
};

}  // namespace

void ConstruyeFacsimilMod130(rep::TReport& r, rep::TPipeline* empresas,
                             const QString (&importes)[13], const QString& ejercicio,
                             const QString& periodo) {
  const double ancho = PreparaPaginaFacsimil(r, "Report130", "Modelo 130", empresas);
  const std::string tuberia = empresas ? empresas->name() : std::string();

  TPagina p(r.title);
  // Heading.
  p.Emblema(18, 18, false);
  p.Etiqueta(20, 2, 50, "Agencia Tributaria", 11, true);
  p.Etiqueta(20, 9, 50, "Delegación de:", 7);
  p.Etiqueta(44, 9, 40, "", 7, false, rep::THAlign::Left, "rbLabelDelegacion");
  p.Etiqueta(20, 13, 50, "Administración de:", 7);
  p.Etiqueta(44, 13, 40, "", 7, false, rep::THAlign::Left, "rbLabelAdministracion");
  p.Etiqueta(86, 1, 70, "IMPUESTO SOBRE LA RENTA", 10, true);
  p.Etiqueta(86, 6, 70, "DE LAS PERSONAS FISICAS", 10, true);
  p.Etiqueta(86, 12, 70, "PAGO FRACCIONADO", 9, true);
  p.Marco(ancho - 24, 0, 24, 18, true);
  p.Etiqueta(ancho - 24, 1, 24, "Modelo", 8, false, rep::THAlign::Center);
  p.Etiqueta(ancho - 24, 6, 24, "130", 20, true, rep::THAlign::Center);

  // The declarant and the period.
  double y = 24;
  p.Marco(0, y, ancho, 32);
  p.Etiqueta(2, y + 1, 30, "NIF", 7);
  p.Campo(2, y + 5, 36, tuberia, "NIF", "DBTextNIF");
  p.Etiqueta(42, y + 1, 90, "Apellidos y Nombre ó Razón social", 7);
  p.Campo(42, y + 5, 104, tuberia, "NOMBRE", "DBTextNombre");
  p.Etiqueta(2, y + 12, 60, "Domicilio", 7);
  p.Campo(2, y + 16, 96, tuberia, "DOMICILIO", "DBTextDomicilio");
  p.Etiqueta(2, y + 23, 20, "Cód. Postal", 7);
  p.Campo(2, y + 26.5, 22, tuberia, "CODPOST", "DBTextCodPost");
  p.Etiqueta(28, y + 23, 60, "Municipio", 7);
  p.Campo(28, y + 26.5, 90, tuberia, "LOCALIDAD", "DBTextLocalidad");
  p.Etiqueta(150, y + 1, 18, "Ejercicio:", 7);
  p.Etiqueta(150, y + 5, 18, ejercicio.toStdString(), 10, true, rep::THAlign::Left,
             "LabelEjercicio");
  p.Etiqueta(170, y + 1, 18, "Período:", 7);
  p.Etiqueta(170, y + 5, 18, periodo.toStdString(), 10, true, rep::THAlign::Left, "LabelPeriodo");

  // Section I: economic activities in direct estimation.
  y = 64;
  p.Etiqueta(0, y, ancho,
             "I. Actividades económicas en estimación directa, modalidad normal o simplificada",
             8.5, true);
  p.Etiqueta(0, y + 4.5, ancho, "(excepto agrícolas, ganaderas, forestales y pesqueras)", 7.5);
  p.Raya(0, y + 9.5, ancho);
  y += 13;
  const struct {
    int casilla;
    const char* texto;
  } seccion1[] = {
      {1, "Ingresos computables"},
      {2, "Gastos fiscalmente deducibles"},
      {3, "Rendimiento neto del conjunto de las actividades realizadas ( 01 - 02)"},
      {4, "20 por cien del importe positivo de la casilla 03"},
      {5, "Suma de los pagos fraccionados anteriores del mismo año (*)"},
      {6,
       "Retenciones e ingresos a cuenta desde el primer día del año hasta el último día "
       "del trimestre"},
      {7, "Pago fraccionado ( 04 - 05 - 06) "},
  };
  for (const auto& c : seccion1) {
    p.Casilla(y, ancho, c.texto, c.casilla, importes[c.casilla]);
    y += 7;
  }

  // Section II: farming, livestock, forestry and fishing, which the program
  // does not fill.
  y += 5;
  p.Etiqueta(0, y, ancho,
             "II. Actividades agrícolas, ganaderas, forestales y pesqueras en "
             "estimación directa, modalidad normal o simplificada",
             8.5, true);
  p.Raya(0, y + 5.5, ancho);
  y += 9;
  const struct {
    int casilla;
    const char* texto;
  } seccion2[] = {
      {8, "Volumen de ingresos del trimestre"},
      {9, "2 por cien del importe de la casilla 08"},
      {10, "Retenciones e ingresos a cuenta del trimestre"},
      {11, "Pago fraccionado ( 09 - 10)"},
  };
  for (const auto& c : seccion2) {
    p.Casilla(y, ancho, c.texto, c.casilla, importes[c.casilla]);
    y += 7;
  }

  // Settlement.
  y += 5;
  p.Etiqueta(0, y, 60, "III. Liquidación", 8.5, true);
  p.Raya(0, y + 5.5, ancho);
  y += 9;
  p.Casilla(y, ancho, "CUOTA A INGRESAR ( 07 + 11)", 12, importes[12]);

  y += 16;
  p.Etiqueta(0, y, ancho,
             "(*) Atención: Tenga en cuenta que el apartado 05 (Suma de los pagos fraccionados "
             "anteriores del mismo año) ",
             7.5, true, rep::THAlign::Left, "LabelNota1");
  p.Etiqueta(0, y + 4.5, ancho,
             "no es contemplado por el programa. Deberá deducir los pagos fraccionados si los ha "
             "realizado. ",
             7.5, true, rep::THAlign::Left, "LabelNota2");
}

}  // namespace quarix::app
