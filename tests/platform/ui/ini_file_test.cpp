/*
 * Exercises TIniFile against real files in a temporary folder, judging it by the values it returns
 * and by the exact bytes it leaves on disk. A test writes raw bytes, or leaves the file missing,
 * opens a TIniFile on that path, then reads or writes through it and compares the file again with
 * ReadAll. WriteString reaches the disk at once: several tests read the file while the TIniFile is
 * still alive. The rename step can be replaced by a static hook, which the fixture takes out after
 * each test.
 */
#include "platform/ui/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quarix {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class IniFileTest : public ::testing::Test {
 protected:
  // The hook is static and would outlive the test that set it, making later writes fail too.
  void TearDown() override { TIniFile::SetRenameHookForTesting(nullptr); }
  QString Path() const { return dir_.filePath("QUINTARAL.INI"); }
  QTemporaryDir dir_;
};

// Holds the cases a rewrite could damage: both comment marks, a key whose name ends in a colon, a
// blank line, a quoted value with spaces round the equals sign, and a line with no equals sign.
const QByteArray kSample =
    "; Configuración de Quintaral\r\n"
    "[FICHEROS]\r\n"
    "RUTA:=/datos/quintaral\r\n"
    "\r\n"
    "# otra nota\r\n"
    "[VERSION]\r\n"
    "VersionFicheros = \"2016b\"\r\n"
    "linea sin igual\r\n";

TEST_F(IniFileTest, FindsSectionsAndColonKeysWhateverTheirCase) {
  WriteAll(Path(), kSample);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("ficheros", "ruta:", "x"), "/datos/quintaral");
  // The colon belongs to the key name, so RUTA without it is a different, absent key and yields
  // the default.
  EXPECT_EQ(ini.ReadString("Ficheros", "RUTA", "por defecto"), "por defecto");
  EXPECT_EQ(ini.ReadString("version", "versionficheros", ""), "2016b");
  // The stored text 2016b is not a whole number, so the default -1 comes back instead of a partial
  // 2016.
  EXPECT_EQ(ini.ReadInteger("VERSION", "VersionFicheros", -1), -1);
  EXPECT_TRUE(ini.SectionExists("Version"));
  EXPECT_FALSE(ini.ValueExists("VERSION", "linea sin igual"));
  EXPECT_EQ(ini.ReadSections(), (QStringList{"FICHEROS", "VERSION"}));
}

TEST_F(IniFileTest, WritingOneKeyKeepsEveryOtherLine) {
  WriteAll(Path(), kSample);
  {
    TIniFile ini(Path());
    ini.WriteString("ficheros", "ruta:", "/otra");
  }
  QByteArray expected = kSample;
  // The key was written as "ruta:" but the file keeps its own spelling, RUTA:, and just the value
  // changes.
  expected.replace("RUTA:=/datos/quintaral", "RUTA:=/otra");
  EXPECT_EQ(ReadAll(Path()), expected);

  TIniFile ini(Path());
  ini.WriteString("FICHEROS", "Nueva", "1");
  ini.WriteString("BACKUP", "RUTA:", "/copias");
  QByteArray now = ReadAll(Path());
  // A new key goes after the last key of its section and before the blank line, so the note that
  // introduces the next section stays with that section.
  EXPECT_TRUE(now.contains("RUTA:=/otra\r\nNueva=1\r\n\r\n# otra nota")) << now.constData();
  EXPECT_TRUE(now.endsWith("linea sin igual\r\n\r\n[BACKUP]\r\nRUTA:=/copias\r\n"))
      << now.constData();
  EXPECT_EQ(TIniFile(Path()).ReadString("backup", "ruta:", ""), "/copias");
}

TEST_F(IniFileTest, FailedRenameLeavesThePreviousFileByteForByte) {
  WriteAll(Path(), kSample);
  TIniFile::SetRenameHookForTesting([](const QString&, const QString&) { return false; });
  TIniFile ini(Path());
  EXPECT_THROW(ini.WriteString("FICHEROS", "RUTA:", "/perdida"), EIniFileError);
  EXPECT_EQ(ReadAll(Path()), kSample);
  // The failed write must not linger in memory either: the same object still answers with the old
  // value.
  EXPECT_EQ(ini.ReadString("FICHEROS", "RUTA:", ""), "/datos/quintaral");
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"QUINTARAL.INI"});
}

TEST_F(IniFileTest, Windows1252FileIsReadAndKeptInItsCodePage) {
  WriteAll(Path(),
           "[EMPRESA]\nNombre=Peluquer\xed"
           "a Ib\xe1\xf1"
           "ez\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("empresa", "nombre", ""), QString::fromUtf8("Peluquería Ibáñez"));
  ini.WriteString("EMPRESA", "Moneda", QString::fromUtf8("€"));
  // Byte 80 is the euro sign in Windows-1252. The new line ends in a bare LF because the rest of
  // the file does.
  EXPECT_EQ(ReadAll(Path()), QByteArray("[EMPRESA]\nNombre=Peluquer\xed"
                                        "a Ib\xe1\xf1"
                                        "ez\nMoneda=\x80\n"));
  // Text that the code page lacks turns the file into UTF-8 rather than lose it.
  ini.WriteString("EMPRESA", "Nota", QString::fromUtf8("✓"));
  EXPECT_EQ(ReadAll(Path()),
            QString::fromUtf8("[EMPRESA]\nNombre=Peluquería Ibáñez\nMoneda=€\nNota=✓\n").toUtf8());
}

TEST_F(IniFileTest, MissingFileStartsEmptyAndIsCreatedOnWrite) {
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("FICHEROS", "RUTA:", "def"), "def");
  ini.WriteString("FICHEROS", "RUTA:", "/d");
  // With no existing file to imitate, lines end in CRLF.
  EXPECT_EQ(ReadAll(Path()), QByteArray("[FICHEROS]\r\nRUTA:=/d\r\n"));
}

}  // namespace
}  // namespace quarix
