// The saved report of a run: a UTF-8 text file, as the program's other
// text files for people to read, CR LF after every line, written beside the
// target and renamed over it, so a failed save leaves an earlier report
// whole.
#pragma once

#include <QString>
#include <QStringList>

namespace quarix {

// False when the file could not be written; nothing is left at the path
// then but what was there before.
bool GrabaInforme(const QStringList& lines, const QString& path);

}  // namespace quarix
