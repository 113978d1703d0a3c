// Whether the data this process works on can be written. A data root on a
// read-only mount, or one the user has no write rights to, still opens: the
// engine opens its tables read-only and the user may look at everything,
// but every change is refused before it starts, with the reason.
#pragma once

#include <QString>
#include <exception>

namespace quarix::app {

// The data root, its system folder or the open year's folder, whichever
// comes first that cannot be written; empty when all can.
QString CarpetaSoloLectura();

// The text the program shows for a failure: the engine's errors in Spanish
// with the folder they concern, a refused change on a read-only folder as
// the sentence of a read-only data root.
QString TextoErrorPrograma(const std::exception& e);

}  // namespace quarix::app
