/*
 * Tests copying table files to and from backups, plain or compressed, as separate files or as
 * streams laid one after another in an open backup. Make creates the files through the fixture's
 * registry, the copy functions move the data, and ReadAll fetches the result for comparison.
 * Failures to open a file come back as negative codes, while failures during a transfer are raised
 * and read with CodeOf. The damage tests build broken streams by hand, and the full disk is
 * imitated in a forked child.
 */
#include "engine/core/storage/file_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/storage/compression.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/crypto/md5.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// Data that compresses, but not to nothing.
std::string Content(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  // The same seed gives the same text, so a failure can be repeated. The arithmetic is unsigned
  // and wraps by design.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Of every 64 bytes the first 48 are one letter, a for the first block and b for the next, and
    // the last 16 are noise. The noise uses the top 8 bits of the state, since the low bits of
    // such a generator repeat quickly.
    text[i] = static_cast<char>((i % 64 < 48) ? 'a' + (i / 64) % 26 : (state >> 24));
  }
  return text;
}

// Sees raised codes only. A function that returns a negative code counts as QUARIX_NONE here, so
// such results are compared directly.
TErrorCode CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

class FileCopy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  // A registered file with `content`, open on one handle.
  TBaseFile* Make(const std::string& name, const std::string& content, bool inMemory,
                  std::uint32_t& handle) {
    TBaseFile* file = nullptr;
    const std::int32_t h = registry_.CreateEngineFile(name, inMemory, false, false, file);
    // The result is a handle when positive. EXPECT is used because ASSERT needs a function that
    // returns void.
    EXPECT_GT(h, 0);
    handle = static_cast<std::uint32_t>(h);
    if (!content.empty()) {
      // The write leaves the position at the end of the content, so callers that read the file
      // from its beginning must seek first.
      EXPECT_EQ(file->Write(handle, content.data(), static_cast<std::uint32_t>(content.size())),
                static_cast<std::int32_t>(content.size()));
    }
    return file;
  }
  static std::string ReadAll(TBaseFile& file, std::uint32_t handle) {
    std::string out(static_cast<std::size_t>(file.GetSize()), '\0');
    // Reads from the start wherever the handle stood, and leaves it at the end.
    file.Seek(handle, kSeekFromStart, 0);
    EXPECT_EQ(file.Read(handle, out.data(), static_cast<std::uint32_t>(out.size())),
              static_cast<std::int32_t>(out.size()));
    return out;
  }

  TempFolder folder_;
  TFileRegistry registry_;
};

TEST_F(FileCopy, CopyFilesRoundTripPlainAndCompressed) {
  struct Case {
    std::size_t size;
    std::uint8_t level;
    bool inMemory;
  };
  const Case cases[] = {{0, 0, false},    {0, 6, false},     {100000, 0, false}, {200001, 6, false},
                        {65528, 9, true}, {131056, 1, true}, {300000, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, level " << int(c.level)
                                    << (c.inMemory ? ", memory" : ", disk"));
    const std::string base = c.inMemory ? std::string("Memory/") : folder_.path() + "/";
    const std::string content = Content(c.size, static_cast<unsigned>(c.size));
    std::uint32_t sh = 0;
    TBaseFile* source = Make(base + "Origen.dat", content, c.inMemory, sh);
    // The level is given when copying out but not when restoring, so CopyFromFile has to tell from
    // the copy itself whether it is compressed.
    ASSERT_EQ(CopyToFile(registry_, *source, sh, 10, nullptr, nullptr, c.level, base + "Copia.bak",
                         c.inMemory),
              0);

    // Restore over a longer file: nothing of its old tail may stay.
    std::uint32_t dh = 0;
    TBaseFile* dest = Make(base + "Destino.dat", std::string(c.size + 5000, 'Z'), c.inMemory, dh);
    ASSERT_EQ(
        CopyFromFile(registry_, *dest, dh, 10, nullptr, nullptr, base + "Copia.bak", c.inMemory),
        0);
    EXPECT_EQ(ReadAll(*dest, dh), content);
    if (!c.inMemory && c.level != 0 && c.size == 0) {
      // An empty source still gets the header but no chunk after it. A plain copy, checked below,
      // has no header and equals the source byte for byte.
      EXPECT_EQ(TempFolder::Read(base + "Copia.bak").size(), kCompressedCopyHeaderSize);
    }
    if (!c.inMemory && c.level == 0) {
      EXPECT_EQ(TempFolder::Read(base + "Copia.bak"), content);
    }

    // The files are closed first because an open one cannot be deleted, and deleted so that the
    // next case can use the same names.
    registry_.CloseEngineFile(source, c.inMemory, sh);
    registry_.CloseEngineFile(dest, c.inMemory, dh);
    for (const char* name : {"Origen.dat", "Copia.bak", "Destino.dat"})
      registry_.DeleteEngineFile(base + name, c.inMemory);
  }
}

