// The handle through which engine code reads and writes a file: one handle on
// the shared file object of the registry, with the lower layers' result codes
// turned into engine errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/os/positional_io.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/file_copy.h"
#include "engine/core/storage/file_registry.h"

namespace quarix {

class TEngineFile : public TPositionalIO {
 public:
  // No handle until opened. Without a registry the engine's own is used.
  explicit TEngineFile(std::string name = {}, bool inMemory = false,
                       TFileRegistry* registry = nullptr);
  // Closes the file when it is still open.
  ~TEngineFile() override;
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name used in error messages.
  virtual std::string GetName() const { return name_; }
  // Raises 11010 when the file does not exist and the registry's code when
  // it cannot be opened or shared. An open file stays as it is.
  virtual void Open();
  virtual void Close();
  virtual void CreateFile();
  virtual void Delete();
  virtual void Rename(std::string_view newName);
  virtual void CopyToFile(std::string_view destName, std::uint8_t level, std::uint16_t step,
                          TCopyProgress progress, void* progressData);
  virtual void CopyFromFile(std::string_view sourceName, std::uint16_t step, TCopyProgress progress,
                            void* progressData);
  // Appends a copy of this file at the destination's current position.
  virtual void CopyToOpenFile(TEngineFile& dest, std::uint8_t level, std::uint16_t step,
                              TCopyProgress progress, void* progressData);
  // Replaces this file with the copy at the source's current position.
  virtual void CopyFromOpenFile(TEngineFile& source, std::uint16_t step, TCopyProgress progress,
                                void* progressData, std::int64_t length);
  virtual void SkipCopiedData(TEngineFile& source, std::int64_t length);
  // Raises 9217 when fewer bytes come than asked for, unless short reads are
  // allowed; returns the count read.
  virtual std::uint32_t Read(void* buffer, std::uint32_t count, bool shortAllowed = false);
  // Raises 9218 unless every byte was written.
  virtual void Write(const void* buffer, std::uint32_t count);
  virtual void FlushOSBuffers();

  // The new position; 0 without a file.
  std::int64_t Seek(int origin, std::int64_t offset);
  bool Exists();
  // Hold the file object's handle section around a seek and its transfer.
  void BeginAccess();
  void EndAccess() noexcept;
  bool SetRangeLock(bool lock, std::int64_t offset, std::int64_t length);
  // `count` locks of `unit` bytes from `offset` in one step (TBaseFile).
  bool SetRangeLockRun(bool lock, std::int64_t offset, std::int64_t unit, std::int64_t count);

  // Positional transfers; on disk they leave the position alone and do not
  // wait for another handle's seek and transfer.
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override;
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override;
  std::uint8_t* WriteRoom(std::uint64_t offset, std::uint32_t count) override;
  // Keeps the position: saved, moved to the end and restored.
  std::uint64_t GetSize() override;
  bool Truncate(std::uint64_t size) override;
  bool Flush() override;

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  bool InMemory() const noexcept { return inMemory_; }
  void SetInMemory(bool value) noexcept { inMemory_ = value; }
  bool IsOpen() const noexcept { return open_; }
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value) noexcept { exclusive_ = value; }
  // In: the wish. Out: the mode obtained.
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value) noexcept { readOnly_ = value; }
  bool ReadOnlyAttribute() const noexcept { return readOnlyAttribute_; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) noexcept { temporary_ = value; }
  bool Hidden() const noexcept { return hidden_; }
  void SetHidden(bool value) noexcept { hidden_ = value; }
  TBaseFile* FileObject() const noexcept { return file_; }
  std::uint32_t HandleId() const noexcept { return handle_; }

 protected:
  [[noreturn]] void RaiseFileError(TErrorCode code) const;
  // Raises a negative result as the engine error of its absolute value.
  std::int32_t Check(std::int32_t result) const;
  TFileRegistry& Registry() const;

 private:
  bool inMemory_;
  TBaseFile* file_ = nullptr;
  std::string name_;
  std::uint32_t handle_ = 0;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool open_ = false;
  bool temporary_ = false;
  bool hidden_ = false;
  TFileRegistry* registry_;
};

}  // namespace quarix
