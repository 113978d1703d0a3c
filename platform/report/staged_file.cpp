/*
 * Writes each file under a temporary name and renames it over its target at Commit. The calls go
 * Add, writing to the returned device, then Finish, for one file after another, and Commit at the
 * end. Removing what was not committed is left to QTemporaryFile, whose auto-remove stays on until
 * the rename has succeeded.
 */
#include "platform/report/staged_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/report/export.h"

namespace quintaral::report {

TStagedFiles::~TStagedFiles() = default;

QIODevice& TStagedFiles::Add(const std::string& target) {
  QFileInfo info(QString::fromStdString(target));
  if (!info.absoluteDir().exists())
    throw TExportError("No existe la carpeta " + info.absolutePath().toStdString());
  if (info.isDir()) throw TExportError(target + " es una carpeta");
  // The temporary lies in the target's own folder, so that the later rename stays within one file
  // system.
  auto file =
      std::make_unique<QTemporaryFile>(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  if (!file->open())
    throw TExportError("No se puede crear el fichero " + target + ": " +
                       file->errorString().toStdString());
  entries_.push_back({target, std::move(file)});
  // The file is held by pointer, so the returned device stays valid while further files are added,
  // until Commit clears the set.
  return *entries_.back().file;
}

void TStagedFiles::Finish() {
  QTemporaryFile& f = *entries_.back().file;
  // fsync puts the bytes on disk before Commit renames the file over the old one.
  bool ok = f.flush() && f.error() == QFileDevice::NoError && ::fsync(f.handle()) == 0;
  if (!ok)
    throw TExportError("No se puede escribir el fichero " + entries_.back().target + ": " +
                       f.errorString().toStdString());
  f.close();
}

std::vector<std::string> TStagedFiles::Commit() {
  std::vector<std::string> written;
  for (Entry& e : entries_) {
    if (e.file->isOpen()) Finish();
  }
  for (Entry& e : entries_) {
    std::string tmp = e.file->fileName().toStdString();
    // Keep the permissions an ordinary new file gets, not the temporary's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmp.c_str(), 0666 & ~mask);
    if (std::rename(tmp.c_str(), e.target.c_str()) != 0)
      throw TExportError("No se puede guardar el fichero " + e.target + ": " +
                         std::strerror(errno));
    e.file->setAutoRemove(false);
    written.push_back(e.target);
  }
  entries_.clear();
  return written;
}

}  // namespace quintaral::report
