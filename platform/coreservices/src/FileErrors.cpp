/*
 * Maps a failed system call's errno to the File Manager error that callers return, with ioErr for
 * any value not named.
 */
#include "FileErrors.h"

#include <cerrno>

namespace coreservices {

OSErr ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EACCES:
    case EPERM: return permErr;
    case ENAMETOOLONG: return bdNamErr;
    // An existing name and a non-empty folder both come back as dupFNErr.
    case EEXIST:
    case ENOTEMPTY: return dupFNErr;
    case EROFS: return vLckdErr;
    case EBUSY: return fBsyErr;
    case EINVAL: return paramErr;
    case ENOMEM: return memFullErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    default: return ioErr;
    }
}

}  // namespace coreservices
