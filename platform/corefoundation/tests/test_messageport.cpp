// Local message ports: named in the process, sends from any thread delivered in order on the
// main thread through the port's run-loop source.
#include "CFTestHelpers.h"
#include "RunLoopPump.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using cftest::PumpBriefly;
using cftest::PumpUntil;

namespace {

// One delivered message as the callout saw it: the id, the payload bytes as text, and the thread
// the callout ran on, which the tests compare with the pumping thread.
struct Received {
    SInt32 msgid;
    std::string text;
    std::thread::id thread;
};

// A local port whose callout records what it gets, scheduled in the default mode.
class RecordingPort {
public:
    // The context info is this object, which is how the static callout finds the vector to append
    // to. With scheduled false the port exists, but its source sits on no run loop until Schedule
    // is called.
    explicit RecordingPort(CFStringRef name, bool scheduled = true) {
        CFMessagePortContext context{};
        context.info = this;
        myPort = CFMessagePortCreateLocal(nullptr, name, Callout, &context, nullptr);
        if (myPort && scheduled) Schedule();
    }
    // Invalidating before the release stops any further callout into this object, whose messages
    // vector is about to go away.
    ~RecordingPort() {
        if (myPort) {
            CFMessagePortInvalidate(myPort);
            CFRelease(myPort);
        }
        if (mySource) CFRelease(mySource);
    }
    // The source goes on the main run loop in the default mode, so delivery happens only while
    // that loop runs in that mode, as PumpUntil and PumpBriefly make it do here.
    void Schedule() {
        mySource = CFMessagePortCreateRunLoopSource(nullptr, myPort, 0);
        CFRunLoopAddSource(CFRunLoopGetMain(), mySource, kCFRunLoopDefaultMode);
    }
    CFMessagePortRef Get() const { return myPort; }
    const std::vector<Received> &Messages() const { return myMessages; }

private:
    // Runs on whichever thread pumps the main run loop. The returned data is handed over without a
    // reference kept here, so the port becomes its owner, as its payload text notes.
    static CFDataRef Callout(CFMessagePortRef, SInt32 msgid, CFDataRef data, void *info) {
        static_cast<RecordingPort *>(info)->myMessages.push_back({msgid, cftest::BytesOf(data), std::this_thread::get_id()});
        return cftest::Bytes("reply, released by the port").release();
    }

    CFMessagePortRef myPort = nullptr;
    CFRunLoopSourceRef mySource = nullptr;
    std::vector<Received> myMessages;
};

// Sends with one-second send and receive timeouts. With replyMode null no reply is asked for, so
// reply must stay null. The status code is returned so each test can check it.
SInt32 Send(CFMessagePortRef port, SInt32 msgid, const std::string &text, CFStringRef replyMode = nullptr) {
    CFDataRef reply = nullptr;
    const SInt32 result = CFMessagePortSendRequest(port, msgid, cftest::Bytes(text), 1.0, 1.0, replyMode, &reply);
    EXPECT_EQ(reply, nullptr);
    return result;
}

TEST(MessagePort, ALocalNameIsTakenOnceUntilItsPortIsInvalidated) {
    CFStringRef name = CFSTR("com.quorvex.test.unique");
    RecordingPort first(name);
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_TRUE(CFEqual(CFMessagePortGetName(first.Get()), name));

    Boolean shouldFreeInfo = false;
    CFMessagePortContext context{};
    // A second local port under a name already taken fails. shouldFreeInfo set to true tells the
    // caller that the context info was not kept and is still its to free.
    EXPECT_EQ(CFMessagePortCreateLocal(nullptr, name, nullptr, &context, &shouldFreeInfo), nullptr);
    EXPECT_TRUE(shouldFreeInfo);

    // Invalidating frees the name at once, so a second port with it succeeds while first still
    // exists.
    CFMessagePortInvalidate(first.Get());
    EXPECT_FALSE(CFMessagePortIsValid(first.Get()));
    RecordingPort second(name);
    EXPECT_NE(second.Get(), nullptr);
}

TEST(MessagePort, SendsFromSeveralThreadsArriveOnTheMainThreadInOrderPerThread) {
    RecordingPort port(CFSTR("com.quorvex.test.threads"));
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) EXPECT_EQ(Send(port.Get(), t, std::to_string(i)), kCFMessagePortSuccess);
        });
    // Delivery needs this thread to run the main loop, so it pumps until every message is in and
    // only then joins the senders.
    ASSERT_TRUE(PumpUntil([&] { return port.Messages().size() == size_t(kThreads * kEach); }));
    for (auto &s : senders) s.join();

    std::map<SInt32, std::vector<int>> perThread;
    for (const Received &r : port.Messages()) {
        // Every callout must have run on this thread, the one pumping the main run loop.
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        perThread[r.msgid].push_back(std::stoi(r.text));
    }
    ASSERT_EQ(perThread.size(), size_t(kThreads));
    for (const auto &[thread, sequence] : perThread) {
        ASSERT_EQ(sequence.size(), size_t(kEach)) << "thread " << thread;
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(sequence[size_t(i)], i) << "thread " << thread;
    }
}

