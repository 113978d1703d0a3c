#include "platform/report/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/report/export.h"

namespace quintaral::report {

namespace {

// A lock on the first byte of a temporary file says that its writer is
// alive; the system drops it with the writer, killed or not.
bool Bloquea(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool EsResto(const QString& nombre, const QString& prefijo) {
  if (nombre.size() != prefijo.size() + 6 || !nombre.startsWith(prefijo)) return false;
  for (qsizetype i = prefijo.size(); i < nombre.size(); ++i)
    if (!nombre[i].isLetterOrNumber() || nombre[i].unicode() > 0x7F) return false;
  return true;
}

}  // namespace

void TStagedFiles::SweepLeftovers(const std::string& target) {
  const QFileInfo info(QString::fromStdString(target));
  const QString prefijo = QStringLiteral(".") + info.fileName() + QStringLiteral(".");
  const QDir carpeta = info.absoluteDir();
  const QStringList restos =
      carpeta.entryList({prefijo + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
  for (const QString& nombre : restos) {
    if (!EsResto(nombre, prefijo)) continue;
    const QByteArray ruta = QFile::encodeName(carpeta.filePath(nombre));
    const int fd = ::open(ruta.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a file whose writer is gone; one still being written is held.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Bloquea(fd)) ::unlink(ruta.constData());
    ::close(fd);
  }
}

TStagedFiles::~TStagedFiles() = default;

QIODevice& TStagedFiles::Add(const std::string& target) {
  QFileInfo info(QString::fromStdString(target));
  if (!info.absoluteDir().exists())
    throw TExportError("No existe la carpeta " + info.absolutePath().toStdString());
  if (info.isDir()) throw TExportError(target + " es una carpeta");
  auto file =
      std::make_unique<QTemporaryFile>(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  // What a killed writer of this same file left is swept first.
  SweepLeftovers(target);
  if (!file->open())
    throw TExportError("No se puede crear el fichero " + target + ": " +
                       file->errorString().toStdString());
  Bloquea(static_cast<int>(file->handle()));
  entries_.push_back({target, std::move(file)});
  return *entries_.back().file;
}

void TStagedFiles::Finish() {
  QTemporaryFile& f = *entries_.back().file;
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
