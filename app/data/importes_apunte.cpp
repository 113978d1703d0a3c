#include "app/data/importes_apunte.h"

#include <cmath>
#include <initializer_list>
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

// What a stored amount says of a sum it belongs to: zero, not zero, or
// nothing at all (null).
enum class TImporte { Cero, NoCero, Nulo };

// A repair sets to null the fields whose bytes held no value of their type.
// A null amount is read as zero everywhere, which is harmless when zero is
// what the rest of its group says it must be (a quota of a line whose rate
// is zero, a line not used) and a wrong figure otherwise (a quota without
// its base or rate, a total without lines). A group is named when, with its
// nulls read as zero, it does not add up, and some values in place of the
// nulls would make it add up: the nulls are what broke it. A group that
// the fields still set contradict on their own was stored so, and no value
// a repair took away explains it.
//
// Every group has one shape: `cuota` is not zero exactly when each of
// `factores` is not zero.
bool RotoPorNulos(TImporte cuota, std::initializer_list<TImporte> factores) {
  bool hayNulo = cuota == TImporte::Nulo;
  bool todosNoCero = true, todosPuedenNoCero = true, algunoPuedeCero = false;
  for (const TImporte f : factores) {
    hayNulo = hayNulo || f == TImporte::Nulo;
    todosNoCero = todosNoCero && f == TImporte::NoCero;
    todosPuedenNoCero = todosPuedenNoCero && f != TImporte::Cero;
    algunoPuedeCero = algunoPuedeCero || f != TImporte::NoCero;
  }
  if (!hayNulo) return false;
  if ((cuota == TImporte::NoCero) == todosNoCero) return false;
  return (cuota != TImporte::Cero && todosPuedenNoCero) ||
         (cuota != TImporte::NoCero && algunoPuedeCero);
}

std::string NulosQueNoCuadran(const db::TDataSet& diario) {
  const auto campo = [&diario](const std::string& n) { return diario.FindField(n); };
  const auto importe = [](const db::TField* f) {
    if (f == nullptr) return TImporte::Cero;
    if (f->IsNull()) return TImporte::Nulo;
    return f->AsFloat() != 0 ? TImporte::NoCero : TImporte::Cero;
  };
  // A sum of amounts of one sign: not zero when one of them is not, unknown
  // when the others are zero and one is null.
  const auto suma = [](TImporte a, TImporte b) {
    if (a == TImporte::NoCero || b == TImporte::NoCero) return TImporte::NoCero;
    if (a == TImporte::Nulo || b == TImporte::Nulo) return TImporte::Nulo;
    return TImporte::Cero;
  };
  bool noCuadra = false;
  // A walk over a table with fewer fields judges only the groups it has.
  const auto grupo = [&](const db::TField* base, const db::TField* tipo, const db::TField* cuota) {
    if (base == nullptr || tipo == nullptr || cuota == nullptr) return;
    if (RotoPorNulos(importe(cuota), {importe(base), importe(tipo)})) noCuadra = true;
  };
  TImporte bases = TImporte::Cero, lineas = TImporte::Cero;
  bool todas = true;
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    const db::TField* base = campo("Base" + n);
    grupo(base, campo("IVA" + n), campo("CuotaIVA" + n));
    grupo(base, campo("RE" + n), campo("CuotaRE" + n));
    bases = suma(bases, importe(base));
    for (const char* c : {"Base", "CuotaIVA", "CuotaRE"}) {
      todas = todas && campo(c + n) != nullptr;
      lineas = suma(lineas, importe(campo(c + n)));
    }
  }
  // The withholding is a rate of the sum of the bases.
  const db::TField* retencion = campo("Retencion");
  const db::TField* cuotaRetencion = campo("CuotaRetencion");
  if (todas && retencion != nullptr && cuotaRetencion != nullptr &&
      RotoPorNulos(importe(cuotaRetencion), {bases, importe(retencion)}))
    noCuadra = true;
  // The total is the lines with their quotas, less the withholding.
  const db::TField* total = campo("Total");
  if (todas && total != nullptr && RotoPorNulos(importe(total), {lineas})) noCuadra = true;
  // A due date whose amount is gone.
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    const db::TField* fecha = campo("Fecha" + n);
    if (fecha != nullptr && !fecha->IsNull() && importe(campo("Importe" + n)) == TImporte::Nulo)
      noCuadra = true;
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
