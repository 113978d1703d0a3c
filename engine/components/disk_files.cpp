// disk_files.h declares a few of the engine's own file routines so that its
// users do not include the engine's file layer. Seeing both declarations here
// turns any drift between them into a compile error: a changed parameter
// would make the name an overload set, and taking its address below would
// no longer compile.
#include "engine/components/disk_files.h"

#include <type_traits>

#include "engine/core/os/os_files.h"
#include "engine/core/os/os_paths.h"

namespace quarix {

static_assert(std::is_same_v<decltype(&SystemPath), std::string (*)(std::string_view)>);
static_assert(std::is_same_v<decltype(&OSOpenFile),
                             TOSFileHandle (*)(std::string_view, bool, bool, bool, bool)>);
static_assert(
    std::is_same_v<decltype(&OSReadFile), std::int32_t (*)(TOSFileHandle, void*, std::uint32_t)>);
static_assert(std::is_same_v<decltype(&OSCloseFile), bool (*)(TOSFileHandle)>);
static_assert(std::is_same_v<decltype(&OSDeleteFile), bool (*)(std::string_view)>);
static_assert(OS_INVALID_HANDLE == nullptr, "disk_files.h tells a failed open by nullptr");

}  // namespace quarix
