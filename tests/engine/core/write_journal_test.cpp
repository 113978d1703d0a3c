#include "engine/core/storage/write_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/core/storage/index_page.h"

namespace quarix {
namespace {

using TRuns = std::vector<TWriteJournal::TRun>;

std::vector<std::uint64_t> Offsets(const TRuns& runs) {
  std::vector<std::uint64_t> out;
  for (const auto& run : runs) out.push_back(run.Offset);
  return out;
}

TEST(WriteJournalTest, NamesTheWritesOfEveryCountMissedOrNone) {
  TWriteJournal journal;
  journal.NoteWritten(100, 10);
  journal.Seal(5);
  journal.NoteWritten(200, 10);
  journal.NoteWritten(210, 10);  // joins the run before it
  journal.Seal(6);
  journal.NoteWritten(300, 10);
  journal.Seal(8);               // 7 was written by someone else
  journal.NoteWritten(400, 10);  // not sealed yet

  TRuns runs;
  // What was written after the count on disk goes too, should a writer
  // have moved on already.
  ASSERT_TRUE(journal.WrittenSince(4, 6, runs));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{100, 200, 300, 400}));
  EXPECT_EQ(runs[1].Length, 20u);
  ASSERT_TRUE(journal.WrittenSince(5, 6, runs));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{200, 300, 400}));
  ASSERT_TRUE(journal.WrittenSince(7, 8, runs));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{300, 400}));
  ASSERT_TRUE(journal.WrittenSince(8, 8, runs));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{400}));
  // A gap, counts never sealed here, and a session that is ahead.
  EXPECT_FALSE(journal.WrittenSince(6, 8, runs));
  EXPECT_FALSE(journal.WrittenSince(3, 6, runs));
  EXPECT_FALSE(journal.WrittenSince(8, 9, runs));
  EXPECT_FALSE(journal.WrittenSince(9, 8, runs));
}

// A transaction moves the count with every change and writes at its commit
// only: the commit's seal spans the counts between, which were never on
// disk. A session at the count it started from catches up with it; one
// holding a count it passed over got that count elsewhere.
TEST(WriteJournalTest, ASealSpanningCountsIsNamedOnlyFromTheCountItStartedAt) {
  TWriteJournal journal;
  journal.NoteWritten(100, 10);
  journal.Seal(5);
  journal.NoteWritten(200, 10);
  journal.Seal(9, nullptr, 4);  // 5 -> 9
  journal.NoteWritten(300, 10);
  journal.Seal(10);
  struct TCase {
    std::uint32_t Held, Now;
    std::optional<std::vector<std::uint64_t>> Offsets;
  };
  auto check = [&](const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.Held) + " -> " + std::to_string(c.Now));
      TRuns runs;
      ASSERT_EQ(journal.WrittenSince(c.Held, c.Now, runs), c.Offsets.has_value());
      if (c.Offsets) EXPECT_EQ(Offsets(runs), *c.Offsets);
    }
  };
  check({{5, 9, std::vector<std::uint64_t>{200, 300}},
         {4, 9, std::vector<std::uint64_t>{100, 200, 300}},
         {5, 10, std::vector<std::uint64_t>{200, 300}},
         {9, 10, std::vector<std::uint64_t>{300}},
         {6, 9, std::nullopt},
         {8, 9, std::nullopt},
         {7, 10, std::nullopt},
         {8, 10, std::nullopt}});
  // Another process wrote 11; the next transaction started there.
  journal.NoteWritten(400, 10);
  journal.Seal(14, nullptr, 3);
  check({{11, 14, std::vector<std::uint64_t>{400}},
         {10, 14, std::nullopt},
         {5, 14, std::nullopt},
         {12, 14, std::nullopt}});
  // A span so long that counts could wrap inside the kept seals is named
  // by nobody, and ends the stretch before the next seal.
  journal.NoteWritten(500, 10);
  journal.Seal(14 + (1u << 21), nullptr, 1u << 21);
  journal.NoteWritten(600, 10);
  journal.Seal(15 + (1u << 21));
  check({{14, 14 + (1u << 21), std::nullopt},
         {14, 15 + (1u << 21), std::nullopt},
         {14 + (1u << 21), 15 + (1u << 21), std::vector<std::uint64_t>{600}}});
}

