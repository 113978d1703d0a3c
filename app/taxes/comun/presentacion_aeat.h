// The official path every return follows once its figures are computed:
// the record written into the work file, then a copy saved for
// presentation under a name the user confirms.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace quarix::app {

class TEscritorAEAT;

// Asks for the presentation name (TFormBOE, proposing `propuesto`), copies
// the work file there and confirms "El modelo <modelo> ha sido grabado en el
// fichero <name>" (caption "Información:"). False when cancelled or when
// the copy failed (after its message).
bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent = nullptr);

// Writes the work file of the open year through `escribe` and then saves
// its presentation copy. A record that could not be written (a value that
// does not fit, a file that cannot be written) leaves no work file, asks for
// no name, copies nothing and confirms nothing.
bool GrabaModeloAEAT(const std::function<void(TEscritorAEAT&)>& escribe, const std::string& modelo,
                     const std::string& propuesto, QWidget* parent = nullptr);

}  // namespace quarix::app
