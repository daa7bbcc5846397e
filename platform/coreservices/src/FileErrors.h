// The File Manager's answer for a failed system call.
#pragma once
#include <CoreServices/Files.h>

namespace coreservices {

OSErr ErrorFromErrno(int error);

}  // namespace coreservices
