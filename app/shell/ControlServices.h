// What the start-up and the end of the run ask of the custom controls and the animation kit:
// the kit's frame rate and empty task list before the GUI starts, and at the end the pill
// button's picture cache, then the animation timer, then the task list, after every other
// module value. The controls fill these in; until then they have nothing to set up or free.
#pragma once

namespace shell::ControlServices {

void InitializeAnimationKit();  // 32 frames a second, no tasks
void ReleasePillButtonCache();
void ReleaseAnimationKit();  // the animation timer, then the task list

}  // namespace shell::ControlServices
