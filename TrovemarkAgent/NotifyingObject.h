// An object with an identity of its own (a new UUID) that posts named notifications to the
// process's local notification center, with that identity as their object. It may post from
// any thread; delivery is always on the main thread. Posts made on the main thread are
// coalesced and delivered on a later pass of the main run loop, never inside the post.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <set>
#include <string>
#include <vector>

class NotifyingObject {
public:
    NotifyingObject();
    // A copy is a new object: identity, port and sources of its own, an empty queue.
    NotifyingObject(const NotifyingObject &);
    NotifyingObject &operator=(const NotifyingObject &);
    ~NotifyingObject();

    // The identity to observe; valid as long as the object lives.
    CFStringRef Object() const { return myName; }
    // Posts the name, from any thread.
    void PostNotification(const std::string &name);
    // Delivers the names waiting on the main thread.
    void HandleQueue();
    // Delivers a name posted on another thread; answers no reply data.
    CFDataRef HandleCFMessagePortCallback(CFMessagePortRef port, SInt32 messageID, CFDataRef data);

    static void ProcessQueue(void *info);
    static CFDataRef CFMessagePortCallback(CFMessagePortRef port, SInt32 messageID, CFDataRef data, void *info);

private:
    void _initialize();
    void Deliver(CFStringRef name);

    CFStringRef myName = nullptr;
    std::vector<std::string> myQueue;
    std::set<std::string> myQueued;
    CFMessagePortRef myMessagePort = nullptr;
    CFRunLoopSourceRef myPortSource = nullptr;
    CFRunLoopSourceRef myQueueSource = nullptr;
};
