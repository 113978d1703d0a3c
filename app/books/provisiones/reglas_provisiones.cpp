/*
 * Works out a provision's balance from its outlays and checks amounts and provision codes before
 * they are used. SumaSuplidos supplies the sum that DiferenciaProvision subtracts, and
 * CompruebaProvision tells whether an outlay may name a given provision. The functions keep no
 * state of their own, and CompruebaProvision puts the caller's table back on its row.
 */
#include "app/books/provisiones/reglas_provisiones.h"

#include "app/data/tdm.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app {

TCurrency SumaSuplidos(TDM& dm, std::int64_t codigo) {
  // A code outside the 16-bit range cannot be stored in an outlay, so its sum is 0 without a
  // query; the check also keeps the cast below from changing the value.
  if (codigo < -32768 || codigo > kMaximoCodigoSuplido) return 0;
  TQuarixQuery q;
  q.SetSessionName(dm.Suplidos.SessionName());
  q.SetDatabaseName(dm.Suplidos.DatabaseName());
  q.SetSQL("SELECT SUM(Importe) AS Total FROM Suplidos WHERE Codigo=:CustNo");
  q.ParamByName("CustNo")->SetAsInteger(static_cast<std::int32_t>(codigo));
  q.Open();
  const db::TField* f = q.FieldByName("Total");
  // SUM over no rows yields null, which counts as 0. The value is copied before Close ends the
  // result.
  const TCurrency r = (q.IsEmpty() || f->IsNull()) ? 0 : f->AsCurrency().scaled;
  q.Close();
  return r;
}

// Both sides become cents before subtracting, so no floating-point remainder reaches the balance:
// in a currency of hundredths, 500 less 120.50 is 50000 - 12050 = 37950.
TCentimos DiferenciaProvision(double importe, TCurrency suma, const std::string& moneda) {
  return Centimos(importe, moneda) - Centimos(suma, moneda);
}

bool ImporteProvisionValido(double importe, const std::string& moneda) {
  return EsPositivo(importe, moneda);
}

bool ImporteSuplidoValido(double importe, const std::string& moneda) {
  return !EsCero(importe, moneda);
}

TProvisionSuplido CompruebaProvision(TQuarixTable& p, bool tieneCodigo, std::int64_t codigo) {
  if (!tieneCodigo) return TProvisionSuplido::NoExiste;
  // Range comes before existence: code 40000 gives FueraDeRango even if such a provision is in the
  // table.
  if (codigo > kMaximoCodigoSuplido || codigo < 0) return TProvisionSuplido::FueraDeRango;
  if (!p.Active()) p.Open();
  // Provisions added since the list was opened count too.
  p.Refresh();
  // An empty table has no row to return to, so the mark stays empty and GotoBookmark is skipped.
  const db::TBookmark marca = p.IsEmpty() ? db::TBookmark() : p.Bookmark();
  bool hallada = false;
  // A plain walk over the rows works under whichever index the caller has set. Next runs once more
  // after a match, which does no harm because the bookmark restores the row.
  for (p.First(); !p.Eof() && !hallada; p.Next())
    hallada = !p.FieldByName("CODIGO")->IsNull() && p.FieldByName("CODIGO")->AsLargeInt() == codigo;
  if (!marca.empty()) p.GotoBookmark(marca);
  return hallada ? TProvisionSuplido::Valida : TProvisionSuplido::NoExiste;
}

std::string CortaTexto(const std::string& s, std::size_t n) {
  // The fields count characters: a letter of several UTF-8 bytes is one.
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a letter and are not counted.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // The cut falls at the first byte of letter n + 1, never inside a letter: "año" with n = 2
    // stops at byte 3 and gives "añ".
    if (caracteres == n) return s.substr(0, i);
    ++caracteres;
  }
  return s;
}

}  // namespace quarix::app
