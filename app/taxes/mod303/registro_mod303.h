// The tax agency's records of model 303: the record "<T30301>" of the
// periods 2009 to 2013 and the tagged record of the periods from 2014, each
// written from the quarter's computed figures through the record writer.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

class TCalculoMod303;
class TEscritorAEAT;
class TDM;

// What the records take of the company's row.
struct TEmpresaMod303 {
  std::string NIF, Nombre, Localidad;
  int FormaPago = 0;  // 0 cash, 1 direct debit
  int DevComp = 0;    // 0 compensation, 1 refund
  std::string CCCPago, IBANPagos, CCCCobro, IBANCobros;
};

// The open company's row (the data module's Empresas moved back to it).
TEmpresaMod303 EmpresaMod303(TDM& dm);

// The record of 2009 to 2013 serves the years up to 2013; the tagged
// record every later one.
bool DisenoMod303Anterior2014(int ano);

// The record of 2009 to 2013: one line of 1351 characters and CR LF.
void Genera303(TEscritorAEAT& escritor, const TCalculoMod303& c, const TEmpresaMod303& e, int ano,
               TDateTime presentacion);
// The tagged record from 2014: one line of 2159 characters and CR LF. The
// developer's NIF fills its 9 positions (blanks when not configured).
void Genera303_2014(TEscritorAEAT& escritor, const TCalculoMod303& c, const TEmpresaMod303& e,
                    int ano, const std::string& nifDesarrollador);

// The type letter of the tagged record: that of the older record, except
// that a zero result is "N" too.
std::string TipoDeclaracion2014(const TCalculoMod303& c, int devComp);
// The 34 characters of the tagged record's bank account: the payment
// account for a direct-debit payment, the collection account for a refund,
// blank for anything else.
std::string IBANMod303(const TCalculoMod303& c, const TEmpresaMod303& e);

}  // namespace quarix::app
