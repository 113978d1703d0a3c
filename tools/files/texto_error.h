// The Spanish text of a failure of the engine or of the data layer, as both
// programs show it: built from the engine's error code and the facts the
// error carries (table, folder, index, the cause of a failed write), never
// from the engine's English sentence, which stays as the last resort for a
// code this table does not know.
#pragma once

#include <QString>
#include <exception>

namespace quarix {

// Who reads the text: the way forward differs. In the program a damaged
// table is mended by closing it and running Repara; in Repara a table in
// use means the program must be closed first.
enum class TLectorError { leQuintaral, leRepara };

// `carpetaDatos` names the folder when the error carries none (a read-only
// dataset knows no path); it is given in UTF-8.
QString TextoError(const std::exception& e, const QString& carpetaDatos = QString(),
                   TLectorError lector = TLectorError::leQuintaral);

// "La carpeta de datos … es de solo lectura: podrá consultar pero no grabar".
QString TextoSoloLectura(const QString& carpeta);

// True for the engine's codes of a table whose files are damaged.
bool EsTablaDanada(const std::exception& e);
// True for a table another program holds open.
bool EsTablaEnUso(const std::exception& e);

}  // namespace quarix
