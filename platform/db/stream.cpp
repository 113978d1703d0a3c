/*
 * Moves bytes between memory, files and other streams through one interface. Each concrete stream
 * supplies Read, Write and Seek, which may move fewer bytes than asked; ReadBuffer and WriteBuffer
 * turn a short transfer into an EStreamError, and the copying, loading and saving routines are
 * built on those two. Every stream has one position shared by reading and writing, so the order of
 * seeks and transfers matters.
 */
#include "platform/db/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarix::db {

// Finds the length by seeking to the end, then puts the position back so that callers can ask in
// the middle of a read.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Error reading stream");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError("Error writing stream");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Zero means the whole source, so it is rewound first; any other count copies from where the
  // source stands. Writing starts at this stream's current position in both cases.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<char> buf(64 * 1024);
  std::int64_t left = count;
  while (left > 0) {
    // Copies in blocks of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. If the source
    // ends early, ReadBuffer raises and the blocks already written stay.
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // Seek allows a position past the end; reading there yields 0 bytes.
  if (count <= 0 || position_ >= Size()) return 0;
  const std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Grows only when the write passes the end. Any gap left by an earlier seek is filled with
  // zeros: with 4 bytes held, writing 3 at position 10 gives 13 bytes, 4 to 9 being zero.
  if (position_ + count > Size()) data_.resize(static_cast<std::size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  const std::int64_t pos = base + offset;
  // Checked before the position is stored, so a refused seek leaves it unchanged.
  if (pos < 0) throw EStreamError("Posición de flujo no válida");
  position_ = pos;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Tamaño de flujo no válido");
  data_.resize(static_cast<std::size_t>(size));
  // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves it alone.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t n = stream.Size();
  data_.resize(static_cast<std::size_t>(n));
  stream.ReadBuffer(data_.data(), n);
  position_ = 0;
}

// Writes the whole content whatever the current position here, starting at the target's own
// position.
void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream f(file_name, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& file_name) const {
  TFileStream f(file_name, fmCreate);
  SaveToStream(f);
}

TFileStream::TFileStream(const std::string& file_name, TFileStreamMode mode)
    : file_name_(file_name) {
  // Close-on-exec keeps the descriptor from leaking into programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  fd_ = ::open(file_name.c_str(), flags, 0644);
  if (fd_ < 0) {
    throw EStreamError(
        (mode == fmCreate ? "No se puede crear el fichero " : "No se puede abrir el fichero ") +
        file_name + ": " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::read(fd_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    // A signal can interrupt the call before any byte moves, so it is repeated. End of file and
    // real errors both end the loop, and the caller sees only a short count.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done,
                              static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // Stopping on 0 as well as on an error prevents an endless loop when no progress is made.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) throw EStreamError("Posición de flujo no válida");
  return r;
}

void TFileStream::SetSize(std::int64_t size) {
  // The file position does not move, unlike in TMemoryStream. A file opened with fmOpenRead cannot
  // be resized and raises here.
  if (::ftruncate(fd_, size) != 0)
    throw EStreamError("No se puede cambiar el tamaño de " + file_name_);
}

}  // namespace quarix::db
