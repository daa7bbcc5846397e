// The owner of one library volume iterator: the volumes other than the startup volume that
// have free space and a Trash, with their paths and reference numbers.
//
//   VolumeIterator volumes;
//   while (volumes.Retrieve()) use(volumes.VolumePath(), volumes.VolumeRefNum());
#pragma once

#include <QString>

#include <cstdint>

namespace model {

class VolumeIterator {
public:
    VolumeIterator();  // FunctionNotFoundException when the library cannot make one
    ~VolumeIterator();
    VolumeIterator(const VolumeIterator &) = delete;
    VolumeIterator &operator=(const VolumeIterator &) = delete;

    bool Retrieve();  // steps to the next volume; false past the last
    QString VolumePath() const;  // empty without a library iterator
    int32_t VolumeRefNum() const;  // 0 without a library iterator

private:
    void *myInstance = nullptr;
};

}  // namespace model
