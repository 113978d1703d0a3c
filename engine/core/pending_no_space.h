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

// What a write error says of a full disk.
inline constexpr std::string_view kNoSpaceMessage = "no queda espacio en el disco";

}  // namespace quarix
