// Turns the system's volume events into calls on the main window: after Listen, every volume
// mounted raises VolumeMounted and every volume unmounted VolumeUnmounted, on the main thread.
// The main window connects them to its HandleVolumeMounted and HandleVolumeUnmounted.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

namespace volumeevents {
class MountWatcher;
}

namespace mainwindow {

class VolumeEvents : public QObject {
    Q_OBJECT

public:
    explicit VolumeEvents(QObject *parent = nullptr);
    ~VolumeEvents() override;

    // Starts listening; a second call changes nothing.
    void Listen();
    // The volume with this reference number came or went; the number is not passed on.
    void Event_VolumeMounted(int32_t refNum);
    void Event_VolumeUnmounted(int32_t refNum);

signals:
    void VolumeMounted();
    void VolumeUnmounted();

private:
    std::unique_ptr<volumeevents::MountWatcher> myWatcher;
};

}  // namespace mainwindow
