#include "engine/core/storage/write_journal.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace quarix
