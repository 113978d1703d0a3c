/*
 * Turns the server's configuration into a flat run of bytes and back, and supplies the name
 * comparison that orders its maps. A reader walks the body with one position and one failure flag,
 * while a writer appends to a growing buffer. The two top-level functions must visit the same
 * fields in the same order, since the bytes carry no tags or field names. Reading branches on the
 * version for fields that older layouts lack; writing has a single layout, so a new field needs a
 * version test in the reader only.
 */
#include "engine/server/configuration_data.h"

#include <cstring>

#include "engine/core/text/locale_text.h"

namespace quarix::server {

// Uses the same comparison as SameNameIgnoringCase. Changing one alone could make a map treat two
// names as one key while a direct check calls them different.
bool TCaseLess::operator()(std::string_view a, std::string_view b) const {
  return CompareLocaleText(0, a, b, true) < 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return CompareLocaleText(0, a, b, true) == 0;
}

namespace {

// Reads never step past the end of the body; the first short read poisons
// the reader so that one check at the end covers every field.
class TBodyReader {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the reader.
  TBodyReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  bool Ok() const { return ok_; }
  std::size_t Left() const { return length_ - pos_; }

  // Copies the value in the machine's own byte order, as the writer does. After a failure it
  // returns zero and leaves the position where it was.
  template <typename T>
  T Number() {
    T value{};
    if (!Take(&value, sizeof value)) return T{};
    return value;
  }
  std::uint8_t Byte() { return Number<std::uint8_t>(); }

