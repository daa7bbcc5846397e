/*
 * Plays the status notifier watcher on the session bus, so the agent's tray item can be seen. The
 * constructor registers the watcher object and claims the watcher's name, then pumps until the
 * name is owned and throws otherwise. Each RegisterStatusNotifierItem call appends the caller's
 * item name to myItems. ItemShown asks the last registered item for its Id property, so an item
 * counts as shown only while its owner still answers at the item path. ScopedEnvironment sets or
 * unsets variables while it lives and puts back the earlier values when destroyed.
 */
#include "TrayHost.h"

#include "BusSupport.h"

#include <gio/gio.h>

#include <stdexcept>

namespace agentcontrol {

namespace {

constexpr const char *kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char *kWatcherPath = "/StatusNotifierWatcher";
constexpr const char *kItemPath = "/StatusNotifierItem";
constexpr int kCallTimeoutMs = 5000;

GDBusInterfaceInfo *WatcherInterface() {
    // Parsed once and kept for the whole program; the node holds a single interface, which
    // interfaces[0] returns.
    static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "</interface></node>",
        nullptr);
    return node->interfaces[0];
}

}  // namespace

TrayHost::TrayHost() : myDisplay(320, 240), myConnection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *parameters,
           GDBusMethodInvocation *invocation, gpointer self) {
            // Only item registrations are noted; RegisterStatusNotifierHost gets the same empty
            // reply and is otherwise ignored.
            if (g_str_equal(method, "RegisterStatusNotifierItem")) {
                const gchar *item = nullptr;
                g_variant_get(parameters, "(&s)", &item);
                static_cast<TrayHost *>(self)->myItems.push_back(item);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property, GError **,
           gpointer) -> GVariant * {
            // Reports a registered host and protocol version 0. Any other property, including the
            // registered items, reads as an empty string list.
            if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
            if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
            return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    myObject = g_dbus_connection_register_object(myConnection, kWatcherPath, WatcherInterface(), &vtable, this,
                                                 nullptr, nullptr);
    myName = g_bus_own_name_on_connection(
        myConnection, kWatcher, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, gpointer self) { static_cast<TrayHost *>(self)->myNameOwned = true; },
        nullptr, this, nullptr);
    // The name-lost callback is null, so a name that cannot be owned shows up only as PumpUntil
    // timing out, which throws as well.
    if (!myObject || !testsupport::PumpUntil([this] { return myNameOwned; }))
        throw std::runtime_error("cannot own org.kde.StatusNotifierWatcher");
}

TrayHost::~TrayHost() {
    // The name is given up before the object is unregistered and the connection released, the
    // reverse of the order in which they were set up.
    g_bus_unown_name(myName);
    if (myObject) g_dbus_connection_unregister_object(myConnection, myObject);
    g_object_unref(myConnection);
}

bool TrayHost::ItemShown() const {
    if (myItems.empty()) return false;
    // NO_AUTO_START keeps the bus from starting anything for a vanished item. An error or the
    // 5-second timeout gives a null reply, so ItemShown returns false.
    GVariant *reply = g_dbus_connection_call_sync(
        myConnection, myItems.back().c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::string>> &variables) {
    for (const auto &[name, value] : variables) {
        const char *old = std::getenv(name.c_str());
        // The earlier value, or its absence, is saved before the change so the destructor can
        // restore it exactly.
        mySaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // An empty value unsets the variable instead of setting it to an empty string.
        value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Restores each saved variable: one that had a value gets it back, and one that was absent is
    // unset.
    for (const auto &[name, value] : mySaved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
}

}  // namespace agentcontrol
