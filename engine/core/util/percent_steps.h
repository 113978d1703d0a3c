// Progress in percent of a known total, reported only each time it has grown
// by the caller's step since the last report, so that a long walk gives a
// few reports and not one per item; and 100 once at the end.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quarix {

class TPercentSteps {
 public:
  TPercentSteps(std::int64_t total, std::uint16_t step) noexcept : total_(total), step_(step) {}

  // For a walk whose total is known only once it starts.
  void SetTotal(std::int64_t total) noexcept { total_ = total; }

  // trunc(done * 100 / total), kept within 0 to 100; 0 without a total.
  std::uint16_t Percent(std::int64_t done) const noexcept {
    if (total_ <= 0) return 0;
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(done * 100 / total_, 0, 100));
  }
  // Whether `done` is worth a report; it becomes the last one reported.
  bool Next(std::int64_t done, std::uint16_t& percent) noexcept {
    if (!Due(done)) return false;
    percent = Percent(done);
    last_ = percent;
    return true;
  }
  // Whether Next would report `done`, without counting it as reported.
  bool Due(std::int64_t done) const noexcept {
    return total_ > 0 && Percent(done) >= last_ + step_;
  }
  // True once, unless 100 was reported already: the caller reports 100.
  bool Finish() noexcept {
    if (last_ >= 100) return false;
    last_ = 100;
    return true;
  }
  std::uint16_t Last() const noexcept { return last_; }

 private:
  std::int64_t total_;
  std::uint16_t step_;
  std::uint16_t last_ = 0;
};

}  // namespace quarix
