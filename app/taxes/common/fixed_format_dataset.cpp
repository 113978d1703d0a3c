/*
 * Keeps a text file in memory as a list of lines and serves each line as a record of string fields
 * found by offset and width. Opening loads the lines, numbers them and works out the layout;
 * GetRecord then copies a line into a buffer, the field methods read and write that buffer, and
 * posting turns it back into a line. The edited lines reach the disk when the dataset closes or is
 * saved, through a temporary file renamed over the target. Two things are shared by nearly all of
 * it: `index_`, the line the cursor stands on, and the number each line carries, which bookmarks
 * hold so that they outlive insertions and deletions around them.
 */
#include "app/taxes/common/fixed_format_dataset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/components/disk_files.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace quarix::app {

namespace fs = std::filesystem;

namespace {

// The width used when the lines give none (no lines, or only empty ones), and the record size when
// the widths of the layout add up to 0.
constexpr int kDefaultWidth = 250;
constexpr int kMaxRecordSize = 65535;
// After the calculated area: the sequence number, the bookmark flag, the
// bookmark.
constexpr int kInfoSize = 4 + 1 + 4;

const char* const kOpenDataSet = "No es posible efectuar ésta operación en un DataSet abierto";
const char* const kNotEditing = "El Dataset no está en modo de edición o inserción";

// The parameter must be unsigned: as a signed char an accented letter such as "Ñ" (0xD1 in
// Windows-1252) would be negative, count as blank and be trimmed away.
bool IsBlank(unsigned char c) { return c <= ' '; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Takes off blanks alone, where Trim also takes tabs and other control characters.
std::string TrimSpaces(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The name on disk: a name that exists in another letter case is that file.
std::string DiskName(const std::string& utf8_name) { return SystemPath(Utf8ToCp1252(utf8_name)); }

// The field names of a Locate: split at commas, semicolons and blanks,
// double quotes grouping a name that holds them.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // The quotes themselves are dropped: `"Fecha Alta";NIF` gives the two names Fecha Alta and
      // NIF. A quote left open takes the rest of the text into one name.
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';' || c == ' ')) {
      // Separators in a row, as in "A; B", leave an empty piece between them, which is not a name.
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

// The temporary file of a write of `target`: hidden, so a writer killed
// half-way leaves nothing among the user's files, and the six letters or
// digits the system puts in place of the X's.
std::string TemporaryPattern(const fs::path& target) {
  return "." + target.filename().string() + ".XXXXXX";
}

bool IsTemporaryOf(const std::string& name, const std::string& pattern) {
  // The last six characters are the ones the system chose. For "Modelo.txt" the pattern has 18
  // characters and the fixed part is ".Modelo.txt.", 12 of them. The lengths are compared first,
  // so the step to `stem` below stays inside the name.
  const std::size_t stem = pattern.size() - 6;
  if (name.size() != pattern.size() || name.compare(0, stem, pattern, 0, stem) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Removes the temporary files that killed writes of `target` left in
// `folder`. A live writer holds a lock on its own until it is renamed, so a
// temporary that cannot be locked is spared; only plain files of this user
// that bear the exact name are touched.
void SweepLeftovers(const fs::path& folder, const fs::path& target) {
  const std::string pattern = TemporaryPattern(target);
  std::error_code ec;
  // A folder that cannot be read ends the loop through `ec` without an error: the sweep is a
  // courtesy and must not stop the write that follows it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryOf(name, pattern)) continue;
    const std::string path = it->path().string();
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a pipe
    // that happens to bear the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // The order matters: the lock is tried without waiting, and only once it is held is the name
    // looked up again. If device and inode differ from the open file, the name belongs to another
    // file by now and is left alone.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// A new temporary file, locked for as long as it is open. Locking follows
// the creation, so a sweep may remove the file in between: it is then made
// anew.
int CreateTemporary(std::string& temp, const fs::path& folder, const fs::path& target) {
  for (;;) {
    // The pattern is built again on each turn, because mkostemp overwrites the X's and needs them
    // in place.
    temp = (folder / TemporaryPattern(target)).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
      // Kept aside because close and unlink may change errno, which the caller reports.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = err;
      return -1;
    }
    // A link count of 0 means the name was removed before the lock was taken; the descriptor then
    // leads to a file that could no longer be renamed.
    if (st.st_nlink > 0) return fd;
    ::close(fd);
  }
}

// Folds the plain letters alone; "ñ" and "Ñ" stay different to Locate.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TFixedFormatDataSet::TFixedFormatDataSet(db::TComponent* owner) : TDataSet(owner) {}

TFixedFormatDataSet::~TFixedFormatDataSet() {
  // The closing has to happen here: in the base destructor the virtual calls would no longer reach
  // this class's InternalClose, and edited lines would not be written.
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // Nothing is left to tell: the earlier file stays whole.
  }
  DestroyFields();
}

// Properties ---------------------------------------------------------------------

void TFixedFormatDataSet::CheckClosed() const {
  if (Active()) db::DatabaseError(kOpenDataSet, this);
}

void TFixedFormatDataSet::SetFileMustExist(bool value) {
  CheckClosed();
  file_must_exist_ = value;
}

void TFixedFormatDataSet::SetReadOnly(bool value) {
  CheckClosed();
  read_only_ = value;
}

void TFixedFormatDataSet::SetFileName(const std::string& value) {
  CheckClosed();
  file_name_ = value;
}

// The lines are kept as given and taken apart by BuildLayout, so a bad width is reported on
// opening and not here.
void TFixedFormatDataSet::SetSchema(const std::vector<std::string>& lines) {
  CheckClosed();
  schema_ = lines;
}

// Affects reading alone: GetFieldData drops the trailing blanks of a value, while the line keeps
// them.
void TFixedFormatDataSet::SetTrimSpace(bool value) {
  CheckClosed();
  trim_space_ = value;
}

// Files ---------------------------------------------------------------------------

void TFixedFormatDataSet::LoadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    throw EFileOpenError("Cannot open file \"" + file_name_ + "\". " + std::strerror(err));
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  lines_.clear();
  std::size_t start = 0;
  // CR LF, a lone CR and a lone LF each end a line. "A\r\n\r\nB" gives "A", an empty line and "B";
  // a line end at the close of the file adds no empty line after it. The number 0 is provisional
  // until BuildLayout counts the lines.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines_.push_back({bytes.substr(start, i - start), 0});
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines_.push_back({bytes.substr(start), 0});
}

// The lines go to a temporary file of the target's folder, renamed over the
// target once flushed: a failure leaves the earlier file whole, and a killed
// write leaves a temporary file that the next write of the target removes.
void TFixedFormatDataSet::WriteLines(const std::string& file_name,
                                     const std::vector<std::string>& lines) const {
  const fs::path target = DiskName(file_name);
  const auto fail = [&](int err) {
    throw EFileCreateError("Cannot create file \"" + file_name + "\". " + std::strerror(err));
  };
  fs::path folder = target.parent_path();
  // A bare file name has no parent path; the temporary file must still lie in the target's own
  // folder, since rename does not work across file systems.
  if (folder.empty()) folder = ".";
  SweepLeftovers(folder, target);
  std::string temp;
  const int fd = CreateTemporary(temp, folder, target);
  if (fd < 0) fail(errno);
  std::string bytes;
  for (const std::string& l : lines) {
    bytes += l;
    // The last line gets its CR LF too, and a file read with other line ends is written back with
    // these. An empty list gives a file of no bytes.
    bytes += "\r\n";
  }
  struct stat st {};
  mode_t mode = 0;
  // mkostemp creates the file for its owner alone, so the mode has to be set: that of the earlier
  // file, or what a new file would get. With a mask of 022 the latter is 0644.
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, hence the second call that puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`; one interrupted by
    // a signal is simply tried again.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  // The bytes are flushed before the rename, so that after a crash the target's name does not lead
  // to a half-written file. The first error is the one kept, and each later step up to the rename
  // is skipped once there is one, except the close.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    fail(err);
  }
}

std::vector<std::string> TFixedFormatDataSet::LineTexts() const {
  std::vector<std::string> r;
  r.reserve(lines_.size());
  for (const TLine& l : lines_) r.push_back(l.text);
  return r;
}

void TFixedFormatDataSet::SaveFile() {
  CheckActive();
  CheckCanModify();
  // Room for the text and its terminator is enough, as Fill touches nothing beyond them.
  std::vector<char> buffer(static_cast<std::size_t>(record_size_) + 1);
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    // Passing through the record cuts each line to the record size: with a record of 15 a line of
    // 20 characters loses its last 5. SaveFileAs writes the lines as they are held.
    Fill(buffer.data(), LineToRecord(it->text));
    it->text = RecordToLine(buffer.data());
  }
  WriteLines(file_name_, LineTexts());
}

void TFixedFormatDataSet::SaveFileAs(const std::string& file_name) {
  CheckActive();
  CheckCanModify();
  WriteLines(file_name, LineTexts());
  // The name changes only after the write has succeeded; from then on the dataset belongs to the
  // new file, and with the flag cleared closing does not write it a second time. SetFileName could
  // not be used, as it refuses an open dataset.
  file_name_ = file_name;
  lines_modified_ = false;
}

void TFixedFormatDataSet::DeleteBlankLines() {
  CheckActive();
  // Line numbers start at 1, so 0 stands for no current record and LineOfSeq will not find it.
  std::int32_t current = 0;
  if (BufferRecordCount() > 0 && GetBookmarkFlag(ActiveBuffer()) == db::bfCurrent)
    GetBookmarkData(ActiveBuffer(), &current);
  bool deleted = false;
  // Going backwards, an erased line shifts only lines already looked at. InternalDelete works on
  // `index_`, which is why the cursor is moved along.
  for (int i = static_cast<int>(lines_.size()) - 1; i >= 0; --i) {
    if (!Trim(lines_[static_cast<std::size_t>(i)].text).empty()) continue;
    index_ = i;
    InternalDelete();
    deleted = true;
  }
  // The rows on display must not stand on lines that are gone.
  if (deleted && State() == db::dsBrowse) {
    const int line = LineOfSeq(current);
    // The cursor returns to the line it was on if that is still there; otherwise it stays where
    // the last deletion left it, held within the list, or at -1 when no line remains.
    index_ = line >= 0 ? line : std::min(index_, static_cast<int>(lines_.size()) - 1);
    Resync(0);
  }
}

// Opening and closing -----------------------------------------------------------

void TFixedFormatDataSet::InternalInitFieldDefs() {
  if (cursor_open_) return;
  // Without the file the widths of schema lines without one are unknown:
  // the definitions are made when the dataset opens.
}

void TFixedFormatDataSet::BuildLayout() {
  // The default width: the longest line; the lines are numbered meanwhile.
  int w = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Numbered by position, from 1; lines added later go on from the count of lines, so a number
    // is not given twice while the dataset is open.
    lines_[i].seq = static_cast<std::int32_t>(i + 1);
    w = static_cast<int>(
        std::min<std::size_t>(std::max<std::size_t>(w, lines_[i].text.size()), kMaxRecordSize));
  }
  if (w == 0) w = kDefaultWidth;

  std::vector<std::string> work;
  if (schema_.empty()) {
    // Without a schema the whole line is one field named Line.
    work.push_back("Line");
  } else {
    for (const std::string& l : schema_)
      if (!Trim(l).empty()) work.push_back(l);
  }
  const auto name_part = [](const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
  };
  for (std::string& l : work) {
    const std::size_t eq = l.find('=');
    // A schema line without a width gets the default one: with a longest line of 80, "C3" becomes
    // "C3=80". The search for '=' below relies on each line having one.
    if (eq == std::string::npos || eq == 0) l += "=" + std::to_string(w);
  }

  FieldDefs().Clear();
  // Field numbers start at 1, so entry 0 is a filler. The schema "C1=2", "C2=13" gives the offsets
  // 0, 0, 2, the widths 0, 2, 13 and a record size of 15.
  offsets_.assign(1, 0);
  widths_.assign(1, 0);
  long total = 0;
  for (const std::string& l : work) {
    const std::string raw_name = name_part(l);
    const std::string name = TrimSpaces(raw_name);
    // The width of the first line of that name.
    std::string value;
    // When a name is repeated, the width of its first line holds for the later ones too, whatever
    // they say themselves.
    for (const std::string& other : work) {
      if (name_part(other) == raw_name) {
        value = TrimSpaces(other.substr(other.find('=') + 1));
        break;
      }
    }
    long width = w;
    long parsed = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The number must fill the whole value: "13x" or an empty width falls back to the default `w`,
    // while a negative number is read and refused below.
    if (!value.empty() && r.ec == std::errc() && r.ptr == value.data() + value.size())
      width = parsed;
    if (width < 0)
      db::DatabaseErrorFmt("La anchura del campo '%s' no es válida: %s",
                           {name, std::to_string(width)}, this);
    total += width;
    if (total > kMaxRecordSize)
      db::DatabaseErrorFmt("El campo '%s' hace que el registro supere los 65535 caracteres", {name},
                           this);
    db::TFieldDef* def = FieldDefs().Add(name, db::ftString, static_cast<int>(width));
    def->SetFieldNo(FieldDefs().Count());
    // `total` already includes this field, so taking its width off gives where it starts.
    offsets_.push_back(static_cast<int>(total - width));
    widths_.push_back(static_cast<int>(width));
  }
  record_size_ = total == 0 ? kDefaultWidth : static_cast<int>(total);
}

void TFixedFormatDataSet::InternalOpen() {
  index_ = -1;
  lines_modified_ = false;
  const std::string path = DiskName(file_name_);
  std::error_code ec;
  // A missing file is created empty when it need not exist, so that the loading below finds one.
  if (!file_must_exist_ && !fs::exists(path, ec)) WriteLines(file_name_, {});
  LoadLines(path);
  try {
    // The layout comes first because the fields are created from its definitions and bound
    // afterwards. If a step fails, what was built is undone and the error goes on to the caller
    // with no lines held.
    BuildLayout();
    if (DefaultFields()) CreateFields();
    BindFields(true);
  } catch (...) {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    lines_.clear();
    record_size_ = 0;
    throw;
  }
  SetBookmarkSize(4);
  last_seq_ = static_cast<std::int32_t>(lines_.size());
  cursor_open_ = true;
}

void TFixedFormatDataSet::InternalClose() {
  std::vector<std::string> to_write;
  // Decided and copied before anything is cleared. A read-only dataset writes nothing back, and
  // neither does one whose opening did not get to its end.
  const bool write = !read_only_ && lines_modified_ && cursor_open_;
  if (write) to_write = LineTexts();
  lines_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_ = -1;
  last_seq_ = 0;
  record_size_ = 0;
  cursor_open_ = false;
  lines_modified_ = false;
  // Last, because it can throw: by then the fields and lines are released and the dataset does not
  // stay half open.
  if (write) WriteLines(file_name_, to_write);
}

// Record buffers --------------------------------------------------------------------

char* TFixedFormatDataSet::AllocRecordBuffer() {
  // The size follows from the record size and the calculated fields, so a buffer fits only the
  // layout it was allocated under. It holds the text, a zero, the calculated area and the nine
  // bytes of kInfoSize.
  const std::size_t size = static_cast<std::size_t>(InfoOffset() + kInfoSize);
  char* b = new char[size];
  std::memset(b, 0, size);
  return b;
}

void TFixedFormatDataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TFixedFormatDataSet::InternalInitRecord(char* buffer) {
  // Clears the text and its terminator alone. A record without text reads as null in all its
  // stored fields, and the bookmark bytes keep what they held.
  std::memset(buffer, 0, static_cast<std::size_t>(record_size_) + 1);
}

void TFixedFormatDataSet::ClearCalcFields(char* buffer) {
  std::memset(buffer + record_size_ + 1, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TFixedFormatDataSet::Fill(char* buffer, const std::string& line) const {
  const std::size_t n = std::min(line.size(), static_cast<std::size_t>(record_size_));
  std::memcpy(buffer, line.data(), n);
  // The zeros after the text mark where it ends. That is how a line shorter than its record is
  // told from one padded with blanks.
  std::memset(buffer + n, 0, static_cast<std::size_t>(record_size_) + 1 - n);
}

std::int32_t TFixedFormatDataSet::SeqOf(const char* buffer) const {
  std::int32_t s = 0;
  // Copied byte by byte because the offset depends on the record size and need not be aligned for
  // an integer.
  std::memcpy(&s, buffer + InfoOffset(), 4);
  return s;
}

void TFixedFormatDataSet::SetSeqOf(char* buffer, std::int32_t seq) const {
  std::memcpy(buffer + InfoOffset(), &seq, 4);
}

std::string TFixedFormatDataSet::RecordToLine(const char* buffer) const {
  // Takes the text up to the first zero, so trailing blanks stay in the line and the zero filling
  // does not get into it.
  return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(record_size_)));
}

std::string TFixedFormatDataSet::LineToRecord(const std::string& line) const { return line; }

db::TGetResult TFixedFormatDataSet::GetRecord(char* buffer, db::TGetMode mode, bool do_check) {
  const int count = static_cast<int>(lines_.size());
  // Without lines the answer is the end of the file in whatever direction the record was asked
  // for.
  if (count == 0) return db::grEOF;
  for (;;) {
    switch (mode) {
      case db::gmCurrent:
        if (index_ < 0 || index_ >= count) {
          if (do_check) db::DatabaseError("No Records", this);
          return db::grError;
        }
        // Leaves the switch, not the loop: the line found is read below.
        break;
      case db::gmNext:
        if (index_ >= count - 1) return db::grEOF;
        ++index_;
        break;
      case db::gmPrior:
        if (index_ <= 0) return db::grBOF;
        --index_;
        break;
    }
    const TLine& line = lines_[static_cast<std::size_t>(index_)];
    Fill(buffer, LineToRecord(line.text));
    ClearCalcFields(buffer);
    if (Filtered() && OnFilterRecord()) {
      // The position stands in for the number while the filter runs; an accepted record gets the
      // line's own number further down.
      SetSeqOf(buffer, index_ + 1);
      char* saved = filter_buffer_;
      filter_buffer_ = buffer;
      // In this state RecordForState hands out `filter_buffer_`, so the fields the handler reads
      // are those of the record being tried, not of the active one.
      const db::TDataSetState state = SetTempState(db::dsFilter);
      bool accept = true;
      try {
        OnFilterRecord()(this, accept);
      } catch (const std::exception& e) {
        // The error is caught here so that state and buffer are put back. The record counts as
        // accepted unless the handler had already refused it.
        if (OnHandleException) OnHandleException(e);
      }
      RestoreState(state);
      filter_buffer_ = saved;
      if (!accept) {
        // gmCurrent does not move by itself, and without this step the same refused line would be
        // tried for ever. The search goes forward to the next accepted line or ends as an error
        // past the last.
        if (mode == db::gmCurrent) ++index_;
        continue;
      }
    }
    GetCalcFields(buffer);
    SetBookmarkFlag(buffer, db::bfCurrent);
    const std::int32_t seq = lines_[static_cast<std::size_t>(index_)].seq;
    SetSeqOf(buffer, seq);
    SetBookmarkData(buffer, &seq);
    return db::grOK;
  }
}

// Field values -------------------------------------------------------------------

char* TFixedFormatDataSet::RecordForState() const {
  switch (State()) {
    case db::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case db::dsEdit:
    case db::dsInsert:
      return ActiveBuffer();
    case db::dsCalcFields:
      return CalcBuffer();
    case db::dsFilter:
      return filter_buffer_;
    default:
      return nullptr;
  }
}

bool TFixedFormatDataSet::GetFieldData(db::TField* field, void* buffer) {
  const char* rec = RecordForState();
  if (rec == nullptr) return false;
  const int no = field->FieldNo();
  if (no < 1) {
    const db::TDataSetState s = State();
    if (s != db::dsBrowse && s != db::dsEdit && s != db::dsInsert && s != db::dsCalcFields &&
        s != db::dsBlockRead)
      return false;
    return ReadCalcField(rec + record_size_ + 1, field, buffer);
  }
  if (no >= static_cast<int>(offsets_.size())) return false;
  const int offset = offsets_[static_cast<std::size_t>(no)];
  const int end = static_cast<int>(strnlen(rec, static_cast<std::size_t>(record_size_)));
  // A field that starts at or after the end of the text is null. One cut by it gives what there
  // is: at offset 2 and 13 wide, a line of 10 characters yields 8.
  if (end <= offset) return false;
  std::size_t n =
      static_cast<std::size_t>(std::min(widths_[static_cast<std::size_t>(no)], end - offset));
  if (trim_space_)
    while (n > 0 && rec[offset + static_cast<int>(n) - 1] == ' ') --n;
  // A null buffer only asks whether there is a value. Otherwise it needs room for the field's
  // width and the terminator.
  if (buffer != nullptr) {
    char* out = static_cast<char*>(buffer);
    std::memcpy(out, rec + offset, n);
    out[n] = '\0';
  }
  return true;
}

bool TFixedFormatDataSet::GetFieldData(int field_no, void* buffer) {
  db::TField* f = Fields().FieldByNumber(field_no);
  return f != nullptr && GetFieldData(f, buffer);
}

void TFixedFormatDataSet::SetFieldData(db::TField* field, const void* buffer) {
  const db::TDataSetState s = State();
  // The test relies on the order of the states in the enumeration: those from dsEdit to dsNewValue
  // may write, and dsInternalCalc besides.
  if (s < db::dsEdit || (s > db::dsNewValue && s != db::dsInternalCalc))
    db::DatabaseError(kNotEditing, this);
  char* rec = s == db::dsCalcFields ? CalcBuffer()
              : s == db::dsFilter   ? filter_buffer_
                                    : ActiveBuffer();
  if (rec == nullptr) db::DatabaseError(kNotEditing, this);
  if (field->FieldNo() < 1) {
    WriteCalcField(rec + record_size_ + 1, field, buffer);
  } else {
    // While calculated fields are being worked out, the stored ones may be read but not changed.
    if (s == db::dsCalcFields) db::DatabaseError(kNotEditing, this);
    if (field->ReadOnly() && s != db::dsSetKey && s != db::dsFilter)
      db::DatabaseErrorFmt("No es posible modificar el campo '%s'", {field->DisplayName()}, this);
    // Comes before any byte is changed, so a value refused with an exception leaves the record as
    // it was.
    field->Validate(buffer);
    if (field->FieldKind() != db::fkInternalCalc) {
      const int no = field->FieldNo();
      const int offset = offsets_.at(static_cast<std::size_t>(no));
      const int width = widths_.at(static_cast<std::size_t>(no));
      const int end = static_cast<int>(strnlen(rec, static_cast<std::size_t>(record_size_)));
      // Fields between the end of the text and this one become blanks, so
      // the text stays one run of characters; a null value leaves the
      // field blank.
      const int from = std::min(end, offset);
      std::memset(rec + from, ' ', static_cast<std::size_t>(offset + width - from));
      if (buffer != nullptr) {
        const char* value = static_cast<const char*>(buffer);
        std::memcpy(rec + offset, value, strnlen(value, static_cast<std::size_t>(width)));
      }
      rec[record_size_] = '\0';
    }
  }
  if (s != db::dsCalcFields && s != db::dsFilter && s != db::dsNewValue)
    DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// Editing -------------------------------------------------------------------------------

void TFixedFormatDataSet::InternalPost() {
  TDataSet::InternalPost();
  // An edit replaces the text of the line in place; the line keeps its number, so bookmarks to it
  // stay good.
  if (State() == db::dsEdit) {
    lines_modified_ = true;
    if (index_ >= 0 && index_ < static_cast<int>(lines_.size()))
      lines_[static_cast<std::size_t>(index_)].text = RecordToLine(ActiveBuffer());
  } else {
    // The new line goes before the record the insert started on. The cursor
    // may stand elsewhere by now: a window of several rows fetches past the
    // active one.
    char* buffer = ActiveBuffer();
    switch (GetBookmarkFlag(buffer)) {
      case db::bfInserted:
      case db::bfCurrent: {
        std::int32_t seq = 0;
        GetBookmarkData(buffer, &seq);
        const int line = LineOfSeq(seq);
        if (line >= 0) index_ = line;
        break;
      }
      case db::bfEOF:
        index_ = static_cast<int>(lines_.size());
        break;
      case db::bfBOF:
        index_ = lines_.empty() ? -1 : 0;
        break;
    }
    InternalAddRecord(buffer, false);
  }
}

void TFixedFormatDataSet::InternalAddRecord(char* buffer, bool append) {
  lines_modified_ = true;
  // A new number even when the line goes in the middle: after ten lines the next is 11 wherever it
  // stands, so numbers do not follow the order of the file.
  ++last_seq_;
  if (append) index_ = static_cast<int>(lines_.size());
  TLine line{RecordToLine(buffer), last_seq_};
  // A cursor off the list appends. At -1 it stays there; past the end it moves to the new last
  // line.
  if (index_ < 0 || index_ >= static_cast<int>(lines_.size())) {
    lines_.push_back(std::move(line));
    if (index_ >= 0) index_ = static_cast<int>(lines_.size()) - 1;
  } else {
    lines_.insert(lines_.begin() + index_, std::move(line));
  }
}

void TFixedFormatDataSet::InternalDelete() {
  lines_modified_ = true;
  if (index_ < 0 || index_ >= static_cast<int>(lines_.size())) return;
  lines_.erase(lines_.begin() + index_);
  // The cursor now stands on the line that followed. When the last one was deleted it steps back,
  // to -1 if the list is empty.
  if (index_ > static_cast<int>(lines_.size()) - 1) --index_;
}

// Bookmarks ----------------------------------------------------------------------------

db::TBookmarkFlag TFixedFormatDataSet::GetBookmarkFlag(const char* buffer) const {
  return static_cast<db::TBookmarkFlag>(static_cast<std::uint8_t>(buffer[InfoOffset() + 4]));
}

void TFixedFormatDataSet::SetBookmarkFlag(char* buffer, db::TBookmarkFlag flag) {
  buffer[InfoOffset() + 4] = static_cast<char>(flag);
}

void TFixedFormatDataSet::GetBookmarkData(const char* buffer, void* data) const {
  std::memcpy(data, buffer + InfoOffset() + 5, 4);
}

void TFixedFormatDataSet::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + InfoOffset() + 5, data, 4);
}

// Searches from the start each time, because insertions and deletions change positions but not
// numbers; -1 when the line is gone.
int TFixedFormatDataSet::LineOfSeq(std::int32_t seq) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].seq == seq) return static_cast<int>(i);
  return -1;
}

void TFixedFormatDataSet::InternalGotoBookmark(const db::TBookmark& bookmark) {
  std::int32_t seq = 0;
  const int line =
      bookmark.size() == 4 ? (std::memcpy(&seq, bookmark.data(), 4), LineOfSeq(seq)) : -1;
  if (line < 0) db::DatabaseError("Bookmark not found", this);
  index_ = line;
}

void TFixedFormatDataSet::InternalSetToRecord(char* buffer) {
  // A record being inserted has no line yet: the insert goes before the
  // line the cursor stands on.
  if (State() == db::dsInsert) return;
  std::int32_t seq = 0;
  GetBookmarkData(buffer, &seq);
  const int line = LineOfSeq(seq);
  if (line >= 0) index_ = line;
}

bool TFixedFormatDataSet::BookmarkValid(const db::TBookmark& bookmark) {
  if (!cursor_open_ || bookmark.size() != 4) return false;
  std::int32_t seq = 0;
  std::memcpy(&seq, bookmark.data(), 4);
  return LineOfSeq(seq) >= 0;
}

int TFixedFormatDataSet::CompareBookmarks(const db::TBookmark& b1, const db::TBookmark& b2) {
  if (b1.empty() && b2.empty()) return 0;
  // An empty bookmark sorts after any other.
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  if (b1.size() != 4 || b2.size() != 4) return 0;
  std::int32_t s1 = 0, s2 = 0;
  std::memcpy(&s1, b1.data(), 4);
  std::memcpy(&s2, b2.data(), 4);
  const int l1 = LineOfSeq(s1), l2 = LineOfSeq(s2);
  return (l1 > l2) - (l1 < l2);
}

// Counting --------------------------------------------------------------------------------

int TFixedFormatDataSet::GetRecordCount() const {
  CheckActive();
  return static_cast<int>(lines_.size());
}

int TFixedFormatDataSet::GetRecNo() const {
  CheckActive();
  const char* b = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr || (BufferRecordCount() == 0 && State() != db::dsCalcFields)) return -1;
  return SeqOf(b);
}

void TFixedFormatDataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  // A number outside 1 to the count of lines moves nothing and raises no scroll events.
  if (value < 1 || value > static_cast<int>(lines_.size()) || value == RecNo()) return;
  DoBeforeScroll();
  index_ = value - 1;
  Resync(db::rmCenter);
  DoAfterScroll();
}

// Filtering and searching ---------------------------------------------------------------

void TFixedFormatDataSet::SetFiltered(bool value) {
  if (Active() && Filtered() != value) {
    CheckBrowseMode();
    TDataSet::SetFiltered(value);
    // The rows already fetched were chosen under the old setting, so an open dataset is read again
    // from its first record.
    First();
  } else {
    TDataSet::SetFiltered(value);
  }
}

void TFixedFormatDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    First();
  } else {
    TDataSet::SetOnFilterRecord(std::move(handler));
  }
}

bool TFixedFormatDataSet::Locate(const std::string& key_fields, const db::Variant& key_values,
                                 db::TLocateOptions options) {
  CheckBrowseMode();
  if (lines_.empty() || Trim(key_fields).empty()) return false;
  std::vector<db::TField*> fields;
  for (const std::string& name : SplitNames(key_fields)) fields.push_back(FieldByName(name));
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An array gives one value per field; a single value serves for all of them. A null is sought
    // as an empty text.
    const db::Variant& v = key_values.IsArray() && i < key_values.AsArray().size()
                               ? key_values.AsArray()[i]
                               : key_values;
    keys.push_back(Trim(Utf8ToCp1252(v.IsNull() ? std::string() : v.AsString())));
  }
  const bool partial = (options & db::loPartialKey) != 0;
  const bool fold = (options & db::loCaseInsensitive) != 0;
  const auto matches = [&] {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string value = Trim(Utf8ToCp1252(fields[i]->AsString()));
      const std::string& key = keys[i];
      // A whole match needs equal lengths; a partial one accepts a value that begins with the key,
      // so "28" finds "2805" and an empty key finds the first record.
      if (key.size() > value.size() || (!partial && key.size() != value.size())) return false;
      for (std::size_t c = 0; c < key.size(); ++c) {
        const char a = fold ? AsciiUpper(key[c]) : key[c];
        const char b = fold ? AsciiUpper(value[c]) : value[c];
        if (a != b) return false;
      }
    }
    return true;
  };
  // The search moves the dataset's own cursor through First and Next, so records the filter
  // refuses are not found. On success it stays on the match; otherwise it returns to this
  // bookmark.
  const db::TBookmark before = GetBookmark();
  First();
  while (!Eof()) {
    if (matches()) return true;
    Next();
  }
  if (!before.empty() && BookmarkValid(before)) {
    GotoBookmark(before);
  } else {
    First();
  }
  return false;
}

}  // namespace quarix::app
