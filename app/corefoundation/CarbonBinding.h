// The layer's binding by name: BY_NAME(CFRetain)(ref) looks CFRetain up in "Carbon.framework"
// now and calls it; framework::FunctionNotFoundException when it is missing.
#pragma once

#include <SoftLink.h>

#define BY_NAME(function) TM_SOFT(framework::Carbon(), function)
