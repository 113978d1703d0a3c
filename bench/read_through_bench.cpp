// What a read window of the data file costs when the records it wants lie
// apart, one in `step` slots: read through the slots between them in one
// transfer (what the cache does up to its read-through bound), read each
// wanted record on its own, or one vectored read that drops the slots
// between into one small scratch area. The file is in the system's page
// cache, as a table being walked is; the figures say from which gap on a
// read of its own, or a vectored one, would pay for the copy it saves.
//
//   read_through_bench [--benchmark_filter=...]
//   arguments: the step between wanted slots
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/os/os_system.h"

namespace quarix {
namespace {

// The book's record length and a small cache's window.
constexpr std::uint32_t kSlot = 304;
constexpr std::uint32_t kSlots = 100000;
constexpr std::uint32_t kWanted = 53;

class TCachedFile {
 public:
  TCachedFile() : name_(OSGetTempPath() + "quarix-read-through.dat") {
    fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot create " + name_);
    const std::vector<std::uint8_t> bytes(std::size_t{kSlots} * kSlot, 7);
    if (::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write " + name_);
  }
  ~TCachedFile() {
    ::close(fd_);
    ::unlink(name_.c_str());
  }
  TCachedFile(const TCachedFile&) = delete;
  TCachedFile& operator=(const TCachedFile&) = delete;
  int Fd() const { return fd_; }

 private:
  std::string name_;
  int fd_ = -1;
};

TCachedFile& File() {
  static TCachedFile file;
  return file;
}

// Windows laid one after another over the file.
// `through`: the window reads every slot of its span.
template <class TRead>
void Windows(benchmark::State& state, bool through, TRead read) {
  const auto step = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t span = (kWanted - 1) * step + 1;
  std::vector<std::uint8_t> stage(std::size_t{span} * kSlot);
  std::uint32_t first = 0;
  // Written before the timing starts.
  const int fd = File().Fd();
  for (auto _ : state) {
    if (first + span > kSlots) first = 0;
    read(fd, stage, first, step, span);
    benchmark::DoNotOptimize(stage.data());
    first += span;
  }
  state.SetItemsProcessed(state.iterations() * kWanted);
  state.counters["slots_read"] = static_cast<double>(through ? span : kWanted);
}

void ReadThrough(benchmark::State& state) {
  Windows(state, true,
          [](int fd, std::vector<std::uint8_t>& stage, std::uint32_t first, std::uint32_t,
             std::uint32_t span) {
            if (::pread(fd, stage.data(), std::size_t{span} * kSlot, off_t{first} * kSlot) < 0)
              throw std::runtime_error("read");
          });
}

void ReadEachAlone(benchmark::State& state) {
  Windows(state, false,
          [](int fd, std::vector<std::uint8_t>& stage, std::uint32_t first, std::uint32_t step,
             std::uint32_t) {
            for (std::uint32_t k = 0; k < kWanted; ++k) {
              const std::uint32_t slot = first + k * step;
              if (::pread(fd, stage.data() + std::size_t{k} * step * kSlot, kSlot,
                          off_t{slot} * kSlot) < 0)
                throw std::runtime_error("read");
            }
          });
}

void ReadVectored(benchmark::State& state) {
  std::vector<std::uint8_t> scratch;
  std::vector<iovec> pieces;
  Windows(
      state, false,
      [&](int fd, std::vector<std::uint8_t>& stage, std::uint32_t first, std::uint32_t step,
          std::uint32_t) {
        scratch.resize(std::size_t{step} * kSlot);
        pieces.clear();
        for (std::uint32_t k = 0; k < kWanted; ++k) {
          pieces.push_back({stage.data() + std::size_t{k} * step * kSlot, kSlot});
          if (k + 1 < kWanted && step > 1) pieces.push_back({scratch.data(), (step - 1) * kSlot});
        }
        if (::preadv(fd, pieces.data(), static_cast<int>(pieces.size()), off_t{first} * kSlot) < 0)
          throw std::runtime_error("read");
      });
}

BENCHMARK(ReadThrough)->Arg(2)->Arg(3)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(ReadEachAlone)->Arg(2)->Arg(3)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(ReadVectored)->Arg(2)->Arg(3)->Arg(10)->Arg(30)->Arg(100);

}  // namespace
}  // namespace quarix
