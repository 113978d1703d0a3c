// The file calls of the storage path: reads, writes, OS flushes, size
// changes and renames of table files all pass through one environment, which
// the engine takes at start. The base class is the real one and calls the
// operating system; a test puts another in its place to fail a call or stop
// the process at a chosen one, and so proves what a cut write leaves on disk.
//
// One virtual call per system call is all it adds to a transfer.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/os/os_files.h"

namespace quarix {

class TStorageEnv {
 public:
  virtual ~TStorageEnv() = default;

  // As OSReadFileAt and OSWriteFileAt: the bytes moved at the offset, or -1
  // with errno set. Called from many threads at once on one file.
  virtual std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                            std::uint32_t count);
  virtual std::int32_t Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                             std::uint32_t count);
  // Ends the file at the handle's position.
  virtual bool Truncate(TOSFileHandle file);
  // Asks the system to put the file's cached writes on the disk.
  virtual bool Flush(TOSFileHandle file);
  virtual bool Rename(std::string_view oldName, std::string_view newName);
  // Bytes the file system of the path still has for this process; 0 when
  // it cannot be told.
  virtual std::uint64_t FreeBytes(std::string_view path);
};

// The real environment, used until the engine starts with another.
TStorageEnv& RealStorageEnv() noexcept;
// The environment in force for every table file of the process.
TStorageEnv& CurrentStorageEnv() noexcept;
// Null puts the real one back.
void SetStorageEnv(TStorageEnv* env) noexcept;

}  // namespace quarix
