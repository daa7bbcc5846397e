// The local notification center: synchronous delivery by name and object, removal.
#include "CFTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test uses the one local center, so registrations outlive a test unless removed, which
// Observer's destructor does.
CFNotificationCenterRef Center() { return CFNotificationCenterGetLocalCenter(); }

// An observer that records the notifications it gets; unregistered when it goes.
struct Observer {
    std::vector<std::string> names;
    std::thread::id thread;
    std::function<void()> onNotification;

    // Removes every registration made with this pointer, so no callback can reach an observer
    // after it is destroyed.
    ~Observer() { CFNotificationCenterRemoveEveryObserver(Center(), this); }
    // The observer pointer given to the center is this, which Callback casts back. A null name or
    // object means any name or any object.
    void Observe(CFStringRef name, const void *object) {
        CFNotificationCenterAddObserver(Center(), this, Callback, name, object,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }
    // Runs on the posting thread during the post. A null or unconvertible name is recorded as an
    // empty string. onNotification lets a test act from inside a delivery.
    static void Callback(CFNotificationCenterRef, void *observer, CFNotificationName name, const void *,
                         CFDictionaryRef) {
        auto *self = static_cast<Observer *>(observer);
        self->names.push_back(cftest::Text(name).value_or(""));
        self->thread = std::this_thread::get_id();
        if (self->onNotification) self->onNotification();
    }
};

// No user info, and the flag to override suspension is off.
void Post(CFStringRef name, const void *object) {
    CFNotificationCenterPostNotification(Center(), name, object, nullptr, false);
}

TEST(NotificationCenter, IsOneObjectForTheProcess) {
    EXPECT_EQ(Center(), CFNotificationCenterGetLocalCenter());
    EXPECT_EQ(CFGetTypeID(Center()), CFNotificationCenterGetTypeID());
}

// An object is matched by pointer: an equal string at another address is another object.
TEST(NotificationCenter, DeliversByNameAndObject) {
    // Two strings with the same text at different addresses, used to show that matching compares
    // the object pointer and not its value.
    cftest::Ref<CFStringRef> identity = cftest::Str("9F1C-IDENTITY"), equalIdentity = cftest::Str("9F1C-IDENTITY");
    int plainObject = 0;
    struct Case {
        CFStringRef observedName;
        const void *observedObject;
        CFStringRef postedName;
        const void *postedObject;
        bool delivered;
    };
    const Case cases[] = {
        {CFSTR("TrashManagerChanged"), identity, CFSTR("TrashManagerChanged"), identity, true},
        {nullptr, identity, CFSTR("AnyName"), identity, true},
        {nullptr, identity, CFSTR("AnyName"), equalIdentity, false},
        {nullptr, identity, CFSTR("AnyName"), nullptr, false},
        {CFSTR("TrashManagerChanged"), nullptr, CFSTR("TrashManagerChanged"), &plainObject, true},
        {CFSTR("TrashManagerChanged"), nullptr, CFSTR("OtherName"), identity, false},
        {nullptr, nullptr, CFSTR("OtherName"), nullptr, true},
        {nullptr, &plainObject, CFSTR("OtherName"), &plainObject, true},
    };
    // A fresh observer per case is removed at the end of each iteration, so no case sees another
    // case's registration. The index in the failure message is the element's offset in the array.
    for (const Case &c : cases) {
        Observer observer;
        observer.Observe(c.observedName, c.observedObject);
        Post(c.postedName, c.postedObject);
        EXPECT_EQ(observer.names.size(), c.delivered ? 1u : 0u) << "case " << (&c - cases);
    }
}

TEST(NotificationCenter, DeliversOnThePostingThreadBeforeThePostReturns) {
    Observer observer;
    observer.Observe(CFSTR("Worker"), nullptr);
    std::thread::id worker;
    size_t seenInPost = 0;
    std::thread([&] {
        worker = std::this_thread::get_id();
        Post(CFSTR("Worker"), nullptr);
        // Read on the worker right after Post returns, so 1 means delivery finished inside the
        // post. The join makes these writes visible to the checks below.
        seenInPost = observer.names.size();
    }).join();
    EXPECT_EQ(seenInPost, 1u);
    EXPECT_EQ(observer.thread, worker);
}

TEST(NotificationCenter, RemovedObserversGetNothing) {
    int object = 0;
    Observer byName, everything;
    byName.Observe(CFSTR("First"), nullptr);
    byName.Observe(CFSTR("Second"), nullptr);
    everything.Observe(nullptr, &object);
    everything.Observe(CFSTR("First"), nullptr);

    // Removes only byName's "First" registration; its "Second" registration stays, so only
    // "Second" is recorded.
    CFNotificationCenterRemoveObserver(Center(), &byName, CFSTR("First"), nullptr);
    CFNotificationCenterRemoveEveryObserver(Center(), &everything);
    // This post would match both of everything's registrations, by name and by object, but all of
    // them were removed.
    Post(CFSTR("First"), &object);
    Post(CFSTR("Second"), &object);
    EXPECT_EQ(byName.names, (std::vector<std::string>{"Second"}));
    EXPECT_TRUE(everything.names.empty());
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledAnyMore) {
    Observer first, second;
    // second stays uncalled only if first runs before it, so this relies on delivery in
    // registration order.
    first.onNotification = [&] { CFNotificationCenterRemoveEveryObserver(Center(), &second); };
    first.Observe(CFSTR("Chain"), nullptr);
    second.Observe(CFSTR("Chain"), nullptr);
    Post(CFSTR("Chain"), nullptr);
    EXPECT_EQ(first.names.size(), 1u);
    EXPECT_TRUE(second.names.empty());
}

TEST(NotificationCenter, ObserversComeAndGoWhileOtherThreadsPost) {
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    // A capture-less lambda converts to the plain function pointer the center wants; the observer
    // pointer is the atomic counter itself.
    auto count = [](CFNotificationCenterRef, void *observer, CFNotificationName, const void *, CFDictionaryRef) {
        ++*static_cast<std::atomic<int> *>(observer);
    };
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            while (!done) Post(CFSTR("Busy"), nullptr);
        });
    // Each add is undone at once while four threads keep posting, so registration changes race
    // with deliveries.
    for (int i = 0; i < 2000; ++i) {
        CFNotificationCenterAddObserver(Center(), &delivered, count, CFSTR("Busy"), nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
        CFNotificationCenterRemoveObserver(Center(), &delivered, CFSTR("Busy"), nullptr);
    }
    done = true;
    for (auto &p : posters) p.join();
    // After the last removal and the joins nothing is registered, so one more post must leave the
    // count unchanged.
    const int settled = delivered;
    Post(CFSTR("Busy"), nullptr);
    EXPECT_EQ(delivered, settled);
}

}  // namespace
