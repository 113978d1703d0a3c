// One cached buffer of a table file: a record, an index page or a BLOB block.
// The base keeps the bytes as they are; the record, page and block classes
// replace the image conversions (which is also where a table's cipher runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace quarix {

class TBufferedFile;
class TPage;

// The data area of a buffer made in one block with its object: a cache that
// takes a long unused buffer for other bytes then waits on one run of
// memory instead of two apart.
struct TFollowingBytes {
  std::uint32_t Size;
  // Made for a large cache: from pieces of large blocks rather than the
  // heap, which would fault its memory in a small page at a time.
  bool FromPieces = false;
};

class TBuffer {
 public:
  // Objects are made as usual, or with their data area following them
  // (`new (TFollowingBytes{n}) T(...)`, whose constructor passes
  // FollowingArea); both are freed by the plain delete, which finds where
  // the memory came from in a word kept before the object.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, TFollowingBytes bytes);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, TFollowingBytes) noexcept { operator delete(p); }
  static constexpr std::size_t FollowingOffset(std::size_t objectSize) noexcept {
    return (objectSize + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  }

  // Sizes the data area to the owner's buffer size. Its bytes are undefined
  // until Clear or LoadImage, one of which the cache runs on every buffer it
  // hands out: zeroing it here as well would clear it twice.
  explicit TBuffer(TBufferedFile& owner);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Takes dirty flag, number and the common part of the data of another
  // buffer.
  virtual void Assign(const TBuffer& other);
  // Takes the buffer's size of bytes and marks it dirty; a source shorter
  // than the buffer is refused rather than read past its end.
  virtual void SetData(std::span<const std::uint8_t> data);
  virtual void GetData(std::span<std::uint8_t> data) const;
  // Zeroes the whole storage and marks the buffer clean. Pages take the
  // parameters of the index slot given as kind; records and blocks get 0.
  virtual void Clear(std::uint32_t kind);
  // Readies the buffer for a LoadImage that replaces its whole data area:
  // as Clear, without zeroing bytes the load overwrites anyway.
  virtual void PrepareLoad(std::uint32_t kind);
  // Disk image (of the owner's disk buffer size) in and out; both leave the
  // buffer clean. A save writes every byte of the image, the ones past the
  // buffer's own as zeros: a flush stages images in memory it does not clear.
  virtual void LoadImage(std::span<const std::uint8_t> image);
  virtual void SaveImage(std::span<std::uint8_t> image);
  // The disk image of what the buffer holds, as SaveImage would write it,
  // leaving the buffer as it is.
  virtual void CopyDiskImage(std::span<std::uint8_t> image) const;
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameData(std::span<const std::uint8_t> data) const;
  // Asks the processor for the memory a reload will write.
  virtual void PrefetchContent() const noexcept;
  // The page the buffer holds, to be noted for the process's other sessions
  // once its image is on disk; from now on the buffer changes a copy. Null
  // for the kinds that hold no page.
  virtual std::shared_ptr<const TPage> PublishPage() { return nullptr; }
  // Takes, in place of loading its image, a page another session noted for
  // the buffer's number; the buffer is clean. False where it cannot.
  virtual bool TakePage(const std::shared_ptr<const TPage>& /*page*/) { return false; }

  void SetBufferNumber(std::uint32_t number) noexcept { number_ = number; }
  // Storage only grows and is released at size 0; bytes that the new size
  // adds read as zeros.
  void SetSize(std::uint32_t size);
  void Pin();
  void Unpin() noexcept;

  TBufferedFile& Owner() const noexcept { return *owner_; }
  std::uint32_t BufferNumber() const noexcept { return number_; }
  std::uint32_t Size() const noexcept { return size_; }
  std::uint32_t PinCount() const noexcept { return pinCount_; }
  bool IsPinned() const noexcept { return pinCount_ != 0; }
  bool IsDirty() const noexcept { return dirty_; }
  // A cached buffer tells its cache, which keeps dirty buffers apart from
  // clean ones.
  void SetDirty(bool dirty) noexcept;
  // Called before a change made in place. A cached buffer that still holds
  // what the disk holds hands its cache that image, which a write undo then
  // keeps instead of reading it back from the file.
  void WillChange() noexcept {
    if (!dirty_ && cached_) KeepDiskImage();
  }
  bool IsCached() const noexcept { return cached_; }

  std::span<std::uint8_t> Data() noexcept { return {storage_, size_}; }
  std::span<const std::uint8_t> Data() const noexcept { return {storage_, size_}; }

 protected:
  // A data area of size bytes instead of the owner's buffer size, for the
  // kinds that keep their content elsewhere.
  TBuffer(TBufferedFile& owner, std::uint32_t size);
  // A data area of bytes.Size bytes at following, inside the object's own
  // block made by the operator new above: FollowingArea(this) of the most
  // derived class.
  TBuffer(TBufferedFile& owner, TFollowingBytes bytes, std::uint8_t* following);
  template <typename T>
  static std::uint8_t* FollowingArea(T* object) noexcept {
    return reinterpret_cast<std::uint8_t*>(object) + FollowingOffset(sizeof(T));
  }

 private:
  friend class TBufferedFile;

  void KeepDiskImage() noexcept;

  // Ordered to leave no padding: the cache holds one of these per buffer.
  TBufferedFile* owner_;
  // Toward the least recently used end, and back.
  TBuffer* mruNext_ = nullptr;
  TBuffer* mruPrev_ = nullptr;
  // Links of the cache's clean list (in MRU order) or of its dirty list,
  // whichever of the two holds the buffer; side_ says which.
  TBuffer* sideNext_ = nullptr;
  TBuffer* sidePrev_ = nullptr;
  // When the buffer last went to the head of the MRU list; orders the clean
  // list like the MRU list.
  std::uint64_t stamp_ = 0;
  // Owned unless it follows the object in its block (following_).
  std::uint8_t* storage_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  // Wider than a 16-bit count so that deep nesting cannot wrap it to 0 and
  // expose a buffer in use to eviction.
  std::uint32_t pinCount_ = 0;
  std::uint32_t number_ = 0;
  bool dirty_ = false;
  std::uint8_t side_ = 0;
  bool cached_ = false;
  // Read in a window ahead of a cursor: 1 until the cursor first asks for
  // it, 2 after that first use, 0 for any other buffer. 3 for a buffer a
  // walk read on its own and has not passed yet; 2 once it has.
  std::uint8_t streamed_ = 0;
  bool following_ = false;
  // Its bytes will not be looked at again soon (a deleted record): once
  // clean it goes to the cold end of the lists. Any use of it cancels that.
  bool coolWhenClean_ = false;
};

}  // namespace quarix
