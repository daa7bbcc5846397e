// The local notification center: one per process; a post calls the matching observers
// synchronously on the posting thread. Objects are matched by pointer: an object may be any
// pointer, not only a Core Foundation object.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFNotificationCenter.h>

#include <memory>
#include <mutex>
#include <vector>

namespace cf {

class NotificationCenter final : public CFObject {
public:
    static constexpr CFTypeID kType = kTypeNotificationCenter;

    static NotificationCenter &Local();
    void AddObserver(const void *observer, CFNotificationCallback callback, CFStringRef name, const void *object);
    // A null name or object removes the observer's registrations for every name or object.
    void RemoveObserver(const void *observer, CFStringRef name, const void *object);
    void Post(CFStringRef name, const void *object, CFDictionaryRef userInfo);

private:
    struct Registration;
    NotificationCenter() : CFObject(kType) {}

    std::mutex myMutex;
    std::vector<std::shared_ptr<Registration>> myRegistrations;
};

}  // namespace cf
