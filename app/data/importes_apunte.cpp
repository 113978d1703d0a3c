#include "app/data/importes_apunte.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

std::string Libro(const db::TDataSet& diario) {
  const db::TField* tipo = diario.FindField("Tipo");
  const std::string t = tipo == nullptr ? std::string() : tipo->AsString();
  if (t == "I") return "libro de ingresos (facturas emitidas)";
  if (t == "G" || t == "B") return "libro de gastos (facturas recibidas)";
  return "libro de ingresos y gastos";
}

}  // namespace

void CompruebaImportesApunte(const db::TDataSet& diario) {
  std::string malos;
  for (const db::TField* f : diario.Fields().List()) {
    if (f->DataType() != db::ftCurrency && f->DataType() != db::ftFloat) continue;
    if (f->IsNull() || std::isfinite(f->AsFloat())) continue;
    malos += (malos.empty() ? "" : ", ") + f->FieldName();
  }
  if (malos.empty()) return;
  const db::TField* fecha = diario.FindField("Fecha");
  const db::TField* factura = diario.FindField("Factura");
  const std::string dia = fecha == nullptr || fecha->IsNull()
                              ? std::string("sin fecha")
                              : "del " + db::FormatDateTime("dd/mm/yyyy", fecha->AsDateTime());
  const std::string numero = factura == nullptr ? std::string() : factura->AsString();
  throw EImporteApunte("El apunte " + dia + ", factura " +
                       (numero.empty() ? std::string("sin número") : numero) + ", del " +
                       Libro(diario) + " tiene un importe que no es un número (" + malos +
                       "). Corríjalo en el libro o repare la tabla Diario: no se ha calculado "
                       "nada.");
}

void VigilaImportesLibro(db::TDataSet& diario) {
  // Opening the table reads no amount yet: a window that opens its book
  // when it is made must still open, and say it when a walk meets the row.
  auto abriendo = std::make_shared<bool>(false);
  auto previoAbre = diario.AfterOpen;
  diario.AfterOpen = [previoAbre, abriendo](db::TDataSet* d) {
    if (previoAbre) previoAbre(d);
    *abriendo = !d->IsEmpty();
  };
  auto previo = diario.AfterScroll;
  diario.AfterScroll = [previo, abriendo](db::TDataSet* d) {
    if (previo) previo(d);
    if (std::exchange(*abriendo, false)) return;
    if (d->Active() && !d->IsEmpty() && !d->Eof()) CompruebaImportesApunte(*d);
  };
}

}  // namespace quarix::app
