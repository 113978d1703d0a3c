/*
 * Joins the two dates, formatted by AnsiDateToStr, into one inclusive condition on Fecha.
 */
#include "app/books/mayor/filtro_periodo.h"

#include "engine/components/ansi_text.h"

namespace quarix::app {

std::string FiltroPeriodo(TDateTime desde, TDateTime hasta) {
  return "Fecha>='" + AnsiDateToStr(desde) + "' AND Fecha<='" + AnsiDateToStr(hasta) + "'";
}

}  // namespace quarix::app
