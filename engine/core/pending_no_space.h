// The file layer's note that the write which just failed found no room on
// the disk. The mapped OS code (QUARIX_OSUNKNOWN) cannot tell a full disk
// from other failures, so the thread's next raise of the write error says
// it in the message; that raise clears the note as it clears the pending
// OS error.
#pragma once

#include <string_view>

namespace quarix {

void SetPendingNoSpace(bool noSpace) noexcept;
bool PendingNoSpace() noexcept;

// Whether the write undo about to begin keeps what each write replaces,
// read back from the file first. Set by the table for the undo of its three
// files: only where the disk is short of room, since those reads cost every
// write its own read, and a write that finds no room is what the undo is for.
void SetUndoKeepsImages(bool keep) noexcept;
bool UndoKeepsImages() noexcept;

// What a write error says of a full disk.
inline constexpr std::string_view kNoSpaceMessage = "no queda espacio en el disco";

}  // namespace quarix
