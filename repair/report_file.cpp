#include "repair/report_file.h"

#include <QByteArray>

#include "platform/db/charset.h"
#include "platform/ui/ini_file.h"

namespace quarix {

bool GrabaInforme(const QStringList& lines, const QString& path) {
  QByteArray bytes;
  for (const QString& line : lines) {
    const std::string ansi = Utf8ToCp1252(line.toStdString());
    bytes.append(ansi.data(), static_cast<qsizetype>(ansi.size()));
    bytes.append("\r\n");
  }
  return ReplaceFileContents(path, bytes);
}

}  // namespace quarix
