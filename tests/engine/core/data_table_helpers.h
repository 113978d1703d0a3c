// Shared pieces of the shared-table and directory tests: the definition of a
// small journal table, a record appended through the table object, and a
// second process that works on the same folder with an engine, a session and
// a directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "table_file_helpers.h"
#include "temp_folder.h"

namespace quarix {

// Lock-file locks that give up after two quick retries: the tests that meet
// a held lock only check that it is refused.
inline void ConfigureTestEngine() {
  ResetEngine();
  TDataEngine& engine = GetEngine();
  engine.TableReadLockRetryCount = 2;
  engine.TableReadLockWaitTime = 1;
  engine.TableWriteLockRetryCount = 2;
  engine.TableWriteLockWaitTime = 1;
  engine.TableTransLockRetryCount = 2;
  engine.TableTransLockWaitTime = 1;
}

inline void QuickLockRetries(TDataSession& session) {
  session.SetLockRetryCount(2);
  session.SetLockWaitTime(1);
}

// Importe integer, Concepto string(20) and, when asked, Nota BLOB; primary
// index on Importe and secondary index "PorConcepto"; pages of 4,096 bytes,
// BLOB blocks of 512.
inline TTableDefinition JournalDefinition(bool withBlob = true, bool encrypted = false,
                                          std::string password = {}) {
  TTableDefinition d;
  auto add = [&](std::uint16_t number, const char* name, TFieldType type, std::uint16_t size) {
    TFieldDesc f;
    f.FieldNo = number;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    SetPhysicalFieldSize(f);
    f.RecordOffset = static_cast<std::uint16_t>(
        d.Fields.empty() ? kRecordHeaderSize
                         : d.Fields.back().RecordOffset + d.Fields.back().PhysicalSize + 1);
    d.Fields.push_back(f);
  };
  add(1, "Importe", ftInteger, 0);
  add(2, "Concepto", ftString, 20);
  if (withBlob) add(3, "Nota", ftBlob, 0);
  d.Info.IndexPageSize = 4096;
  d.Info.BlobBlockSize = 512;
  d.Info.Encrypted = encrypted;
  d.Password = std::move(password);

  TDataFileImage image;
  image.FieldDescs = d.Fields;
  const std::vector<TIndexFieldInfo> fields = IndexFieldInfos(image);
  TIndexDesc primary;
  primary.Unique = true;
  primary.FieldNumbers[0] = 1;
  const TIndexKeyLayout p = ComputeIndexKeyLayout(primary, fields, 4096, "Primary");
  primary.KeySize = p.KeySize;
  primary.FieldCount = p.FieldCount;
  TIndexDesc byText;
  byText.Name = "PorConcepto";
  byText.FieldNumbers[0] = 2;
  const TIndexKeyLayout s = ComputeIndexKeyLayout(byText, fields, 4096, "PorConcepto");
  byText.KeySize = s.KeySize;
  byText.FieldCount = s.FieldCount;
  d.Indexes = {primary, byText};
  return d;
}

// A new record with its RecordID, Importe and Concepto, counted in the
// header; the caller flushes.
inline std::int32_t AppendRecord(TDataTable& table, std::int32_t importe,
                                 const std::string& concepto) {
  TRecord* record = table.DataFile().TakeFreeRecord(nullptr);
  if (record == nullptr) return 0;
  const std::int32_t number = static_cast<std::int32_t>(record->BufferNumber());
  record->SetRecordID(table.AllocateRecordID());
  StoreFieldValue(*table.GetFieldDesc(1), record->Data(),
                  {reinterpret_cast<const std::uint8_t*>(&importe), sizeof importe});
  StoreStringValue(*table.GetFieldDesc(2), record->Data(), concepto);
  record->SetDirty(true);
  table.ReleaseRecordBuffer(record);
  table.IncRecordCount();
  return number;
}

inline std::int32_t ImporteOf(TDataTable& table, std::int32_t number) {
  TRecord* record = table.GetRecordBuffer(nullptr, number);
  if (record == nullptr) return -1;
  std::int32_t value = 0;
  const std::span<const std::uint8_t> bytes = FieldValue(*table.GetFieldDesc(1), record->Data());
  std::memcpy(&value, bytes.data(), sizeof value);
  table.ReleaseRecordBuffer(record);
  return value;
}

// A folder of the test's own with a directory on it, opened by a session of
// a fixture engine; the process-wide engine keeps only the files, so that a
// child process can drop it without giving back this process's locks.
class TableFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ConfigureTestEngine();
    session = engine.CreateSession();
    QuickLockRetries(*session);
    directory = session->OpenDataDirectory("Prueba", folder.path());
    ASSERT_FALSE(directory->ReadOnly());
  }

  // The new table comes back exclusive and open; the callback fills it.
  void MakeJournal(const TTableDefinition& definition,
                   const std::function<void(TDataTable&)>& fill = {},
                   const std::string& name = "Diario") {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    if (fill) fill(table);
    directory->CloseTable(table, false, false, false, false);
  }
  TDataTable& OpenJournal(bool exclusive = false, TDataDirectory* in = nullptr,
                          const std::string& name = "Diario") {
    return (in != nullptr ? in : directory)
        ->OpenTable(name, "", true, false, false, false, false, exclusive);
  }
  void CloseJournal(TDataTable& table) {
    table.Directory().CloseTable(table, false, false, false, false);
  }
  std::string Path(const std::string& name) const { return folder.File(name); }

  TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// A second process on the folder, with an engine, a session (quick lock
