// The copy window on real files: exact copies at the block edges, a failed
// copy that leaves the target whole, a folder copied without hidden files
// or sub-folders and without twins in another letter case, and a folder
// deleted with its messages, the current folder unchanged throughout.
#include "tools/files/form_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/child_process.h"
#include "engine/core/os/os_files.h"
#include "engine/core/temp_folder.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix {

namespace {

// The content depends on the position, so a lost, repeated or swapped block changes it. 8192 * 7
// is a multiple of 256, so without the i / 8192 term every 8192-byte block would be alike. With
// it, byte 0 is 0, byte 8192 is 1 and byte 16384 is 2, since the cast keeps the low eight bits.
std::string Bytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 8192);
  return s;
}

// Sorted because directory_iterator gives no fixed order. The list holds hidden files and
// sub-folders too, so comparing it with an exact list also shows leftovers. Upper case sorts
// before lower case, as the expected lists are written.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test works in its own temporary folder, with message boxes answered by the script instead
// of a user.
class FormCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    // A box that no test foresaw becomes a test failure that names its caption and text.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box: " << caption.toStdString() << " | " << text.toStdString();
    };
    // Taken before the test body runs, for TearDown to compare with.
    cwd = QDir::currentPath();
  }
  void TearDown() override { EXPECT_EQ(QDir::currentPath(), cwd) << "the current folder moved"; }
  QString Q(const std::string& relative) const {
    return QString::fromStdString(folder.File(relative));
  }

  TempFolder folder;
  TDialogScript script;
  QString cwd;
};

}  // namespace

TEST_F(FormCopyTest, CopiesAFileExactlyAtTheBlockEdgesAndReplacesTheTarget) {
  // Nothing to copy, exactly one full block, and two blocks plus a remainder: 20000 = 2 * 8192 +
  // 3616.
  for (const std::size_t size : {std::size_t(0), std::size_t(8192), std::size_t(20000)}) {
    SCOPED_TRACE(size);
    TempFolder::Write(folder.File("origen.dat"), Bytes(size));
    // The target starts longer than any of the three sizes, so a copy that wrote over it without
    // shortening it would leave a tail of the old bytes.
    TempFolder::Write(folder.File("destino.dat"), Bytes(30000));
    for (const bool show : {false, true}) {
      TFormCopy form;
      form.CopyFichero(Q("origen.dat"), Q("destino.dat"), show);
      // A single-file copy leaves a shown window open on return, while CopyDirectorio closes its
      // own.
      EXPECT_EQ(form.isVisible(), show);
      EXPECT_FALSE(form.Animando());
      EXPECT_EQ(TempFolder::Read(folder.File("destino.dat")), Bytes(size));
    }
  }
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"destino.dat", "origen.dat"}))
      << "no temporary file left";
}

TEST_F(FormCopyTest, AMissingSourceCopiesNothingAndAFailedTargetKeepsWhatWasThere) {
  TempFolder::Write(folder.File("destino.dat"), "anterior");
  TFormCopy form;
  // A missing source is no error: the call returns without throwing, and without showing the
  // window although it was asked to.
  form.CopyFichero(Q("NoExiste.dat"), Q("destino.dat"), true);
  // The source exists here, so the empty target name alone causes the error.
  EXPECT_THROW(form.CopyFichero(Q("destino.dat"), QString(), false), EFCreateError);
  EXPECT_EQ(TempFolder::Read(folder.File("destino.dat")), "anterior");
  EXPECT_FALSE(form.isVisible()) << "nothing to copy, nothing shown";

  TempFolder::Write(folder.File("origen.dat"), Bytes(100));
  // Caught by hand and not with EXPECT_THROW because the message matters too: it must carry the
  // full path of the target.
  try {
    form.CopyFichero(Q("origen.dat"), Q("NoHay/destino.dat"), false);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "No se puede abrir el fichero de destino: " + folder.File("NoHay/destino.dat"));
  }
  // A folder where the target should be: the copy cannot be renamed over
  // it, and the folder keeps its file.
  std::filesystem::create_directory(folder.File("Ocupado"));
  TempFolder::Write(folder.File("Ocupado/dentro.txt"), "x");
  EXPECT_THROW(form.CopyFichero(Q("origen.dat"), Q("Ocupado"), false), EFCreateError);
  EXPECT_EQ(Names(folder.File("Ocupado")), std::vector<std::string>{"dentro.txt"});
  // The whole listing shows that the failed copies left no temporary file behind and did not
  // create the folder NoHay.
  EXPECT_EQ(Names(folder.path()),
            (std::vector<std::string>{"Ocupado", "destino.dat", "origen.dat"}));
}

