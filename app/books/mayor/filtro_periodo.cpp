#include "app/books/mayor/filtro_periodo.h"

#include "engine/expr/text_forms.h"

namespace quarix::app {

std::string FiltroPeriodo(TDateTime desde, TDateTime hasta) {
  return "Fecha>='" + AnsiDateToStr(desde) + "' AND Fecha<='" + AnsiDateToStr(hasta) + "'";
}

}  // namespace quarix::app