TEST(MessagePort, SendCopiesTheDataAndDoesNotWait) {
    RecordingPort port(CFSTR("com.quorvex.test.copy"));
    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(data, reinterpret_cast<const UInt8 *>("before"), 6);
    // Null reply mode and null reply pointer make this a one-way send.
    EXPECT_EQ(CFMessagePortSendRequest(port.Get(), 7, data, 1, 1, nullptr, nullptr), kCFMessagePortSuccess);
    EXPECT_TRUE(port.Messages().empty());  // queued, not delivered inside the send
    // Overwriting the bytes after the send must not reach the message; the later check for
    // "before" shows the payload was copied at send time.
    CFDataReplaceBytes(data, CFRangeMake(0, 6), reinterpret_cast<const UInt8 *>("after!"), 6);
    CFRelease(data);
    ASSERT_TRUE(PumpUntil([&] { return port.Messages().size() == 1; }));
    EXPECT_EQ(port.Messages()[0].msgid, 7);
    EXPECT_EQ(port.Messages()[0].text, "before");
}

TEST(MessagePort, MessagesSentBeforeTheSourceIsScheduledWaitForIt) {
    RecordingPort port(CFSTR("com.quorvex.test.later"), false);
    EXPECT_EQ(Send(port.Get(), 0, "early"), kCFMessagePortSuccess);
    // Without a scheduled source nothing is delivered, yet the message is kept and arrives once
    // Schedule puts the source on the loop.
    PumpBriefly();
    EXPECT_TRUE(port.Messages().empty());
    port.Schedule();
    ASSERT_TRUE(PumpUntil([&] { return port.Messages().size() == 1; }));
    EXPECT_EQ(port.Messages()[0].text, "early");
}

TEST(MessagePort, ARemotePortReachesTheLocalOneWhileItIsValid) {
    CFStringRef name = CFSTR("com.quorvex.test.remote");
    // No remote port can be made for a name that no local port holds yet.
    EXPECT_EQ(CFMessagePortCreateRemote(nullptr, name), nullptr);
    RecordingPort local(name);
    CFMessagePortRef remote = CFMessagePortCreateRemote(nullptr, name);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(CFMessagePortIsValid(remote));
    // A remote port cannot be scheduled: no run-loop source is made for it.
    EXPECT_EQ(CFMessagePortCreateRunLoopSource(nullptr, remote, 0), nullptr);
    std::thread([&] { EXPECT_EQ(Send(remote, 3, "via remote"), kCFMessagePortSuccess); }).join();
    ASSERT_TRUE(PumpUntil([&] { return local.Messages().size() == 1; }));
    EXPECT_EQ(local.Messages()[0].text, "via remote");

    // Invalidating the local port makes its remote counterpart invalid too, so later sends through
    // it fail with kCFMessagePortIsInvalid.
    CFMessagePortInvalidate(local.Get());
    EXPECT_FALSE(CFMessagePortIsValid(remote));
    EXPECT_EQ(Send(remote, 3, "too late"), kCFMessagePortIsInvalid);
    CFRelease(remote);
}

TEST(MessagePort, InvalidatingDropsWhatWasNotDelivered) {
    RecordingPort port(CFSTR("com.quorvex.test.dropped"));
    EXPECT_EQ(Send(port.Get(), 0, "never"), kCFMessagePortSuccess);
    // Invalidated before any pump, so the queued message is dropped instead of delivered.
    CFMessagePortInvalidate(port.Get());
    PumpBriefly();
    EXPECT_TRUE(port.Messages().empty());
    EXPECT_EQ(Send(port.Get(), 0, "refused"), kCFMessagePortIsInvalid);
}

// Nothing here waits for a reply, so a request that wants one is refused, not left hanging.
TEST(MessagePort, ARequestForAReplyIsRefused) {
    RecordingPort port(CFSTR("com.quorvex.test.reply"));
    // A non-null reply mode asks for a reply; the send fails with a transport error and the
    // message is not delivered either.
    EXPECT_EQ(Send(port.Get(), 0, "answer me", kCFRunLoopDefaultMode), kCFMessagePortTransportError);
    PumpBriefly();
    EXPECT_TRUE(port.Messages().empty());
}

}  // namespace