// A noted page goes to a session that missed the count it was written
// under, and only while it is surely what the file holds at the count the
// session catches up to: never one written over since, one of a count the
// session saw already, or one of a count not yet sealed.
TEST(WriteJournalTest, HandsOutTheNotedPagesOfTheMissedCountsOnlyWhileTheyAreOnDisk) {
  TWriteJournal journal;
  std::map<char, std::shared_ptr<const TPage>> pages;
  auto write = [&](std::uint64_t offset, char name) {
    journal.NoteWritten(offset, 1024);
    pages[name] = std::make_shared<const TPage>(1024);
    journal.NotePage(offset, 1024, pages[name]);
  };
  struct TCase {
    std::uint32_t Held, Now;
    bool Known;
    std::map<std::uint64_t, char> Pages;
  };
  auto check = [&](const std::string& step, const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(step + ": " + std::to_string(c.Held) + " -> " + std::to_string(c.Now));
      TRuns runs;
      std::vector<TWriteJournal::TImage> images;
      ASSERT_EQ(journal.WrittenSince(c.Held, c.Now, runs, nullptr, &images), c.Known);
      std::map<std::uint64_t, const TPage*> got, expected;
      for (std::size_t k = 0; k < images.size(); ++k) {
        if (k > 0) EXPECT_LT(images[k - 1].Offset, images[k].Offset);
        got[images[k].Offset] = images[k].Page.get();
      }
      for (const auto& [offset, name] : c.Pages) expected[offset] = pages.at(name).get();
      EXPECT_EQ(got, expected);
    }
  };

  write(1024, 'a');
  journal.NoteWritten(0, 64);
  journal.Seal(1);
  write(2048, 'b');
  journal.Seal(2);
  write(1024, 'c');  // a's bytes written again
  journal.Seal(3);
  // Bytes nobody wrote get no page.
  journal.NotePage(4096, 1024, std::make_shared<const TPage>(1024));
  check("three counts", {{0, 3, true, {{1024, 'c'}, {2048, 'b'}}},
                         {2, 3, true, {{1024, 'c'}}},
                         {3, 3, true, {}},
                         // Not the last count: its pages are gone from disk.
                         {0, 2, true, {}}});

  // A write under way, over part of b: nothing is surely on disk until it
  // is sealed, and then b no longer stands for its bytes.
  journal.NoteWritten(2500, 10);
  check("pending", {{2, 3, true, {}}});
  journal.Seal(4);
  check("b written over", {{0, 4, true, {{1024, 'c'}}}, {3, 4, true, {}}});

  // Count 5 was another process's: pages of this one's count 6 go only to
  // a session that saw 5.
  write(2048, 'd');
  journal.Seal(6);
  check("another process", {{5, 6, true, {{2048, 'd'}}}, {4, 6, false, {}}});

  // A change of the whole file leaves no page standing.
  journal.NoteWholeFile();
  journal.Seal(7);
  write(3072, 'e');
  journal.Seal(8);
  check("whole file", {{7, 8, true, {{3072, 'e'}}}, {6, 8, false, {}}});

  // A commit writing more pages than are kept: those handed out are the
  // ones written, and the pages of the next commit are kept again.
  std::map<std::uint64_t, std::shared_ptr<const TPage>> bulk;
  for (int k = 0; k < 200; ++k) {
    const std::uint64_t offset = 8192 + std::uint64_t(k) * 1024;
    journal.NoteWritten(offset, 1024);
    bulk[offset] = std::make_shared<const TPage>(1024);
    journal.NotePage(offset, 1024, bulk[offset]);
  }
  journal.Seal(9);
  TRuns runs;
  std::vector<TWriteJournal::TImage> images;
  ASSERT_TRUE(journal.WrittenSince(8, 9, runs, nullptr, &images));
  EXPECT_FALSE(images.empty());
  EXPECT_LT(images.size(), 200u);
  for (const auto& image : images) {
    ASSERT_TRUE(bulk.count(image.Offset)) << image.Offset;
    EXPECT_EQ(image.Page, bulk[image.Offset]) << image.Offset;
  }
  write(3072, 'f');
  journal.Seal(10);
  check("after a bulk commit", {{9, 10, true, {{3072, 'f'}}}});
}

