// The engine writes its repair and upgrade log in English; Repara's window
// speaks Spanish, so every line it shows goes through here. A line the
// table does not know is shown as the engine wrote it, after kSinTraducir.
#pragma once

#include <QString>

namespace quarix {

inline const QString kSinTraducir = QStringLiteral("(texto del motor sin traducir) ");

QString TraduceLineaInforme(const QString& linea);

}  // namespace quarix
