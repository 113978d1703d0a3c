/*
 * Builds the activity condition from the ticked boxes and splices it into, or cuts it out of, an
 * existing filter text.
 */
#include "app/data/filtro_actividad.h"

#include "platform/db/charset.h"

namespace quarix::app {

TFiltroActividades CreaFiltroActividades(const std::array<bool, 5>& seleccionada,
                                         const std::array<bool, 5>& hayActividad) {
  TFiltroActividades r;
  std::string a, c;
  for (int n = 0; n < 5; ++n) {
    if (!seleccionada[n]) continue;
    if (!a.empty()) {
      a += " or ";
      c += " or ";
    }
    a += "Actividad=" + std::to_string(n + 1);
    c += "Codigo=" + std::to_string(n + 1);
  }
  r.FiltroActividad = "(" + a + ")";
  r.FiltroCodigoActividad = "(" + c + ")";
  // Activity 1 unticked switches the filter on by itself; activities 2 to 5 do so only when they
  // exist.
  r.FiltroActividadActivo = !seleccionada[0];
  for (int n = 1; n < 5; ++n)
    if (hayActividad[n] && !seleccionada[n]) r.FiltroActividadActivo = true;
  return r;
}

TFiltroResultado AplicaFiltroActividad(const std::string& filtro, const TFiltroActividades& f) {
  TFiltroResultado r;
  // Filter texts are ASCII in their keywords; the fold only has to find them.
  const std::string mayus = UpperCase(filtro);
  // Both searches hit on "Cliente=5 AND (Actividad=1)", so conAnd is tested first to keep
  // "Cliente=5". Everything from that AND onwards is dropped, so the activity part has to come
  // last in the text.
  const std::size_t conAnd = mayus.find("AND (ACTIVIDAD");
  const std::size_t suelto = mayus.find("(ACTIVIDAD");
  if (f.FiltroActividadActivo) {
    if (filtro.empty())
      r.Filtro = f.FiltroActividad;
    else if (conAnd != std::string::npos)
      r.Filtro = filtro.substr(0, conAnd) + " AND " + f.FiltroActividad;
    else if (suelto != std::string::npos)
      r.Filtro = f.FiltroActividad;
    else
      r.Filtro = filtro + " AND " + f.FiltroActividad;
    r.Filtrado = true;
  } else {
    if (conAnd != std::string::npos)
      r.Filtro = filtro.substr(0, conAnd);
    else if (suelto != std::string::npos)
      r.Filtro.clear();
    else
      r.Filtro = filtro;
    // Taking the condition out of "(Actividad=1)" leaves no text and turns filtering off, while a
    // remaining "Cliente=5" keeps it on.
    r.Filtrado = !r.Filtro.empty();
  }
  return r;
}

}  // namespace quarix::app
