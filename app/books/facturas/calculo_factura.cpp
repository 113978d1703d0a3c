#include "app/books/facturas/calculo_factura.h"

#include "app/data/centimos.h"
#include "app/data/redondeo.h"

namespace quarix::app {

namespace {

const char* const kEstadoPendiente = "Pendiente";

struct TPlan {
  const char* texto;
  int plazos;
  int primerDia;  // each further slot 30 days later; single slots use it alone
};

constexpr TPlan kPlanes[kNumPlazos] = {
    {"30 días", 1, 30},      {"60 días", 1, 60},          {"90 días", 1, 90},
    {"120 días", 1, 120},    {"150 días", 1, 150},        {"180 días", 1, 180},
    {"30 y 60 días", 2, 30}, {"30, 60 y 90 días", 3, 30}, {"30, 60, 90 y 120 días.", 4, 30},
};

const TPlan& Plan(TPlazos p) {
  const int i = static_cast<int>(p);
  return kPlanes[(i >= 0 && i < kNumPlazos) ? i : 0];
}

}  // namespace

const char* TextoPlazos(TPlazos p) { return Plan(p).texto; }

void BorraVencimientos(TValoresApunte& v) {
  v.FechaV.fill(0);
  v.Importe.fill(0);
}

std::vector<TCentimos> RepartePlazos(TCentimos total, int plazos) {
  if (plazos < 1) return {};
  std::vector<TCentimos> partes(static_cast<std::size_t>(plazos), 0);
  const int signo = SignoCentimos(total);
  const TCentimos resto = total < 0 ? -total : total;
  // Each slot takes the share rounded as a printed amount and the last one
  // what is left, while that leaves the last of the total's sign; a total
  // of fewer units than that allows fills the first slots one unit each,
  // so that no slot goes against the total and none is empty ahead of a
  // filled one.
  const TCentimos parte = (resto * 2 + plazos) / (2 * static_cast<TCentimos>(plazos));
  if (parte > 0 && parte * (plazos - 1) <= resto) {
    for (int i = 0; i < plazos - 1; ++i) partes[i] = parte;
    partes[plazos - 1] = resto - parte * (plazos - 1);
  } else {
    const TCentimos base = resto / plazos;
    const TCentimos sobran = resto % plazos;
    for (int i = 0; i < plazos; ++i) partes[i] = base + (i < sobran ? 1 : 0);
  }
  for (TCentimos& p : partes) p *= signo;
  return partes;
}

void GeneraVencimientos(TValoresApunte& v, TPlazos p, const std::string& moneda) {
  BorraVencimientos(v);
  const TPlan& plan = Plan(p);
  // Shared in the currency's units so that the slots add up to the total
  // exactly, whatever the binary doubles hold.
  const double unidad = moneda == "PTA" ? 1.0 : 100.0;
  const std::vector<TCentimos> partes = RepartePlazos(Centimos(v.Total, moneda), plan.plazos);
  for (int i = 0; i < plan.plazos; ++i) {
    v.Importe[i] = RedondeaImporte(static_cast<double>(partes[i]) / unidad, moneda);
    v.FechaV[i] = v.Fecha + plan.primerDia + 30 * i;
    v.Estado[i] = partes[i] != 0 ? kEstadoPendiente : "";
  }
}

void RevisaVencimientos(TValoresApunte& v, const std::string& moneda) {
  for (int i = 0; i < 5; ++i)
    if (EsCero(v.Importe[i], moneda)) v.Estado[i].clear();
}

bool VencimientoSiguienteHabilitado(const TValoresApunte& v, int slot, const std::string& moneda) {
  if (slot < 0 || slot >= 4) return false;
  return EsPositivo(v.Importe[slot], moneda);
}

bool CalculaBases(TValoresApunte& v, double totalTecleado, const std::string& moneda) {
  const double divisor = (v.IVA[0] + v.RE[0] - v.Retencion) / 100 + 1;
  // Measured in cents of a unit amount: a divisor under half a cent would
  // give an unbounded or undefined base.
  if (Centimos(divisor, "EUR") == 0) return false;
  v.Base[0] = RedondeaImporte(totalTecleado / divisor, moneda);
  v.CuotaIVA[0] = CuotaLinea(v.IVA[0], v.Base[0], moneda);
  v.CuotaRE[0] = CuotaLinea(v.RE[0], v.Base[0], moneda);
  for (int i = 1; i < 3; ++i) v.Base[i] = v.CuotaIVA[i] = v.CuotaRE[i] = 0;
  v.CuotaRetencion = RedondeaImporte(v.Retencion * v.Base[0] / 100, moneda);
  return true;
}

}  // namespace quarix::app
