// The engine's log lines as Repara's Spanish window shows them: the words
// are translated, the names, numbers and dates it carries are kept, and a
// line the table does not know is shown as the engine wrote it.
#include "tools/files/traduccion_informe.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>
#include <utility>
#include <vector>

namespace quarix {
namespace {

// The lines are written out in full on both sides, not built from the message templates, so this
// test pins the exact Spanish a user reads, word order and agreement included. The loop over every
// message further down checks only that the facts survive, so a change of wording shows up here.
TEST(TraduccionInforme, EngineLinesReadInSpanishWithTheirNamesAndNumbers) {
  // Pairs of engine line and expected Spanish. Several rows guard one rule each: "field" and
  // "fields" need singular and plural Spanish; facts may change place, as in "2 secondary index
  // definitions"; and an ending such as ", error fixed" is translated apart from the sentence
  // before it. An unquoted 2024-10-02 turns into 02/10/2024, while the same date inside quotes
  // stays as it is. Text passed through from elsewhere, such as 'Disk full', is not translated.
  const std::vector<std::pair<QString, QString>> cases = {
      {"Repair of table Diario started at 16/12/2026 20:31:05",
       "Reparación de la tabla Diario iniciada el 16/12/2026 20:31:05"},
      {"Repair of table Diario completed at 16/12/2026 20:31:06",
       "Reparación de la tabla Diario terminada el 16/12/2026 20:31:06"},
      {"Upgrade of table Diario to version 7 completed at 16/12/2026 20:31:06",
       "Actualización de la tabla Diario a la versión 7 terminada el 16/12/2026 20:31:06"},
      {"Checksum for physical record # 13 (logical record ID of 7) is invalid and the data is "
       "corrupted, fields Base1, Deducible1 set to null and checksum renewed",
       "Suma de control no válida en el registro físico nº 13 (ID lógico de registro 7) y datos "
       "dañados: los campos Base1, Deducible1 se ponen a nulo y se renueva la suma de control"},
      {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
       "corrupted, field Fecha set to null and checksum renewed",
       "Suma de control no válida en el registro físico nº 2 (ID lógico de registro 2) y datos "
       "dañados: el campo Fecha se pone a nulo y se renueva la suma de control"},
      {"Checksum for physical record # 5 (logical record ID of 5) is invalid, every field holds a "
       "valid value: values kept and checksum renewed",
       "Suma de control no válida en el registro físico nº 5 (ID lógico de registro 5): todos los "
       "campos tienen valores válidos, se conservan y se renueva la suma de control"},
      {"Checksum for physical record # 5 (logical record ID of 5) is invalid and the data is most "
       "likely corrupted, field Base1 holds an invalid value",
       "Suma de control no válida en el registro físico nº 5 (ID lógico de registro 5), datos "
       "probablemente dañados: el campo Base1 tiene un valor no válido"},
      {"Invalid total record count of 290, error fixed",
       "Número total de registros no válido: 290, error corregido"},
      {"Indexes do not match record data and are invalid, starting to fix indexes",
       "Los índices no concuerdan con los datos de los registros y no son válidos, se empiezan a "
       "corregir los índices"},
      {"Invalid indexes fixed", "Índices no válidos corregidos"},
      {"Invalid key size of 0 for index PorFecha, error fixed and index removed",
       "Tamaño de clave no válido: 0 del índice PorFecha, error corregido e índice eliminado"},
      {"Error rebuilding index keys for physical record # 8 (logical record ID of 8), error fixed "
       "but physical record deleted",
       "Error al reconstruir las claves de índice del registro físico nº 8 (ID lógico de registro "
       "8), error corregido pero se ha borrado el registro físico"},
      {"Unexpected error 'Disk full' during repair for physical record # 3 (logical record ID of "
       "3), continuing with repair",
       "Error inesperado 'Disk full' durante la reparación del registro físico nº 3 (ID lógico de "
       "registro 3), se continúa con la reparación"},
      {"Index file empty or shorter than its header, made anew; secondary index definitions lost "
       "with it: PorNombre, PorFecha (named by the index backup)",
       "Fichero de índices vacío o más corto que su cabecera, creado de nuevo; definiciones de "
       "índices secundarios perdidas con él: PorNombre, PorFecha (nombradas por la copia del "
       "índice)"},
      {"Index file empty or shorter than its header, made anew; 2 secondary index definitions "
       "lost with it, named nowhere",
       "Fichero de índices vacío o más corto que su cabecera, creado de nuevo; se han perdido con "
       "él 2 definiciones de índices secundarios que no nombra nada"},
      {"Index file cut inside its index definitions; secondary index definitions lost with it: "
       "PorCiudad and 1 more named nowhere",
       "Fichero de índices cortado dentro de sus definiciones de índices; definiciones de índices "
       "secundarios perdidas con él: PorCiudad y 1 más que no nombra nada"},
      {"Index file empty or shorter than its header, the table needs a repair",
       "Fichero de índices vacío o más corto que su cabecera: la tabla necesita una reparación"},
      {"Actual is already at the highest table version of 4.00, upgrade aborted",
       "Actual ya tiene la versión de tabla más reciente, 4.00: actualización cancelada"},
      {"120 records of Viejo upgraded to latest table version 4.00",
       "120 registros de Viejo actualizados a la última versión de tabla 4.00"},
      {"Physical record # 4 holds only zeros and is not a record, error fixed",
       "El registro físico nº 4 solo contiene ceros y no es un registro, error corregido"},
      {"Checksum for physical record # 9 (logical record ID of 11) is invalid and its bytes from "
       "byte 512 on are zeros, as a lost page write leaves them, record removed",
       "Suma de control no válida en el registro físico nº 9 (ID lógico de registro 11): sus "
       "bytes a partir del byte 512 son ceros, como los deja una escritura de página perdida, "
       "registro eliminado"},
      {"Checksum for physical record # 9 (logical record ID of 11) is invalid and its bytes up to "
       "byte 4096 are zeros, as a lost page write leaves them, record removed",
       "Suma de control no válida en el registro físico nº 9 (ID lógico de registro 11): sus "
       "bytes hasta el byte 4096 son ceros, como los deja una escritura de página perdida, "
       "registro eliminado"},
      // The key's values are the user's own: kept as they stand, commas and all.
      {"Physical record # 12 has primary key Ejercicio 2026, Asiento 31: check it",
       "El registro físico nº 12 tiene la clave primaria Ejercicio 2026, Asiento 31: "
       "compruébelo"},
      {"Physical record # 12 has primary key Nombre Pérez, Ana: check it",
       "El registro físico nº 12 tiene la clave primaria Nombre Pérez, Ana: compruébelo"},
      // Words after a beginning that names a field.
      {"Invalid compression level for field Memo in table header, error fixed",
       "Nivel de compresión no válido del campo Memo en la cabecera, error corregido"},
      {"Invalid compression level for field Memo in table header (byte 1234 of the data file), "
       "error cannot be fixed",
       "Nivel de compresión no válido del campo Memo en la cabecera (byte 1234 del fichero de "
       "datos), el error no se puede corregir"},
      // A table keyed by its record number alone: the fields of its indexes.
      {"Physical record # 13 has index keys TipoGasto 'CO', Fecha 2024-10-02, Factura 'C-101', "
       "Cliente '40000001': check it",
       "El registro físico nº 13 tiene las claves de índice TipoGasto 'CO', Fecha 02/10/2024, "
       "Factura 'C-101', Cliente '40000001': compruébelo"},
      // A date inside a quoted value is the user's text, left as typed.
      {"Physical record # 3 has primary key Codigo '2024-10-02', Alta 2024-01-31 09:15:00: check "
       "it",
       "El registro físico nº 3 tiene la clave primaria Codigo '2024-10-02', Alta 31/01/2024 "
       "09:15:00: compruébelo"},
      // Lines Repara once showed in English.
      {"Unique index PorFactura holds duplicate keys, made non-unique, error fixed",
       "El índice único PorFactura tiene claves duplicadas; deja de ser único, error corregido"},
      {"3 BLOB blocks belong to no value and are not free, error fixed",
       "3 bloques BLOB no pertenecen a ningún valor y no están libres, error corregido"},
      {"Field name 'Order' is a reserved field name and has been changed to '_Order'",
       "El nombre de campo 'Order' está reservado y se ha cambiado por '_Order'"},
      // Not in the table: as the engine wrote it, marked.
      {"Something the engine says for the first time",
       "(texto del motor sin traducir) Something the engine says for the first time"},
  };
  // EXPECT and not ASSERT, so one wrong wording does not hide the others; the failure prints both
  // texts, which is enough to find the row.
  for (const auto& [engine, spanish] : cases) EXPECT_EQ(TraduceLineaInforme(engine), spanish);
}

// The marks a text carries: {0}, {1}, {d}.
std::multiset<QString> Marks(const QString& text) {
  // Takes a single digit or the letter d between braces, so a mark such as {10} would not be
  // counted. The pattern is static so that it is compiled once and not for each of the many texts
  // passed through.
  static const QRegularExpression mark(QStringLiteral("\\{(\\d|d)\\}"));
  // A multiset compares the marks without regard to order but counts repeats. "{0} of {1}" and
  // "{1}: {0}" carry the same marks, as a translation may reorder its facts, while a text that
  // uses {0} twice differs from one that uses it once.
  std::multiset<QString> marks;
  // captured(0) is the whole mark with its braces, so a failed comparison prints {0} and not a
  // bare 0.
  for (auto it = mark.globalMatch(text); it.hasNext();) marks.insert(it.next().captured(0));
  return marks;
}

// Every message the engine can log has its Spanish, naming the same facts;
// a message added to the engine without it fails here, not in front of a
// user.
TEST(TraduccionInforme, EveryMessageOfTheEngineHasItsSpanishWithTheSameFacts) {
  // Walks the enumeration by number, which relies on its values running from 0 without gaps and on
  // Count standing last. A message added before Count is then covered here with no change to the
  // test.
  for (int m = 0; m < static_cast<int>(TLogMessage::Count); ++m) {
    const auto message = static_cast<TLogMessage>(m);
    const QString english = QString::fromStdString(std::string(LogMessageText(message)));
    const QString spanish = PlantillaInforme(message);
    // An ASSERT ends the whole test at the first message without Spanish: later messages and the
    // outcomes at the end go unchecked in that run, so there may be more to add than the one
    // named.
    ASSERT_FALSE(spanish.isEmpty()) << english.toStdString();
    // A mark dropped in the Spanish would lose a table name or a number from the line, and an
    // extra one would have no fact to fill it.
    EXPECT_EQ(Marks(spanish), Marks(english)) << spanish.toStdString();
    // Catches an English template copied into the Spanish table as it stands, which would pass
    // both checks above.
    EXPECT_NE(spanish, english);

    // Through the text, as the log callback and the server carry it.
    std::vector<std::string> facts;
    // One made-up fact for each argument the message takes, numbered so that they differ: Dato0,
    // Dato1 and so on. Were they all alike, losing one of them could not be noticed below.
    for (std::size_t i = 0; i < LogMessageArgCount(message); ++i)
      facts.push_back("Dato" + std::to_string(i));
    // The same outcome for every message, so the ending to look for after translation is known
    // beforehand.
    TLogLine line(message, facts, TLogOutcome::Fixed);
    // Messages with room for a detail get one, as a real line would. LostAnyIndexDefs serves
    // because it can be built here without facts of its own.
    if (LogMessageHasDetail(message)) line.WithDetail(TLogLine(TLogMessage::LostAnyIndexDefs));
    // Only the finished English text goes in, not the message's number, so the translator has to
    // recognise the message and pick its facts out of the words again. A template can therefore
    // have good Spanish and still fail here, if its text cannot be recognised.
    const QString shown = TraduceLineaInforme(QString::fromStdString(line.Text()));
    EXPECT_FALSE(shown.startsWith(kSinTraducir)) << line.Text();
    // The outcome must be translated as well, and must stay at the very end, after any detail.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(", error corregido"))) << shown.toStdString();
    // Checks that each fact is present, not where it stands; positions are held by the written-out
    // lines of the first test.
    for (const std::string& fact : facts)
      EXPECT_TRUE(shown.contains(QString::fromStdString(fact))) << shown.toStdString();
  }
  // Starts at 1: the outcome with value 0 is not required to have a wording. The others are
  // checked one by one with EXPECT, and a failure prints the number of the outcome that lacks its
  // Spanish.
  for (int o = 1; o < static_cast<int>(TLogOutcome::Count); ++o)
    EXPECT_FALSE(DesenlaceInforme(static_cast<TLogOutcome>(o)).isEmpty()) << o;
}

}  // namespace
}  // namespace quarix
