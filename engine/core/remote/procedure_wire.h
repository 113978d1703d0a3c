// The parameters of a server procedure as they travel, and the engine's
// block that the procedure hook takes and gives back. Client and server
// both turn one into the other, so both use these two functions.
//
// On the wire: a 2-byte count; each 768-byte field descriptor as a value;
// then each parameter's null flag and bytes as one value, a BLOB as a
// 9-byte slot (null flag, 4-byte length, 4 unused bytes) followed by its
// data as one more value.
//
// The block: the descriptors, a 4-byte size of the values buffer, the
// values buffer, then each BLOB's 4-byte length and data in descriptor
// order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quarix {

// Appends one value to the message being built.
using TPutWireValue = std::function<void(const void* bytes, std::uint32_t length)>;
// Takes the next value of the message read (15002 when there is none).
using TTakeWireValue = std::function<std::vector<std::uint8_t>()>;

// Sends a block of `count` parameters. A block that does not hold what its
// descriptors announce raises 15002 before anything is put.
void WriteProcedureParams(std::uint16_t count, std::span<const std::uint8_t> block,
                          const TPutWireValue& put);

// Reads a parameter set into a block and answers its count. The sender's
// value offsets are not trusted: the values are laid out one after the
// other, so none overlaps another or leaves the buffer. A value of another
// width than its descriptor, a BLOB whose data is not as long as announced,
// or a count past the values sent raises 15002.
std::uint16_t ReadProcedureParams(const TTakeWireValue& take, std::vector<std::uint8_t>& block);

}  // namespace quarix
