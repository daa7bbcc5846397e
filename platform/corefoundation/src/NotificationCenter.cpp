/*
 * Keeps a locked list of observer registrations and calls the matching ones for each post.
 * AddObserver and RemoveObserver change the list under myMutex, while Post copies the matches
 * under the lock and then calls them without it. Registrations are held by shared pointers, so one
 * erased during a post stays alive until that post ends, and its removed flag keeps the post from
 * calling it. The C functions at the end forward to the single local center.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace cf {

// One observer's interest: a null name matches every name and a null object every object. Adding
// the same observer twice makes two registrations, and a post calls both.
struct NotificationCenter::Registration {
    const void *observer;
    CFNotificationCallback callback;
    CFStringRef name;  // retained; null for every name
    const void *object;
    // Atomic because RemoveObserver sets it under the lock while Post reads it without the lock.
    std::atomic<bool> removed{false};

    ~Registration() {
        if (name) CFRelease(name);
    }
    bool Matches(CFStringRef postedName, const void *postedObject) const {
        return (!name || CFEqual(name, postedName)) && (!object || object == postedObject);
    }
};

NotificationCenter &NotificationCenter::Local() {
    // Built once, on first use, with thread-safe static initialization; the pointer is never
    // deleted, so the center lives until the process exits.
    static NotificationCenter *const center = [] {
        auto *made = new NotificationCenter;
        made->MakeImmortal();
        return made;
    }();
    return *center;
}

void NotificationCenter::AddObserver(const void *observer, CFNotificationCallback callback, CFStringRef name,
                                     const void *object) {
    // A registration without a callback could never be delivered, so it is dropped.
    if (!callback) return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->callback = callback;
    // Retained here and released by the registration's destructor when its last shared pointer
    // goes.
    registration->name = name ? static_cast<CFStringRef>(CFRetain(name)) : nullptr;
    registration->object = object;
    std::lock_guard lock(myMutex);
    myRegistrations.push_back(std::move(registration));
}

void NotificationCenter::RemoveObserver(const void *observer, CFStringRef name, const void *object) {
    std::lock_guard lock(myMutex);
    // Every registration of the observer that fits the filter is removed, not only the first;
    // marking it removed stops a post that already copied it from calling it.
    std::erase_if(myRegistrations, [&](const std::shared_ptr<Registration> &r) {
        const bool match = r->observer == observer && (!name || CFEqual(r->name, name)) && (!object || r->object == object);
        if (match) r->removed = true;
        return match;
    });
}

void NotificationCenter::Post(CFStringRef name, const void *object, CFDictionaryRef userInfo) {
    // A post without a name calls no one.
    if (!name) return;
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(myMutex);
        for (const auto &r : myRegistrations)
            if (r->Matches(name, object)) matching.push_back(r);
    }
    // Called without the lock, so callbacks may add and remove observers; one removed by an
    // earlier callback of this post is not called any more.
    for (const auto &r : matching)
        if (!r->removed)
            r->callback(reinterpret_cast<CFNotificationCenterRef>(this), const_cast<void *>(r->observer), name, object,
                        userInfo);
}

}  // namespace cf

using cf::As;
using cf::NotificationCenter;

extern "C" {

CFTypeID CFNotificationCenterGetTypeID(void) { return NotificationCenter::kType; }

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void) {
    return reinterpret_cast<CFNotificationCenterRef>(&NotificationCenter::Local());
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void *observer, CFNotificationCallback callBack,
                                     CFStringRef name, const void *object, CFNotificationSuspensionBehavior) {
    // The suspension behavior is ignored; when As yields no center, the call does nothing.
    if (auto *c = As<NotificationCenter>(center)) c->AddObserver(observer, callBack, name, object);
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void *observer, CFNotificationName name,
                                        const void *object) {
    if (auto *c = As<NotificationCenter>(center)) c->RemoveObserver(observer, name, object);
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void *observer) {
    if (auto *c = As<NotificationCenter>(center)) c->RemoveObserver(observer, nullptr, nullptr);
}

// The local center delivers at once whatever deliverImmediately says: nothing suspends it.
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name, const void *object,
                                          CFDictionaryRef userInfo, Boolean) {
    if (auto *c = As<NotificationCenter>(center)) c->Post(name, object, userInfo);
}

}  // extern "C"
