// Cache buffers that a table gives up when its cache is dropped (another
// session committed) wait as spares for its next buffers. Whatever they
// held before must never reach a file: the files come out byte for byte as
// when every buffer is new.
#include <map>
#include <thread>

#include "cursor_test_helpers.h"
#include "engine/core/data_table_helpers.h"

namespace quarix {
namespace {

// Small index pages, so that a few hundred keys make many new pages.
TTableDefinition Ledger() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}},
                        {{"", {1}, true}, {"Nombre", {2}, false}}, 1024);
}

class BufferReuseTest : public CursorTest {
 protected:
  static void Append(TDataCursor& c, int id, const std::string& name) {
    TRecordBuffer r(c);
    r.Int("Id", id).Text("Nombre", name);
    c.AppendRecord(r.Span());
  }
  static std::map<int, std::string> Records(TDataCursor& c) {
    std::map<int, std::string> out;
    TRecordBuffer r(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) out[r.GetInt("Id")] = r.GetText("Nombre");
    return out;
  }
  static std::string Short(int id) { return "c" + std::to_string(id); }

  // Fills "Caja" in the folder in four steps, a second session reading it
  // all after each one, so that its cache is dropped and filled again. With
  // dirt, a table of long names is opened, read and closed between the
  // steps. The files' bytes come back.
  std::map<std::string, std::string> FillCaja(const std::string& path, bool dirt) {
    TDataDirectory* here = session->OpenDataDirectory("Aqui" + std::to_string(++runs_), path);
    TDataSession* reading = engine.CreateSession();
    QuickLockRetries(*reading);
    // Every operation looks for a change, as the server's sessions do.
    reading->SetStrictChangeDetection(true);
    TDataDirectory* there = reading->OpenDataDirectory("Alli", path);
    const std::string filler(39, 'z');
    const auto readDirt = [&] {
      auto s = Open("Sucio", false, here);
      EXPECT_EQ(Records(*s).size(), 400u);
    };
    if (dirt) {
      TDataTable& t = here->CreateTable("Sucio", "", false, Ledger());
      here->CloseTable(t, false, false, false, false);
      auto s = Open("Sucio", false, here);
      for (int id = 1; id <= 400; ++id) Append(*s, id, filler);
    }
    TDataTable& t = here->CreateTable("Caja", "", false, Ledger());
    here->CloseTable(t, false, false, false, false);
    {
      auto writer = Open("Caja", false, here);
      auto reader = Open("Caja", false, there);
      std::map<int, std::string> expected;
      for (int step = 0; step < 4; ++step) {
        if (dirt) readDirt();
        for (int id = step * 100 + 1; id <= step * 100 + 100; ++id) {
          Append(*writer, id, Short(id));
          expected[id] = Short(id);
        }
        EXPECT_EQ(Records(*reader), expected) << "step " << step;
        if (dirt) readDirt();
      }
    }
    reading->CloseDataDirectory(there);
    engine.FreeSession(reading);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Caja.", 0) == 0) files[name] = TempFolder::Read(entry.path().string());
    }
    return files;
  }

  int runs_ = 0;
};

TEST_F(BufferReuseTest, NewRecordsAndPagesAreTheSameBytesWithLentBuffers) {
  // No other table before it.
  TempFolder clean;
  ASSERT_TRUE(clean.ok());
  const auto expected = FillCaja(clean.path(), false);
  ASSERT_FALSE(expected.empty());

  const auto got = FillCaja(folder.path(), true);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(got.at(name).size(), bytes.size());
    // The data header's time of the last change (a double at 63) is the
    // only thing the two runs may differ in.
    const bool data = name == "Caja.dat";
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (got.at(name)[i] != bytes[i] && !(data && i >= 63 && i < 71)) differ.push_back(i);
    EXPECT_TRUE(differ.empty()) << testing::PrintToString(differ);
  }
}

// The server's sessions run on threads and open and close their tables at
// any time. Each table keeps its own records.
TEST_F(BufferReuseTest, TablesOpenedAndClosedOnThreadsKeepTheirOwnRecords) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  std::vector<TDataDirectory*> directories;
  for (int t = 0; t < kThreads; ++t) {
    TDataSession* s = engine.CreateSession();
    QuickLockRetries(*s);
    TDataDirectory* d = s->OpenDataDirectory("Hilo", folder.path());
    const std::string name = "Hilo" + std::to_string(t);
    TDataTable& table = d->CreateTable(name, "", false, Ledger());
    d->CloseTable(table, false, false, false, false);
    directories.push_back(d);
  }
  std::vector<std::map<int, std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "Hilo" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        auto c = Open(name, false, directories[t]);
        for (int i = 1; i <= 25; ++i) {
          const int id = round * 25 + i;
          Append(*c, id, std::string(1 + (id + t) % 39, static_cast<char>('a' + t)));
        }
        seen[t] = Records(*c);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kRounds * 25)) << t;
    for (const auto& [id, text] : seen[t])
      ASSERT_EQ(text, std::string(1 + (id + t) % 39, static_cast<char>('a' + t))) << t << " " << id;
  }
}

}  // namespace
}  // namespace quarix
