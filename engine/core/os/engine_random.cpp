/*
 * Keeps one random generator for the whole process, with a mutex held around each seeding and draw
 * so that threads can share it.
 */
#include "engine/core/os/engine_random.h"

#include <chrono>
#include <mutex>
#include <random>

#include "engine/core/os/os_system.h"

namespace quarix {
namespace {

struct TGenerator {
  std::mutex Lock;
  // The fixed seed makes every run draw the same sequence until EngineRandomSeed or
  // EngineRandomize is called.
  std::mt19937_64 Engine{0x5157415249ULL};
};

TGenerator& Generator() noexcept {
  static TGenerator generator;
  return generator;
}

}  // namespace

void EngineRandomSeed(std::uint64_t seed) noexcept {
  std::lock_guard<std::mutex> lock(Generator().Lock);
  Generator().Engine.seed(seed);
}

void EngineRandomize() noexcept {
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // The process ID goes into the upper half so that processes starting at the same clock tick
  // still differ.
  EngineRandomSeed(now ^ (static_cast<std::uint64_t>(OSGetCurrentProcessID()) << 32));
}

std::uint32_t EngineRandom(std::uint32_t range) noexcept {
  // Without this, range - 1 would wrap to the largest value.
  if (range == 0) return 0;
  std::lock_guard<std::mutex> lock(Generator().Lock);
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(Generator().Engine);
}

double EngineRandomFloat() noexcept {
  std::lock_guard<std::mutex> lock(Generator().Lock);
  // The top 53 bits as a fraction, so 1.0 itself can never come out.
  return static_cast<double>(Generator().Engine() >> 11) * 0x1.0p-53;
}

}  // namespace quarix
