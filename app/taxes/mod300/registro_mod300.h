// The tax agency's records of model 300: the design of the years before
// 2008 and that of 2008, each one fixed-width line written from the
// quarter's computed figures through the record writer.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

class TCalculoMod300;
class TEscritorAEAT;
class TDM;

// What the records take of the company's row.
struct TEmpresaMod300 {
  std::string Admon, NIF, Letras, Nombre;
  std::string SiglaVia, Domicilio, Numero, Escalera, Piso, Puerta;
  std::string CodPost, Localidad, Provincia, Telefono;
  int FormaPago = 0;  // 0 cash, 1 direct debit
  int DevComp = 0;    // 0 compensation, 1 refund
  std::string CCCPago, CCCCobro;
};

// The open company's row (the data module's Empresas moved back to it).
TEmpresaMod300 EmpresaMod300(TDM& dm);

// The design of 2008 serves 2008 and any later year that reaches model 300.
bool DisenoMod300_2008(int ano);

// Before 2008: one line of 1087 characters and CR LF, with the company's
// full address.
void Genera300_2007(TEscritorAEAT& escritor, const TCalculoMod300& c, const TEmpresaMod300& e,
                    int ano, TDateTime presentacion);
// 2008: one line of 1092 characters and CR LF, the place before the date.
void Genera300_2008(TEscritorAEAT& escritor, const TCalculoMod300& c, const TEmpresaMod300& e,
                    int ano, TDateTime presentacion);

}  // namespace quarix::app
