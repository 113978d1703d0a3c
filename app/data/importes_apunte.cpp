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

// A repair sets to null the fields whose bytes held no value of their type.
// A null amount is read as zero everywhere, which is harmless when zero is
// what the rest of its group says it must be (a quota of a line whose rate
// is zero) and a wrong figure otherwise (a quota without its base or rate,
// a total without lines): the null fields of a row are named when some
// group they belong to no longer adds up with them read as zero.
std::string NulosQueNoCuadran(const db::TDataSet& diario) {
  const auto campo = [&diario](const std::string& n) { return diario.FindField(n); };
  const auto nulo = [](const db::TField* f) { return f != nullptr && f->IsNull(); };
  const auto valor = [](const db::TField* f) {
    return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat();
  };
  bool noCuadra = false;
  // A quota is not zero exactly when its base and its rate are not.
  // A walk over a table with fewer fields judges only the groups it has.
  const auto grupo = [&](const db::TField* base, const db::TField* tipo, const db::TField* cuota) {
    if (base == nullptr || tipo == nullptr || cuota == nullptr) return;
    if (!nulo(base) && !nulo(tipo) && !nulo(cuota)) return;
    if ((valor(cuota) != 0) != (valor(base) != 0 && valor(tipo) != 0)) noCuadra = true;
  };
  double bases = 0, lineas = 0;
  bool basesNulas = false, lineasNulas = false, todas = true;
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    const db::TField* base = campo("Base" + n);
    grupo(base, campo("IVA" + n), campo("CuotaIVA" + n));
    grupo(base, campo("RE" + n), campo("CuotaRE" + n));
    bases += std::fabs(valor(base));
    basesNulas = basesNulas || nulo(base);
    for (const char* c : {"Base", "CuotaIVA", "CuotaRE"}) {
      todas = todas && campo(c + n) != nullptr;
      lineas += std::fabs(valor(campo(c + n)));
      lineasNulas = lineasNulas || nulo(campo(c + n));
    }
  }
  // The withholding is a rate of the sum of the bases.
  const db::TField* retencion = campo("Retencion");
  const db::TField* cuotaRetencion = campo("CuotaRetencion");
  if (todas && retencion != nullptr && cuotaRetencion != nullptr &&
      (basesNulas || nulo(retencion) || nulo(cuotaRetencion)))
    if ((valor(cuotaRetencion) != 0) != (bases != 0 && valor(retencion) != 0)) noCuadra = true;
  // The total is the lines with their quotas, less the withholding.
  const db::TField* total = campo("Total");
  if (todas && total != nullptr && (lineasNulas || nulo(total)) &&
      (valor(total) != 0) != (lineas != 0))
    noCuadra = true;
  // A due date whose amount is gone.
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    const db::TField* fecha = campo("Fecha" + n);
    if (fecha != nullptr && !fecha->IsNull() && nulo(campo("Importe" + n))) noCuadra = true;
  }
  if (!noCuadra) return {};
  std::string nulos;
  for (const db::TField* f : diario.Fields().List()) {
    if (f->DataType() != db::ftCurrency && f->DataType() != db::ftFloat) continue;
    if (f->FieldKind() != db::fkData || !f->IsNull()) continue;
    nulos += (nulos.empty() ? "" : ", ") + f->FieldName();
  }
  return nulos;
}

}  // namespace

void CompruebaImportesApunte(const db::TDataSet& diario) {
  std::string malos;
  for (const db::TField* f : diario.Fields().List()) {
    if (f->DataType() != db::ftCurrency && f->DataType() != db::ftFloat) continue;
    if (f->IsNull() || std::isfinite(f->AsFloat())) continue;
    malos += (malos.empty() ? "" : ", ") + f->FieldName();
  }
  const std::string nulos = NulosQueNoCuadran(diario);
  if (malos.empty() && nulos.empty()) return;
  const db::TField* fecha = diario.FindField("Fecha");
  const db::TField* factura = diario.FindField("Factura");
  const std::string dia = fecha == nullptr || fecha->IsNull()
                              ? std::string("sin fecha")
                              : "del " + db::FormatDateTime("dd/mm/yyyy", fecha->AsDateTime());
  const std::string numero = factura == nullptr ? std::string() : factura->AsString();
  std::string falta;
  if (!malos.empty()) falta = "un importe que no es un número (" + malos + ")";
  if (!nulos.empty())
    falta += (falta.empty() ? "" : " e ") +
             std::string("importes vacíos que no cuadran con el resto del apunte (") + nulos + ")";
  // Repairing again mends nothing a repair already emptied: only the book can.
  const std::string remedio =
      malos.empty() ? "Corríjalo en el libro" : "Corríjalo en el libro o repare la tabla Diario";
  throw EImporteApunte(
      "El apunte " + dia + ", factura " + (numero.empty() ? std::string("sin número") : numero) +
      ", del " + Libro(diario) + " tiene " + falta + ". " + remedio + ": no se ha calculado nada.");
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
