// A file on disk. All handles of one object share one operating-system
// handle and so one file position: a seek and the transfer after it are
// made under the handle section. Transfers at an offset need neither, so the
// sessions that read and write one table do not queue for each other there.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/os/os_files.h"
#include "engine/core/storage/base_file.h"

namespace quarix {

class TPhysicalFile : public TBaseFile {
 public:
  TPhysicalFile();
  // Closes the operating-system handle if one is still open.
  ~TPhysicalFile() override;

  std::int64_t GetSize() override;
  std::int32_t CreateFile() override;
  std::int32_t Open() override;
  void Close(std::uint32_t handle) override;
  std::int32_t Rename(std::string_view newName) override;
  std::int32_t Delete() override;
  // -1 on a failure, which is kept as the pending OS error.
  std::int32_t Read(std::uint32_t handle, void* buffer, std::uint32_t count) override;
  std::int32_t Write(std::uint32_t handle, const void* buffer, std::uint32_t count) override;
  bool Flush(std::uint32_t handle) override;
  // -1 when the position would be negative.
  std::int64_t Seek(std::uint32_t handle, int origin, std::int64_t offset) override;
  std::int32_t ReadAt(std::uint32_t handle, std::int64_t offset, void* buffer,
                      std::uint32_t count) override;
  std::int32_t WriteAt(std::uint32_t handle, std::int64_t offset, const void* buffer,
                       std::uint32_t count) override;
  bool LockedByOtherProcess(std::int64_t offset, std::int64_t length) override;

 protected:
  // Byte-range locks that exclude other processes and other handles and
  // objects of this process alike.
  bool TakeRange(std::int64_t offset, std::int64_t length) override;
  std::int64_t GiveBackRange(std::int64_t offset) override;
  bool TakeRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) override;
  bool GiveBackRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) override;
  // The first reader of a group locks its byte with the system and the
  // others join that lock; it goes with the last of them, whichever byte
  // that one held here.
  bool TakeSharedByte(std::int64_t offset, std::int64_t group) override;
  bool GiveBackSharedByte(std::int64_t offset, std::int64_t group) override;

 private:
  struct TSharedAnchor {
    std::int64_t group;
    // The byte locked with the system, and how many readers of this
    // process lean on it.
    std::int64_t offset;
    std::int64_t readers;
  };

  // Both change the handle under the lock-list section too, which is all
  // that lock calls hold.
  void SetOSHandle(TOSFileHandle handle) noexcept;
  void CloseOSHandle() noexcept;

  TOSFileHandle osHandle_ = OS_INVALID_HANDLE;
  // Under the lock-list section; a handful at a time, one per region read.
  std::vector<TSharedAnchor> anchors_;
  // The mode the operating-system handle was opened in, which later handles
  // share whatever they wished.
  bool osReadOnly_ = false;
};

}  // namespace quarix
