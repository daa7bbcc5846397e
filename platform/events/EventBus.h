// Events between the programs of one user ("Apple events"), over the session D-Bus.
//
// Every program owns its bundle identifier as its bus name and receives events as calls of
// Event(s eventClass, s eventID) on the object /com/quorvex/Events, interface
// com.quorvex.Events. Events carry no parameters and are never answered; they are accepted
// only from connections of our own Unix user. Handlers run on GLib's default main context.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

typedef struct _GDBusConnection GDBusConnection;

namespace events {

class EventBus {
public:
    using Handler = std::function<void()>;
    using AnyHandler = std::function<void(const std::string &eventClass, const std::string &eventID)>;
    using OwnerHandler = std::function<void(bool owned)>;

    // Uses the process's session bus connection.
    EventBus();
    // Opens a connection of its own to the message bus at the address.
    explicit EventBus(const std::string &address);
    ~EventBus();
    EventBus(const EventBus &) = delete;
    EventBus &operator=(const EventBus &) = delete;

    bool IsConnected() const { return myConnection != nullptr; }

    // Starts receiving events and takes the bundle identifier as bus name, never queueing
    // for it: false when another process owns it already (another instance runs) or there
    // is no bus.
    bool Claim(const std::string &bundleID);

    // The handler of one event class and ID; installing again replaces it.
    void InstallHandler(const std::string &eventClass, const std::string &eventID, Handler handler);
    void RemoveHandler(const std::string &eventClass, const std::string &eventID);
    // The handler of every event that has no handler of its own: the main application
    // looks at each incoming event (a foreign "u@" class means a stray agent); empty removes it.
    void InstallFallbackHandler(AnyHandler handler);

    // Sends the event to the program owning the bundle identifier, without starting it and
    // without awaiting an answer. False when no program owns the name: nothing was sent.
    bool Send(const std::string &bundleID, const std::string &eventClass, const std::string &eventID);

    // Sends the event as the last one before the program exits: like Send, but it waits (a
    // few seconds at most) until the receiver has taken the event, because a receiver checks
    // the user of a sender that is still connected only.
    bool SendLast(const std::string &bundleID, const std::string &eventClass, const std::string &eventID);

    // Sends the event as soon as the bundle identifier has an owner, which may be at once;
    // an event still unsent after `wait` is dropped.
    void SendWhenRunning(const std::string &bundleID, const std::string &eventClass, const std::string &eventID,
                         std::chrono::milliseconds wait);

    // The bundle identifier has an owner on the bus: its program runs.
    bool IsRunning(const std::string &bundleID) const;

    // Calls the handler each time the bundle identifier gets an owner (true) or loses it
    // (false): its program started, or ended however it ended (the bus lets go of a dead
    // program's names). Answers the watch for Unwatch; 0 when there is no bus. A watch ends
    // with the bus at the latest.
    unsigned WatchOwner(const std::string &bundleID, OwnerHandler handler);
    void Unwatch(unsigned watch);

private:
    struct Waiting;

    enum class Answer { NotAwaited, Awaited };
    bool Deliver(const std::string &destination, const std::string &eventClass, const std::string &eventID,
                 Answer answer = Answer::NotAwaited);
    void Receive(const char *sender, const std::string &eventClass, const std::string &eventID);
    bool IsOwnUser(const char *sender) const;
    void Forget(Waiting *waiting);

    GDBusConnection *myConnection = nullptr;
    bool myOwnConnection = false;  // ours alone, so closed with us
    unsigned myRegistration = 0;
    std::map<std::pair<std::string, std::string>, Handler> myHandlers;
    AnyHandler myFallback;
    std::list<std::unique_ptr<Waiting>> myWaiting;
    std::set<unsigned> myWatches;
};

}  // namespace events