TEST(WriteJournalTest, CountsWrapAndWholeFileChangesNameNothing) {
  TWriteJournal journal;
  journal.NoteWritten(0, 1);
  journal.Seal(0xFFFFFFFFu);
  journal.NoteWritten(8, 1);
  journal.Seal(0);
  TRuns runs;
  ASSERT_TRUE(journal.WrittenSince(0xFFFFFFFEu, 0, runs));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{0, 8}));

  journal.NoteWholeFile();
  EXPECT_FALSE(journal.WrittenSince(0, 0, runs));
  journal.Seal(1);
  EXPECT_FALSE(journal.WrittenSince(0, 1, runs));
  journal.NoteWritten(16, 1);
  journal.Seal(2);
  EXPECT_TRUE(journal.WrittenSince(1, 2, runs));

  // So many runs under one count that they stand for the whole file.
  for (std::uint64_t k = 0; k < 1000; ++k) journal.NoteWritten(k * 100, 1);
  journal.Seal(3);
  EXPECT_FALSE(journal.WrittenSince(2, 3, runs));
}

TEST(WriteJournalTest, JoinsTheRunsOfSeveralCountsAndGivesHeadersOnlyForTheLast) {
  auto headers = [](std::uint8_t mark) {
    auto h = std::make_shared<TWriteJournal::THeaders>();
    h->Data = {mark};
    return h;
  };
  TWriteJournal journal;
  journal.NoteWritten(4096, 512);
  journal.NoteWritten(0, 512);
  journal.Seal(1, headers(1));
  journal.NoteWritten(4096, 512);
  journal.NoteWritten(4608, 100);
  journal.NoteWritten(0, 512);
  journal.Seal(2, headers(2));

  TRuns runs;
  std::shared_ptr<const TWriteJournal::THeaders> got;
  ASSERT_TRUE(journal.WrittenSince(0, 2, runs, &got));
  EXPECT_EQ(Offsets(runs), (std::vector<std::uint64_t>{0, 4096}));
  EXPECT_EQ(runs[1].Length, 612u);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Data, std::vector<std::uint8_t>{2});
  // Headers of a count that is not the last sealed are out of date.
  ASSERT_TRUE(journal.WrittenSince(0, 1, runs, &got));
  EXPECT_EQ(got, nullptr);
  // So are the last ones once more was written after them.
  journal.NoteWritten(8192, 10);
  ASSERT_TRUE(journal.WrittenSince(1, 2, runs, &got));
  EXPECT_EQ(got, nullptr);
  journal.Seal(3);
  ASSERT_TRUE(journal.WrittenSince(2, 3, runs, &got));
  EXPECT_EQ(got, nullptr);
}

// The headers a seal kept are filled again for a later seal only once they
// are no longer the newest and nobody holds them: a session still copying
// those it took must not see them change under it, and one catching up
// later must get the newest exactly.
TEST(WriteJournalTest, HeadersAreReusedOnlyOnceNobodyCanStillBeReadingThem) {
  TWriteJournal journal;
  auto seal = [&](std::uint32_t count) {
    std::shared_ptr<TWriteJournal::THeaders> room = journal.HeadersRoom();
    room->Data.assign(4, static_cast<std::uint8_t>(count));
    room->Index.assign(2, static_cast<std::uint8_t>(count));
    const TWriteJournal::THeaders* given = room.get();
    journal.NoteWritten(0, 64);
    journal.Seal(count, std::move(room));
    return given;
  };
  auto newest = [&](std::uint32_t held, std::uint32_t now) {
    TRuns runs;
    std::shared_ptr<const TWriteJournal::THeaders> got;
    EXPECT_TRUE(journal.WrittenSince(held, now, runs, &got));
    return got;
  };

  const TWriteJournal::THeaders* first = seal(1);
  std::shared_ptr<const TWriteJournal::THeaders> held = newest(0, 1);
  ASSERT_EQ(held.get(), first);
  // Later seals while a session still holds the first headers.
  std::set<const TWriteJournal::THeaders*> used{first};
  for (std::uint32_t count = 2; count <= 12; ++count) {
    const TWriteJournal::THeaders* given = seal(count);
    EXPECT_NE(given, first) << count;
    used.insert(given);
    const auto got = newest(count - 1, count);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Data, std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(count)));
    EXPECT_EQ(got->Index, std::vector<std::uint8_t>(2, static_cast<std::uint8_t>(count)));
  }
  EXPECT_EQ(held->Data, std::vector<std::uint8_t>(4, 1));
  // A handful of copies serve any number of seals.
  EXPECT_LE(used.size(), 7u);

  // Headers handed out and not given back yet stay as they were, however
  // many seals follow, and the newest are never the room of the next seal.
  std::shared_ptr<const TWriteJournal::THeaders> newestHeld = newest(11, 12);
  const TWriteJournal::THeaders* newestAt12 = newestHeld.get();
  const TWriteJournal::THeaders* room13 = seal(13);
  EXPECT_NE(room13, newestAt12);
  EXPECT_NE(seal(14), room13);
  EXPECT_EQ(newestHeld->Data, std::vector<std::uint8_t>(4, 12));
  held.reset();
  newestHeld.reset();
  for (std::uint32_t count = 15; count <= 30; ++count) {
    seal(count);
    EXPECT_EQ(newest(count - 1, count)->Data,
              std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(count)));
  }
  // A seal without headers leaves none to hand out.
  journal.NoteWritten(0, 64);
  journal.Seal(31);
  EXPECT_EQ(newest(30, 31), nullptr);
}

