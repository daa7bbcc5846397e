// Stands in until the custom controls land: no animation kit and no picture cache yet.
#include "ControlServices.h"

namespace shell::ControlServices {

void InitializeAnimationKit() {}

void ReleasePillButtonCache() {}

void ReleaseAnimationKit() {}

}  // namespace shell::ControlServices
