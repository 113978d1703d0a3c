/*
 * Parses the file once into a list of lines, each tagged as section, key or other, and answers
 * reads by scanning that list. A change is made on a copy, which Save writes out whole and adopts
 * only once the disk holds it. Lookups chain by line index: FindSection gives the header,
 * SectionEnd its limit and FindKey the entry, with -1 for not found. The encoding and line ending
 * noticed on load are the ones Save writes with, as long as the text fits.
 */
#include "platform/ui/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/db/charset.h"

namespace quarix {

namespace {

TIniFile::RenameHook g_rename_hook = nullptr;

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The error flag is known only after decoding, so the decoded text itself is dropped. Plain ASCII
// passes too.
bool ValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = decoder.decode(bytes);
  return !decoder.hasError();
}

QString Unquote(QString value) {
  value = value.trimmed();
  // Strips one matching pair only: "'a b'" gives a b, while a lone quote mark or a mismatched pair
  // stays as it is.
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\'')))
    value = value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error) {
  QFileInfo info(path);
  QString dir = info.absolutePath();
  // The temporary file sits beside the target because a rename replaces a file in one step only
  // within a single file system.
  QByteArray pattern = QFile::encodeName(dir + "/." + info.fileName() + ".XXXXXX");
  auto fail = [&](const char* what) {
    if (error)
      *error = QString::fromLocal8Bit(what) + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  };
  int fd = mkstemp(pattern.data());
  if (fd < 0) return fail("mkstemp");
  // mkstemp has put the real name into the pattern in place, so this must come after it.
  QString temp = QFile::decodeName(pattern);
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A signal may interrupt the write before any byte is taken; that is a retry, while a short
    // write just advances p.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Closing and unlinking may overwrite errno, which the failure message still needs.
      int saved = errno;
      ::close(fd);
      ::unlink(pattern.constData());
      errno = saved;
      return fail("write");
    }
    p += n;
    left -= n;
  }
  // Keep the mode of the file being replaced.
  struct ::stat st;
  // mkstemp creates the file readable by its owner alone, so without this a replaced file would
  // lose its access for others.
  if (::stat(QFile::encodeName(path).constData(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0644);
  // The data has to be on disk before the rename gives it the target's name.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(pattern.constData());
    return fail("fsync");
  }
  bool renamed = g_rename_hook
                     ? g_rename_hook(temp, path)
                     : ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
  if (!renamed) {
    int saved = errno;
    ::unlink(pattern.constData());
    errno = saved;
    return fail("rename");
  }
  return true;
}

void TIniFile::SetRenameHookForTesting(RenameHook hook) { g_rename_hook = hook; }

TIniFile::TIniFile(const QString& file_name) : file_name_(file_name) {
  QFile file(file_name_);
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QString text;
  if (ValidUtf8(bytes)) {
    text = QString::fromUtf8(bytes);
  } else {
    cp1252_ = true;
    text = QString::fromStdString(Cp1252ToUtf8(bytes.toStdString()));
  }
  // CRLF stays the default for an empty or one-line file, and also wins in a mixed one; LF is used
  // only when no CRLF occurs.
  if (!text.contains(QStringLiteral("\r\n")) && text.contains('\n')) eol_ = QStringLiteral("\n");
  QStringList raw = text.split('\n');
  // Text that ends in a newline splits into one empty piece too many: "a\n" gives "a" and "".
  // Kept, it would add a blank line at every save.
  if (!raw.isEmpty() && raw.back().isEmpty()) raw.pop_back();
  for (QString s : raw) {
    if (s.endsWith('\r')) s.chop(1);
    Line line;
    line.text = s;
    QString t = s.trimmed();
    if (t.startsWith('[') && t.contains(']')) {
      line.kind = Kind::kSection;
      line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
    } else if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#') && t.contains('=')) {
      line.kind = Kind::kKey;
      // The first equals sign divides the line, so "A=b=c" is key A with value b=c.
      qsizetype eq = t.indexOf('=');
      line.name = t.left(eq).trimmed();
      line.value = Unquote(t.mid(eq + 1));
    }
    lines_.push_back(line);
  }
}

// When a section name occurs twice, the first one is used and the second is never searched for
// keys.
int TIniFile::FindSection(const QString& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::kSection && Same(lines_[i].name, section))
      return static_cast<int>(i);
  return -1;
}

