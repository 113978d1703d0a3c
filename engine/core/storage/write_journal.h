// What this process wrote to one file, grouped by the header change count
// each group of writes ended in. Sessions of one process each cache a
// table's buffers; when one of them commits, the others see the change count
// move. Where every count they missed was written here, they drop only the
// buffers those writes touched instead of their whole cache. A count
// written by another process is never in the journal, so a change made
// elsewhere still drops everything.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quarix {

class TPage;

class TWriteJournal {
 public:
  // A byte run of the file, as written.
  struct TRun {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
  };

  // The headers of a table's files (data, index, BLOB; empty for a file
  // not open) as the session that wrote them held them once they were on
  // disk, kept with the data file's newest count. A session that missed
  // only counts written here takes them instead of reading the files again.
  struct THeaders {
    std::vector<std::uint8_t> Data;
    std::vector<std::uint8_t> Index;
    std::vector<std::uint8_t> Blob;
  };

  // A page as the session that wrote it holds it in memory, at the offset
  // of its image. Never changed once noted: every holder changes a copy.
  struct TImage {
    std::uint64_t Offset = 0;
    std::shared_ptr<const TPage> Page;
  };

  // Bytes written at the offset through a handle of this process. Any page
  // noted over them no longer stands for them.
  void NoteWritten(std::uint64_t offset, std::uint64_t length);
  // The page whose image was just written whole at the offset: a session
  // that missed that write takes the page instead of reading and unpacking
  // the image again. Noted after the write, which would otherwise drop it.
  void NotePage(std::uint64_t offset, std::uint64_t length, std::shared_ptr<const TPage> page);
  // A change no list of runs describes (a cut, a copy over the file, bytes
  // put back): whoever missed it must drop everything.
  void NoteWholeFile();
  // Room for the headers of the next seal: a copy handed out before that no
  // session holds any longer when there is one, so that a commit's copy of
  // its headers allocates nothing; else a new one. Whoever gets it fills
  // it and gives it to Seal.
  std::shared_ptr<THeaders> HeadersRoom();
  // The header now on disk carries `count`: the writes noted since the last
  // seal are those that took the file from count - `counts` to it (a
  // transaction moves the count with every change and writes only at its
  // commit; the counts between were never on disk). `headers`, when given,
  // are the table's headers as they stand with that count; the journal
  // fills them again for a later seal once nobody holds them, so the
  // caller keeps no hold on them.
  void Seal(std::uint32_t count, std::shared_ptr<THeaders> headers = nullptr,
            std::uint32_t counts = 1);
  // The runs written under the counts after `held` up to `now`, with those
  // noted since the last seal (only those when the two are equal). False
  // when one of those counts was not sealed here, or was a whole-file
  // change, or `held` is one a seal passed over: the caller then drops
  // everything. When `headers` is given it receives those sealed with
  // `now`, or null unless `now` is the last count sealed here and nothing
  // was written after it, so that they are surely the ones on disk. `images`, when given, receives
  // on the same terms the pages noted for bytes written under the missed counts, by offset: each is
  // the page as the file holds it at `now`.
  bool WrittenSince(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
                    std::shared_ptr<const THeaders>* headers = nullptr,
                    std::vector<TImage>* images = nullptr) const;
  // How many seals this process made so far. A session that read it before
  // it last looked at the header on disk, and finds it moved at the start
  // of a read, knows another session of the process committed since: it
  // must look again even where its cache would answer, since what that
  // session's user saw answered may be read next. Costs no system call.
  std::uint64_t Seals() const noexcept { return seals_.load(std::memory_order_acquire); }

 private:
  // A count sealed here. Its runs live in latest_, under the seal that
  // last wrote each.
  struct TEntry {
    std::uint32_t Count = 0;
    // The count the file had before the writes of this seal.
    std::uint32_t From = 0;
    bool Whole = false;
    // The seal number of the first entry of the unbroken stretch that ends
    // here: each starting from the count the one before ended with, none a
    // whole-file change. A session whose missed counts all fall inside it
    // needs no walk to know so.
    std::uint64_t Stretch = 0;
  };
  struct TPending {
    bool Whole = false;
    std::vector<TRun> Runs;
  };
  // A run as some seal wrote it, with the number of the last seal that did.
  struct TLatest {
    TRun Run;
    std::uint64_t Seal = 0;
  };
  struct TRunHash {
    std::size_t operator()(const TRun& run) const noexcept {
      return std::hash<std::uint64_t>()(run.Offset * 0x9E3779B97F4A7C15ull ^ run.Length);
    }
  };
  struct TRunEqual {
    bool operator()(const TRun& a, const TRun& b) const noexcept {
      return a.Offset == b.Offset && a.Length == b.Length;
    }
  };
  // A noted page: its image's length and, once sealed, the seal that wrote
  // it (kUnsealed before). No page once something was written over it.
  struct TNoted {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    std::uint64_t Seal = 0;
    std::shared_ptr<const TPage> Page;
  };
  static constexpr std::uint64_t kUnsealed = ~std::uint64_t{0};
  static void Add(TPending& entry, std::uint64_t offset, std::uint64_t length);
  // Forgets the pages noted over any byte of the run.
  void DropPages(std::uint64_t offset, std::uint64_t length);
  // WrittenSince under the lock, before the runs are merged.
  bool Collect(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
               std::shared_ptr<const THeaders>* headers, std::vector<TImage>* images) const;
  // Sorts the runs and joins those that overlap or touch.
  static void MergeRuns(std::vector<TRun>& runs);

  mutable std::mutex lock_;
  // Newest last; the oldest go once the journal is full, which only makes a
  // session that lagged that far behind drop everything.
  std::deque<TEntry> sealed_;
  // The number the next seal gets; sealed_.front() has next_ - sealed_.size().
  std::uint64_t next_ = 0;
  // One past the number of the newest whole-file seal, 0 for none.
  std::uint64_t wholeEnd_ = 0;
  // Every run written under a kept seal, the most recently written first:
  // a session that missed commits walks only the runs written since, so
  // catching up costs the regions changed, not the commits missed (sessions
  // that lag behind many commits of others see mostly the same pages again).
  std::list<TLatest> latest_;
  using TWhere = std::unordered_map<TRun, std::list<TLatest>::iterator, TRunHash, TRunEqual>;
  TWhere where_;
  // Nodes of runs that aged out, kept for the next new runs.
  std::list<TLatest> spare_;
  std::vector<TWhere::node_type> spareKeys_;
  TPending pending_;
  // Noted pages in the order of their offsets; each stands for the last
  // bytes this process wrote there, which no other write of the process has
  // touched since. Few, and noted on every commit: a sorted run of them
  // costs no allocation. An entry left without its page keeps its place
  // for the next page written there; they go only when the run is full.
  std::vector<TNoted> pages_;
  // The longest image noted, for finding those a run overlaps.
  std::uint64_t longestPage_ = 0;
  // Noted pages not sealed yet.
  std::size_t unsealedPages_ = 0;
  // The headers sealed with the newest count, the only ones ever handed
  // out: those of an older count are no longer on disk. Never changed
  // while sealed.
  std::shared_ptr<THeaders> headers_;
  // Headers sealed before, kept for HeadersRoom until nobody holds them.
  std::vector<std::shared_ptr<THeaders>> spareHeaders_;
  // Moved after the header is on disk, so that whoever sees it moved reads
  // that header.
  std::atomic<std::uint64_t> seals_{0};
};

}  // namespace quarix