// Copies go through the engine's compression hooks, so a program that packs
// its data some other way gets copies it can read back itself.
TEST_F(FileCopy, CompressedCopiesCallTheEngineHooks) {
  // The engine is shared by the whole process, so the hooks set here stay in force until they are
  // cleared at the end.
  TDataEngine& engine = GetEngine();
  struct Calls {
    int packs = 0, unpacks = 0;
  } calls;
  // Stores the bytes reversed with the level after them: nothing zlib would read.
  engine.SetCompressHook(&calls, [](void* owner, const void* in, std::uint32_t n,
                                    std::uint8_t level, std::vector<std::uint8_t>& out) {
    // The lambdas capture nothing, so the counters arrive through the owner pointer given with the
    // hook.
    ++static_cast<Calls*>(owner)->packs;
    const auto* p = static_cast<const std::uint8_t*>(in);
    // The bytes a b c at level 4 become c b a 4.
    out.assign(std::make_reverse_iterator(p + n), std::make_reverse_iterator(p));
    out.push_back(level);
  });
  engine.SetDecompressHook(
      &calls, [](void* owner, const void* in, std::uint32_t n, std::vector<std::uint8_t>& out) {
        ++static_cast<Calls*>(owner)->unpacks;
        const auto* p = static_cast<const std::uint8_t*>(in);
        // Starting at n - 1 leaves out the level byte, so c b a 4 turns back into a b c.
        out.assign(std::make_reverse_iterator(p + n - 1), std::make_reverse_iterator(p));
      });
  const std::string base = folder_.path() + "/";
  const std::string content = Content(150000, 3);
  std::uint32_t sh = 0, dh = 0;
  TBaseFile* source = Make(base + "Origen.dat", content, false, sh);
  TBaseFile* dest = Make(base + "Destino.dat", "", false, dh);
  ASSERT_EQ(CopyToFile(registry_, *source, sh, 10, nullptr, nullptr, 4, base + "Copia.bak", false),
            0);
  // The hook runs once per chunk, and 150000 bytes make three chunks. Unpacking must meet the same
  // three.
  EXPECT_EQ(calls.packs, 3);
  ASSERT_EQ(CopyFromFile(registry_, *dest, dh, 10, nullptr, nullptr, base + "Copia.bak", false), 0);
  EXPECT_EQ(calls.unpacks, 3);
  EXPECT_EQ(ReadAll(*dest, dh), content);

  // A hook that throws fails the copy with the engine's code, whichever way.
  engine.SetDecompressHook(
      nullptr, [](void*, const void*, std::uint32_t, std::vector<std::uint8_t>&) { throw 1; });
  // The hook throws an int, which is not an engine error, and the copy turns it into one.
  EXPECT_EQ(CodeOf([&] {
              CopyFromFile(registry_, *dest, dh, 10, nullptr, nullptr, base + "Copia.bak", false);
            }),
            QUARIX_UNCOMPRESS);
  engine.SetCompressHook(
      nullptr, [](void*, const void*, std::uint32_t, std::uint8_t, std::vector<std::uint8_t>&) {
        throw std::runtime_error("no room");
      });
  EXPECT_EQ(CodeOf([&] {
              CopyToFile(registry_, *source, sh, 10, nullptr, nullptr, 4, base + "Otra.bak", false);
            }),
            QUARIX_COMPRESS);
  // The failed copy must not leave a partial destination behind.
  EXPECT_NE(access((base + "Otra.bak").c_str(), F_OK), 0);
  // Without this, later tests in the process would meet the throwing hooks.
  engine.SetCompressHook(nullptr, nullptr);
  engine.SetDecompressHook(nullptr, nullptr);
  registry_.CloseEngineFile(source, false, sh);
  registry_.CloseEngineFile(dest, false, dh);
}

