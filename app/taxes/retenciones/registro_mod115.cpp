/*
 * Turns one quarter's figures and the open company's data into the fixed-width record of model
 * 115. Esquema115 gives the width of every field, and CalculaAEAT115 hands that design to the
 * writer and fills the fields by their C names. The company fields come from the current row of
 * DM->Empresas, so that row is repositioned before the first read.
 */
#include "app/taxes/retenciones/registro_mod115.h"

#include <iterator>
#include <vector>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_fechas.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

std::string Empresa(const char* campo) { return DM->Empresas.FieldByName(campo)->AsString(); }

int FormaPago() { return DM->Empresas.FieldByName("FormaPago")->AsInteger(); }

}  // namespace

const std::vector<std::string>& Esquema115() {
  // Built once, on the first call, as entries such as "C1=3" and "C2=2". The widths add up to 753:
  // the 751 characters of the record and 2 for the line end in C42. The position in the list gives
  // the field its number, so inserting a width renumbers those after it.
  static const std::vector<std::string> esquema = [] {
    const int anchos[] = {3,   2, 1,   1,  5, 9,  4, 30, 15, 2,  17, 4,  2,  2,
                          2,   9, 20,  15, 5, 4,  2, 6,  13, 13, 13, 13, 16, 13,
                          100, 9, 350, 1,  1, 13, 4, 4,  2,  10, 2,  10, 4,  2};
    std::vector<std::string> r;
    for (size_t i = 0; i < std::size(anchos); ++i)
      r.push_back("C" + std::to_string(i + 1) + "=" + std::to_string(anchos[i]));
    return r;
  }();
  return esquema;
}

TResultadoAEAT CalculaAEAT115(const TDatosMod115& d, const std::string& fichero) {
  // Decided on whole cents and before the writer exists, so a refused quarter never touches the
  // file.
  if (d.resumen.retenciones < 0)
    return TResultadoAEAT::Rechazo(
        "Las retenciones del trimestre suman una cantidad negativa: revise los apuntes del "
        "trimestre. No se ha generado el modelo 115.");
  // Empresa and FormaPago read whatever row is current, so this has to come before them.
  DM->ReposicionaEmpresaActiva();
  const bool aIngresar = d.resumen.retenciones > 0;
  const double retenciones = d.resumen.Retenciones();
  int dia = 0, mes = 0, ano = 0;
  TryDecodeDate(d.fechaPresentacion, ano, mes, dia);
  TEscritorAEAT e(fichero);
  return e.Escribe([&](TEscritorAEAT& w) {
    w.Registro(Esquema115(), true);
    w.Texto("C1", "115");
    w.Texto("C2", "01");
    // A quarter with nothing withheld is declared as such.
    w.Texto("C4", aIngresar ? "I" : "N");
    w.Texto("C5", Empresa("ADMON"));
    w.NIF("C6", Empresa("NIF"));
    w.Texto("C7", Empresa("LETRAS"));
    w.Texto("C8", Empresa("NOMBRE"));
    w.Texto("C9", ".");
    w.Texto("C10", Empresa("SIGLAVIA"));
    w.Texto("C11", Empresa("DOMICILIO"));
    w.Texto("C12", Empresa("NUMERO"));
    w.Texto("C13", Empresa("ESCALERA"));
    w.Texto("C14", Empresa("PISO"));
    w.Texto("C15", Empresa("PUERTA"));
    w.Texto("C16", Empresa("TELEFONO"));
    w.Texto("C17", Empresa("LOCALIDAD"));
    w.Texto("C18", Empresa("PROVINCIA"));
    w.Texto("C19", Empresa("CODPOST"));
    w.Texto("C20", std::to_string(d.ano));
    w.Texto("C21", std::to_string(d.trimestre) + "T");
    w.Numero("C22", 6, 0, d.resumen.perceptores);
    w.Importe("C23", d.resumen.Base());
    w.Importe("C24", retenciones);
    w.Importe("C25", 0);
    w.Importe("C26", retenciones);
    // Just one of the two marks is written, and neither in a quarter with nothing withheld:
    // FormaPago 0 marks C32, any other value C33.
    if (aIngresar) w.Texto(FormaPago() == 0 ? "C32" : "C33", "X");
    w.Importe("C34", retenciones);
    // The four parts of the account are written only for FormaPago 1 with an amount to pay.
    if (aIngresar && FormaPago() == 1) {
      const std::string ccc = Empresa("CCCPago");
      w.Texto("C35", CCCEntidad(ccc));
      w.Texto("C36", CCCOficina(ccc));
      w.Texto("C37", CCCDigitosControl(ccc));
      w.Texto("C38", CCCCuenta(ccc));
    }
    w.Texto("C39", std::to_string(dia));
    w.Texto("C40", NombreMes(mes));
    w.Texto("C41", std::to_string(ano));
    w.Graba();
  });
}

}  // namespace quarix::app
