/*
 * Connects to the session bus, or to a bus at a given address, and carries events as calls to one
 * Event(eventClass, eventID) method on a fixed object path. Claim registers that object once and
 * asks the bus for a well-known name. Send and SendLast first check that the name has an owner,
 * then Deliver builds the call. SendWhenRunning keeps a Waiting in myWaiting until the name gains
 * an owner or its timer fires, and Forget ends both. Incoming calls reach Receive, which drops
 * senders of another uid and runs the handler stored for the exact pair, or else the fallback.
 */
#include "EventBus.h"

#include <gio/gio.h>
#include <unistd.h>

namespace events {

namespace {

constexpr const char *kObjectPath = "/com/quorvex/Events";
constexpr const char *kInterface = "com.quorvex.Events";
constexpr const char *kMethod = "Event";
constexpr const char *kBus = "org.freedesktop.DBus";
constexpr const char *kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
// RequestName replies: 1 is primary owner and 4 is already owner; any other reply, such as one
// saying the name exists, counts as a failed claim.
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
constexpr int kBusTimeoutMs = 5000;
constexpr int kLastEventTimeoutMs = 2000;

// Describes the single method that is registered at kObjectPath: Event, taking two strings.
GDBusInterfaceInfo *Interface() {
    // Parsed once and kept for the life of the process.
    static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
        "<node><interface name='com.quorvex.Events'><method name='Event'>"
        "<arg type='s' name='eventClass' direction='in'/><arg type='s' name='eventID' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    // The XML holds exactly one interface, so index 0 is it.
    return node->interfaces[0];
}

// A call to the message bus itself; null on any failure.
GVariant *CallBus(GDBusConnection *connection, const char *method, GVariant *parameters, const char *replyType) {
    // Destination, interface and object are the bus's own; a reply that does not match replyType
    // also comes back as null.
    return g_dbus_connection_call_sync(connection, kBus, kBusPath, kBus, method, parameters,
                                       G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
                                       nullptr);
}

// Strings sent as "s" in a GVariant must be valid UTF-8, so Deliver rejects other text before
// building a message.
bool IsText(const std::string &text) { return g_utf8_validate(text.data(), text.size(), nullptr); }

}  // namespace

// One pending SendWhenRunning, owned by myWaiting; both callbacks get a pointer to it, and watch
// or timeout is 0 once that source is gone.
struct EventBus::Waiting {
    EventBus *bus;
    std::string eventClass, eventID;
    guint watch = 0;
    guint timeout = 0;
};

// Shared session connection; it is null on failure, and every method checks for null first.
EventBus::EventBus() : myConnection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

// A private connection that authenticates as a client and acts as a bus connection;
// myOwnConnection makes the destructor close it.
EventBus::EventBus(const std::string &address)
    : myConnection(g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr)),
      myOwnConnection(true) {}

// Pending waits are forgotten first, so that no later callback can reach this object; only a
// private connection is closed, and a shared one is just released.
EventBus::~EventBus() {
    while (!myWaiting.empty()) Forget(myWaiting.front().get());
    if (!myConnection) return;
    for (const unsigned watch : myWatches) g_dbus_connection_signal_unsubscribe(myConnection, watch);
    if (myRegistration) g_dbus_connection_unregister_object(myConnection, myRegistration);
    if (myOwnConnection) g_dbus_connection_close_sync(myConnection, nullptr, nullptr);
    g_object_unref(myConnection);
}

bool EventBus::Claim(const std::string &bundleID) {
    // Invalid names and unique names such as ":1.5" cannot be claimed.
    if (!myConnection || !g_dbus_is_name(bundleID.c_str()) || g_dbus_is_unique_name(bundleID.c_str())) return false;
    // The object is registered on the first claim only; later claims just request further names
    // for it.
    if (!myRegistration) {
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *,
               GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self) {
                const gchar *eventClass = nullptr, *eventID = nullptr;
                // "&s" borrows the strings from parameters, so they are valid only during this
                // callback; Receive copies them into std::string.
                g_variant_get(parameters, "(&s&s)", &eventClass, &eventID);
                static_cast<EventBus *>(self)->Receive(sender, eventClass, eventID);
                // An empty answer, and only to a sender that asked for one (SendLast).
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        myRegistration = g_dbus_connection_register_object(myConnection, kObjectPath, Interface(), &vtable, this,
                                                           nullptr, nullptr);
        if (!myRegistration) return false;
    }
    // DO_NOT_QUEUE makes a name that is already held elsewhere fail at once instead of waiting in
    // line.
    GVariant *reply = CallBus(myConnection, "RequestName", g_variant_new("(su)", bundleID.c_str(), kDoNotQueue), "(u)");
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == kPrimaryOwner || result == kAlreadyOwner;
}

void EventBus::InstallHandler(const std::string &eventClass, const std::string &eventID, Handler handler) {
    // A second install for the same pair replaces the first.
    myHandlers[{eventClass, eventID}] = std::move(handler);
}

void EventBus::RemoveHandler(const std::string &eventClass, const std::string &eventID) {
    myHandlers.erase({eventClass, eventID});
}

bool EventBus::Send(const std::string &bundleID, const std::string &eventClass, const std::string &eventID) {
    // True once the call is queued; it does not confirm that the receiver handled it.
    return IsRunning(bundleID) && Deliver(bundleID, eventClass, eventID);
}

bool EventBus::SendLast(const std::string &bundleID, const std::string &eventClass, const std::string &eventID) {
    // Blocks for up to kLastEventTimeoutMs until the receiver replies.
    return IsRunning(bundleID) && Deliver(bundleID, eventClass, eventID, Answer::Awaited);
}

