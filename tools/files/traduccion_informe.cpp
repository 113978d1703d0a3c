/*
 * Turns a log line of the engine into a Spanish sentence. The text goes through ReadLogLine, and
 * what comes back selects a template by message, whose numbered marks are filled with the line's
 * facts, in one case after rewriting the dates of key values; the words for the outcome are then
 * added at the end. A line that cannot be read back skips all of this and is returned as it came
 * behind a prefix. The functions keep no state between calls, so lines can be translated in any
 * order, and a caller that already holds a parsed line can enter halfway.
 */
#include "tools/files/traduccion_informe.h"

#include <QRegularExpression>
#include <string>

namespace quarix {

namespace {

using M = TLogMessage;

// Dates in the values of a key, which the engine writes yyyy-mm-dd, as a
// Spanish user reads them; text between quotes is the user's own and stays
// as typed.
QString FechasEspanolas(const QString& valores) {
  // The word boundaries keep the pattern from matching inside a longer run of digits or letters:
  // 12024-03-15 is left alone. Only the shape is checked, not the calendar. Being static, the
  // expression is built once, on the first call.
  static const QRegularExpression fecha(QStringLiteral("\\b(\\d{4})-(\\d{2})-(\\d{2})\\b"));
  QString r;
  qsizetype desde = 0;
  // Each turn handles one stretch outside quotes and then the quoted value that follows it, if
  // there is one. Empty input never enters the loop and gives an empty string.
  while (desde < valores.size()) {
    const qsizetype comilla = valores.indexOf(QLatin1Char('\''), desde);
    const qsizetype fin = comilla < 0 ? valores.size() : comilla;
    // Copied out so that the replacement sees only the unquoted stretch and cannot reach into a
    // quoted value. The stretch is empty when a quote stands right at the start or right after the
    // previous value.
    QString fuera = valores.mid(desde, fin - desde);
    // The groups are put back in reverse order, so 2024-03-15 becomes 15/03/2024.
    fuera.replace(fecha, QStringLiteral("\\3/\\2/\\1"));
    r += fuera;
    // No quote was left, so the stretch just added ran to the end of the text.
    if (comilla < 0) break;
    // A quote inside a quoted value is written twice.
    qsizetype cierre = comilla + 1;
    // Finds the quote that really closes the value. In 'O''Brien' the opening quote is at 0 and
    // the search starts at 1; it finds the quote at 2, sees another at 3, goes on from 4 and stops
    // at 9.
    for (;;) {
      cierre = valores.indexOf(QLatin1Char('\''), cierre);
      // Stops on three grounds: no further quote, a quote that is the last character, or a quote
      // not followed by another. The length test must come before valores[cierre + 1], which would
      // otherwise read past the end.
      if (cierre < 0 || cierre + 1 >= valores.size() || valores[cierre + 1] != QLatin1Char('\''))
        break;
      // Steps over both quotes of the pair; a step of one would take the second of them for the
      // closing quote.
      cierre += 2;
    }
    // A value whose quote never closes runs to the end of the text and is kept as typed, dates
    // included. Otherwise the closing quote belongs to the copied part, hence the + 1.
    const qsizetype hasta = cierre < 0 ? valores.size() : cierre + 1;
    r += valores.mid(comilla, hasta - comilla);
    // Always beyond the opening quote, so the loop advances on every turn and ends.
    desde = hasta;
  }
  return r;
}

}  // namespace

// The number in a mark is the position of the fact in TLogLine::Args, not its place in the
// sentence, so the Spanish may reorder marks but must not renumber them. What a number means
// changes from one message to the next. Only the number or the letter d may stand between the
// braces.
QString PlantillaInforme(TLogMessage mensaje) {
  // There is no default on purpose of the check it allows: a compiler that warns about unhandled
  // enumerators can then point out a message added to the enum but given no Spanish here.
  switch (mensaje) {
    case M::VerificationStarted:
      return QStringLiteral("Verificación de la tabla {0} iniciada el {1}");
    case M::VerificationCompleted:
      return QStringLiteral("Verificación de la tabla {0} terminada el {1}");
    case M::RepairStarted:
      return QStringLiteral("Reparación de la tabla {0} iniciada el {1}");
    case M::RepairCompleted:
      return QStringLiteral("Reparación de la tabla {0} terminada el {1}");
    case M::UpgradeStarted:
      // The moment is {2} here and not {1} as in the verification and repair lines, because the
      // version takes position 1.
      return QStringLiteral("Actualización de la tabla {0} a la versión {1} iniciada el {2}");
    case M::UpgradeCompleted:
      return QStringLiteral("Actualización de la tabla {0} a la versión {1} terminada el {2}");
    case M::TableSignature:
      return QStringLiteral("Firma de la tabla no válida en la cabecera");
    case M::TableVersion:
      return QStringLiteral("Versión de la tabla no válida en la cabecera");
    case M::PasswordCheck:
      return QStringLiteral("Comprobación de contraseña no válida en la cabecera");
    case M::EncryptionFlag:
      return QStringLiteral("Indicador de cifrado no válido en la cabecera");
    case M::FieldCount:
      return QStringLiteral("Número de campos no válido en la cabecera");
    case M::Locale:
      return QStringLiteral("Idioma de ordenación no válido en la cabecera");
    case M::IndexPageSize:
      return QStringLiteral("Tamaño de página de índice no válido en la cabecera");
    case M::BlobBlockSize:
      return QStringLiteral("Tamaño de bloque BLOB no válido en la cabecera");
    case M::BlobFieldCount:
      return QStringLiteral("Número de campos BLOB no válido en la cabecera");
    case M::RecordLength:
      return QStringLiteral("Longitud de registro físico no válida en la cabecera");
    case M::RecordsNotAligned:
      return QStringLiteral("Registros físicos no alineados con el tamaño de registro");
    case M::RecordCount:
      return QStringLiteral("Número de registros físicos incorrecto");
    case M::NextFreeRecord:
      return QStringLiteral("Enlace al siguiente registro libre no válido");
    case M::LayoutDisagrees:
      return QStringLiteral(
          "Los descriptores de campo no concuerdan con la disposición del registro en la "
          "cabecera");
    case M::FieldNameBlank:
      return QStringLiteral("Nombre de campo no válido (vacío) del campo nº {0} en la cabecera");
    case M::FieldNameFirstCharacter:
      return QStringLiteral(
          "Nombre de campo no válido (primer carácter) del campo {0} en la cabecera");
    case M::FieldNameTooLong:
      return QStringLiteral(
          "Nombre de campo no válido (demasiado largo) del campo {0} en la cabecera");
    case M::FieldNameDuplicate:
      return QStringLiteral("Nombre de campo no válido (duplicado) del campo {0} en la cabecera");
    case M::FieldTypeUnknown:
      return QStringLiteral("Tipo de datos no válido (desconocido) del campo {0} en la cabecera");
    case M::FieldType:
      return QStringLiteral("Tipo de datos no válido del campo {0} en la cabecera");
    // Kept apart from FieldType because it needs two more facts. A fact that is absent prints as
    // nothing, so using this text for the plain message would leave gaps where the byte numbers
    // go.
    case M::FieldTypeBytes:
      return QStringLiteral(
          "Tipo de datos no válido del campo {0} en la cabecera (tipo y tamaño en los bytes {1} a "
          "{2} del fichero de datos)");
    case M::FieldComputedFlag:
      return QStringLiteral("Indicador de campo calculado no válido del campo {0} en la cabecera");
    case M::FieldLength:
      return QStringLiteral("Longitud no válida del campo {0} en la cabecera");
    case M::FieldLengthOf:
      return QStringLiteral("Longitud no válida del campo {0} en la cabecera ({1})");
    case M::FieldDefault:
      return QStringLiteral("Valor por defecto no válido del campo {0} en la cabecera");
    case M::FieldMinimum:
      return QStringLiteral("Valor mínimo no válido del campo {0} en la cabecera");
    case M::FieldMaximum:
      return QStringLiteral("Valor máximo no válido del campo {0} en la cabecera");
    case M::FieldCompression:
      return QStringLiteral("Nivel de compresión no válido del campo {0} en la cabecera");
    case M::FieldCompressionByte:
      return QStringLiteral(
          "Nivel de compresión no válido del campo {0} en la cabecera (byte {1} del fichero de "
          "datos)");
    case M::FieldDecimals:
      return QStringLiteral("Decimales no válidos del campo {0} en la cabecera");
    case M::FieldOffset:
      return QStringLiteral("Posición no válida del campo {0} en la cabecera");
    case M::FieldNumber:
      return QStringLiteral("Número de campo no válido del campo {0} en la cabecera");
    case M::IndexFileSignature:
      return QStringLiteral("Firma del fichero de índices no válida");
    case M::IndexFileVersion:
      return QStringLiteral("Versión del fichero de índices no válida");
    case M::SecondaryIndexCount:
      return QStringLiteral("Número de índices secundarios no válido: {0}");
    case M::IndexFileShort:
      return QStringLiteral("Fichero de índices más corto que sus definiciones de índices");
    case M::IndexPagesNotAligned:
      return QStringLiteral("Páginas del índice no alineadas con el tamaño de página");
    case M::IndexPageCount:
      return QStringLiteral("Número de páginas físicas del índice incorrecto");
    case M::FreeIndexPage:
      return QStringLiteral("Enlace a la primera página libre del índice no válido");
    // The offending value comes first and the index second: facts 0 and PorFecha give "Número de
    // campos de clave no válido: 0 del índice PorFecha". In messages with a single fact, such as
    // IndexRootPage, the index is {0}.
    case M::IndexKeyFieldCount:
      return QStringLiteral("Número de campos de clave no válido: {0} del índice {1}");
    case M::IndexFieldNumber:
      return QStringLiteral("Número de campo no válido: {0} del índice {1}");
    case M::IndexRootPage:
      return QStringLiteral("Enlace a la página raíz no válido del índice {0}");
    case M::IndexDataRootPage:
      return QStringLiteral("Enlace a la página raíz de datos no válido del índice {0}");
    case M::PrimaryIndexDefinition:
      return QStringLiteral("Definición del índice primario no válida");
    case M::IndexName:
      return QStringLiteral("Nombre de índice no válido del índice {0}");
    case M::IndexNameTooLong:
      return QStringLiteral("Nombre de índice no válido (demasiado largo) del índice {0}");
    case M::IndexNameDuplicate:
      return QStringLiteral("Nombre de índice duplicado del índice {0}");
    case M::IndexDefinition:
      return QStringLiteral("Definición no válida del índice {0}");
    case M::IndexKeySize:
      return QStringLiteral("Tamaño de clave no válido: {0} del índice {1}");
    case M::UnusedIndexSlot:
      return QStringLiteral("Enlace a página no válido en la posición de índice sin usar {0}");
    case M::IndexFileEmptyNeedsRepair:
      return QStringLiteral(
          "Fichero de índices vacío o más corto que su cabecera: la tabla necesita una "
          "reparación");
    // The {d} mark is replaced by the whole sentence of the line held in Detail. This text and the
    // one for IndexFileCut are the only ones that carry it, so a Detail attached to any other
    // message is not shown.
    case M::IndexFileMadeAnew:
      return QStringLiteral(
          "Fichero de índices vacío o más corto que su cabecera, creado de nuevo; {d}");
    case M::IndexFileCut:
      return QStringLiteral(
          "Fichero de índices cortado dentro de sus definiciones de índices; {d}");
    // This and the other Lost texts begin in lower case and say "con él" because they are worded
    // to follow the semicolon before {d}, where "él" is the index file named earlier in the
    // sentence.
    case M::LostAnyIndexDefs:
      return QStringLiteral(
          "las definiciones de índices secundarios que tuviera se han perdido con él");
    // Singular and plural are separate messages, since the verb and the noun both change in
    // Spanish and filling in a number could not make them agree.
    case M::LostOneIndexDef:
      return QStringLiteral(
          "se ha perdido con él {0} definición de índice secundario que no nombra nada");
    case M::LostIndexDefs:
      return QStringLiteral(
          "se han perdido con él {0} definiciones de índices secundarios que no nombra nada");
    // All the names arrive as one fact, already joined; a mark prints a single entry of Args and
    // does no listing of its own.
    case M::LostNamedIndexDefs:
      return QStringLiteral("definiciones de índices secundarios perdidas con él: {0}");
    case M::LostNamedIndexDefsAndMore:
      return QStringLiteral(
          "definiciones de índices secundarios perdidas con él: {0} y {1} más que no nombra nada");
    case M::LostNamedIndexDefsByBackup:
      return QStringLiteral(
          "definiciones de índices secundarios perdidas con él: {0} (nombradas por la copia del "
          "índice)");
    case M::LostNamedIndexDefsAndMoreByBackup:
      return QStringLiteral(
          "definiciones de índices secundarios perdidas con él: {0} y {1} más que no nombra nada "
          "(nombradas por la copia del índice)");
    case M::BlobFileShort:
      return QStringLiteral("Fichero BLOB más corto que su cabecera");
    case M::BlobFileSignature:
      return QStringLiteral("Firma del fichero BLOB no válida");
    case M::BlobFileVersion:
      return QStringLiteral("Versión del fichero BLOB no válida");
    case M::BlobBlocksNotAligned:
      return QStringLiteral("Bloques BLOB no alineados con el tamaño de bloque");
    case M::BlobBlockCount:
      return QStringLiteral("Número de bloques BLOB físicos incorrecto");
    case M::FreeBlobBlock:
      return QStringLiteral("Enlace al primer bloque BLOB libre de la cabecera no válido");
    case M::TextIndexParams:
      return QStringLiteral("Parámetros de indexación de texto del índice no válidos o dañados");
    case M::FreeRecordList:
      return QStringLiteral("Lista de registros libres de la tabla no válida");
    case M::RecordID:
      // The record ID is {0} and the physical number {1}, the reverse of the checksum messages
      // below, where the physical number comes first.
      return QStringLiteral("ID de registro {0} no válido en el registro físico nº {1}");
    case M::RecordAllZeros:
      return QStringLiteral("El registro físico nº {0} solo contiene ceros y no es un registro");
    case M::RecordZerosFrom:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}): "
          "sus bytes a partir del byte {2} son ceros, como los deja una escritura de página "
          "perdida");
    case M::RecordZerosUpTo:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}): "
          "sus bytes hasta el byte {2} son ceros, como los deja una escritura de página perdida");
    case M::RecordChecksum:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}), "
          "datos probablemente dañados");
    case M::RecordChecksumField:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}), "
          "datos probablemente dañados: el campo {2} tiene un valor no válido");
    // {2} holds the whole list of fields as one text, so only the wording differs from the message
    // for a single field.
    case M::RecordChecksumFields:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}), "
          "datos probablemente dañados: los campos {2} tienen valores no válidos");
    case M::RecordChecksumRenewed:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}): "
          "todos los campos tienen valores válidos, se conservan y se renueva la suma de control");
    case M::RecordFieldNulled:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}) y "
          "datos dañados: el campo {2} se pone a nulo y se renueva la suma de control");
    case M::RecordFieldsNulled:
      return QStringLiteral(
          "Suma de control no válida en el registro físico nº {0} (ID lógico de registro {1}) y "
          "datos dañados: los campos {2} se ponen a nulo y se renueva la suma de control");
    // In this message and the next, {1} holds key values and has its dates rewritten by
    // RedactaLineaInforme, which knows them by these two enumerators and by position 1. If the
    // position of the values changes, that test must change with it.
    case M::RecordPrimaryKey:
      return QStringLiteral("El registro físico nº {0} tiene la clave primaria {1}");
    case M::RecordIndexKeys:
      return QStringLiteral("El registro físico nº {0} tiene las claves de índice {1}");
    // The error text takes position 0 and pushes the two record numbers to {1} and {2}. It is
    // inserted as it comes, so it stays in whatever language it was written.
    case M::UnexpectedInVerification:
      return QStringLiteral(
          "Error inesperado '{0}' durante la verificación del registro físico nº {1} (ID lógico "
          "de registro {2})");
    case M::UnexpectedInRepair:
      return QStringLiteral(
          "Error inesperado '{0}' durante la reparación del registro físico nº {1} (ID lógico de "
          "registro {2})");
    case M::UnexpectedInRebuild:
      return QStringLiteral(
          "Error inesperado '{0}' durante la reconstrucción de las claves de índice del registro "
          "físico nº {1} (ID lógico de registro {2})");
    case M::BlobOffsetInto:
      return QStringLiteral(
          "Posición de BLOB no válida en el fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::BlobOffsetIn:
      return QStringLiteral(
          "Posición de BLOB no válida dentro del fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::BlobSizeMismatch:
      return QStringLiteral(
          "El tamaño del BLOB no coincide en el fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::BlobBlockSizeOfChain:
      return QStringLiteral(
          "Tamaño de bloque no válido en el fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::BlobIntraBlockPointer:
      return QStringLiteral(
          "Enlace entre bloques no válido en el fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::BlobRecursivePointer:
      return QStringLiteral(
          "Enlace entre bloques recursivo en el fichero BLOB para el registro físico nº {0} (ID "
          "lógico de registro {1})");
    case M::FreeBlobList:
      return QStringLiteral("Lista de bloques libres del fichero BLOB no válida");
    case M::BlobBlocksUnowned:
      return QStringLiteral("{0} bloques BLOB no pertenecen a ningún valor y no están libres");
    case M::IndexesInvalid:
      return QStringLiteral(
          "Los índices no concuerdan con los datos de los registros y no son válidos");
    case M::IndexesFixed:
      return QStringLiteral("Índices no válidos corregidos");
    case M::RebuildKeys:
      return QStringLiteral(
          "Error al reconstruir las claves de índice del registro físico nº {0} (ID lógico de "
          "registro {1})");
    case M::PrimaryIndexDuplicates:
      return QStringLiteral(
          "El índice primario tiene claves duplicadas; se sustituye por el orden de los "
          "registros");
    case M::UniqueIndexDuplicates:
      return QStringLiteral("El índice único {0} tiene claves duplicadas; deja de ser único");
    case M::NextRecordID:
      return QStringLiteral("Siguiente ID de registro disponible no válido: {0}");
    case M::NextAutoInc:
      return QStringLiteral("Siguiente valor autoincremental disponible no válido: {0}");
    case M::TotalRecordCount:
      return QStringLiteral("Número total de registros no válido: {0}");
    case M::UpgradeAtHighest:
      return QStringLiteral(
          "{0} ya tiene la versión de tabla más reciente, {1}: actualización cancelada");
    case M::UpgradeAtHigher:
      return QStringLiteral(
          "{0} tiene una versión de tabla más reciente que la del motor: actualización cancelada");
    // {0} is the name the field had and {1} the one it was given; swapping them would still read
    // well but tell the user the opposite.
    case M::ReservedFieldName:
      return QStringLiteral("El nombre de campo '{0}' está reservado y se ha cambiado por '{1}'");
    case M::FieldDefinitionsUpgraded:
      return QStringLiteral(
          "Definiciones de campos de {0} actualizadas a la última versión de tabla {1}");
    case M::IndexDefinitionsUpgraded:
      return QStringLiteral(
          "Definiciones de índices de {0} actualizadas a la última versión de tabla {1}");
    case M::BlobHeaderUpgraded:
      return QStringLiteral("Cabecera BLOB de {0} actualizada a la última versión de tabla {1}");
    case M::RecordsUpgraded:
      // The count comes first here, which moves the table to {1} and the version to {2}; in the
      // definition and header lines above, the table is {0} and the version {1}.
      return QStringLiteral("{0} registros de {1} actualizados a la última versión de tabla {2}");
    case M::BlobBlocksUpgraded:
      return QStringLiteral(
          "{0} bloques BLOB de {1} actualizados a la última versión de tabla {2}");
    // Has no sentence of its own; it is listed only so that the switch covers the enum without a
    // default. It leaves by the empty return below, as does a value outside the enumerators.
    case M::Count:
      break;
  }
  return {};
}

// Each text brings its own leading punctuation, because it is glued to the end of the sentence
// with nothing in between. NextFreeRecord with Fixed reads "Enlace al siguiente registro libre no
// válido, error corregido".
QString DesenlaceInforme(TLogOutcome desenlace) {
  switch (desenlace) {
    // Nothing is added, so the sentence ends as its template does.
    case TLogOutcome::None:
      return {};
    case TLogOutcome::Fixed:
      return QStringLiteral(", error corregido");
    case TLogOutcome::FixedFieldRemovedFromIndex:
      return QStringLiteral(", error corregido y campo quitado del índice");
    case TLogOutcome::FixedIndexRemoved:
      return QStringLiteral(", error corregido e índice eliminado");
    case TLogOutcome::FixedRecordDeleted:
      return QStringLiteral(", error corregido pero se ha borrado el registro físico");
    case TLogOutcome::CannotBeFixed:
      return QStringLiteral(", el error no se puede corregir");
    case TLogOutcome::RecordRemoved:
      return QStringLiteral(", registro eliminado");
    case TLogOutcome::CheckIt:
      return QStringLiteral(": compruébelo");
    case TLogOutcome::StartingToFixIndexes:
      return QStringLiteral(", se empiezan a corregir los índices");
    case TLogOutcome::ContinuingWithRepair:
      return QStringLiteral(", se continúa con la reparación");
    case TLogOutcome::ContinuingWithVerification:
      return QStringLiteral(", se continúa con la verificación");
    case TLogOutcome::Count:
      break;
  }
  return {};
}

// Copies the template character by character and swaps each mark for its fact. Only the template
// is scanned, never the inserted text, so braces inside a name or a key value are printed and not
// taken for marks. With RecordPrimaryKey and the facts 12 and 2024-03-15 the result is "El
// registro físico nº 12 tiene la clave primaria 15/03/2024".
QString RedactaLineaInforme(const TLogLine& linea) {
  const QString plantilla = PlantillaInforme(linea.Message);
  // Dates are rewritten for these two messages alone; facts of other messages, the moments in the
  // start and completion lines among them, are printed as they come.
  const bool clave = linea.Message == M::RecordPrimaryKey || linea.Message == M::RecordIndexKeys;
  QString r;
  for (qsizetype i = 0; i < plantilla.size(); ++i) {
    const qsizetype cierre = plantilla.indexOf(QLatin1Char('}'), i);
    // An opening brace with no closing one after it counts as ordinary text, so a malformed mark
    // shows up in the output instead of cutting the sentence short.
    if (plantilla[i] != QLatin1Char('{') || cierre < 0) {
      r += plantilla[i];
      continue;
    }
    const QString marca = plantilla.mid(i + 1, cierre - i - 1);
    if (marca == QLatin1String("d")) {
      // The inner line is composed in full, its own outcome included, at the place of the mark. No
      // Lost template has a {d}, so with one of them as the detail the recursion stops after one
      // level. Without a Detail the mark simply vanishes.
      if (linea.Detail) r += RedactaLineaInforme(*linea.Detail);
    } else {
      // toUInt gives 0 for text that is not a number, so a mistyped mark would print the first
      // fact rather than fail.
      const auto n = static_cast<std::size_t>(marca.toUInt());
      // The bounds test lets a line with fewer facts than its template expects come out with a gap
      // instead of reading past the end of Args. The bytes are read as UTF-8.
      QString dato = n < linea.Args.size() ? QString::fromStdString(linea.Args[n]) : QString();
      // The second fact of a key line is its values.
      if (clave && n == 1) dato = FechasEspanolas(dato);
      r += dato;
    }
    // Moves to the closing brace; the loop's own increment then steps past it.
    i = cierre;
  }
  // The outcome comes last, after every mark is filled, and so follows any detail text as well.
  return r + DesenlaceInforme(linea.Outcome);
}

// Only verification and repair count as frame lines; UpgradeStarted and UpgradeCompleted take the
// default and give false. Because of that default, a new opening or closing message also gives
// false until it is added here, with no warning from the compiler.
bool LineaDeMarco(const TLogLine& linea) {
  switch (linea.Message) {
    case M::VerificationStarted:
    case M::VerificationCompleted:
    case M::RepairStarted:
    case M::RepairCompleted:
      return true;
    default:
      return false;
  }
}

// The original text is used only when leida is empty; for a recognised line the result comes
// wholly from the parsed message, so the two arguments must describe the same line.
QString TraduceLineaLeida(const std::optional<TLogLine>& leida, const QString& linea) {
  // Unknown: the engine's own words, whole, marked so that a line no
  // message of the engine wrote is seen rather than passed off as
  // translated.
  if (!leida) return kSinTraducir + linea;
  return RedactaLineaInforme(*leida);
}

// toStdString encodes as UTF-8 and the facts are decoded as UTF-8 when the sentence is composed,
// so accented table and field names need the same encoding at both ends.
QString TraduceLineaInforme(const QString& linea) {
  return TraduceLineaLeida(ReadLogLine(linea.toStdString()), linea);
}

}  // namespace quarix
