// Throughput of the digest, the cipher and compression, with OpenSSL's MD5
// and Blowfish on the same buffers for comparison when it is available.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/crypto/blowfish.h"
#include "engine/core/storage/compression.h"
#include "engine/core/crypto/md5.h"

#if __has_include(<openssl/md5.h>)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/md5.h>
#define QUARIX_BENCH_OPENSSL 1
#endif

namespace {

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
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < n)
    for (const char* p = kWords[random() % 9]; *p && bytes.size() < n; ++p) bytes.push_back(*p);
  return bytes;
}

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

void BM_QuarixBlowfishCBC(benchmark::State& state) {
  auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  quarix::TBlowfishContext context;
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  quarix::BlowfishInit(context, key, 16);
  for (auto _ : state) {
    quarix::EncryptBuffer(context, data.data(), static_cast<std::uint32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_QuarixBlowfishCBC)->Arg(4096)->Arg(65536);

void BM_QuarixBlowfishDecryptCBC(benchmark::State& state) {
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
  std::vector<std::uint8_t> out(data.size());
  BF_KEY key;
  const std::uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BF_set_key(&key, 16, raw);
  for (auto _ : state) {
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
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, data.size());
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(packed);
}
BENCHMARK(BM_Compress)->Arg(1)->Arg(6)->Arg(9);

void BM_Decompress(benchmark::State& state) {
  const auto data = TextBuffer(1 << 20);
  const auto packed = quarix::CompressBuf(data.data(), static_cast<std::uint32_t>(data.size()), 6);
  for (auto _ : state) {
    const auto out =
        quarix::DecompressBuf(packed.data(), static_cast<std::uint32_t>(packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_Decompress);

}  // namespace
