// The engine logs its verify, repair and upgrade lines in English; Repara's
// window and the program speak Spanish, so every line they show is read
// back into the engine's message and its facts, and put in Spanish from
// the message. A text no message of the engine wrote is shown as it came,
// after kSinTraducir.
#pragma once

#include <QString>
#include <optional>

#include "engine/components/maintenance_log_lines.h"

namespace quarix {

inline const QString kSinTraducir = QStringLiteral("(texto del motor sin traducir) ");

// The Spanish of a message, with the engine's {n} and {d} marks, and of
// what was done about it.
QString PlantillaInforme(TLogMessage mensaje);
QString DesenlaceInforme(TLogOutcome desenlace);
QString RedactaLineaInforme(const TLogLine& linea);

QString TraduceLineaInforme(const QString& linea);
// The same, for a text already read back (empty when no message wrote it).
QString TraduceLineaLeida(const std::optional<TLogLine>& leida, const QString& linea);
// The lines that open and close the run of one table.
bool LineaDeMarco(const TLogLine& linea);

}  // namespace quarix
