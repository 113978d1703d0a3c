/*
 * Turns an exception into a Spanish sentence that tells the user what happened and, where
 * possible, what to do about it. TextoError picks the path by the exception's type: engine errors
 * go to TextoMotor, which chooses the wording by error code, and other exceptions give a read-only
 * notice or their own text. The reader argument matters because advice for someone running the
 * main program does not suit someone already running the repair. The two Es... functions answer
 * simple questions about the same codes, without any text.
 */
#include "tools/files/texto_error.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "engine/components/engine_errors.h"
#include "engine/components/no_space.h"
#include "platform/db/charset.h"
#include "platform/db/read_only_error.h"

namespace quarix {

namespace {

// The engine's names come in Windows-1252; read directly as UTF-8, their accented letters would be
// lost.
QString Texto(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

// TextoMotor and EsTablaDanada share this list, so a code added here changes both the message and
// the answer.
bool Danada(TErrorCode code) {
  switch (code) {
    case QUARIX_HEADERCORRUPT:
    case QUARIX_FILECORRUPT:
    case QUARIX_MEMOCORRUPT:
    case QUARIX_INDEXCORRUPT:
    case QUARIX_INVALIDBLOBOFFSET:
    case QUARIX_INVALIDIDXDESC:
    case QUARIX_INVALIDBLOBLEN:
    case QUARIX_INVALIDBLOBHANDLE:
      return true;
    default:
      return false;
  }
}

// These codes mean that a lock is held elsewhere, which passes by waiting. QUARIX_TABLEOPEN is
// left out because its remedy is to close the other program.
bool Bloqueada(TErrorCode code) {
  switch (code) {
    case QUARIX_LOCKREADLOCK:
    case QUARIX_LOCKWRITELOCK:
    case QUARIX_READLOCK:
    case QUARIX_WRITELOCK:
    case QUARIX_TRANSLOCK:
    case QUARIX_LOCKED:
    case QUARIX_RECLOCKFAILED:
      return true;
    default:
      return false;
  }
}

QString TextoMotor(const EQuarixEngineError& e, const QString& carpetaDatos, TLectorError lector) {
  const TErrorCode code = e.ErrorCode();
  // A remote table's "database" is a name on the server, not a folder.
  QString carpeta = Texto(e.ErrorDatabase());
  // Only an absolute path is taken as a folder; otherwise the caller's data folder stands in. That
  // one may be empty too, and the phrases below allow for it.
  if (!carpeta.startsWith(QLatin1Char('/'))) carpeta = carpetaDatos;
  const QString tabla = Texto(e.ErrorTable());
  const QString laTabla =
      tabla.isEmpty() ? QStringLiteral("Una tabla") : QStringLiteral("La tabla «%1»").arg(tabla);
  // The phrase brings its own leading space, so with no folder known it vanishes from the sentence
  // without leaving a double space.
  const QString enCarpeta =
      carpeta.isEmpty() ? QString() : QStringLiteral(" de la carpeta %1").arg(carpeta);
  const QString laCarpeta = carpeta.isEmpty() ? QStringLiteral("la carpeta de datos") : carpeta;

  // The tests run from here down and the first match returns, so their order decides the wording
  // when more than one could apply.
  if (Danada(code)) {
    if (lector == TLectorError::leRepara)
      return laTabla + enCarpeta + QStringLiteral(" está dañada y no se ha podido reparar.");
    // arg applies to the literal alone, before the pieces are joined, so a '%1' inside a table or
    // folder name is not taken for a placeholder.
    return laTabla + enCarpeta +
           QStringLiteral(
               " está dañada. Cierre Quintaral y repare la carpeta %1 con Repara, o use "
               "«Organización de ficheros» en el menú Utilidades.")
               .arg(laCarpeta);
  }
  if (code == QUARIX_WRITEERR) {
    // A full disk arrives under the same code as other write failures, and is told apart first
    // because the user can cure it by freeing space.
    if (IsNoSpaceError(e))
      return QStringLiteral(
                 "No queda espacio en el disco de %1. Libere espacio en el disco y "
                 "vuelva a intentarlo.")
          .arg(laCarpeta);
    // Both values go in through one arg call, which replaces them in a single pass; a '%2' within
    // the table's name therefore stays as it is.
    return QStringLiteral("No se ha podido escribir en la tabla «%1»%2.").arg(tabla, enCarpeta);
  }
  if (code == QUARIX_READERR)
    return QStringLiteral("No se ha podido leer la tabla «%1»%2.").arg(tabla, enCarpeta);
  if (code == QUARIX_TABLEOPEN) {
    // The repair reader is told to close the main program, since in that case the repair itself is
    // what was refused the table.
    if (lector == TLectorError::leRepara)
      return laTabla + QStringLiteral(
                           " está en uso por otro programa: cierre Quintaral y vuelva a "
                           "ejecutar la reparación.");
    return laTabla + enCarpeta +
           QStringLiteral(
               " está en uso por otro programa (Repara u otra sesión de Quintaral). Ciérrelo y "
               "vuelva a intentarlo.");
  }
  if (code == QUARIX_NEEDEXCLACCESS)
    return laTabla + QStringLiteral(
                         " la están usando otras ventanas o programas y esta operación la necesita "
                         "en exclusiva. Ciérrelos y vuelva a intentarlo.");
  if (Bloqueada(code))
    return laTabla + QStringLiteral(
                         " está bloqueada por otro usuario. Espere a que termine y vuelva a "
                         "intentarlo.");
  // A folder that cannot be written at all (a read-only mount, no rights)
  // is the cause, whatever the engine tried.
  if ((code == QUARIX_OSEACCES || code == QUARIX_WRITEERR) && !carpeta.isEmpty() &&
      ::access(QFile::encodeName(carpeta).constData(), W_OK) != 0 && errno != ENOENT)
    return TextoSoloLectura(carpeta);
  // The system refuses an open alike for a table another program holds and
  // for a file the user may not use: both are named.
  if (code == QUARIX_OSEACCES)
    return QStringLiteral(
               "No se puede abrir la tabla «%1»%2: otro programa la tiene en uso o no tiene "
               "permiso para usarla.")
        .arg(tabla, enCarpeta);
  if (code == QUARIX_OSENOENT)
    return QStringLiteral("No se encuentra la tabla «%1»%2.")
        .arg(tabla, carpeta.isEmpty() ? QString() : QStringLiteral(" en la carpeta ") + carpeta);
  // The advice refers to a menu of the main program, so other readers fall through to the engine's
  // own text.
  if (code == QUARIX_INVALIDINDEXNAME && lector == TLectorError::leQuintaral)
    return laTabla + enCarpeta +
           QStringLiteral(
               " no tiene el índice «%1». Use «Organización de ficheros» en el menú "
               "Utilidades para crearlo de nuevo.")
               .arg(Texto(e.ErrorIndex()));
  // A code without a wording of its own: the engine's text as it stands.
  return QString::fromStdString(e.MessageUtf8());
}

}  // namespace

QString TextoSoloLectura(const QString& carpeta) {
  return QStringLiteral("La carpeta de datos %1 es de solo lectura: podrá consultar pero no grabar")
      .arg(carpeta);
}

QString TextoError(const std::exception& e, const QString& carpetaDatos, TLectorError lector) {
  if (const auto* q = dynamic_cast<const EQuarixEngineError*>(&e))
    return TextoMotor(*q, carpetaDatos, lector);
  // Without a data folder the read-only sentence would have a gap where the path belongs, so the
  // exception's own text is used instead.
  if (dynamic_cast<const db::EReadOnlyDataSet*>(&e) != nullptr && !carpetaDatos.isEmpty())
    return TextoSoloLectura(carpetaDatos);
  return QString::fromUtf8(e.what());
}

bool EsTablaDanada(const std::exception& e) {
  const auto* q = dynamic_cast<const EQuarixEngineError*>(&e);
  return q != nullptr && Danada(q->ErrorCode());
}

// True for QUARIX_TABLEOPEN alone. Lock codes, QUARIX_NEEDEXCLACCESS and QUARIX_OSEACCES give
// false, although their messages also mention other users or programs.
bool EsTablaEnUso(const std::exception& e) {
  const auto* q = dynamic_cast<const EQuarixEngineError*>(&e);
  return q != nullptr && q->ErrorCode() == QUARIX_TABLEOPEN;
}

}  // namespace quarix
