#include "engine/core/os/os_errors.h"

#include <cerrno>

namespace quarix {

int OSGetLastError() noexcept { return errno; }

TErrorCode MapOSErrorNumber(int error) noexcept {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return QUARIX_OSENOENT;
    case EMFILE:
    case ENFILE:
      return QUARIX_OSEMFILE;
    // A sharing conflict reaches us as a refused sentinel lock (EAGAIN, EACCES
    // or EBUSY); a name that already exists is refused the same way.
    case EACCES:
    case EPERM:
    case EAGAIN:
    case EBUSY:
    case EEXIST:
    case ETXTBSY:
    case EROFS:
    case EISDIR:
      return QUARIX_OSEACCES;
    case EBADF:
      return QUARIX_OSEBADF;
    case ENOMEM:
      return QUARIX_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return QUARIX_OSENODEV;
    case EXDEV:
      return QUARIX_OSENOTSAM;
    default:
      return QUARIX_OSUNKNOWN;
  }
}

TErrorCode MapOSError() noexcept { return MapOSErrorNumber(errno); }

}  // namespace quarix