// A session that lagged behind the commits of many others must drop every
// byte any of them wrote (a byte left out is a stale page served), and no
// byte more than that, in a short sorted list.
TEST(WriteJournalTest, ASessionFarBehindGetsExactlyTheBytesEveryMissedCommitWrote) {
  TWriteJournal journal;
  std::vector<bool> written(60000, false);
  auto note = [&](std::uint64_t offset, std::uint64_t length, bool counted) {
    journal.NoteWritten(offset, length);
    if (counted)
      for (std::uint64_t b = offset; b < offset + length; ++b) written[b] = true;
  };
  // Count 1 is the session's own; 2..1000 are appends of others (a server
  // connection that waited its turn behind many busy ones): the record
  // after the last, the header, a key on the leaf that fills, and now and
  // then a page far off (a split, a new leaf), written in any order.
  note(9000, 50, false);
  journal.Seal(1);
  std::uint32_t seed = 7;
  auto draw = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (std::uint32_t count = 2; count <= 1000; ++count) {
    note(20000 + count * 37, 37, true);
    note(0, 64, true);
    note(12288 + draw(40) * 8, 8, true);
    if (count % 17 == 0) note(16384 + draw(3000), 1 + draw(200), true);
    journal.Seal(count);
  }

  TRuns runs;
  ASSERT_TRUE(journal.WrittenSince(1, 1000, runs));
  std::vector<bool> named(written.size(), false);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    ASSERT_GT(runs[k].Length, 0u);
    if (k > 0) EXPECT_GT(runs[k].Offset, runs[k - 1].Offset + runs[k - 1].Length);
    for (std::uint64_t b = runs[k].Offset; b < runs[k].Offset + runs[k].Length; ++b)
      named[b] = true;
  }
  for (std::size_t b = 0; b < written.size(); ++b) ASSERT_EQ(named[b], written[b]) << "byte " << b;
}

