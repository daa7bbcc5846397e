// Local message ports: named ports of this process. A send from any thread queues a copy of
// the data; the port's run-loop source hands the queue to the callout on the main thread.
// A named port stays registered, and alive, until it is invalidated, so a lookup by name
// never meets a port that is being destroyed. A remote port is a handle on a local one.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFMessagePort.h>

#include <deque>
#include <mutex>

namespace cf {

class MessagePort final : public CFObject {
public:
    static constexpr CFTypeID kType = kTypeMessagePort;

    // Null when a valid local port already has the name.
    static MessagePort *CreateLocal(CFStringRef name, CFMessagePortCallBack callout, const CFMessagePortContext *context);
    // Null when no valid local port has the name.
    static MessagePort *CreateRemote(CFStringRef name);
    ~MessagePort() override;

    bool IsValid() const;
    void Invalidate();
    CFStringRef Name() const { return myName; }
    // The local port's source, made on the first call; null for a remote or invalid port.
    CFRunLoopSourceRef CopySource(CFIndex order);
    SInt32 Send(SInt32 msgid, CFDataRef data);

private:
    struct Message {
        SInt32 msgid;
        CFDataRef data;
    };
    MessagePort(CFStringRef name, CFMessagePortCallBack callout, const CFMessagePortContext *context, MessagePort *peer);
    static void Deliver(void *port);
    bool Pop(Message &message);
    void Drop(std::deque<Message> &messages);

    const CFStringRef myName;
    const CFMessagePortCallBack myCallout;
    CFMessagePortContext myContext{};
    MessagePort *const myPeer;  // a remote port's local port, retained; null for a local port
    std::atomic<bool> myValid{true};
    std::mutex myMutex;
    std::deque<Message> myQueue;
    CFRunLoopSourceRef mySource = nullptr;
};

}  // namespace cf