  std::string Text() {
    std::int32_t n = Number<std::int32_t>();
    if (!ok_) return {};
    // The sign is tested before the cast, because a negative length would become a huge unsigned
    // one.
    if (n < 0 || static_cast<std::size_t>(n) > kMaxConfigText ||
        static_cast<std::size_t>(n) > Left()) {
      ok_ = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

  // A count of items each at least `minItemSize` bytes long.
  std::int32_t Count(std::size_t minItemSize) {
    std::int32_t n = Number<std::int32_t>();
    if (!ok_) return 0;
    // Dividing the bytes left avoids a multiplication that could overflow. With 50 bytes left and
    // users of at least 17 bytes, 50 / 17 allows 2, so a count of 3 fails.
    if (n < 0 || static_cast<std::size_t>(n) > Left() / minItemSize) {
      ok_ = false;
      return 0;
    }
    return n;
  }

  void Fail() { ok_ = false; }

 private:
  bool Take(void* out, std::size_t n) {
    // Comparing with what is left, rather than adding to the position, cannot overflow. The
    // position thus never passes the length, which keeps Left() from wrapping round.
    if (!ok_ || n > Left()) {
      ok_ = false;
      return false;
    }
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class TBodyWriter {
 public:
  template <typename T>
  void Number(T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out_.insert(out_.end(), p, p + sizeof value);
  }
  void Text(std::string_view s) {
    // Cuts by bytes to the longest text the reader accepts; one byte more would make the whole
    // body unreadable.
    if (s.size() > kMaxConfigText) s = s.substr(0, kMaxConfigText);
    Number<std::int32_t>(static_cast<std::int32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void Count(std::size_t n) { Number<std::int32_t>(static_cast<std::int32_t>(n)); }
  // Moves the buffer out, so it belongs after the last write.
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Smallest sizes of one item of each list: enough to refuse a count that the
// bytes left cannot hold before anything is allocated for it.
constexpr std::size_t kMinText = 4;
constexpr std::size_t kMinEntry = kMinText + 4;
// Name and three texts plus the administrator byte, 17 in all. The connection limit is left out
// because versions before 40900 lack it; counting it could refuse a valid old file.
constexpr std::size_t kMinUser = 4 * kMinText + 1;
// Name, directory and the count of entries, 12 bytes; the description is missing before 42200.
constexpr std::size_t kMinDatabase = 2 * kMinText + 4;
constexpr std::size_t kMinProcedure = kMinText + 4;
// Adds up to 74 bytes: two empty texts, the fixed fields, the two repeated day bytes and the last
// run.
constexpr std::size_t kMinEvent = 2 * kMinText + 1 + 4 * 8 + 2 + 2 + 7 + 1 + 1 + 12 + 8;

void ReadEntries(TBodyReader& r, TRightsEntries& entries) {
  std::int32_t n = r.Count(kMinEntry);
  for (std::int32_t i = 0; i < n && r.Ok(); ++i) {
    std::string pattern = r.Text();
    std::uint32_t rights = r.Number<std::uint32_t>();
    // An entry cut short is not stored. Patterns differing only in case share one key, and the
    // later rights win.
    if (r.Ok()) entries[pattern] = rights;
  }
}

void WriteEntries(TBodyWriter& w, const TRightsEntries& entries) {
  w.Count(entries.size());
  for (const auto& [pattern, rights] : entries) {
    w.Text(pattern);
    w.Number<std::uint32_t>(rights);
  }
}

}  // namespace

bool ReadConfigBody(const std::uint8_t* body, std::size_t length, std::int64_t version,
                    TConfigData& data) {
  // Starting from defaults gives fields absent from older layouts a value.
  data = TConfigData{};
  if (version < kOldestReadableConfigVersion) return false;
  TBodyReader r(body, length);
  TConfigSettings& s = data.Settings;
  s = TConfigSettings{};
  for (auto* list : {&s.AllowedAddresses, &s.BlockedAddresses}) {
    std::int32_t n = r.Count(kMinText);
    for (std::int32_t i = 0; i < n && r.Ok(); ++i) list->push_back(r.Text());
  }
  s.DenyLogins = r.Byte();
  s.MaxConnections = r.Number<std::uint16_t>();
  s.ConnectionTimeout = r.Number<std::uint16_t>();
  s.DeadSessionInterval = r.Number<std::uint16_t>();
  s.DeadSessionExpiry = r.Number<std::uint16_t>();
  s.MaxDeadSessions = r.Number<std::uint16_t>();
  s.TempDirectory = r.Text();

  std::int32_t n = r.Count(kMinUser);
  for (std::int32_t i = 0; i < n && r.Ok(); ++i) {
    std::string name = r.Text();
    TConfigUser u;
    u.FirstText = r.Text();
    u.Password = r.Text();
    u.Description = r.Text();
    u.Administrator = r.Byte();
    // Users from older layouts keep the default limit of 100.
    if (version >= 40900) u.MaxConnections = r.Number<std::uint16_t>();
    if (r.Ok()) data.Users[name] = u;
  }

  n = r.Count(kMinDatabase);
  for (std::int32_t i = 0; i < n && r.Ok(); ++i) {
    std::string name = r.Text();
    TConfigDatabase d;
    if (version >= 42200) d.Description = r.Text();
    d.Directory = r.Text();
    ReadEntries(r, d.Users);
    if (r.Ok()) data.Databases[name] = std::move(d);
  }

  // Version 40400 itself has no procedure list; reading one there would take the event count for
  // it.
  if (version > 40400) {
    n = r.Count(kMinProcedure);
    for (std::int32_t i = 0; i < n && r.Ok(); ++i) {
      std::string name = r.Text();
      TConfigProcedure p;
      if (version >= 42300) p.Description = r.Text();
      ReadEntries(r, p.Users);
      if (r.Ok()) data.Procedures[name] = std::move(p);
    }
  }

  n = r.Count(kMinEvent);
  for (std::int32_t i = 0; i < n && r.Ok(); ++i) {
    std::string name = r.Text();
    TConfigEvent e;
    TConfigEventSchedule& x = e.Schedule;
    x.Description = r.Text();
    x.RunKind = r.Byte();
    x.StartDate = r.Number<double>();
    x.EndDate = r.Number<double>();
    x.StartTime = r.Number<double>();
    x.EndTime = r.Number<double>();
    x.Interval = r.Number<std::uint16_t>();
    // Two bytes that repeat the first two day flags; the flags follow whole.
    r.Number<std::uint16_t>();
    for (auto& d : x.Days) d = r.Byte();
    x.DayOfMonth = r.Byte();
    x.Weekday = r.Byte();
    for (auto& m : x.Months) m = r.Byte();
    e.LastRun = r.Number<double>();
    if (r.Ok()) data.Events[name] = e;
  }
  // Bytes left over after the last event do not count as a failure.
  return r.Ok();
}

std::vector<std::uint8_t> WriteConfigBody(const TConfigData& data) {
  TBodyWriter w;
  const TConfigSettings& s = data.Settings;
  for (const auto* list : {&s.AllowedAddresses, &s.BlockedAddresses}) {
    w.Count(list->size());
    for (const auto& a : *list) w.Text(a);
  }
  w.Number<std::uint8_t>(s.DenyLogins);
  w.Number<std::uint16_t>(s.MaxConnections);
  w.Number<std::uint16_t>(s.ConnectionTimeout);
  w.Number<std::uint16_t>(s.DeadSessionInterval);
  w.Number<std::uint16_t>(s.DeadSessionExpiry);
  w.Number<std::uint16_t>(s.MaxDeadSessions);
  w.Text(s.TempDirectory);

  w.Count(data.Users.size());
  for (const auto& [name, u] : data.Users) {
    w.Text(name);
    w.Text(u.FirstText);
    w.Text(u.Password);
    w.Text(u.Description);
    w.Number<std::uint8_t>(u.Administrator);
    w.Number<std::uint16_t>(u.MaxConnections);
  }
  w.Count(data.Databases.size());
  for (const auto& [name, d] : data.Databases) {
    w.Text(name);
    w.Text(d.Description);
    w.Text(d.Directory);
    WriteEntries(w, d.Users);
  }
  w.Count(data.Procedures.size());
  for (const auto& [name, p] : data.Procedures) {
    w.Text(name);
    w.Text(p.Description);
    WriteEntries(w, p.Users);
  }
  w.Count(data.Events.size());
  for (const auto& [name, e] : data.Events) {
    const TConfigEventSchedule& x = e.Schedule;
    w.Text(name);
    w.Text(x.Description);
    w.Number<std::uint8_t>(x.RunKind);
    w.Number<double>(x.StartDate);
    w.Number<double>(x.EndDate);
    w.Number<double>(x.StartTime);
    w.Number<double>(x.EndTime);
    w.Number<std::uint16_t>(x.Interval);
    // Fills the two bytes the reader skips. Without them, each later field would be read two bytes
    // out of place.
    w.Number<std::uint8_t>(x.Days[0]);
    w.Number<std::uint8_t>(x.Days[1]);
    for (auto d : x.Days) w.Number<std::uint8_t>(d);
    w.Number<std::uint8_t>(x.DayOfMonth);
    w.Number<std::uint8_t>(x.Weekday);
    for (auto m : x.Months) w.Number<std::uint8_t>(m);
    w.Number<double>(e.LastRun);
  }
  return w.Take();
}

}  // namespace quarix::server
