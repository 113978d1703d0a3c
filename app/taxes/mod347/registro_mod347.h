// The tax agency's records of model 347: the declarant record, one declared
// record per row of mod347 and the additional record of the declarant's
// address, in the three designs of the years up to 2007 (250 characters),
// 2008 to 2010 (500) and from 2011 (500, with the quarterly amounts).
#pragma once

#include <optional>
#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

class TDM;
class TEscritorAEAT;

enum class TDiseno347 { Anterior2008, De2008a2010, Desde2011 };

// The design of a year, compared as the year texts are.
TDiseno347 DisenoMod347(const std::string& ejercicio);

// What the records take of the company's row.
struct TEmpresaMod347 {
  std::string NIF, Nombre, Telefono, Representante, Cargo, Admon, SiglaVia, Domicilio, Numero,
      Localidad, CodPost;
};

// The open company's row (the data module's Empresas moved back to it).
TEmpresaMod347 EmpresaMod347(TDM& dm);

// The street number as the additional record counts it: the number of an
// all-digit text, 0 for a street without number (empty, "S/N" or "SN" in
// any case), nothing for anything else.
std::optional<int> NumeroCalleMod347(const std::string& numero);
// "'12B' no es un valor entero válido".
std::string MensajeNumeroCalleMod347(const std::string& numero);

// One row of mod347 as the records take it.
struct TDeclarado347 {
  std::string NIF, Nombre, CodPost, Clave;
  double Importe = 0;
  double T[4] = {0, 0, 0, 0};
};

// The declarant record: `ano` the year's text, `personas` and `total` the
// count and the total of both keys.
void Genera347Declarante(TEscritorAEAT& w, TDiseno347 diseno, const TEmpresaMod347& e,
                         const std::string& ano, int personas, double total);
// The declared records: the layout started once, then each record filled,
// the next one begun with TEscritorAEAT::Siguiente and the last saved with
// TEscritorAEAT::Graba.
void Empieza347Declarados(TEscritorAEAT& w, TDiseno347 diseno);
void Rellena347Declarado(TEscritorAEAT& w, TDiseno347 diseno, const TEmpresaMod347& e,
                         const std::string& ano, const TDeclarado347& d);
// The additional record (151 characters, the same in every design).
void Genera347Adicional(TEscritorAEAT& w, const TEmpresaMod347& e, const std::string& ano,
                        int numero, TDateTime presentacion);

}  // namespace quarix::app
