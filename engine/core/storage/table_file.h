// What the data, index and BLOB files of a table share on top of the buffer
// cache: the registry handle every transfer goes through, the table's cipher,
// the engine's growth limits, the version and signature check of a header,
// and the flush that writes dirty buffers first and headers after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/format/data_format.h"
#include "engine/core/storage/buffered_file.h"
#include "engine/core/storage/engine_file.h"

namespace quarix {

// The engine's limits as a started engine holds them; before the start, the
// ones its large-file switch will give.
struct TEngineLimits {
  std::int64_t MaxFileSize = 0;
  std::uint32_t MaxRecordCount = 0;
  TLockPositions LockPositions{};
};
TEngineLimits GetEngineLimits();

class TTableFile : public TBufferedFile {
 public:
  // No handle until the file is created or opened. Without a registry the
  // engine's own is used.
  TTableFile(const TBufferKind& kind, TCacheTable& table, std::string fileName, bool inMemory,
             TFileRegistry* registry);
  ~TTableFile() override;

  // The handle; its open flags (exclusive, read-only wish, hidden,
  // temporary) are set on it before the file is opened.
  TEngineFile& File() noexcept { return file_; }
  const TEngineFile& File() const noexcept { return file_; }
  bool IsOpen() const noexcept { return file_.IsOpen(); }

  // The cipher of a table with a password, applied in place to every buffer
  // the table enciphers; none for a plain table.
  void SetCipher(TBufferCipher encrypt, TBufferCipher decrypt);
  bool HasCipher() const noexcept { return encrypt_ && decrypt_; }
  // An enciphered table without its cipher refuses both with 10498 rather
  // than read or write plain bytes where enciphered ones belong.
  void EncryptImage(std::span<std::uint8_t> image) const;
  void DecryptImage(std::span<std::uint8_t> image) const;

  // Frees every cached buffer without writing it and gives the handle back.
  virtual void Close();
  // Dirty buffers first, then the descriptors and the header, whose change
  // counter moves on whenever anything of the file was written. Inside a
  // transaction nothing is written and the change is only counted. True
  // when anything was written.
  bool Flush();
  std::uint64_t GetFileSize();

  // Writes the header when forced or changed; true when it wrote.
  virtual bool StoreHeader(bool force) = 0;
  using TSealedHeaders = std::shared_ptr<const TWriteJournal::THeaders>;
  using THeadersFill = std::function<void(TWriteJournal::THeaders&)>;
  // StoreHeader, and what this process wrote since the last such store filed
  // under the change count the header now carries, with the table's headers
  // as `fill` sets them (asked once the header is written) when given.
  bool StoreHeaderForSessions(bool force, const THeadersFill& fill = {});
  // A transaction moves the change count with every change and writes only
  // at its commit, whose header then carries a count several past the one
  // on disk. From its start (the file's count is the disk's then, and its
  // transaction byte keeps every other writer out until it ends) the seal
  // of each store names every count it passed, so that other sessions of
  // the process catch up with a commit as with an automatic one. Ended
  // with the transaction, or the counts of later stores would be wrong.
  void BeginTransactionCounts() noexcept { transactionBase_ = GetChangeCount(); }
  void EndTransactionCounts() noexcept { transactionBase_.reset(); }
  // After another session changed the table: re-reads the header and drops
  // the buffers written under the counts missed, or every buffer when
  // `selective` is false or the journal cannot name them all. True when
  // only the named buffers went.
  bool ReloadChanged(bool selective);
  // The same after a change this process made, with the header as the
  // writing session left it instead of the file's; `runs`, when given, are
  // what the journal named as written since.
  void ReloadFromCopy(std::span<const std::uint8_t> header,
                      const std::vector<TWriteJournal::TRun>* runs = nullptr);
  void WriteHeader(bool force) final { StoreHeader(force); }

 protected:
  // Create-always: the file is held exclusively until it is closed.
  void CreateHandle();
  void OpenHandle();
  // Whether the buffers of this file are enciphered.
  virtual bool TableEncrypted() const noexcept { return HasCipher(); }
  virtual bool WriteDescs() { return false; }
  // Takes the header as another session holds it (the image it stores,
  // before any cipher) as ReadHeader takes the file's; it came from a
  // session that wrote or read it whole, so it is not checked against the
  // file again.
  virtual void TakeHeaderCopy(std::span<const std::uint8_t> header) = 0;

  [[noreturn]] void RaiseHeaderCorrupt() const { RaiseFileError(QUARIX_HEADERCORRUPT); }
  // 12035 for an older format, 12036 for another version or a signature
  // digest that is neither the engine's nor the default one.
  void CheckVersion(std::uint8_t version, std::span<const std::uint8_t, 16> digest) const;
  // 9479 when one more buffer would take the file past the engine's size.
  void CheckFileCanGrow() const;
  // The same against limits the caller already holds.
  void CheckFileCanGrow(const TEngineLimits& limits) const;
  // Exact transfers of fixed parts (headers, descriptors).
  void ReadFixed(std::uint64_t offset, std::span<std::uint8_t> data);
  void WriteFixed(std::uint64_t offset, std::span<const std::uint8_t> data);
  void CutFile(std::uint64_t size);
  void FlushOSBuffersIfForced();

 private:
  // Drops what was written since the count `held`, as far as the journal
  // names it; true when it did.
  bool DiscardWrittenSince(std::uint32_t held);

  // Errors of the handle name the table, as every error of a table file.
  class THandle final : public TEngineFile {
   public:
    THandle(TTableFile& owner, std::string name, bool inMemory, TFileRegistry* registry)
        : TEngineFile(std::move(name), inMemory, registry), owner_(&owner) {}
    std::string GetName() const override { return owner_->GetName(); }

   private:
    TTableFile* owner_;
  };

  THandle file_;
  // The count on disk while a transaction runs; none outside one.
  std::optional<std::uint32_t> transactionBase_;
  TBufferCipher encrypt_;
  TBufferCipher decrypt_;
};

}  // namespace quarix
