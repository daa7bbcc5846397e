/*
 * Implements in-process message ports: a process-wide Registry lists named local ports, a remote
 * port is a retained handle on one, and Send queues a copy of the data on the local port under its
 * mutex and signals its run-loop source. Deliver, run by that source, pops messages and hands them
 * to the callout one by one. Invalidate takes the queue and source under the mutex, releases them
 * outside it, then drops the registry entry and its reference.
 */
#include "MessagePort.h"

#include <CoreFoundation/CFString.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace cf {

namespace {

// The valid named local ports, each holding one reference.
struct Registry {
    std::mutex lock;
    std::vector<MessagePort *> ports;

    // Names match by CFEqual, so equal strings from different objects find the same port; unnamed
    // ports are never listed.
    std::vector<MessagePort *>::iterator Find(CFStringRef name) {
        return std::find_if(ports.begin(), ports.end(), [&](MessagePort *p) { return CFEqual(p->Name(), name); });
    }
};

Registry &Ports() {
    static Registry *const registry = new Registry;  // outlives threads still sending at exit
    return *registry;
}

const void *RetainPort(const void *port) { return CFRetain(port); }
void ReleasePort(const void *port) { CFRelease(port); }

}  // namespace

MessagePort::MessagePort(CFStringRef name, CFMessagePortCallBack callout, const CFMessagePortContext *context,
                         MessagePort *peer)
    : CFObject(kType), myName(name ? CFStringCreateCopy(nullptr, name) : nullptr), myCallout(callout), myPeer(peer) {
    if (context) myContext = *context;
    // The context is copied and its info retained through its own callback, balanced by the
    // release in the destructor.
    if (myContext.retain) myContext.info = const_cast<void *>(myContext.retain(myContext.info));
    if (myPeer) myPeer->Retain();
}

MessagePort::~MessagePort() {
    Invalidate();
    if (myContext.release) myContext.release(myContext.info);
    if (myPeer) myPeer->Release();
    if (myName) CFRelease(myName);
}

MessagePort *MessagePort::CreateLocal(CFStringRef name, CFMessagePortCallBack callout,
                                      const CFMessagePortContext *context) {
    Registry &registry = Ports();
    std::lock_guard lock(registry.lock);
    // Lookup and insertion share one lock, so two threads cannot register the same name.
    if (name && registry.Find(name) != registry.ports.end()) return nullptr;
    auto *port = new MessagePort(name, callout, context, nullptr);
    if (name) {
        // This extra reference belongs to the registry and is dropped by Invalidate.
        port->Retain();
        registry.ports.push_back(port);
    }
    return port;
}

MessagePort *MessagePort::CreateRemote(CFStringRef name) {
    if (!name) return nullptr;
    Registry &registry = Ports();
    std::lock_guard lock(registry.lock);
    auto it = registry.Find(name);
    // The constructor retains the found local port while the registry lock is still held.
    return it == registry.ports.end() ? nullptr : new MessagePort(name, nullptr, nullptr, *it);
}

// A remote port turns invalid as soon as its local port does.
bool MessagePort::IsValid() const { return myValid && (!myPeer || myPeer->IsValid()); }

