// What an updater needs from its bundle's Info.plist, read through Core Foundation.
#pragma once

#include "Updater.h"

#include <CoreFoundation/CFBundle.h>

namespace sparkle {

BundleInfo InfoOf(CFBundleRef bundle);

}  // namespace sparkle