// retries) and a directory of its own. Each command is one letter; each
// answer a 32-bit value: what the handler returned, or the negated code of
// the engine error it raised. The handler keeps its state in variables of
// the test, which the child has copies of.
class TTablePeer {
 public:
  using THandler = std::function<std::int32_t(char command, TDataDirectory& directory)>;

  TTablePeer(std::string folder, THandler handler) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(toChild[0], toParent[1], folder, handler);
    }
    close(toChild[0]);
    close(toParent[1]);
    out_ = toChild[1];
    in_ = toParent[0];
  }
  ~TTablePeer() { Finish(); }
  TTablePeer(const TTablePeer&) = delete;
  TTablePeer& operator=(const TTablePeer&) = delete;

  bool Started() const { return child_ > 0; }

  std::int32_t Do(char command) {
    std::int32_t reply = INT32_MIN;
    if (write(out_, &command, 1) != 1) return reply;
    if (read(in_, &reply, sizeof reply) != sizeof reply) return INT32_MIN;
    return reply;
  }

  // Ends the child; its exit status, -1 when it did not end normally.
  int Finish() {
    if (child_ <= 0) return status_;
    const char quit = 'q';
    if (write(out_, &quit, 1) != 1) {
      // The child is gone already; waiting tells how.
    }
    close(out_);
    close(in_);
    int status = 0;
    status_ = waitpid(child_, &status, 0) == child_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child_ = -1;
    return status_;
  }

 private:
  [[noreturn]] static void Serve(int in, int out, const std::string& folder,
                                 const THandler& handler) {
    int status = 0;
    try {
      // The inherited engine shares this process's file handles and their
      // locks with the parent: it is left alone, and a fresh one opens the
      // files anew.
      ConfigureTestEngine();
      TDataEngine engine;
      TDataSession* session = engine.CreateSession();
      QuickLockRetries(*session);
      TDataDirectory* directory = session->OpenDataDirectory("Peer", folder);
      for (char command = 0; read(in, &command, 1) == 1 && command != 'q';) {
        std::int32_t reply = 0;
        try {
          reply = handler(command, *directory);
        } catch (const EQuarixEngineError& e) {
          reply = -static_cast<std::int32_t>(e.ErrorCode());
        }
        if (write(out, &reply, sizeof reply) != sizeof reply) break;
      }
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }

  pid_t child_ = -1;
  int out_ = -1;
  int in_ = -1;
  int status_ = -1;
};

}  // namespace quarix
