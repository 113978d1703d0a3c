// The official path every return follows once its figures are computed:
// the record written into the work file, then a copy saved for
// presentation under a name the user confirms.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/db/date_time.h"

class QWidget;

namespace quarix {
class TDatePicker;
}

namespace quarix::app {

class TEscritorAEAT;
struct TResultadoAEAT;

// Shows why a record file was not written (caption "Atención:"); answers
// whether it was.
bool MuestraResultadoAEAT(const TResultadoAEAT& resultado, QWidget* parent);

// Shows why the open company cannot declare (it has no NIF: caption
// "Atención:") over `parent` and answers false; true when it has one.
bool CompruebaNIFEmpresa(QWidget* parent);

// The presentation date as typed; after "Fecha vacía o incorrecta", with
// the focus on the picker, nothing when it is no date.
std::optional<TDateTime> FechaPresentacion(TDatePicker* fecha, QWidget* parent);

// Asks for the presentation name (TFormBOE, proposing `propuesto`), copies
// the work file there and confirms "El modelo <modelo> ha sido grabado en el
// fichero <name>" (caption "Información:"). An empty name is refused before
// anything is copied. False when the name was refused or the copy failed
// (after its message), so that the return's dialog stays open; true when
// the copy was saved or the user cancelled the name.
bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent = nullptr);

// Writes the work file of the open year through `escribe` and then saves
// its presentation copy. A record that could not be written (a value that
// does not fit, a file that cannot be written) leaves no work file, shows
// why, asks for no name, copies nothing and confirms nothing.
bool GrabaModeloAEAT(const std::function<void(TEscritorAEAT&)>& escribe, const std::string& modelo,
                     const std::string& propuesto, QWidget* parent = nullptr);

}  // namespace quarix::app
