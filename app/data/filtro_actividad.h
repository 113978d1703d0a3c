// The activity condition that windows add to their filters: which of the
// company's five activities are ticked, and how a filter text takes or loses
// its activity part.
#pragma once

#include <array>
#include <string>

namespace quarix::app {

struct TFiltroActividades {
  // "(Actividad=1 or Actividad=3)"; "()" with nothing ticked.
  std::string FiltroActividad;
  // The same on Codigo, for the in-memory list of activities.
  std::string FiltroCodigoActividad;
  // Some existing activity is not ticked (activity 1 always counts).
  bool FiltroActividadActivo = false;
};

// Index 0 is activity 1.
TFiltroActividades CreaFiltroActividades(const std::array<bool, 5>& seleccionada,
                                         const std::array<bool, 5>& hayActividad);

struct TFiltroResultado {
  std::string Filtro;
  bool Filtrado = false;
};

// The dataset filter `filtro` with the activity part put in, replaced or
// taken out.
TFiltroResultado AplicaFiltroActividad(const std::string& filtro, const TFiltroActividades& f);

}  // namespace quarix::app
