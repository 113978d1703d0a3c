// The schema update of a data root: every table of the backup index, the
// system folder, the template and each company-year brought to the program's
// structures, the values older files left empty filled, and the file version
// recorded last, so that an update that stops half way runs again whole at
// the next start.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarix::app {

inline constexpr const char* kVersionFicheros = "2017";

// `accion` is told each step; `avisos` receives the companies whose names
// cannot be folder names (their years are skipped). Raises the engine's
// error on any failure, before the version is written.
void ActualizaFicheros(const std::string& raiz,
                       const std::function<void(const std::string&)>& accion,
                       std::vector<std::string>* avisos = nullptr);

}  // namespace quarix::app
