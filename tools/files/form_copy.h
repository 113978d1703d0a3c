// The copy window: copies one file, or the files of a folder, in blocks of
// 8192 bytes while it shows the file's name and the progress, and deletes a
// folder with its files. Each use creates the window, calls one routine and
// frees it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace quarix {

// The source of a copy could not be opened or read.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The target of a copy could not be created or written.
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFormCopy : public TForm {
  Q_OBJECT

 public:
  explicit TFormCopy(QWidget* parent = nullptr);

  // Copies Origen to Destino; with Mostrar false the window stays hidden. A
  // source that is no existing file copies nothing and raises nothing; an
  // empty Destino cannot be created and raises like any such target. The
  // target is written under a temporary name in its folder and renamed over
  // Destino only once complete, so a failed copy leaves an earlier Destino
  // whole; a source another program holds exclusively, or a target another
  // program has open, is refused.
  void CopyFichero(const QString& origen, const QString& destino, bool mostrar);
  // Copies the files of the folder Origen (hidden ones and sub-folders
  // excepted) into the folder Destino, a name that exists there in another
  // letter case being replaced rather than doubled. A file that cannot be
  // read or written ends the copy with the error.
  void CopyDirectorio(const QString& origen, const QString& destino);
  // Deletes the folder's files, each failure shown in its own message, and
  // then the folder. A read-only file, or one another program has open, is
  // not deleted. The process's current folder is left as it was.
  void BorraDirectorio(const QString& carpeta);
  // The short pause that lets the user read each file name.
  static void Retardo();

  QLabel* LabelFichero() const { return labelFichero_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  bool Animando() const { return animando_; }

 private:
  // Copies origen into destino block by block; `copied` counts the bytes
  // written, and `block` is told after each block.
  void CopiaBloques(const std::string& origen, const std::string& destino, std::uint64_t& copied,
                    const std::function<void()>& block);
  void Animacion(bool on);

  QLabel* labelFichero_ = nullptr;
  QLabel* animate1_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  bool animando_ = false;
};

}  // namespace quarix