TEST_F(FormCopyTest, CopiesAFoldersVisibleFilesWithoutTwins) {
  std::filesystem::create_directories(folder.File("Origen/Sub"));
  std::filesystem::create_directory(folder.File("Destino"));
  TempFolder::Write(folder.File("Origen/vacio.dat"), "");
  TempFolder::Write(folder.File("Origen/bloque.dat"), Bytes(8192));
  TempFolder::Write(folder.File("Origen/diario.dat"), Bytes(12000));
  TempFolder::Write(folder.File("Origen/.oculto"), "no");
  TempFolder::Write(folder.File("Origen/Sub/hondo.dat"), "no");
  // Same name as the source's diario.dat but for letter case. The new content must land in this
  // file under its existing name, not in a second file beside it.
  TempFolder::Write(folder.File("Destino/DIARIO.DAT"), "viejo");

  TFormCopy form;
  std::vector<int> progress;
  // valueChanged fires only when the value changes, so the list holds the steps the bar really
  // took, which must never go back and must end at 100.
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged,
                   [&](int v) { progress.push_back(v); });
  // Both folder names end in a separator, one of them a backslash; the call further down gives
  // them without one.
  form.CopyDirectorio(Q("Origen") + "\\", Q("Destino") + "/");
  EXPECT_EQ(Names(folder.File("Destino")),
            (std::vector<std::string>{"DIARIO.DAT", "bloque.dat", "vacio.dat"}));
  EXPECT_EQ(TempFolder::Read(folder.File("Destino/DIARIO.DAT")), Bytes(12000));
  EXPECT_EQ(TempFolder::Read(folder.File("Destino/bloque.dat")), Bytes(8192));
  EXPECT_EQ(TempFolder::Read(folder.File("Destino/vacio.dat")), "");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_FALSE(form.isVisible()) << "the window closes at the end";

  EXPECT_THROW(form.CopyDirectorio(Q("Origen"), Q("NoHay")), EFCreateError)
      << "a file that cannot be written is an error, not a silent gap";
}

TEST_F(FormCopyTest, DeletesAFolderAndSaysWhatItCouldNot) {
  std::filesystem::create_directory(folder.File("Borrar"));
  TempFolder::Write(folder.File("Borrar/a.dat"), "a");
  TempFolder::Write(folder.File("Borrar/.oculto"), "b");
  {
    TFormCopy form;
    form.BorraDirectorio(Q("Borrar"));
    EXPECT_EQ(form.Caption(), "Eliminando ficheros...");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("Borrar")));
  EXPECT_TRUE(script.Shown().isEmpty());

  std::filesystem::create_directory(folder.File("Fijo"));
  TempFolder::Write(folder.File("Fijo/libre.dat"), "a");
  TempFolder::Write(folder.File("Fijo/fijo.dat"), "b");
  // On POSIX, removing a file depends on the rights of its folder, not on the file's own mode. The
  // refusal expected below therefore has to come from the deleting code, not from the system.
  ASSERT_EQ(chmod(folder.File("Fijo/fijo.dat").c_str(), 0444), 0);
  // One box for the file that stays and one for the folder that cannot go because of it. Deletion
  // carries on past the refusal: libre.dat is gone at the end.
  script.AnswerMessage("Atención:", "No ha sido posible eliminar el fichero: fijo.dat", mrOk);
  script.AnswerMessage("Atención:", "Error: No ha sido posible eliminar el directorio", mrOk);
  TFormCopy form;
  form.BorraDirectorio(Q("Fijo"));
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
  EXPECT_EQ(Names(folder.File("Fijo")), std::vector<std::string>{"fijo.dat"});
}

}  // namespace quarix

namespace quarix {

// Another program's handles, taken through the engine's file layer in a
// second process: the source held exclusively, the target held open.
TEST_F(FormCopyTest, FilesAnotherProgramHoldsAreNeitherCopiedNorReplacedNorDeleted) {
  std::filesystem::create_directory(folder.File("Datos"));
  TempFolder::Write(folder.File("Datos/fuente.dat"), Bytes(9000));
  TempFolder::Write(folder.File("Datos/abierto.dat"), "en uso");
  TempFolder::Write(folder.File("Datos/libre.dat"), "libre");
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must end in _exit: it runs no destructors or exit handlers and never goes on into
  // the parent's checks or TearDown.
  if (child == 0) {
    TOSFileHandle source = OSOpenFile(folder.File("Datos/fuente.dat"), false, true, false, false);
    TOSFileHandle open = OSOpenFile(folder.File("Datos/abierto.dat"), false, false, false, false);
    replies.Send(source != OS_INVALID_HANDLE && open != OS_INVALID_HANDLE ? 'O' : 'E');
    const char c = commands.Receive();
    OSCloseFile(source);
    OSCloseFile(open);
    _exit(c == 'Q' ? 0 : 31);
  }
  // Waits until the child holds both files; without this the copies could run before the handles
  // exist.
  ASSERT_EQ(replies.Receive(), 'O');
  TFormCopy form;
  // The error class tells the side that failed: EFOpenError for the source, EFCreateError for the
  // target.
  EXPECT_THROW(form.CopyFichero(Q("Datos/fuente.dat"), Q("copia.dat"), false), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("copia.dat")));
  EXPECT_THROW(form.CopyFichero(Q("Datos/libre.dat"), Q("Datos/abierto.dat"), false),
               EFCreateError);
  EXPECT_EQ(TempFolder::Read(folder.File("Datos/abierto.dat")), "en uso");

  script.AnswerMessage("Atención:", "No ha sido posible eliminar el fichero: abierto.dat", mrOk);
  script.AnswerMessage("Atención:", "No ha sido posible eliminar el fichero: fuente.dat", mrOk);
  script.AnswerMessage("Atención:", "Error: No ha sido posible eliminar el directorio", mrOk);
  TFormCopy deleting;
  deleting.BorraDirectorio(Q("Datos"));
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
  EXPECT_EQ(Names(folder.File("Datos")), (std::vector<std::string>{"abierto.dat", "fuente.dat"}));
  // Sent only after the last check, since the child closes its handles on receiving it. Its exit
  // code is 0 for 'Q' and 31 for anything else.
  commands.Send('Q');
  EXPECT_EQ(testing::WaitChild(child), 0);
}

}  // namespace quarix
