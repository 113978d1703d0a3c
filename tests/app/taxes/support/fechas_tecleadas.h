// The presentation date of a return typed as a user types it: the whole
// date over the selected text, or one part of it over that part selected
// with the keyboard, by real key events on the picker's editor.
#pragma once

#include <string>

namespace quarix {
class TDatePicker;
}

namespace quarix::app::prueba {

// Runs the table of key sequences on the picker, each from 31/03/2025, and
// answers the cases whose date is not the one typed, one per line (empty
// when every case gives its date). The picker is left on the last case's
// date, 31/03/2026.
std::string CompruebaFechasTecleadas(TDatePicker* fecha);

// Selects the whole text of the picker and types `texto` over it.
void TecleaFecha(TDatePicker* fecha, const char* texto);

}  // namespace quarix::app::prueba
