// The engine writes its repair and upgrade log in English; Repara's window
// speaks Spanish, so every line it shows goes through here. A line the
// table does not know is shown as the engine wrote it.
#pragma once

#include <QString>

namespace quarix {

QString TraduceLineaInforme(const QString& linea);

}  // namespace quarix
