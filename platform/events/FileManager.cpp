#include "FileManager.h"

#include <gio/gio.h>

namespace events {

bool RevealInFileManager(const std::string &path) {
    if (path.empty() || path.front() != '/') return false;
    GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) return false;
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) {
        const gchar *uris[] = {uri, nullptr};
        // The bus may start the file manager for it. The pending call keeps the connection
        // until its answer, which is only let go: a connection let go at once could close
        // before the message is out.
        g_dbus_connection_call(
            connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer) {
                if (GVariant *answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
                    g_variant_unref(answer);
            },
            nullptr);
        g_free(uri);
    }
    g_object_unref(connection);
    return uri != nullptr;
}

}  // namespace events
