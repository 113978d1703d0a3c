// The process's pseudo-random numbers: the lock-file read bytes and the RAND
// function of expressions. Seeded when the engine starts.
#pragma once

#include <cstdint>

namespace quarix {

// Seeds from the clock and the process id.
void EngineRandomize() noexcept;
void EngineRandomSeed(std::uint64_t seed) noexcept;

// 0 to range - 1; 0 when range is 0.
std::uint32_t EngineRandom(std::uint32_t range) noexcept;
// From 0 up to but excluding 1.
double EngineRandomFloat() noexcept;

}  // namespace quarix