// Index just past the section's last line: the next header, or the line count for the last
// section.
int TIniFile::SectionEnd(int section_line) const {
  size_t i = section_line + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
  return static_cast<int>(i);
}

// Accepts the -1 of a failed FindSection, so callers can nest the two calls unchecked.
int TIniFile::FindKey(int section_line, const QString& key) const {
  if (section_line < 0) return -1;
  int end = SectionEnd(section_line);
  for (int i = section_line + 1; i < end; ++i)
    if (lines_[i].kind == Kind::kKey && Same(lines_[i].name, key.trimmed())) return i;
  return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  int k = FindKey(FindSection(section), key);
  return k < 0 ? def : lines_[k].value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  QString s = ReadString(section, key, QString());
  bool ok = false;
  // "0x1F" reads as 31. Empty, non-numeric or out-of-range text leaves ok false and yields the
  // default.
  int v = s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? s.mid(2).toInt(&ok, 16)
                                                                  : s.toInt(&ok);
  return ok ? v : def;
}

// Any non-zero number is true; a word such as "yes" is no number and gives the default.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  return FindKey(FindSection(section), key) >= 0;
}

QStringList TIniFile::ReadSections() const {
  QStringList out;
  for (const Line& l : lines_)
    if (l.kind == Kind::kSection) out << l.name;
  return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
  QStringList out;
  int s = FindSection(section);
  if (s < 0) return out;
  int end = SectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (lines_[i].kind == Kind::kKey) out << lines_[i].name;
  return out;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  std::vector<Line> lines = lines_;
  Line entry;
  entry.kind = Kind::kKey;
  entry.value = value;
  int s = FindSection(section);
  int k = FindKey(s, key);
  if (k >= 0) {
    // An existing key keeps the spelling it has in the file, whatever case the caller used.
    entry.name = lines[k].name;
    entry.text = entry.name + '=' + value;
    lines[k] = entry;
  } else {
    entry.name = key.trimmed();
    entry.text = entry.name + '=' + value;
    if (s < 0) {
      // Parts the new section from the text above it, unless a blank line already does.
      if (!lines.empty() && !lines.back().text.trimmed().isEmpty()) lines.push_back(Line{});
      Line head;
      head.kind = Kind::kSection;
      head.name = section;
      head.text = '[' + section + ']';
      lines.push_back(head);
      lines.push_back(entry);
    } else {
      // After the section's last key, before the blank lines and comments
      // that part it from the next section.
      int at = SectionEnd(s);
      while (at > s + 1 && lines[at - 1].kind == Kind::kOther) --at;
      // With the header at 0, a key at 1, a blank at 2 and the next header at 3, at drops from 3
      // to 2. In a section without keys it stops right below the header.
      lines.insert(lines.begin() + at, entry);
    }
  }
  Save(lines);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  int k = FindKey(FindSection(section), key);
  if (k < 0) return;
  std::vector<Line> lines = lines_;
  lines.erase(lines.begin() + k);
  Save(lines);
}

void TIniFile::EraseSection(const QString& section) {
  int s = FindSection(section);
  if (s < 0) return;
  std::vector<Line> lines = lines_;
  // Takes everything up to the next header, including comments placed just above that header.
  lines.erase(lines.begin() + s, lines.begin() + SectionEnd(s));
  Save(lines);
}

void TIniFile::Save(const std::vector<Line>& lines) {
  QString text;
  for (const Line& l : lines) text += l.text + eol_;
  QByteArray bytes;
  bool cp1252 = false;
  if (cp1252_) {
    std::string utf8 = text.toStdString();
    // Converting there and back shows whether a character was lost; if so the file turns to UTF-8
    // and this object stays with it.
    std::string cp = Utf8ToCp1252(utf8);
    // Keep the old code page only while every character fits in it.
    if (Cp1252ToUtf8(cp) == utf8) {
      bytes = QByteArray::fromStdString(cp);
      cp1252 = true;
    }
  }
  if (!cp1252) bytes = text.toUtf8();
  QString error;
  if (!ReplaceFileContents(file_name_, bytes, &error))
    throw EIniFileError(("No se puede escribir el fichero " + QDir::toNativeSeparators(file_name_) +
                         " (" + error + ")")
                            .toStdString());
  // Reached only after the file was replaced, so a throw above leaves the object as it was.
  lines_ = lines;
  cp1252_ = cp1252;
}

}  // namespace quarix