TEST_F(FileCopy, CopyIntoAnOpenNameFailsWithTheRegistryCode) {
  std::uint32_t sh = 0, bh = 0;
  TBaseFile* source = Make(folder_.File("Origen.dat"), "abc", false, sh);
  Make(folder_.File("Copia.bak"), "", false, bh);
  // The names differ only in case, yet the copy is refused because the registry takes them for the
  // same open file, even where the disk would not.
  EXPECT_EQ(
      CopyToFile(registry_, *source, sh, 10, nullptr, nullptr, 0, folder_.File("copia.BAK"), false),
      -QUARIX_OSEACCES);
  EXPECT_EQ(
      CopyFromFile(registry_, *source, sh, 10, nullptr, nullptr, folder_.File("Nada.bak"), false),
      -QUARIX_OSENOENT);
}

TEST_F(FileCopy, CopiesAppendedToABackupReadBackAtExactPositions) {
  // The empty entry checks that a copy without data can still be restored or skipped without
  // losing the place of the next one.
  const std::vector<std::string> contents = {Content(100000, 1), "", Content(150000, 2),
                                             Content(70000, 3)};
  for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{6}}) {
    SCOPED_TRACE(int(level));
    std::uint32_t bh = 0;
    TBaseFile* backup = Make(folder_.File("Copia.bak"), "HEAD", false, bh);
    std::vector<std::int64_t> ends;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      std::uint32_t sh = 0;
      TBaseFile* source = Make("Memory/T" + std::to_string(i), contents[i], true, sh);
      ASSERT_EQ(CopyToOpenFile(*source, sh, 25, nullptr, nullptr, level, bh, *backup), 0);
      // Seeking by 0 from the current position just reports it. These ends are the positions that
      // reading back has to hit exactly.
      ends.push_back(backup->Seek(bh, kSeekFromCurrent, 0));
      registry_.CloseEngineFile(source, true, sh);
    }
    ASSERT_EQ(backup->Write(bh, "TAIL", 4), 4);
    if (level == 0) {
      // A plain copy adds nothing of its own, so it ends 100000 bytes after the 4 of HEAD.
      EXPECT_EQ(ends[0], 4 + 100000);
    }

    backup->Seek(bh, kSeekFromStart, 4);
    std::uint32_t dh = 0;
    // The destination starts longer than any of the contents, so an old tail left in place would
    // show.
    TBaseFile* dest = Make("Memory/Destino", std::string(200000, 'Z'), true, dh);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const auto length = static_cast<std::int64_t>(contents[i].size());
      // Skipping alternates with copying, so a skip that stops at the wrong byte would spoil the
      // copy after it.
      if (i == 1 || i == 3) {
        SkipCopiedData(*backup, bh, length);
      } else {
        // The length is that of the original data, not of the compressed stream. The caller has to
        // keep it, as the backup is not asked for it.
        ASSERT_EQ(CopyFromOpenFile(*dest, dh, 25, nullptr, nullptr, length, bh, *backup), 0);
        EXPECT_EQ(ReadAll(*dest, dh), contents[i]);
      }
      // Reading too far would eat into the next copy, and stopping early would leave part of this
      // one in front of it.
      EXPECT_EQ(backup->Seek(bh, kSeekFromCurrent, 0), ends[i]) << i;
    }
    char tail[4] = {};
    ASSERT_EQ(backup->Read(bh, tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    registry_.CloseEngineFile(backup, false, bh);
    registry_.CloseEngineFile(dest, true, dh);
    registry_.DeleteEngineFile("Memory/Destino", true);
    for (std::size_t i = 0; i < contents.size(); ++i)
      registry_.DeleteEngineFile("Memory/T" + std::to_string(i), true);
  }
}

