/*
 * Copies files through a temporary file and a rename, and deletes folders, while a small window
 * shows the current name. Both copy routines turn the names they get into disk paths with Disk and
 * Resolved, then hand each file to CopiaBloques, which throws on failure and calls back after each
 * block. The work runs on the calling thread, so the window is kept up to date by explicit repaint
 * calls. The byte counter belongs to the caller, which lets a folder copy show one percentage over
 * all its files. Deletion reports failures in messages and carries on.
 */
#include "tools/files/form_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <vector>

#include "engine/components/disk_files.h"
#include "platform/db/charset.h"
#include "platform/ui/message_box.h"

namespace quarix {

namespace {

constexpr std::size_t kBlock = 8192;

std::string Disk(const QString& name) {
  std::string path = name.toStdString();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The name as it is on disk when it exists in another letter case.
std::string Resolved(const std::string& path) {
  struct stat st;
  // A name that exists exactly as given wins over one in another letter case. SystemPath is asked
  // only when stat fails, and it gets the name in Windows-1252 because the paths here are UTF-8.
  if (path.empty() || stat(path.c_str(), &st) == 0) return path;
  return SystemPath(Utf8ToCp1252(path));
}

// An empty path stays empty rather than becoming "/". An empty folder name therefore makes opendir
// and rmdir fail instead of reaching the root folder.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// stat follows links, so a link to a regular file counts as a file, while a broken link, a folder
// or a device does not.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/d/a.dat" gives "/d", "/a.dat" gives "/" and "a.dat" gives ".", so WithSlash can be applied to
// the result and still name the same folder.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files of a folder in the order the file system returns them.
std::vector<std::string> Files(const std::string& folder, bool hidden) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened looks like an empty one: the callers get no names and no error.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!hidden && name.front() == '.') continue;
    if (IsFile(WithSlash(folder) + name)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

TFormCopy::TFormCopy(QWidget* parent) : TForm("TFormCopy", "FormCopy", parent) {
  // CustomizeWindowHint with only the title hint leaves the title bar without a close button, so
  // the user cannot dismiss the window halfway through a copy.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetCaption(QStringLiteral("Copiando ficheros..."));
  resize(380, 130);
  auto* column = new QVBoxLayout(this);
  animate1_ = new QLabel(this);
  animate1_->setObjectName("Animate1");
  column->addWidget(animate1_);
  labelFichero_ = new QLabel(this);
  labelFichero_->setObjectName("LabelFichero");
  column->addWidget(labelFichero_);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setRange(0, 100);
  progressBar_->setVisible(false);
  column->addWidget(progressBar_);
}

void TFormCopy::Animacion(bool on) {
  animando_ = on;
  animate1_->setText(on ? QStringLiteral("\u2192 \u2192 \u2192") : QString());
}

void TFormCopy::Retardo() {
  std::string text;
  for (int i = 1; i <= 20000; ++i) text = std::to_string(i);
}

void TFormCopy::CopiaBloques(const std::string& origen, const std::string& destino,
                             std::uint64_t& copied, const std::function<void()>& block) {
  // Opened as the engine opens a file shared: a table another program holds
  // exclusively is not copied half-written.
  TOSFileHandle in = OSOpenFile(Utf8ToCp1252(origen), true, false, false, false);
  if (in == nullptr) throw EFOpenError("No se puede abrir el fichero de origen: " + origen);
  // An existing target is held for itself until the copy replaces it, so a
  // file another program has open is never swapped under it.
  TOSFileHandle guard = nullptr;
  struct stat st;
  if (stat(destino.c_str(), &st) == 0) {
    guard = OSOpenFile(Utf8ToCp1252(destino), false, true, false, false);
    if (guard == nullptr) {
      OSCloseFile(in);
      throw EFCreateError("No se puede abrir el fichero de destino: " + destino);
    }
  }
  // The temporary file sits in the target's own folder because rename cannot move a file between
  // file systems. Its leading dot keeps it out of Files when hidden names are not wanted, so a
  // leftover is not copied along with a folder. mkstemp replaces the X's in place, and from then
  // on temp holds the real name.
  std::string temp = WithSlash(Folder(destino)) + "." + FileName(destino) + ".XXXXXX";
  const int out = mkstemp(temp.data());
  const auto release = [&] {
    OSCloseFile(in);
    if (guard != nullptr) OSCloseFile(guard);
  };
  if (out < 0) {
    release();
    throw EFCreateError("No se puede abrir el fichero de destino: " + destino);
  }
  // The parameter is auto so that the exception is thrown with its own type, which callers can
  // catch. It throws on each call, so the code after a failed check never runs with a negative
  // count.
  const auto fail = [&](auto error) {
    release();
    ::close(out);
    ::unlink(temp.c_str());
    throw error;
  };
  std::vector<char> buffer(kBlock);
  for (;;) {
    const std::int32_t got = OSReadFile(in, buffer.data(), static_cast<std::uint32_t>(kBlock));
    if (got < 0) fail(EFOpenError("No se puede leer el fichero de origen: " + origen));
    std::size_t done = 0;
    // write may take fewer bytes than asked. The loop goes on from the first unwritten byte, and a
    // call interrupted by a signal is simply repeated.
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0 && errno == EINTR) continue;
      // A full disk is a failed copy, never a shorter file.
      if (put <= 0) fail(EFCreateError("No se puede escribir el fichero de destino: " + destino));
      done += static_cast<std::size_t>(put);
    }
    copied += static_cast<std::uint64_t>(got);
    if (got > 0 && block) block();
    // A short block marks the end of the source. 20000 bytes are read as 8192, 8192 and 3616, and
    // the last one stops the loop. 16384 bytes need a third read that returns 0, which adds
    // nothing to copied and does not call block.
    if (static_cast<std::size_t>(got) < kBlock) break;
  }
  // mkstemp creates the file readable by its owner alone, hence the new mode. The data is forced
  // to disk before the rename, so that after a power cut the target's name does not stand for
  // contents that were never stored.
  if (::fchmod(out, 0644) != 0 || ::fsync(out) != 0)
    fail(EFCreateError("No se puede escribir el fichero de destino: " + destino));
  // The fail helper is not used here because it would close out a second time. close is checked
  // too, since some file systems report a write error only then.
  if (::close(out) != 0 || ::rename(temp.c_str(), destino.c_str()) != 0) {
    release();
    ::unlink(temp.c_str());
    throw EFCreateError("No se puede abrir el fichero de destino: " + destino);
  }
  release();
}

void TFormCopy::CopyFichero(const QString& origen, const QString& destino, bool mostrar) {
  labelFichero_->clear();
  const std::string source = Resolved(Disk(origen));
  if (!IsFile(source)) return;
  // No name is no file: the caller must not take the copy as made.
  if (destino.trimmed().isEmpty()) throw EFCreateError("No se puede abrir el fichero de destino: ");
  const std::string target = Resolved(Disk(destino));
  if (mostrar) {
    show();
    labelFichero_->setText(QString::fromStdString(FileName(source)));
    Animacion(true);
  }
  std::uint64_t copied = 0;
  try {
    CopiaBloques(source, target, copied, [&] {
      if (mostrar) repaint();
    });
  } catch (...) {
    // The error passes on to the caller with the window still open; unlike CopyDirectorio, this
    // routine leaves closing to its caller.
    Animacion(false);
    throw;
  }
  Animacion(false);
  if (mostrar) repaint();
}

void TFormCopy::CopyDirectorio(const QString& origen, const QString& destino) {
  labelFichero_->clear();
  progressBar_->setVisible(true);
  progressBar_->setValue(0);
  const std::string from = WithSlash(Resolved(Disk(origen)));
  const std::string to = WithSlash(Resolved(Disk(destino)));
  const std::vector<std::string> names = Files(from, false);
  show();
  Animacion(true);
  // The sizes are added up beforehand as the base of the percentage. With a total of 20000 bytes,
  // the first block gives 8192 * 100 / 20000 = 40.96, shown as 41. If all the files are empty the
  // total is 0 and the callback skips the division.
  std::uint64_t total = 0;
  for (const std::string& name : names) {
    struct stat st;
    if (stat((from + name).c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  std::uint64_t copied = 0;
  try {
    for (const std::string& name : names) {
      // A file gone since the listing is passed over.
      if (!IsFile(from + name)) continue;
      labelFichero_->setText(QString::fromStdString(name));
      // The target is resolved for each file, so an existing "CLIENTES.DAT" is replaced when
      // "clientes.dat" is copied. copied is not reset between files.
      CopiaBloques(from + name, Resolved(to + name), copied, [&] {
        if (total > 0)
          progressBar_->setValue(
              static_cast<int>(std::lround(static_cast<double>(copied) * 100.0 / total)));
        repaint();
      });
    }
  } catch (...) {
    Animacion(false);
    Close();
    throw;
  }
  Animacion(false);
  Close();
}

void TFormCopy::BorraDirectorio(const QString& carpeta) {
  SetCaption(QStringLiteral("Eliminando ficheros..."));
  const std::string folder = WithSlash(Resolved(Disk(carpeta)));
  // Hidden files are included because rmdir needs an empty folder. The list is complete before the
  // first deletion, so the folder is not being read while it changes.
  const std::vector<std::string> names = Files(folder, true);
  progressBar_->setVisible(false);
  show();
  Animacion(true);
  for (const std::string& name : names) {
    labelFichero_->setText(QString::fromStdString(name));
    repaint();
    Retardo();
    repaint();
    // The engine's deletion: a read-only file, or one another program has
    // open, stays.
    if (!OSDeleteFile(Utf8ToCp1252(folder + name)))
      MessageDlg(
          QStringLiteral("Atención:"),
          QStringLiteral("No ha sido posible eliminar el fichero: ") + QString::fromStdString(name),
          TMsgDlgType::mtError, mbOK, this);
  }
  // rmdir removes only an empty folder. A sub-folder, which Files does not list, or a file that
  // could not be deleted makes it fail, and the folder stays.
  if (::rmdir(folder.c_str()) != 0)
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error: No ha sido posible eliminar el directorio"),
               TMsgDlgType::mtError, mbOK, this);
  Animacion(false);
  Close();
}

}  // namespace quarix
