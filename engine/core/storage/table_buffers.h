// The cached buffers of the three table files: a record of the data file, a
// page of the index file and a block of the BLOB file. Each turns its disk
// image into its memory form and back, deciphering and enciphering it for a
// table with a password.
//
// A page and a block keep their memory form in the page and block classes of
// the formats. The cache decides what to write by the buffer's dirty flag, so
// every change to the page or block goes through the buffer, which marks
// itself dirty when the page or block did.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/core/storage/buffer.h"
#include "engine/core/storage/index_page.h"
#include "engine/core/crypto/md5.h"

namespace quarix {

class TDataFile;
class TIndexFile;
class TBlobFile;

class TRecord final : public TBuffer {
 public:
  // Record length bytes.
  explicit TRecord(TDataFile& owner);
  // Record length bytes in the same block as the object, as the cache makes
  // its records: a record taken back for another one is then one run of
  // memory.
  static std::unique_ptr<TBuffer> MakeCached(TDataFile& owner);

  // The record's own number is put into its free-list slot as it is read.
  void LoadImage(std::span<const std::uint8_t> image) override;
  void SaveImage(std::span<std::uint8_t> image) override;
  void CopyDiskImage(std::span<std::uint8_t> image) const override;

  std::uint8_t GetStatus() const noexcept;
  void SetStatus(std::uint8_t status);
  // The next record of the free list; 0 for a record in use.
  std::int32_t GetNextFree() const noexcept;
  void SetNextFree(std::int32_t next);
  // Not a change of the record: the slot holds the number only in memory.
  void SetRecordNo(std::int32_t number) noexcept;
  std::int32_t GetRecordID() const noexcept;
  void SetRecordID(std::int32_t id);
  TMD5Digest GetRecordHash() const noexcept;
  void SetRecordHash(const TMD5Digest& hash);

 private:
  TRecord(TDataFile& owner, TFollowingBytes bytes);

  TDataFile* file_;
};

class TPageBuffer final : public TBuffer {
 public:
  explicit TPageBuffer(TIndexFile& owner);

  // Valid until the next change through the buffer, which may move it to a
  // page of its own; read it again after a change.
  const TPage& Page() const noexcept { return *page_; }
  // The page as it stands, for a cursor to keep as its place in the index.
  // The buffer never changes a page someone else holds: it changes or loads
  // a page of its own instead, so the holder's stays as it was taken, and
  // taking it costs no copy of the page.
  std::shared_ptr<const TPage> SharedPage() const noexcept { return page_; }
  // Runs a change on the page; the buffer is dirty afterwards when the page
  // is, also when the change raised halfway.
  template <typename F>
  decltype(auto) Edit(F&& change) {
    WillChange();
    TPage& page = Own();
    struct TSync {
      TPageBuffer& buffer;
      TPage& page;
      ~TSync() {
        if (page.IsDirty()) buffer.SetDirty(true);
      }
    } sync{*this, page};
    return std::forward<F>(change)(page);
  }

  // Header, index parameters and entries.
  void Assign(const TBuffer& other) override;
  // The page takes the parameters of index slot kind; the kinds that name
  // no index give zeros.
  void Clear(std::uint32_t kind) override;
  // A page is loaded with the parameters of its index, so it takes them
  // here as Clear gives them.
  void PrepareLoad(std::uint32_t kind) override;
  void LoadImage(std::span<const std::uint8_t> image) override;
  void SaveImage(std::span<std::uint8_t> image) override;
  void CopyDiskImage(std::span<std::uint8_t> image) const override;
  // The data of a page is its body on disk: page size - 13 bytes after the
  // page header, the entries packed.
  void SetData(std::span<const std::uint8_t> data) override;
  void GetData(std::span<std::uint8_t> data) const override;
  bool SameAs(const TBuffer& other) const override;
  bool SameData(std::span<const std::uint8_t> data) const override;
  void PrefetchContent() const noexcept override;
  std::shared_ptr<const TPage> PublishPage() override;
  bool TakePage(const std::shared_ptr<const TPage>& page) override;

 private:
  // The disk image without the cipher; the page itself stays as it is.
  std::vector<std::uint8_t> PlainImage() const;
  // The page to change in place: first a copy of its own when a cursor
  // holds the current one.
  TPage& Own();
  // The page to load or clear, whose content is replaced whole: a new one
  // when a cursor holds the current one, which needs no copy.
  TPage& Fresh();
  // A cleared page of the file's size that names its table in its errors.
  std::shared_ptr<TPage> EmptyPage() const;

  TIndexFile* file_;
  std::shared_ptr<TPage> page_;
  // The page was handed to other sessions, whose threads may read it at
  // any time: it is never changed again, whatever its use count says (a
  // count read across threads orders nothing).
  bool published_ = false;
};

class TBlockBuffer final : public TBuffer {
 public:
  explicit TBlockBuffer(TBlobFile& owner);

  const TBlock& Block() const noexcept { return block_; }
  template <typename F>
  decltype(auto) Edit(F&& change) {
    WillChange();
    struct TSync {
      TBlockBuffer& buffer;
      ~TSync() { buffer.SyncDirty(); }
    } sync{*this};
    return std::forward<F>(change)(block_);
  }

  std::uint16_t GetUsedLength() const noexcept { return block_.GetUsedLength(); }
  void SetUsedLength(std::uint16_t length);
  std::int32_t GetBlobLength() const noexcept { return block_.GetBlobLength(); }
  void SetBlobLength(std::int32_t length);
  std::int32_t GetBlobID() const noexcept { return block_.GetBlobID(); }
  void SetBlobID(std::int32_t id);
  std::uint32_t GetPrevBlock() const noexcept { return block_.GetPrevBlock(); }
  void SetPrevBlock(std::uint32_t block);
  std::uint32_t GetNextBlock() const noexcept { return block_.GetNextBlock(); }
  void SetNextBlock(std::uint32_t block);
  // A count above block size - 18 raises 10029.
  std::uint32_t ReadData(std::uint32_t offset, std::uint32_t count,
                         std::uint8_t* destination) const;
  std::uint32_t WriteData(std::uint32_t offset, std::uint32_t count, const std::uint8_t* source);

  // The block's plain disk image out, and a plain image in (checked as a
  // read one is; the block becomes dirty).
  void CopyImage(std::span<std::uint8_t> image) const;
  void TakeImage(std::span<const std::uint8_t> image);

  void Assign(const TBuffer& other) override;
  void Clear(std::uint32_t kind) override;
  void LoadImage(std::span<const std::uint8_t> image) override;
  void SaveImage(std::span<std::uint8_t> image) override;
  void CopyDiskImage(std::span<std::uint8_t> image) const override;
  // The data of a block is its data area: block size - 18 bytes, of which
  // the used length is kept and the rest reads as zeros.
  void SetData(std::span<const std::uint8_t> data) override;
  void GetData(std::span<std::uint8_t> data) const override;
  bool SameAs(const TBuffer& other) const override;
  bool SameData(std::span<const std::uint8_t> data) const override;

 private:
  void SyncDirty() noexcept {
    if (block_.IsDirty()) SetDirty(true);
  }

  TBlobFile* file_;
  TBlock block_;
};

}  // namespace quarix