// A long history of commits (some counts sealed by another process, some
// whole-file changes, counts repeated after a roll-back, commits of
// transactions spanning several counts, wrapping past 2^32, more seals than
// the journal keeps) checked against the plain statement of what a session
// that held one count and sees another must drop: every byte written under
// the counts it missed and after them, when those counts were sealed here
// in turn, the first starting at the count held, and none changed the
// whole file; otherwise everything.
TEST(WriteJournalTest, AnswersAsTheWholeHistoryWouldForEveryCountASessionCouldHold) {
  constexpr std::size_t kBytes = 1024;
  struct TSealed {
    std::uint32_t Count;
    std::uint32_t From;
    bool Whole;
    TRuns Runs;
    std::shared_ptr<const TWriteJournal::THeaders> Headers;
  };
  std::vector<TSealed> history;
  TRuns pending;
  bool pendingWhole = false;

  // What the history says, byte by byte; nullopt for "drop everything".
  auto expected = [&](std::uint32_t held, std::uint32_t now,
                      std::shared_ptr<const TWriteJournal::THeaders>& headers)
      -> std::optional<std::vector<char>> {
    headers.reset();
    if (pendingWhole) return std::nullopt;
    std::vector<char> bytes(kBytes, 0);
    auto mark = [&](const TRuns& runs) {
      for (const auto& run : runs)
        std::fill(bytes.begin() + run.Offset, bytes.begin() + run.Offset + run.Length, 1);
    };
    const std::uint32_t missed = now - held;
    std::size_t last = history.size();
    while (last > 0 && history[last - 1].Count != now) --last;
    if (missed > 0) {
      if (last == 0) return std::nullopt;
      // Back from the seal of `now`, each seal starting where the one
      // before ended, to the one that started at `held`.
      std::size_t first = last - 1;
      while (history[first].From != held) {
        if (now - history[first].From > missed || first == 0 ||
            history[first - 1].Count != history[first].From)
          return std::nullopt;
        --first;
      }
      for (std::size_t k = first; k < history.size(); ++k) {
        if (history[k].Whole) return std::nullopt;
        mark(history[k].Runs);
      }
      if (last == history.size() && pending.empty()) headers = history[last - 1].Headers;
    }
    mark(pending);
    return bytes;
  };

  TWriteJournal journal;
  std::uint32_t seed = 12345;
  auto draw = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::uint32_t count = 0xFFFFFF00u;
  std::size_t checks = 0, selective = 0, wholes = 0, gaps = 0, repeats = 0, spans = 0;
  for (int step = 0; step < 2400; ++step) {
    if (draw(1000) < 5) {
      ++wholes;
      journal.NoteWholeFile();
      pendingWhole = true;
      pending.clear();
    } else {
      // The header, a hot page, and now and then a page anywhere.
      for (const auto& [offset, length] : {std::pair<std::uint64_t, std::uint64_t>{0, 16},
                                           {64 + draw(4) * 64, 64},
                                           {draw(kBytes - 40), 1 + draw(39)}}) {
        if (length == 16 || draw(3) == 0) {
          journal.NoteWritten(offset, length);
          if (!pendingWhole) pending.push_back({offset, length});
        }
      }
    }
    if (draw(3) == 0) continue;  // more to write before the commit ends
    // Mostly the next count; now and then one that another process wrote
    // first, the count put back by a roll-back, or a transaction's commit
    // several counts on.
    const std::uint32_t jump = draw(1000);
    const std::uint32_t counts = jump >= 18 && jump < 60 ? 2 + draw(4) : 1;
    count += jump < 10 ? 2 : jump < 18 ? 0u - draw(3) : counts;
    gaps += jump < 10;
    repeats += jump >= 10 && jump < 18;
    spans += counts > 1;
    auto headers = std::make_shared<TWriteJournal::THeaders>();
    headers->Data = {static_cast<std::uint8_t>(step)};
    journal.Seal(count, headers, counts);
    history.push_back(
        {count, count - counts, pendingWhole, pendingWhole ? TRuns{} : pending, headers});
    pending.clear();
    pendingWhole = false;
    if (history.size() % 23 != 0) continue;

    // Sessions that held any of the last 200 counts, seeing the newest count
    // or one a little older on disk (a writer that has moved on since).
    for (std::uint32_t behind : {0u, 3u, 30u}) {
      if (behind >= history.size()) continue;
      const std::uint32_t now = history[history.size() - 1 - behind].Count;
      for (std::uint32_t missed = 0; missed <= 200; ++missed) {
        const std::uint32_t held = now - missed;
        std::shared_ptr<const TWriteJournal::THeaders> wanted, got;
        const auto bytes = expected(held, now, wanted);
        TRuns runs;
        const bool answered = journal.WrittenSince(held, now, runs, &got);
        ++checks;
        ASSERT_EQ(answered, bytes.has_value()) << "held " << held << " now " << now;
        if (!answered) continue;
        ++selective;
        std::vector<char> named(kBytes, 0);
        for (std::size_t k = 0; k < runs.size(); ++k) {
          ASSERT_GT(runs[k].Length, 0u);
          if (k > 0) ASSERT_GT(runs[k].Offset, runs[k - 1].Offset + runs[k - 1].Length);
          std::fill(named.begin() + runs[k].Offset, named.begin() + runs[k].Offset + runs[k].Length,
                    1);
        }
        ASSERT_EQ(named, *bytes) << "held " << held << " now " << now;
        ASSERT_EQ(got, wanted) << "held " << held << " now " << now;
      }
    }
  }
  // The history must have held every kind of break, and given both answers
  // often.
  EXPECT_GT(history.size(), 1024u);
  EXPECT_LT(count, 0xFFFFFF00u);  // wrapped
  EXPECT_GT(wholes, 0u);
  EXPECT_GT(gaps, 0u);
  EXPECT_GT(repeats, 0u);
  EXPECT_GT(spans, 0u);
  EXPECT_GT(selective, checks / 10);
  EXPECT_GT(checks - selective, checks / 10);
}

}  // namespace
}  // namespace quarix
