/*
 * Opens a GDBus connection of its own to the given bus, exports ShowItems at the FileManager1
 * object path and requests the well-known name. Each call's URIs are appended to myCalls and
 * answered with an empty reply. Close undoes the registration and the connection, and both the
 * failing constructor and the destructor use it.
 */
#include "FileManagerStandIn.h"

#include <gio/gio.h>

#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char *kName = "org.freedesktop.FileManager1";

GDBusInterfaceInfo *Interface() {
    // Parsed on the first call and kept for the life of the process. interfaces[0] is the one
    // interface the XML declares.
    static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    return node->interfaces[0];
}

}  // namespace

FileManagerStandIn::FileManagerStandIn(const std::string &address)
    : myConnection(g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr)) {
    if (!myConnection) throw std::runtime_error("no bus at " + address);
    // Static, so the vtable outlives the registration. Only the method-call handler is set;
    // property access is left null.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
           GDBusMethodInvocation *invocation, gpointer self) {
            GVariantIter *uris = nullptr;
            const gchar *startupID = nullptr;
            // "(as&s)" yields a new iterator, freed below, and a string borrowed from parameters.
            g_variant_get(parameters, "(as&s)", &uris, &startupID);
            std::vector<std::string> call;
            const gchar *uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) call.emplace_back(uri);
            g_variant_iter_free(uris);
            static_cast<FileManagerStandIn *>(self)->myCalls.push_back(std::move(call));
            // A null value sends an empty reply, matching a method with no out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    myRegistration = g_dbus_connection_register_object(myConnection, "/org/freedesktop/FileManager1", Interface(),
                                                       &vtable, this, nullptr, nullptr);
    GVariant *reply = g_dbus_connection_call_sync(
        myConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 result = 0;
    // A failed call leaves reply null and result 0, which counts as not owning the name.
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (!myRegistration || result != 1) {
        // The destructor does not run when a constructor throws, so Close is called here.
        Close();
        throw std::runtime_error(std::string("cannot own ") + kName);
    }
}

FileManagerStandIn::~FileManagerStandIn() { Close(); }

void FileManagerStandIn::Close() {
    // A null connection marks the object closed, so a repeated Close does nothing.
    if (!myConnection) return;
    if (myRegistration) g_dbus_connection_unregister_object(myConnection, myRegistration);
    g_dbus_connection_close_sync(myConnection, nullptr, nullptr);
    g_object_unref(myConnection);
    myConnection = nullptr;
}

}  // namespace testsupport
