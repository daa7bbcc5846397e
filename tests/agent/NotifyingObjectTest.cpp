// Notifications of a NotifyingObject: coalesced on the main thread, delivered there from any
// thread, addressed by the object's own identity.
#include "BusSupport.h"
#include "NotifyingObject.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using testsupport::PumpUntil;

namespace {

// What an observer of one object received: each name, whether it came on the main thread,
// and the test's state at that moment.
class Observer {
public:
    // The state pointer may be null; each delivery then records 0. Only notifications whose object
    // is this object's identity reach the callback, delivered immediately.
    explicit Observer(const NotifyingObject &object, const int *state = nullptr) : myState(state) {
        CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), this, Callback, nullptr, object.Object(),
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }
    // Removes every registration of this observer, so no callback reaches it once destroyed.
    ~Observer() { CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), this); }

    std::vector<std::string> names;
    std::vector<int> states;
    bool allOnMainThread = true;
    std::function<void(const std::string &)> onReceive;

private:
    static void Callback(CFNotificationCenterRef, void *observer, CFNotificationName name, const void *,
                         CFDictionaryRef) {
        auto *self = static_cast<Observer *>(observer);
        // The names posted here fit the 256-byte buffer.
        char text[256] = "";
        CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
        self->names.push_back(text);
        self->states.push_back(self->myState ? *self->myState : 0);
        // The main thread's thread id equals the process id; one delivery on another thread clears
        // the flag for good.
        self->allOnMainThread = self->allOnMainThread && gettid() == getpid();
        // Runs inside the delivery, so a test can post again from within it.
        if (self->onReceive) self->onReceive(text);
    }

    const int *myState;
};

// A pump whose condition holds at once, run after a wait before checking that nothing beyond the
// awaited deliveries came.
void Drain() { PumpUntil([] { return true; }); }

TEST(NotifyingObjectTest, PostsOnTheMainThreadAreCoalescedAndDeliveredAfterTheHandler) {
    NotifyingObject object;
    int state = 1;
    Observer observer(object, &state);
    object.PostNotification("TrashManagerChanged");
    object.PostNotification("Other");
    object.PostNotification("TrashManagerChanged");
    // Both recorded states must be 2: delivery happens only after the posting code has returned
    // and the pump runs.
    state = 2;  // what the handler that posted leaves behind
    EXPECT_TRUE(observer.names.empty()) << "nothing is delivered inside the post";
    EXPECT_TRUE(PumpUntil([&] { return observer.names.size() >= 2; }));
    Drain();
    // The repeated "TrashManagerChanged" is coalesced into one delivery, kept in the order of its
    // first post.
    EXPECT_EQ(observer.names, (std::vector<std::string>{"TrashManagerChanged", "Other"}));
    EXPECT_EQ(observer.states, (std::vector<int>{2, 2}));
}

TEST(NotifyingObjectTest, ANamePostedDuringDeliveryComesAgainLater) {
    NotifyingObject object;
    Observer observer(object);
    observer.onReceive = [&](const std::string &name) {
        // During the first delivery the name is posted again; it must come a second time.
        if (observer.names.size() == 1) object.PostNotification(name);
    };
    object.PostNotification("Again");
    EXPECT_TRUE(PumpUntil([&] { return observer.names.size() == 2; }));
}

TEST(NotifyingObjectTest, PostsFromAnotherThreadAreEachDeliveredOnTheMainThread) {
    NotifyingObject object;
    Observer observer(object);
    std::thread([&] {
        object.PostNotification("FromWorker");
        object.PostNotification("FromWorker");
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return observer.names.size() == 2; }));
    Drain();
    // From another thread, the two equal posts are each delivered, not coalesced.
    EXPECT_EQ(observer.names, (std::vector<std::string>{"FromWorker", "FromWorker"}));
    EXPECT_TRUE(observer.allOnMainThread);
}

TEST(NotifyingObjectTest, EachObjectHasAnIdentityOfItsOwn) {
    NotifyingObject first, second;
    // A copy gets an identity of its own, so observers of the original do not hear it.
    NotifyingObject copy(first);
    EXPECT_FALSE(CFEqual(first.Object(), second.Object()));
    EXPECT_FALSE(CFEqual(first.Object(), copy.Object()));
    const CFStringRef before = second.Object();
    second = first;
    EXPECT_EQ(second.Object(), before) << "assignment changes nothing";

    Observer ofFirst(first), ofSecond(second), ofCopy(copy);
    first.PostNotification("First");
    second.PostNotification("Second");
    Drain();
    // "ofCopy" stays empty: nothing is posted to the copy, and it does not share the first
    // object's identity.
    EXPECT_TRUE(PumpUntil([&] { return ofFirst.names.size() == 1 && ofSecond.names.size() == 1; }));
    EXPECT_EQ(ofFirst.names, std::vector<std::string>{"First"});
    EXPECT_EQ(ofSecond.names, std::vector<std::string>{"Second"});
    EXPECT_TRUE(ofCopy.names.empty());
}

TEST(NotifyingObjectTest, ACopyStartsWithAnEmptyQueue) {
    NotifyingObject original;
    original.PostNotification("Waiting");
    // The original keeps its waiting "Waiting"; the copy starts empty, so it delivers only "Own".
    NotifyingObject copy(original);
    Observer ofOriginal(original), ofCopy(copy);
    copy.PostNotification("Own");
    EXPECT_TRUE(PumpUntil([&] { return ofOriginal.names.size() == 1 && ofCopy.names.size() == 1; }));
    EXPECT_EQ(ofCopy.names, std::vector<std::string>{"Own"});
}

}  // namespace