void EventBus::SendWhenRunning(const std::string &bundleID, const std::string &eventClass,
                               const std::string &eventID, std::chrono::milliseconds wait) {
    // A bad name or a missing connection ends the call silently, and nothing is reported.
    if (!myConnection || !g_dbus_is_name(bundleID.c_str())) return;
    // The list owns the Waiting; the reference stays valid because list nodes never move.
    auto &waiting = *myWaiting.emplace_back(new Waiting{this, eventClass, eventID});
    waiting.watch = g_bus_watch_name_on_connection(
        myConnection, bundleID.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *owner, gpointer data) {
            auto *w = static_cast<Waiting *>(data);
            // Delivers to the unique owner name that the watch reports, then Forget removes the
            // watch, the timer and this Waiting.
            w->bus->Deliver(owner, w->eventClass, w->eventID);
            w->bus->Forget(w);
        },
        nullptr, &waiting, nullptr);
    // The wait is given in milliseconds; if no owner appears in time, the Waiting is dropped and
    // nothing is sent.
    waiting.timeout = g_timeout_add(
        guint(wait.count()),
        [](gpointer data) {
            auto *w = static_cast<Waiting *>(data);
            w->timeout = 0;  // this source ends as the callback returns
            w->bus->Forget(w);
            return gboolean(G_SOURCE_REMOVE);
        },
        &waiting);
}

bool EventBus::IsRunning(const std::string &bundleID) const {
    if (!myConnection || !g_dbus_is_name(bundleID.c_str())) return false;
    // One synchronous round trip to the bus, bounded by kBusTimeoutMs.
    GVariant *reply = CallBus(myConnection, "NameHasOwner", g_variant_new("(s)", bundleID.c_str()), "(b)");
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

unsigned EventBus::WatchOwner(const std::string &bundleID, OwnerHandler handler) {
    // 0 means no watch; Unwatch ignores it.
    if (!myConnection || !g_dbus_is_name(bundleID.c_str())) return 0;
    // The bus says so in NameOwnerChanged(name, old owner, new owner), matched here by its name;
    // a new owner "" is none.
    const unsigned watch = g_dbus_connection_signal_subscribe(
        myConnection, kBus, kBus, "NameOwnerChanged", kBusPath, bundleID.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
           gpointer data) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
            const gchar *newOwner = nullptr;
            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
            const OwnerHandler handler = *static_cast<OwnerHandler *>(data);  // the handler may end the watch
            // True when the name gained an owner, false when it lost one.
            handler(*newOwner != '\0');
        },
        new OwnerHandler(std::move(handler)), [](gpointer data) { delete static_cast<OwnerHandler *>(data); });
    if (watch) myWatches.insert(watch);
    return watch;
}

void EventBus::Unwatch(unsigned watch) {
    // Only ids this bus made are unsubscribed, so a second Unwatch with the same id does nothing.
    if (myWatches.erase(watch)) g_dbus_connection_signal_unsubscribe(myConnection, watch);
}

bool EventBus::Deliver(const std::string &destination, const std::string &eventClass, const std::string &eventID,
                       Answer answer) {
    if (!myConnection || !IsText(eventClass) || !IsText(eventID)) return false;
    GDBusMessage *message = g_dbus_message_new_method_call(destination.c_str(), kObjectPath, kInterface, kMethod);
    g_dbus_message_set_body(message, g_variant_new("(ss)", eventClass.c_str(), eventID.c_str()));
    bool sent = false;
    if (answer == Answer::Awaited) {
        // NO_AUTO_START keeps the bus from launching a receiver that is not running.
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
        GDBusMessage *reply = g_dbus_connection_send_message_with_reply_sync(
            myConnection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kLastEventTimeoutMs, nullptr, nullptr, nullptr);
        // An error reply or a timeout counts as not sent.
        sent = reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (reply) g_object_unref(reply);
    } else {
        // One-way: no reply is expected, and the receiver returns none.
        g_dbus_message_set_flags(message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                            G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
        sent = g_dbus_connection_send_message(myConnection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    }
    g_object_unref(message);
    return sent;
}

void EventBus::Receive(const char *sender, const std::string &eventClass, const std::string &eventID) {
    // On a message bus the sender is a unique name; calls from connections of another uid are
    // dropped.
    if (!IsOwnUser(sender)) return;
    const auto found = myHandlers.find({eventClass, eventID});
    if (found == myHandlers.end()) {
        // Copied before the call so the fallback can replace or clear myFallback while it runs.
        if (const AnyHandler fallback = myFallback) fallback(eventClass, eventID);  // it may remove itself
        return;
    }
    const Handler handler = found->second;  // the handler may remove itself
    handler();
}

void EventBus::InstallFallbackHandler(AnyHandler handler) { myFallback = std::move(handler); }

bool EventBus::IsOwnUser(const char *sender) const {
    if (!sender) return false;
    // Costs one synchronous bus round trip for each incoming event.
    GVariant *reply = CallBus(myConnection, "GetConnectionUnixUser", g_variant_new("(s)", sender), "(u)");
    if (!reply) return false;
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    return uid == getuid();
}

void EventBus::Forget(Waiting *waiting) {
    // After this the Waiting is destroyed, so callers must not touch the pointer again.
    if (waiting->watch) g_bus_unwatch_name(waiting->watch);
    if (waiting->timeout) g_source_remove(waiting->timeout);
    myWaiting.remove_if([waiting](const auto &w) { return w.get() == waiting; });
}

}  // namespace events
