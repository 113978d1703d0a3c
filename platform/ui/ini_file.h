// INI files as the program has always kept them: sections and keys found
// whatever their case, keys that end with a colon ("RUTA:"), comments and
// every other line kept as they stand. Each write replaces the file through
// a temporary file in the same folder, so a failed write leaves the old file
// whole. Text is UTF-8; a file that is not valid UTF-8 is read as
// Windows-1252 and written back that way while its text fits.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace quarix {

class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty one.
  explicit TIniFile(const QString& file_name);

  const QString& FileName() const { return file_name_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Each write goes to disk at once; a failure raises EIniFileError with a
  // Spanish message and leaves both the file and this object unchanged.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QStringList ReadSections() const;
  QStringList ReadSection(const QString& section) const;  // the keys

  // Tests make the final rename fail through this hook; it answers false to
  // refuse. Null restores the real rename.
  using RenameHook = bool (*)(const QString& from, const QString& to);
  static void SetRenameHookForTesting(RenameHook hook);

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    Kind kind = Kind::kOther;
    QString text;  // the line as read, without its end
    QString name;  // section name, or key as written
    QString value;
  };

  int FindSection(const QString& section) const;
  int FindKey(int section_line, const QString& key) const;
  int SectionEnd(int section_line) const;
  void Save(const std::vector<Line>& lines);

  QString file_name_;
  std::vector<Line> lines_;
  bool cp1252_ = false;
  QString eol_ = QStringLiteral("\r\n");
};

// Writes the bytes to a temporary file in the target's folder, flushes it
// and renames it over the target. False (and the target untouched) on any
// failure.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace quarix