TEST_F(FileCopy, ProgressIsReportedInStepsFromZeroToHundred) {
  std::uint32_t sh = 0;
  TBaseFile* source = Make("Memory/Origen", Content(10 * kCopyChunkSize, 4), true, sh);
  struct Seen {
    std::vector<std::int32_t> percents;
    std::string name;
  } seen;
  auto progress = [](void* data, std::string_view fileName, std::int32_t percent) {
    auto* s = static_cast<Seen*>(data);
    s->percents.push_back(percent);
    s->name = std::string(fileName);
  };
  ASSERT_EQ(CopyToFile(registry_, *source, sh, 25, progress, &seen, 6, "Memory/Copia", true), 0);
  EXPECT_EQ(seen.name, "Memory/Origen");
  // Each of the 10 chunks adds 10 percent. A report is due 25 or more after the last one, so 30
  // follows 0, then 60 and 90, and 100 is sent at the end.
  EXPECT_EQ(seen.percents, (std::vector<std::int32_t>{0, 30, 60, 90, 100}));
}

// A backup holding one compressed copy whose first chunk length is `length`
// followed by `data`.
std::string HostileStream(std::int32_t length, const std::string& data) {
  TMD5Digest marker;
  MD5String("QUARIX_COMP", marker);
  std::string stream(reinterpret_cast<const char*>(marker.bytes), 16);
  // The compression level follows the 16-byte marker, and then come the chunks, each with its
  // length in front.
  stream += '\x06';
  // The length is written low byte first. The cast to unsigned makes the shifts plain for negative
  // values: -5 gives FB FF FF FF.
  for (int i = 0; i < 4; ++i)
    stream += static_cast<char>(static_cast<std::uint32_t>(length) >> (8 * i));
  return stream + data;
}

