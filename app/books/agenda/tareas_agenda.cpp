/*
 * Maps a task number to its field name and its hour caption.
 */
#include "app/books/agenda/tareas_agenda.h"

namespace quarix::app {

namespace {

const char* const kCampos[kTareasAgenda] = {
    "UNO",   "DOS",  "TRES", "CUATRO", "CINCO", "SEIS",    "SIETE",  "OCHO",
    "NUEVE", "DIEZ", "ONCE", "DOCE",   "TRECE", "CATORCE", "QUINCE", "DIECISEIS"};

}  // namespace

// Outside 1..16 the result is an empty string, never a null pointer.
const char* CampoTarea(int k) { return k >= 1 && k <= kTareasAgenda ? kCampos[k - 1] : ""; }

std::string HoraTarea(int k) {
  // Task 1 gives 7 and task 16 gives 22.
  const int hora = k + 6;
  return (hora < 10 ? "  " : "") + std::to_string(hora) + ".";
}

}  // namespace quarix::app
