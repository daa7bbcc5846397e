/*
 * Each object gets a fresh UUID as its identity and as the name of a local message port, and two
 * sources on the main run loop: the port's source carries names posted on other threads, and a
 * queue source drains names posted on the main thread. Both paths end in Deliver, which posts to
 * the local center with the UUID as the object.
 */
#include "NotifyingObject.h"

#include <unistd.h>

namespace {

// The thread whose id equals the process id is taken for the main one; any other thread posts
// through the port.
bool IsMainThread() {
    return gettid() == getpid();
}

// A string over the name's own bytes, for as long as the name lives; the caller releases it.
CFStringRef CreateName(const std::string &name) {
    return CFStringCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(name.data()), CFIndex(name.size()),
                                         kCFStringEncodingUTF8, false, kCFAllocatorNull);
}

void InvalidateAndRelease(CFRunLoopSourceRef source) {
    if (!source) return;
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

}  // namespace

NotifyingObject::NotifyingObject() {
    _initialize();
}

NotifyingObject::NotifyingObject(const NotifyingObject &) {
    _initialize();
}

// Assignment keeps this object's own identity, port, sources and queue; nothing is taken from the
// other.
NotifyingObject &NotifyingObject::operator=(const NotifyingObject &) {
    return *this;
}

NotifyingObject::~NotifyingObject() {
    if (myName) CFRelease(myName);
    if (myMessagePort) {
        CFMessagePortInvalidate(myMessagePort);
        CFRelease(myMessagePort);
    }
    InvalidateAndRelease(myPortSource);
    InvalidateAndRelease(myQueueSource);
}

void NotifyingObject::_initialize() {
    CFUUIDRef uuid = CFUUIDCreate(nullptr);
    myName = CFUUIDCreateString(nullptr, uuid);
    CFRelease(uuid);

    // Without a port, posts from other threads are lost; the agent posts on the main thread.
    CFMessagePortContext portContext = {0, this, nullptr, nullptr, nullptr};
    myMessagePort = CFMessagePortCreateLocal(nullptr, myName, CFMessagePortCallback, &portContext, nullptr);
    if (myMessagePort) myPortSource = CFMessagePortCreateRunLoopSource(nullptr, myMessagePort, 0);
    if (myPortSource) CFRunLoopAddSource(CFRunLoopGetMain(), myPortSource, kCFRunLoopDefaultMode);

    // ProcessQueue sits in the perform slot, so it runs on the main run loop once the source is
    // signalled.
    CFRunLoopSourceContext queueContext = {0,       this,    nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, ProcessQueue};
    myQueueSource = CFRunLoopSourceCreate(nullptr, 0, &queueContext);
    if (myQueueSource) CFRunLoopAddSource(CFRunLoopGetMain(), myQueueSource, kCFRunLoopDefaultMode);
}

void NotifyingObject::PostNotification(const std::string &name) {
    if (!IsMainThread()) {
        CFStringRef string = CreateName(name);
        CFDataRef data =
            string ? CFStringCreateExternalRepresentation(nullptr, string, kCFStringEncodingUTF8, '?') : nullptr;
        if (string) CFRelease(string);
        if (!data) return;
        CFDataRef reply = nullptr;
        // Carried as UTF-8 bytes ('?' for what cannot be encoded) and decoded by the port's
        // callback on the main thread; a failure to send drops the post.
        if (myMessagePort) CFMessagePortSendRequest(myMessagePort, 0, data, 1.0, 1.0, nullptr, &reply);
        if (reply) CFRelease(reply);
        CFRelease(data);
        return;
    }
    // A name already waiting is not queued twice: posting A, B, A before the pass delivers A then
    // B.
    if (myQueued.count(name)) return;
    // One signal is enough while the queue is not empty, since a single perform drains all of it.
    if (myQueue.empty() && myQueueSource) CFRunLoopSourceSignal(myQueueSource);
    myQueue.push_back(name);
    myQueued.insert(name);
}

void NotifyingObject::HandleQueue() {
    // Emptied first, so that a name posted during delivery is queued again.
    const std::vector<std::string> names = std::move(myQueue);
    // A moved-from vector is left in an unspecified state, so it is cleared before new names are
    // pushed.
    myQueue.clear();
    myQueued.clear();
    for (const std::string &name : names) {
        CFStringRef string = CreateName(name);
        if (!string) continue;
        Deliver(string);
        CFRelease(string);
    }
}

CFDataRef NotifyingObject::HandleCFMessagePortCallback(CFMessagePortRef, SInt32, CFDataRef data) {
    CFStringRef name = data ? CFStringCreateFromExternalRepresentation(nullptr, data, kCFStringEncodingUTF8) : nullptr;
    if (name) {
        Deliver(name);
        CFRelease(name);
    }
    return nullptr;
}

void NotifyingObject::ProcessQueue(void *info) {
    static_cast<NotifyingObject *>(info)->HandleQueue();
}

CFDataRef NotifyingObject::CFMessagePortCallback(CFMessagePortRef port, SInt32 messageID, CFDataRef data, void *info) {
    return static_cast<NotifyingObject *>(info)->HandleCFMessagePortCallback(port, messageID, data);
}

void NotifyingObject::Deliver(CFStringRef name) {
    CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(), name, myName, nullptr, false);
}