TEST_F(FileCopy, DamagedCopiesAreRefusedNotFollowed) {
  std::vector<std::uint8_t> packed;
  const std::string text = Content(1000, 5);
  // One valid chunk of 1000 bytes, packed without going through the hooks, serves as the base for
  // the damaged streams.
  ASSERT_EQ(BuiltinCompressBuffer(text.data(), 1000, 6, packed), QUARIX_NONE);
  const std::string chunk(packed.begin(), packed.end());
  const std::int32_t chunkLength = static_cast<std::int32_t>(chunk.size());
  struct Case {
    const char* what;
    std::string stream;
    std::int64_t length;
    TErrorCode code;
  };
  // Missing bytes give QUARIX_READERR, and bytes that contradict the format or the length give
  // QUARIX_UNCOMPRESS. The same good chunk is too long for a length of 999 and too short for 2000,
  // where the next chunk length is not there to read. The plain case has no marker, so its 500
  // bytes are taken as raw data.
  const Case cases[] = {
      {"chunk beyond the buffer", HostileStream(2 * kCopyChunkSize + 1, chunk), 1000,
       QUARIX_UNCOMPRESS},
      {"negative chunk", HostileStream(-5, chunk), 1000, QUARIX_UNCOMPRESS},
      {"zero chunk before the length", HostileStream(0, chunk), 1000, QUARIX_UNCOMPRESS},
      {"garbage chunk", HostileStream(8, "12345678"), 1000, QUARIX_UNCOMPRESS},
      {"chunk cut short", HostileStream(chunkLength, chunk.substr(0, 10)), 1000, QUARIX_READERR},
      {"chunk longer than recorded", HostileStream(chunkLength, chunk), 999, QUARIX_UNCOMPRESS},
      {"chunks end early", HostileStream(chunkLength, chunk), 2000, QUARIX_READERR},
      {"negative length", HostileStream(chunkLength, chunk), -1, QUARIX_UNCOMPRESS},
      {"plain copy cut short", std::string(500, 'p'), 1000, QUARIX_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t bh = 0, dh = 0;
    TBaseFile* backup = Make("Memory/Copia", c.stream, true, bh);
    TBaseFile* dest = Make("Memory/Destino", "", true, dh);
    backup->Seek(bh, kSeekFromStart, 0);
    EXPECT_EQ(
        CodeOf([&] { CopyFromOpenFile(*dest, dh, 10, nullptr, nullptr, c.length, bh, *backup); }),
        c.code);
    // The failed copy moved the position, so the stream is rewound. Skipping must give the same
    // code as copying, and so cannot simply jump over the chunks.
    backup->Seek(bh, kSeekFromStart, 0);
    EXPECT_EQ(CodeOf([&] { SkipCopiedData(*backup, bh, c.length); }), c.code);
    registry_.CloseEngineFile(backup, true, bh);
    registry_.CloseEngineFile(dest, true, dh);
  }

  // The same damage in a copy file of its own.
  for (const std::string& stream : {HostileStream(2 * kCopyChunkSize + 1, chunk),
                                    HostileStream(-5, chunk), HostileStream(8, "12345678")}) {
    TempFolder::Write(folder_.File("Copia.bak"), stream);
    std::uint32_t dh = 0;
    TBaseFile* dest = Make(folder_.File("Destino.dat"), "", false, dh);
    EXPECT_EQ(CodeOf([&] {
                CopyFromFile(registry_, *dest, dh, 10, nullptr, nullptr, folder_.File("Copia.bak"),
                             false);
              }),
              QUARIX_UNCOMPRESS);
    registry_.CloseEngineFile(dest, false, dh);
  }
  // The source was closed on every path: it can be deleted.
  EXPECT_EQ(registry_.DeleteEngineFile(folder_.File("Copia.bak"), false), 0);
}

TEST_F(FileCopy, AFullDiskFailsTheCopyAndLeavesNoDestination) {
  const std::string content = Content(300000, 6);
  TempFolder::Write(folder_.File("Origen.dat"), content);
  // The size limit holds for a whole process, so it is set in a child and leaves the other tests
  // alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Passing the limit sends SIGXFSZ, which kills by default. When it is ignored, the write
    // returns an error as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    // The source of 300000 bytes was written before the limit, and its copy cannot fit in 200000.
    const rlimit limit{200000, 200000};
    // Test assertions in the child would not reach the parent, so each exit code from 10 to 13
    // names the step that failed.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    TFileRegistry registry;
    TBaseFile* source = nullptr;
    bool attribute = false, readOnly = true;
    const std::int32_t sh = registry.OpenEngineFile(folder_.File("Origen.dat"), false, source,
                                                    attribute, readOnly, false, false, false);
    if (sh <= 0) _exit(11);
    const TErrorCode code = CodeOf([&] {
      // Level 0 matters: this content would shrink below the limit if compressed, and nothing
      // would fail.
      CopyToFile(registry, *source, static_cast<std::uint32_t>(sh), 10, nullptr, nullptr, 0,
                 folder_.File("Copia.bak"), false);
    });
    if (code != QUARIX_WRITEERR) _exit(12);
    if (registry.FileExists(folder_.File("Copia.bak"), false)) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileCopy, LevelsAboveNineAreRefused) {
  std::uint32_t sh = 0;
  TBaseFile* source = Make("Memory/Origen", "abc", true, sh);
  EXPECT_EQ(CodeOf([&] {
              CopyToFile(registry_, *source, sh, 10, nullptr, nullptr, 10, "Memory/Copia", true);
            }),
            QUARIX_COMPRESS);
  // The level is refused without leaving an empty destination.
  EXPECT_FALSE(registry_.FileExists("Memory/Copia", true));
}

}  // namespace
}  // namespace quarix
