// Throughput of the digest, the cipher and compression, with OpenSSL's MD5
// and Blowfish on the same buffers for comparison when it is available.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/crypto/blowfish.h"
#include "engine/core/storage/compression.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/crypto/md5_lanes.h"

#if __has_include(<openssl/md5.h>)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/md5.h>
// Measures MD5, Blowfish in CBC mode and compression over buffers generated before the timed loops
// from fixed seeds, so that repeated runs and both libraries work on the same bytes. Most
// benchmarks report bytes per second through SetBytes; the alternating MD5 one reports a ratio of
// two times instead. TRecordGroup holds the records for comparing single hashing with hashing in
// lanes. This macro is defined only when the OpenSSL header is found, and it switches on the
// comparison block further down.
#define QUARIX_BENCH_OPENSSL 1
#endif

namespace {

// Each byte is the low part of one 32-bit draw. The seed is fixed, so equal sizes give equal
// contents.
std::vector<std::uint8_t> Buffer(std::size_t n) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Text-like data for compression: random words from a small vocabulary.
std::vector<std::uint8_t> TextBuffer(std::size_t n) {
  static const char* kWords[] = {"asiento ", "diario ", "cuenta ",  "debe ", "haber ",
                                 "1234,56 ", "IVA ",    "factura ", "\n"};
  // The 9 in the loop below is the number of entries in kWords and has to change with the list.
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes;
  // The inner loop checks the size too, so the last word may be cut short and the result has
  // exactly n bytes.
  while (bytes.size() < n)
    for (const char* p = kWords[random() % 9]; *p && bytes.size() < n; ++p) bytes.push_back(*p);
  return bytes;
}

// Here n is the number of bytes handled in one iteration, not in the whole run.
void SetBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

void BM_QuarixMD5(benchmark::State& state) {
  const auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  quarix::TMD5Digest digest;
  for (auto _ : state) {
    quarix::MD5Buffer(data.data(), static_cast<std::uint32_t>(data.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, data.size());
}
// 100 bytes: a book record's body, hashed at every change of a row.
BENCHMARK(BM_QuarixMD5)->Arg(100)->Arg(256)->Arg(65536);

// kMD5Lanes records of range(0) bytes each, hashed one after another and
// all together: the rate over the bytes of the group.
struct TRecordGroup {
  // The pointers in starts refer into this vector, so it must not be resized after construction,
  // and a copied group would still point into the original's bytes.
  std::vector<std::uint8_t> bytes;
  const void* starts[quarix::kMD5Lanes];
  std::uint32_t lengths[quarix::kMD5Lanes];
  quarix::TMD5Digest digests[quarix::kMD5Lanes];

  explicit TRecordGroup(std::size_t n) : bytes(Buffer(n * quarix::kMD5Lanes)) {
    for (std::size_t l = 0; l < quarix::kMD5Lanes; ++l) {
      // Records lie end to end: with n = 100, the second one covers bytes 100 to 199.
      starts[l] = bytes.data() + l * n;
      lengths[l] = static_cast<std::uint32_t>(n);
    }
  }
  void OneByOne() {
    for (std::size_t l = 0; l < quarix::kMD5Lanes; ++l)
      quarix::MD5Buffer(starts[l], lengths[l], digests[l]);
    benchmark::DoNotOptimize(digests);
  }
  // Takes the same records and writes to the same digests as OneByOne, so the two differ only in
  // how the hashing is done.
  void Together() {
    quarix::MD5Buffers(starts, lengths, digests, quarix::kMD5Lanes);
    benchmark::DoNotOptimize(digests);
  }
};

void BM_QuarixMD5OneByOne(benchmark::State& state) {
  TRecordGroup group(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) group.OneByOne();
  SetBytes(state, group.bytes.size());
}
// With MD5's padding, at least 9 bytes, 100 bytes take 2 blocks of 64, 200 take 4 and 1,000 take
// 16.
BENCHMARK(BM_QuarixMD5OneByOne)->Arg(100)->Arg(200)->Arg(1000);

void BM_QuarixMD5Lanes(benchmark::State& state) {
  TRecordGroup group(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) group.Together();
  SetBytes(state, group.bytes.size());
}
BENCHMARK(BM_QuarixMD5Lanes)->Arg(100)->Arg(200)->Arg(1000);

// The two forms in turns of 1,000 groups within one run, so that a loaded
// machine slows both alike: "speedup" is the one-by-one time over the
// together time.
void BM_QuarixMD5LanesAlternating(benchmark::State& state) {
  TRecordGroup group(static_cast<std::size_t>(state.range(0)));
  using TClock = std::chrono::steady_clock;
  TClock::duration alone{}, together{};
  for (auto _ : state) {
    const TClock::time_point t0 = TClock::now();
    for (int i = 0; i < 1000; ++i) group.OneByOne();
    // One reading both ends the first turn and starts the second, so no time falls between them.
    const TClock::time_point t1 = TClock::now();
    for (int i = 0; i < 1000; ++i) group.Together();
    alone += t1 - t0;
    together += TClock::now() - t1;
  }
  // Converting to double keeps the fraction that dividing whole clock ticks would lose. With 3
  // seconds alone and 2 together the result is 1.5, and a value above 1 means the lanes are
  // faster.
  state.counters["speedup"] = std::chrono::duration<double>(alone).count() /
                              std::chrono::duration<double>(together).count();
}
BENCHMARK(BM_QuarixMD5LanesAlternating)->Arg(100)->Arg(200)->Arg(1000);

void BM_QuarixBlowfishCBC(benchmark::State& state) {
  auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  quarix::TBlowfishContext context;
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The key is set up once outside the loop, so the rate covers the encryption alone.
  quarix::BlowfishInit(context, key, 16);
  for (auto _ : state) {
    // The buffer is encrypted in place, so each pass works on the output of the one before; the
    // length stays the same. Both sizes are whole multiples of Blowfish's 8-byte block.
    quarix::EncryptBuffer(context, data.data(), static_cast<std::uint32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_QuarixBlowfishCBC)->Arg(4096)->Arg(65536);

void BM_QuarixBlowfishDecryptCBC(benchmark::State& state) {
  // The input is random data that was never encrypted. CBC decryption accepts any whole blocks, so
  // the plain text it yields has no meaning but the work is the same.
  auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  quarix::TBlowfishContext context;
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  quarix::BlowfishInit(context, key, 16);
  for (auto _ : state) {
    quarix::DecryptBuffer(context, data.data(), static_cast<std::uint32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_QuarixBlowfishDecryptCBC)->Arg(65536);

#ifdef QUARIX_BENCH_OPENSSL
void BM_OpenSSLMD5(benchmark::State& state) {
  const auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[16];
  for (auto _ : state) {
    MD5(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_OpenSSLMD5)->Arg(100)->Arg(256)->Arg(65536);

void BM_OpenSSLBlowfishCBC(benchmark::State& state) {
  auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  // OpenSSL writes to a second buffer here, so unlike the in-place benchmark each pass reads the
  // same input.
  std::vector<std::uint8_t> out(data.size());
  BF_KEY key;
  const std::uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BF_set_key(&key, 16, raw);
  for (auto _ : state) {
    // BF_cbc_encrypt updates the vector it is given, so a new one in each pass makes every pass
    // start from the same state.
    unsigned char iv[8] = {};
    BF_cbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &key, iv, BF_ENCRYPT);
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_OpenSSLBlowfishCBC)->Arg(4096)->Arg(65536);

void BM_OpenSSLBlowfishDecryptCBC(benchmark::State& state) {
  auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(data.size());
  BF_KEY key;
  const std::uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BF_set_key(&key, 16, raw);
  for (auto _ : state) {
    // Renewed in each pass for the same reason as in encryption: the call leaves the last cipher
    // block in it.
    unsigned char iv[8] = {};
    BF_cbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &key, iv, BF_DECRYPT);
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_OpenSSLBlowfishDecryptCBC)->Arg(65536);
#endif

void BM_Compress(benchmark::State& state) {
  const auto data = TextBuffer(1 << 20);
  const auto level = static_cast<std::uint8_t>(state.range(0));
  std::size_t packed = 0;
  for (auto _ : state) {
    const auto out =
        quarix::CompressBuf(data.data(), static_cast<std::uint32_t>(data.size()), level);
    // The input and level do not change between passes, so the size from the last one serves for
    // the ratio.
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, data.size());
  // Original size over packed size: 1,048,576 bytes packed into 262,144 would give 4.
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(packed);
}
BENCHMARK(BM_Compress)->Arg(1)->Arg(6)->Arg(9);

void BM_Decompress(benchmark::State& state) {
  const auto data = TextBuffer(1 << 20);
  // Packed once, before timing, at a fixed level of 6.
  const auto packed = quarix::CompressBuf(data.data(), static_cast<std::uint32_t>(data.size()), 6);
  for (auto _ : state) {
    const auto out =
        quarix::DecompressBuf(packed.data(), static_cast<std::uint32_t>(packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts the unpacked bytes, as in BM_Compress, so the two can be compared directly.
  SetBytes(state, data.size());
}
BENCHMARK(BM_Decompress);

}  // namespace
