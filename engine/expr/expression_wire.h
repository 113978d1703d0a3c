// Whole expression trees on the wire: the node records of a tree in
// pre-order, the root at byte 0, each node holding the offsets of its left,
// right and first-argument sub-trees (0 for none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/exp_token.h"

namespace quarix {

// Replaces the buffer's contents with the tree record and returns its size;
// an absent tree gives 0 and an empty buffer. Stores the wire positions in
// the tree's nodes.
std::size_t WriteExpression(TExpToken* tree, std::vector<std::uint8_t>& buffer);

// Builds a new tree from a tree record and returns the bytes read; an empty
// buffer gives 0 and leaves `tree` unchanged. A record that is cut, nests
// deeper than the parser allows or whose positions do not match its layout
// raises QUARIX_REMOTEINVREQUEST and builds nothing.
std::size_t ReadExpression(std::span<const std::uint8_t> buffer, TExpToken*& tree);

// Peers of engine version 40500 and older number the node kinds otherwise.
// Both renumber every node of the tree in place, children first; a kind
// with no counterpart is left as it is. An absent tree does nothing.
void ExpressionKindsToLegacy(TExpToken* tree);
void ExpressionKindsFromLegacy(TExpToken* tree);

}  // namespace quarix
