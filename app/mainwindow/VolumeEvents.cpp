/*
 * Wraps a volume mount watcher: Listen creates it once with two callbacks, and each callback emits
 * the matching signal without the volume number.
 */
#include "VolumeEvents.h"

#include <MountWatcher.h>

namespace mainwindow {

VolumeEvents::VolumeEvents(QObject *parent) : QObject(parent) {}

// Defined here, where MountWatcher is a complete type, so the unique_ptr can delete it.
VolumeEvents::~VolumeEvents() = default;

void VolumeEvents::Listen() {
    if (myWatcher) return;
    myWatcher = std::make_unique<volumeevents::MountWatcher>([this](FSVolumeRefNum volume) { Event_VolumeMounted(volume); },
                                                             [this](FSVolumeRefNum volume) { Event_VolumeUnmounted(volume); });
}

void VolumeEvents::Event_VolumeMounted(int32_t) { emit VolumeMounted(); }

void VolumeEvents::Event_VolumeUnmounted(int32_t) { emit VolumeUnmounted(); }

}  // namespace mainwindow
