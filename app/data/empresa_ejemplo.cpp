/*
 * Creates a ready-to-use company in dependent steps: the company itself through the data module,
 * then its row in Empresas, then its fiscal year in euros. A failure in the first step returns
 * before the row is appended, and the result of the last step is the result of the whole.
 */
#include "app/data/empresa_ejemplo.h"

#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

bool CreaEmpresaEjemplo(TDM& dm, int ano) {
  if (!dm.CreaEmpresa(kEmpresaEjemplo)) return false;
  TQuarixTable& e = dm.Empresas;
  e.Append();
  e.FieldByName("NOMBRE")->SetAsString(kEmpresaEjemplo);
  e.FieldByName("NIF")->SetAsString("B12345674");
  e.FieldByName("REGIMENFISCAL")->SetAsVariant(0);
  e.FieldByName("ACTIVIDAD")->SetAsVariant(0);
  e.FieldByName("NIVEL")->SetAsVariant(5);
  e.FieldByName("SEGURIDAD")->SetAsVariant(0);
  e.FieldByName("SIGLAVIA")->SetAsString("CL");
  e.FieldByName("DOMICILIO")->SetAsString("MAYOR");
  e.FieldByName("NUMERO")->SetAsString("1");
  e.FieldByName("LOCALIDAD")->SetAsString("MADRID");
  e.FieldByName("PROVINCIA")->SetAsString("MADRID");
  e.FieldByName("CODPOST")->SetAsString("28001");
  e.FieldByName("IAE1")->SetAsString("011");
  e.FieldByName("FormaPago")->SetAsVariant(0);
  e.FieldByName("DevComp")->SetAsVariant(0);
  // The row is stored before CreaEjercicio runs for the same company name.
  e.Post();
  TDateTime inicio = 0, fin = 0;
  TryEncodeDate(ano, 1, 1, inicio);
  TryEncodeDate(ano, 12, 31, fin);
  return dm.CreaEjercicio(kEmpresaEjemplo, ano, "EUR", inicio, fin, false);
}

}  // namespace quarix::app
