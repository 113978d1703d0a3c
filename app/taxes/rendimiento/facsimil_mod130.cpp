/*
 * Draws the single page of model 130 from top to bottom: heading, declarant and period, the two
 * activity sections, the settlement and a closing note. A running y carries the position from
 * block to block, so changing one step moves everything below it. The amounts arrive as finished
 * text and are placed without any calculation.
 */
#include "app/taxes/rendimiento/facsimil_mod130.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

class TPagina : public TFormularioFacsimil {
 public:
  using TFormularioFacsimil::TFormularioFacsimil;
  // One box of the form: its caption, the box number and the amount,
  // right-aligned in a frame.
  void Casilla(double y, double ancho, const std::string& texto, int numero, const QString& valor) {
    // Room for two digits and the terminator, which suits boxes 01 to 12; a three-digit number
    // would still fit, a longer one would be cut.
    char n[4];
    std::snprintf(n, sizeof n, "%02d", numero);
    Etiqueta(2, y + 0.4, ancho - 62, texto, 7.5);
    // Positions count back from the right edge: the number frame ends at ancho - 48, a gap of 2
    // follows, and the amount frame fills the last 46. The caption stops at ancho - 60, clear of
    // both.
    Marco(ancho - 56, y - 0.8, 8, 5.2, true);
    Etiqueta(ancho - 56, y, 8, n, 8, true, rep::THAlign::Center);
    Marco(ancho - 46, y - 0.8, 46, 5.2);
    // The text is 1.5 narrower than its frame, which keeps the digits off the right border. The
    // item is named after its box, for example "Importe3".
    Etiqueta(ancho - 46, y, 44.5, valor.toStdString(), 8, false, rep::THAlign::Right,
             "Importe" + std::to_string(numero));
  }
};

}  // namespace

void ConstruyeFacsimilMod130(rep::TReport& r, rep::TPipeline* empresas,
                             const QString (&importes)[13], const QString& ejercicio,
                             const QString& periodo) {
  TPagina p(r, "Report130", "Modelo 130", empresas);
  const double ancho = p.Ancho;

  // Heading.
  p.CabeceraDelegacion("rb", 86, 70,
                       {"IMPUESTO SOBRE LA RENTA", "DE LAS PERSONAS FISICAS", "PAGO FRACCIONADO"},
                       "130");

  // The declarant and the period.
  p.Declarante(24);
  p.Devengo(25, ejercicio.toStdString(), periodo.toStdString(), ":");

  // Section I: economic activities in direct estimation.
  double y = 64;
  // With this start the first boxes fall at 77, section II at 131, its boxes at 140, the
  // settlement at 173, box 12 at 182 and the note at 198.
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
    // The box number is both the printed number and the index into importes, so a table entry must
    // stay within 1 to 12.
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
  // The note is placed as two separate labels, 4.5 apart, the second continuing the sentence of
  // the first. It explains box 05, which the dialog leaves at "0".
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
