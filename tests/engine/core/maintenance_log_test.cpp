// Every line a verify, repair or upgrade can log is read back into the
// message and facts it was written from, whatever the facts hold, so that a
// reader in another language never has to guess from the words.
#include "engine/core/maintenance_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarix {
namespace {

std::string Name(TLogMessage m) { return std::to_string(static_cast<int>(m)); }

// Facts as users' tables give them: names with spaces, commas, quotes and
// accents, numbers, negative IDs, dates, key values, and nothing at all.
const std::vector<std::vector<std::string>>& FactSets() {
  static const std::vector<std::vector<std::string>> sets = {
      {"Diario", "12", "7"},
      {"Base1, Base2, IVA1", "-3", "4096"},
      {"Nombre 'Pérez, Ana', Fecha 2024-10-02", "2147483647", "0"},
      {"Ejercicio 2026, Asiento 31", "16/12/2026 20:31:05", "4.00"},
      {"", "", ""},
  };
  return sets;
}

TEST(MaintenanceLog, EveryMessageAndOutcomeIsReadBackWhateverItsFactsHold) {
  // What an index file took with it, the detail of the lines that say it.
  std::vector<TLogLine> details;
  for (const TLogMessage m :
       {TLogMessage::LostAnyIndexDefs, TLogMessage::LostOneIndexDef, TLogMessage::LostIndexDefs,
        TLogMessage::LostNamedIndexDefs, TLogMessage::LostNamedIndexDefsAndMore,
        TLogMessage::LostNamedIndexDefsByBackup, TLogMessage::LostNamedIndexDefsAndMoreByBackup})
    details.emplace_back(m, std::vector<std::string>{"PorFecha, PorNombre", "2"});
  for (TLogLine& detail : details) detail.Args.resize(LogMessageArgCount(detail.Message));

  std::size_t checked = 0;
  for (int m = 0; m < static_cast<int>(TLogMessage::Count); ++m) {
    const auto message = static_cast<TLogMessage>(m);
    ASSERT_FALSE(LogMessageText(message).empty()) << Name(message);
    for (int o = 0; o < static_cast<int>(TLogOutcome::Count); ++o) {
      const auto outcome = static_cast<TLogOutcome>(o);
      for (const std::vector<std::string>& set : FactSets()) {
        std::vector<std::string> facts(
            set.begin(), set.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(set.size(), LogMessageArgCount(message))));
        // A fact the message names but the set lacks stays empty.
        facts.resize(LogMessageArgCount(message));
        TLogLine line(message, facts, outcome);
        if (LogMessageHasDetail(message)) {
          for (const TLogLine& detail : details) {
            TLogLine withDetail = line;
            withDetail.WithDetail(detail);
            const std::optional<TLogLine> read = ReadLogLine(withDetail.Text());
            ASSERT_TRUE(read.has_value()) << withDetail.Text();
            EXPECT_EQ(*read, withDetail) << withDetail.Text();
            ++checked;
          }
          continue;
        }
        const std::optional<TLogLine> read = ReadLogLine(line.Text());
        ASSERT_TRUE(read.has_value()) << line.Text();
        EXPECT_EQ(*read, line) << line.Text() << " read as message " << Name(read->Message);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, static_cast<std::size_t>(TLogMessage::Count) * 5);
}

TEST(MaintenanceLog, TheTextsCallersKnowAreKeptWordForWord) {
  // What a log reader of earlier versions has been reading.
  EXPECT_EQ(TLogLine(TLogMessage::TotalRecordCount, {"290"}, TLogOutcome::Fixed).Text(),
            "Invalid total record count of 290, error fixed");
  EXPECT_EQ(TLogLine(TLogMessage::RecordFieldsNulled, RecordArgs(13, 7)).Text().substr(0, 60),
            "Checksum for physical record # 13 (logical record ID of 7) i");
  TLogLine made(TLogMessage::IndexFileMadeAnew);
  made.WithDetail(TLogLine(TLogMessage::LostIndexDefs, {"2"}));
  EXPECT_EQ(made.Text(),
            "Index file empty or shorter than its header, made anew; 2 secondary index "
            "definitions lost with it, named nowhere");
}

TEST(MaintenanceLog, TextNoMessageWroteIsNotRead) {
  for (const char* text : {"", "Something the engine never says", "Invalid total record count",
                           "Repair of table Diario"})
    EXPECT_FALSE(ReadLogLine(text).has_value()) << text;
}

}  // namespace
}  // namespace quarix
