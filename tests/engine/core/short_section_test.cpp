// A short section must exclude as the mutex does on both of its ways in:
// taken while looking again, and taken by sleeping once a holder keeps it
// past the look.
#include "engine/core/util/short_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace quarix {
namespace {

TEST(ShortSection, ExcludesWhetherTakenWhileLookingOrAfterSleeping) {
  struct TCase {
    const char* Name;
    std::chrono::microseconds Hold;  // how long each holder keeps it
  };
  // Holds well under the look, and holds past it (the others sleep).
  const TCase cases[] = {{"short holds", std::chrono::microseconds(0)},
                         {"holds past the look", std::chrono::microseconds(200)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mutex section;
    int inside = 0;
    int most = 0;
    long long count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < (c.Hold.count() > 0 ? 20 : 2000); ++i) {
          const auto guard = TakeShortSection(section, std::chrono::microseconds(20));
          ASSERT_TRUE(guard.owns_lock());
          most = std::max(most, ++inside);
          ++count;
          if (c.Hold.count() > 0) std::this_thread::sleep_for(c.Hold);
          --inside;
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(count, 6LL * (c.Hold.count() > 0 ? 20 : 2000));
  }
}

}  // namespace
}  // namespace quarix
