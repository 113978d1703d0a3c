#include "tools/files/traduccion_informe.h"

#include <QRegularExpression>
#include <utility>
#include <vector>

namespace quarix {

namespace {

using TPar = std::pair<QString, QString>;

// Endings that say what the repair did; the longer ones first.
const std::vector<TPar>& Finales() {
  static const std::vector<TPar> finales = {
      {", error fixed and field removed from index",
       ", error corregido y campo quitado del índice"},
      {", error fixed and index removed", ", error corregido e índice eliminado"},
      {", error fixed but physical record deleted",
       ", error corregido pero se ha borrado el registro físico"},
      {", error cannot be fixed", ", el error no se puede corregir"},
      {", error fixed", ", error corregido"},
      {", record removed", ", registro eliminado"},
      {": check it", ": compruébelo"},
      {", starting to fix indexes", ", se empiezan a corregir los índices"},
      {", continuing with repair", ", se continúa con la reparación"},
      {", continuing with verification", ", se continúa con la verificación"},
  };
  return finales;
}

// Beginnings of the engine's lines; what follows them (names, numbers) is
// kept. The longer of two that share a start comes first.
const std::vector<TPar>& Comienzos() {
  static const std::vector<TPar> comienzos = {
      {"Indexes do not match record data and are invalid",
       "Los índices no concuerdan con los datos de los registros y no son válidos"},
      {"Invalid indexes fixed", "Índices no válidos corregidos"},
      {"Invalid next available record ID of ", "Siguiente ID de registro disponible no válido: "},
      {"Invalid next available auto-increment value of ",
       "Siguiente valor autoincremental disponible no válido: "},
      {"Invalid total record count of ", "Número total de registros no válido: "},
      {"Invalid or corrupt text indexing parameters in index",
       "Parámetros de indexación de texto del índice no válidos o dañados"},
      {"Invalid BLOB offset into BLOB file for ",
       "Posición de BLOB no válida en el fichero BLOB para el "},
      {"Invalid BLOB offset in BLOB file for ",
       "Posición de BLOB no válida dentro del fichero BLOB para el "},
      {"Invalid block size in BLOB file for ",
       "Tamaño de bloque no válido en el fichero BLOB para el "},
      {"Invalid intra-block pointer in BLOB file for ",
       "Enlace entre bloques no válido en el fichero BLOB para el "},
      {"Recursive intra-block pointer in BLOB file for ",
       "Enlace entre bloques recursivo en el fichero BLOB para el "},
      {"BLOB size mismatch in BLOB file for ",
       "El tamaño del BLOB no coincide en el fichero BLOB para el "},
      {"Error rebuilding index keys for ", "Error al reconstruir las claves de índice del "},
      {"Invalid free record list in table", "Lista de registros libres de la tabla no válida"},
      {"Invalid free block list in BLOB file",
       "Lista de bloques libres del fichero BLOB no válida"},
      {"Invalid free index page pointer", "Enlace a la primera página libre del índice no válido"},
      {"Invalid free BLOB block pointer in header",
       "Enlace al primer bloque BLOB libre de la cabecera no válido"},
      {"Invalid next free record pointer", "Enlace al siguiente registro libre no válido"},
      {"Physical record count not correct", "Número de registros físicos incorrecto"},
      {"Physical index page count not correct", "Número de páginas físicas del índice incorrecto"},
      {"Physical BLOB block count not correct", "Número de bloques BLOB físicos incorrecto"},
      {"Physical records not aligned on even record size boundaries",
       "Registros físicos no alineados con el tamaño de registro"},
      {"Index pages not aligned on even page size boundaries",
       "Páginas del índice no alineadas con el tamaño de página"},
      {"BLOB blocks not aligned on even block size boundaries",
       "Bloques BLOB no alineados con el tamaño de bloque"},
      {"Index file shorter than its index definitions",
       "Fichero de índices más corto que sus definiciones de índices"},
      {"BLOB file shorter than its header", "Fichero BLOB más corto que su cabecera"},
      {"Invalid index file signature", "Firma del fichero de índices no válida"},
      {"Invalid index file version", "Versión del fichero de índices no válida"},
      {"Invalid BLOB file signature", "Firma del fichero BLOB no válida"},
      {"Invalid BLOB file version", "Versión del fichero BLOB no válida"},
      {"Invalid table signature in table header", "Firma de la tabla no válida en la cabecera"},
      {"Invalid table version in table header", "Versión de la tabla no válida en la cabecera"},
      {"Invalid password check in table header",
       "Comprobación de contraseña no válida en la cabecera"},
      {"Invalid encryption flag in table header", "Indicador de cifrado no válido en la cabecera"},
      {"Invalid locale in table header", "Idioma de ordenación no válido en la cabecera"},
      {"Invalid index page size in table header",
       "Tamaño de página de índice no válido en la cabecera"},
      {"Invalid BLOB block size in table header", "Tamaño de bloque BLOB no válido en la cabecera"},
      {"Invalid BLOB field count in table header",
       "Número de campos BLOB no válido en la cabecera"},
      {"Invalid field count in table header", "Número de campos no válido en la cabecera"},
      {"Invalid physical record length in table header",
       "Longitud de registro físico no válida en la cabecera"},
      {"Field descriptors disagree with the record layout in table header",
       "Los descriptores de campo no concuerdan con la disposición del registro en la cabecera"},
      {"Invalid secondary index count of ", "Número de índices secundarios no válido: "},
      {"Invalid primary index definition", "Definición del índice primario no válida"},
      {"Invalid index definition for index ", "Definición no válida del índice "},
      {"Invalid index name (too long) for index ",
       "Nombre de índice no válido (demasiado largo) del índice "},
      {"Invalid index name for index ", "Nombre de índice no válido del índice "},
      {"Duplicate index name for index ", "Nombre de índice duplicado del índice "},
      {"Invalid root page pointer for index ", "Enlace a la página raíz no válido del índice "},
      {"Invalid data root page pointer for index ",
       "Enlace a la página raíz de datos no válido del índice "},
      {"Invalid key field count of ", "Número de campos de clave no válido: "},
      {"Invalid key size of ", "Tamaño de clave no válido: "},
      {"Invalid page pointer in unused index slot ",
       "Enlace a página no válido en la posición de índice sin usar "},
      {"Invalid field number for field ", "Número de campo no válido del campo "},
      {"Invalid field number ", "Número de campo no válido: "},
      {"Invalid field name (blank) for field # ",
       "Nombre de campo no válido (vacío) del campo nº "},
      {"Invalid field name (duplicate) for field ",
       "Nombre de campo no válido (duplicado) del campo "},
      {"Invalid field name (first character) for field ",
       "Nombre de campo no válido (primer carácter) del campo "},
      {"Invalid field name (too long) for field ",
       "Nombre de campo no válido (demasiado largo) del campo "},
      {"Invalid field data type (Unknown) for field ",
       "Tipo de datos no válido (desconocido) del campo "},
      {"Invalid field data type for field ", "Tipo de datos no válido del campo "},
      {"Invalid field decimals for field ", "Decimales no válidos del campo "},
      {"Invalid field length for field ", "Longitud no válida del campo "},
      {"Invalid field offset for field ", "Posición no válida del campo "},
      {"Invalid default value for field ", "Valor por defecto no válido del campo "},
      {"Invalid minimum value for field ", "Valor mínimo no válido del campo "},
      {"Invalid maximum value for field ", "Valor máximo no válido del campo "},
      {"Invalid compression level for field ", "Nivel de compresión no válido del campo "},
      {"Invalid computed flag for field ", "Indicador de campo calculado no válido del campo "},
      {"Primary index holds duplicate keys, replaced by the record order",
       "El índice primario tiene claves duplicadas; se sustituye por el orden de los registros"},
      {"Repair of table ", "Reparación de la tabla "},
      {"Verification of table ", "Verificación de la tabla "},
      {"Upgrade of table ", "Actualización de la tabla "},
      {"Upgrading records for ", "Actualizando los registros de "},
      {"Upgrading BLOB blocks for ", "Actualizando los bloques BLOB de "},
      {"Upgrading field definitions for ", "Actualizando las definiciones de campos de "},
      {"Upgrading index definitions for ", "Actualizando las definiciones de índices de "},
  };
  return comienzos;
}

// Words inside a line, after its beginning.
const std::vector<TPar>& Intermedios() {
  static const std::vector<TPar> intermedios = {
      {" in table header (byte ", " en la cabecera (byte "},
      {" of the data file)", " del fichero de datos)"},
      {" in table header", " en la cabecera"},
      {" for index ", " del índice "},
      {" in index ", " del índice "},
      {" to version ", " a la versión "},
      {" started at ", " iniciada el "},
      {" completed at ", " terminada el "},
  };
  return intermedios;
}

// What an emptied or cut index file took with it.
QString TraducePerdida(const QString& texto) {
  if (texto == "any secondary index definitions it held were lost with it")
    return QStringLiteral(
        "las definiciones de índices secundarios que tuviera se han perdido con él");
  static const QRegularExpression cuenta(
      QStringLiteral("^(\\d+) secondary index definitions? lost with it, named nowhere$"));
  if (const QRegularExpressionMatch m = cuenta.match(texto); m.hasMatch()) {
    const QString n = m.captured(1);
    return n == "1" ? QStringLiteral(
                          "se ha perdido con él 1 definición de índice secundario "
                          "que no nombra nada")
                    : QStringLiteral(
                          "se han perdido con él %1 definiciones de índices "
                          "secundarios que no nombra nada")
                          .arg(n);
  }
  static const QRegularExpression nombres(QStringLiteral(
      "^secondary index definitions lost with it: (.*?)(?: and (\\d+) more named nowhere)?"
      "( \\(named by the index backup\\))?$"));
  if (const QRegularExpressionMatch m = nombres.match(texto); m.hasMatch()) {
    QString r =
        QStringLiteral("definiciones de índices secundarios perdidas con él: ") + m.captured(1);
    if (!m.captured(2).isEmpty())
      r += QStringLiteral(" y %1 más que no nombra nada").arg(m.captured(2));
    if (!m.captured(3).isEmpty()) r += QStringLiteral(" (nombradas por la copia del índice)");
    return r;
  }
  return texto;
}

// Lines of the upgrade, whose words go round what they name.
const std::vector<std::pair<QRegularExpression, QString>>& Formas() {
  static const std::vector<std::pair<QRegularExpression, QString>> formas = {
      {QRegularExpression(QStringLiteral(
           "^(.*) is already at the highest table version of (.*), upgrade aborted$")),
       QStringLiteral("\\1 ya tiene la versión de tabla más reciente, \\2: actualización "
                      "cancelada")},
      {QRegularExpression(QStringLiteral("^(.*) is already at a higher table version then the "
                                         "current engine version, upgrade aborted$")),
       QStringLiteral("\\1 tiene una versión de tabla más reciente que la del motor: "
                      "actualización cancelada")},
      {QRegularExpression(
           QStringLiteral("^Field definitions of (.*) upgraded to latest table version (.*)$")),
       QStringLiteral("Definiciones de campos de \\1 actualizadas a la última versión de tabla "
                      "\\2")},
      {QRegularExpression(
           QStringLiteral("^Index definitions of (.*) upgraded to latest table version (.*)$")),
       QStringLiteral("Definiciones de índices de \\1 actualizadas a la última versión de tabla "
                      "\\2")},
      {QRegularExpression(
           QStringLiteral("^BLOB header of (.*) upgraded to latest table version (.*)$")),
       QStringLiteral("Cabecera BLOB de \\1 actualizada a la última versión de tabla \\2")},
      {QRegularExpression(
           QStringLiteral("^(\\d+) records of (.*) upgraded to latest table version (.*)$")),
       QStringLiteral("\\1 registros de \\2 actualizados a la última versión de tabla \\3")},
      {QRegularExpression(
           QStringLiteral("^(\\d+) BLOB blocks of (.*) upgraded to latest table version (.*)$")),
       QStringLiteral("\\1 bloques BLOB de \\2 actualizados a la última versión de tabla "
                      "\\3")},
  };
  return formas;
}

// Lines whose words go round what they name.
bool TraduceFrase(const QString& s, QString& r) {
  for (const auto& [forma, plantilla] : Formas()) {
    if (!forma.match(s).hasMatch()) continue;
    r = s;
    r.replace(forma, plantilla);
    return true;
  }
  static const QRegularExpression indiceVacio(
      QStringLiteral("^Index file empty or shorter than its header, made anew; (.*)$"));
  static const QRegularExpression indiceCortado(
      QStringLiteral("^Index file cut inside its index definitions; (.*)$"));
  static const QRegularExpression renovada(QStringLiteral(
      "^Checksum for (.*) is invalid, every field holds a valid value: values kept and checksum "
      "renewed$"));
  static const QRegularExpression anulados(QStringLiteral(
      "^Checksum for (.*) is invalid and the data is corrupted, (fields?) (.*) set to null and "
      "checksum renewed$"));
  static const QRegularExpression noValidos(QStringLiteral(
      "^Checksum for (.*) is invalid and the data is most likely corrupted, (fields?) (.*) "
      "(?:holds an invalid value|hold invalid values)$"));
  static const QRegularExpression suma(
      QStringLiteral("^Checksum for (.*) is invalid and the data is most likely corrupted$"));
  // A page whose write was lost leaves zeros where the record's bytes were
  // meant to be: all of them, its tail or its head.
  static const QRegularExpression ceros(
      QStringLiteral("^Physical record # (\\d+) holds only zeros and is not a record$"));
  static const QRegularExpression cerosDesde(QStringLiteral(
      "^Checksum for (.*) is invalid and its bytes (from|up to) byte (\\d+)(?: on)? are zeros, "
      "as a lost page write leaves them$"));
  static const QRegularExpression clave(
      QStringLiteral("^Physical record # (\\d+) has primary key (.*)$"));
  static const QRegularExpression claves(
      QStringLiteral("^Physical record # (\\d+) has index keys (.*)$"));
  static const QRegularExpression id(QStringLiteral("^Record ID (-?\\d+) for (.*) is invalid$"));
  static const QRegularExpression inesperado(QStringLiteral(
      "^Unexpected error '(.*)' during (verification for|repair for|rebuild of index keys for) "
      "(.*)$"));
  QRegularExpressionMatch m;
  if (s == "Index file empty or shorter than its header, the table needs a repair") {
    r = QStringLiteral(
        "Fichero de índices vacío o más corto que su cabecera: la tabla necesita una reparación");
  } else if ((m = indiceVacio.match(s)).hasMatch()) {
    r = QStringLiteral("Fichero de índices vacío o más corto que su cabecera, creado de nuevo; ") +
        TraducePerdida(m.captured(1));
  } else if ((m = indiceCortado.match(s)).hasMatch()) {
    r = QStringLiteral("Fichero de índices cortado dentro de sus definiciones de índices; ") +
        TraducePerdida(m.captured(1));
  } else if ((m = renovada.match(s)).hasMatch()) {
    r = QStringLiteral(
            "Suma de control no válida en el %1: todos los campos tienen valores "
            "válidos, se conservan y se renueva la suma de control")
            .arg(m.captured(1));
  } else if ((m = anulados.match(s)).hasMatch()) {
    r = (m.captured(2) == "field"
             ? QStringLiteral("Suma de control no válida en el %1 y datos dañados: el campo %2 "
                              "se pone a nulo y se renueva la suma de control")
             : QStringLiteral("Suma de control no válida en el %1 y datos dañados: los campos %2 "
                              "se ponen a nulo y se renueva la suma de control"))
            .arg(m.captured(1), m.captured(3));
  } else if ((m = noValidos.match(s)).hasMatch()) {
    r = (m.captured(2) == "field"
             ? QStringLiteral("Suma de control no válida en el %1, datos probablemente dañados: "
                              "el campo %2 tiene un valor no válido")
             : QStringLiteral("Suma de control no válida en el %1, datos probablemente dañados: "
                              "los campos %2 tienen valores no válidos"))
            .arg(m.captured(1), m.captured(3));
  } else if ((m = suma.match(s)).hasMatch()) {
    r = QStringLiteral("Suma de control no válida en el %1, datos probablemente dañados")
            .arg(m.captured(1));
  } else if ((m = ceros.match(s)).hasMatch()) {
    r = QStringLiteral("El registro físico nº %1 solo contiene ceros y no es un registro")
            .arg(m.captured(1));
  } else if ((m = cerosDesde.match(s)).hasMatch()) {
    r = (m.captured(2) == "from"
             ? QStringLiteral("Suma de control no válida en el %1: sus bytes a partir del byte %2 "
                              "son ceros, como los deja una escritura de página perdida")
             : QStringLiteral("Suma de control no válida en el %1: sus bytes hasta el byte %2 "
                              "son ceros, como los deja una escritura de página perdida"))
            .arg(m.captured(1), m.captured(3));
  } else if ((m = clave.match(s)).hasMatch()) {
    r = QStringLiteral("El registro físico nº %1 tiene la clave primaria %2")
            .arg(m.captured(1), m.captured(2));
  } else if ((m = claves.match(s)).hasMatch()) {
    r = QStringLiteral("El registro físico nº %1 tiene las claves de índice %2")
            .arg(m.captured(1), m.captured(2));
  } else if ((m = id.match(s)).hasMatch()) {
    r = QStringLiteral("ID de registro %1 no válido en el %2").arg(m.captured(1), m.captured(2));
  } else if ((m = inesperado.match(s)).hasMatch()) {
    const QString durante = m.captured(2) == "verification for" ? QStringLiteral("la verificación")
                            : m.captured(2) == "repair for"
                                ? QStringLiteral("la reparación")
                                : QStringLiteral("la reconstrucción de las claves de índice");
    r = QStringLiteral("Error inesperado '%1' durante %2 del %3")
            .arg(m.captured(1), durante, m.captured(3));
  } else {
    return false;
  }
  return true;
}

}  // namespace

QString TraduceLineaInforme(const QString& linea) {
  QString s = linea;
  QString final;
  for (const auto& [en, es] : Finales()) {
    if (s.endsWith(en)) {
      s.chop(en.size());
      final = es;
      break;
    }
  }
  static const QRegularExpression registro(
      QStringLiteral("physical record # (\\d+) \\(logical record ID of (-?\\d+)\\)"));
  s.replace(registro, QStringLiteral("registro físico nº \\1 (ID lógico de registro \\2)"));
  QString traducida;
  if (TraduceFrase(s, traducida)) return traducida + final;
  for (const auto& [en, es] : Comienzos()) {
    if (!s.startsWith(en)) continue;
    QString resto = s.mid(en.size());
    for (const auto& [enIntermedio, esIntermedio] : Intermedios())
      resto.replace(enIntermedio, esIntermedio);
    return es + resto + final;
  }
  // Unknown: the engine's own words, whole, marked so that a line the
  // engine has reworded is seen rather than passed off as translated.
  return kSinTraducir + linea;
}

}  // namespace quarix
