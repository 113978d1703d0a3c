// The official path of model 347 without its windows: what stops the
// writing, and the writing of the declaration and of the additional record
// into their files. Both files are written beside their targets and put in
// place only once both are complete, so a failure leaves the earlier files
// as they were and never a declaration without its additional record.
#pragma once

#include <string>
#include <vector>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/mod347/registro_mod347.h"
#include "platform/db/date_time.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

// The rows of mod347 in their stored order, with the codes of those that
// have no name nor NIF (a book code missing from CLIENTES).
struct TDeclaracion347 {
  std::vector<TDeclarado347> Declarados;
  std::vector<std::string> CodigosSinCliente;
};
TDeclaracion347 LeeDeclaracion347(TQuarixTable& mod347);

class TGrabacionMod347 {
 public:
  TGrabacionMod347(TEmpresaMod347 empresa, std::string ano, TDeclaracion347 declaracion,
                   std::string moneda);

  // Why nothing may be written, as the message the user gets (caption
  // "Atención"); empty when the files may be written. Checked before any
  // file is touched: no row, more rows than paper takes before 2006, a
  // company without NIF or with a wrong one, a code without client,
  // declared parties without NIF or with a wrong one (named), a street
  // number that is not one.
  std::string Impedimento() const;

  TDiseno347 Diseno() const { return diseno_; }
  int Personas() const { return static_cast<int>(declaracion_.Declarados.size()); }
  double Total() const;

  // Writes the declaration into `fichero` and the additional record into
  // `adicional` (UTF-8 paths). Refused, with the reason, when either could
  // not be written; nothing is replaced then.
  TResultadoAEAT Escribe(const std::string& fichero, const std::string& adicional,
                         TDateTime presentacion) const;

 private:
  TEmpresaMod347 empresa_;
  std::string ano_;
  TDeclaracion347 declaracion_;
  std::string moneda_;
  TDiseno347 diseno_;
};

}  // namespace quarix::app
