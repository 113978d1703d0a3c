/*
 * Builds the whole text in memory first and passes it on in one call; no lines give an empty
 * buffer.
 */
#include "repair/report_file.h"

#include <QByteArray>

#include "platform/ui/ini_file.h"

namespace quarix {

bool GrabaInforme(const QStringList& lines, const QString& path) {
  QByteArray bytes;
  for (const QString& line : lines) {
    bytes.append(line.toUtf8());
    bytes.append("\r\n");
  }
  return ReplaceFileContents(path, bytes);
}

}  // namespace quarix
