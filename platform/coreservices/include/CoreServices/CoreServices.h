// The Core Services stand-in: libCoreServices.so in the bundle's Frameworks folder.
#pragma once
#include <CoreServices/Aliases.h>
#include <CoreServices/Files.h>