void MessagePort::Invalidate() {
    CFRunLoopSourceRef source;
    std::deque<Message> dropped;
    {
        std::lock_guard lock(myMutex);
        // Only the first call does anything, so the destructor's call after an explicit one is a
        // no-op.
        if (!myValid) return;
        myValid = false;
        source = std::exchange(mySource, nullptr);
        dropped.swap(myQueue);
    }
    if (source) {
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
    Drop(dropped);
    bool registered = false;
    if (!myPeer && myName) {
        Registry &registry = Ports();
        std::lock_guard lock(registry.lock);
        auto it = std::find(registry.ports.begin(), registry.ports.end(), this);
        if (it != registry.ports.end()) {
            registry.ports.erase(it);
            registered = true;
        }
    }
    // Last: the registry's reference may be the final one.
    if (registered) Release();
}

CFRunLoopSourceRef MessagePort::CopySource(CFIndex order) {
    std::lock_guard lock(myMutex);
    if (myPeer || !myValid) return nullptr;
    if (!mySource) {
        // The source holds the port, so a delivery under way never outlives it.
        CFRunLoopSourceContext context{0, this, RetainPort, ReleasePort, nullptr, nullptr, nullptr, nullptr, nullptr, Deliver};
        mySource = CFRunLoopSourceCreate(nullptr, order, &context);
        // Messages queued before the source existed are signalled now, so they still get
        // delivered.
        if (!myQueue.empty()) CFRunLoopSourceSignal(mySource);
    }
    // The caller gets its own reference; the port keeps the one from creation until Invalidate.
    CFRetain(mySource);
    return mySource;
}

SInt32 MessagePort::Send(SInt32 msgid, CFDataRef data) {
    MessagePort *target = myPeer ? myPeer : this;
    // Checks the sender's own flag; the target's flag is checked again under its mutex, and a
    // message refused there has its copy released.
    if (!myValid) return kCFMessagePortIsInvalid;
    CFDataRef copy = data ? CFDataCreateCopy(nullptr, data) : nullptr;
    {
        std::lock_guard lock(target->myMutex);
        if (target->myValid) {
            target->myQueue.push_back({msgid, copy});
            if (target->mySource) CFRunLoopSourceSignal(target->mySource);
            copy = nullptr;
        }
    }
    if (copy) {
        CFRelease(copy);
        return kCFMessagePortIsInvalid;
    }
    // The main run loop is woken, since the callout is delivered there.
    CFRunLoopWakeUp(CFRunLoopGetMain());
    return kCFMessagePortSuccess;
}

bool MessagePort::Pop(Message &message) {
    std::lock_guard lock(myMutex);
    // Returns false once invalid, which ends a Deliver loop mid-queue.
    if (!myValid || myQueue.empty()) return false;
    message = myQueue.front();
    myQueue.pop_front();
    return true;
}

void MessagePort::Drop(std::deque<Message> &messages) {
    for (const Message &m : messages)
        if (m.data) CFRelease(m.data);
    messages.clear();
}

// One message at a time, so an invalidation during a callout stops the rest.
void MessagePort::Deliver(void *info) {
    auto *port = static_cast<MessagePort *>(info);
    Message message;
    while (port->Pop(message)) {
        if (port->myCallout) {
            // Any reply is released unread.
            CFDataRef reply = port->myCallout(reinterpret_cast<CFMessagePortRef>(port), message.msgid, message.data,
                                              port->myContext.info);
            if (reply) CFRelease(reply);
        }
        if (message.data) CFRelease(message.data);
    }
}

}  // namespace cf

using cf::As;
using cf::MessagePort;

extern "C" {

CFTypeID CFMessagePortGetTypeID(void) { return MessagePort::kType; }

CFMessagePortRef CFMessagePortCreateLocal(CFAllocatorRef, CFStringRef name, CFMessagePortCallBack callout,
                                          CFMessagePortContext *context, Boolean *shouldFreeInfo) {
    MessagePort *port = MessagePort::CreateLocal(name, callout, context);
    // True only when creation failed, telling the caller its info was not kept.
    if (shouldFreeInfo) *shouldFreeInfo = port == nullptr;
    return reinterpret_cast<CFMessagePortRef>(port);
}

CFMessagePortRef CFMessagePortCreateRemote(CFAllocatorRef, CFStringRef name) {
    return reinterpret_cast<CFMessagePortRef>(MessagePort::CreateRemote(name));
}

Boolean CFMessagePortIsValid(CFMessagePortRef ms) {
    auto *port = As<MessagePort>(ms);
    return port && port->IsValid();
}

void CFMessagePortInvalidate(CFMessagePortRef ms) {
    if (auto *port = As<MessagePort>(ms)) port->Invalidate();
}

CFStringRef CFMessagePortGetName(CFMessagePortRef ms) {
    auto *port = As<MessagePort>(ms);
    return port ? port->Name() : nullptr;
}

CFRunLoopSourceRef CFMessagePortCreateRunLoopSource(CFAllocatorRef, CFMessagePortRef local, CFIndex order) {
    auto *port = As<MessagePort>(local);
    return port ? port->CopySource(order) : nullptr;
}

// Nothing here waits for a reply: a request that wants one is refused rather than left
// unanswered. The queue has no bound, so a send never waits and its time-out is moot.
SInt32 CFMessagePortSendRequest(CFMessagePortRef remote, SInt32 msgid, CFDataRef data, CFTimeInterval, CFTimeInterval,
                                CFStringRef replyMode, CFDataRef *returnData) {
    // Cleared first, so every return leaves it null.
    if (returnData) *returnData = nullptr;
    auto *port = As<MessagePort>(remote);
    if (!port) return kCFMessagePortIsInvalid;
    if (replyMode) return kCFMessagePortTransportError;
    return port->Send(msgid, data);
}

}  // extern "C"
