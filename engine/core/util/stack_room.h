// How much of the calling thread's stack is left. Recursion over what a
// client sends (a statement's parentheses, sub-selects, CASE, joins) is
// bounded by counts first; this is the line behind them, for a thread whose
// stack is smaller than those counts assume, or a build whose frames are
// larger (the sanitizers' are several times the size).
#pragma once

#include <cstddef>

namespace quarix {

// Bytes between the caller's frame and the end of its thread's stack; the
// largest size_t when the stack's bounds cannot be read.
std::size_t StackRoomLeft() noexcept;

// True when less is left than the deepest work below a recursion's step
// may take (a sort, a file read, raising an error).
bool StackNearlyFull() noexcept;

}  // namespace quarix
