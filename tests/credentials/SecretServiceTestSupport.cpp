#include "credentials/SecretServiceTestSupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace merlox
{
void PrintTo (CredentialStore::Status status, std::ostream* os)
{
    constexpr const char* names[] = { "found", "notFound", "unavailable" };
    *os << names[static_cast<int> (status)];
}
} // namespace merlox

namespace merlox::test
{
namespace
{

constexpr int callTimeoutMs = 5000;

juce::File freshTemporaryFolder (const char* prefix)
{
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}, false);
    folder.createDirectory();
    return folder;
}

// A connection to the bus at `address`; with `asBusClient` false it stops after authenticating,
// before the Hello call that a bus which withholds its replies would never answer.
GDBusConnection* connectTo (const juce::String& address, bool asBusClient = true)
{
    const auto flags =
        asBusClient ? (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION)
                    : G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT;
    GError* error = nullptr;
    auto* connection = g_dbus_connection_new_for_address_sync (
        address.toRawUTF8(), static_cast<GDBusConnectionFlags> (flags), nullptr, nullptr, &error);
    g_clear_error (&error);
    return connection;
}

void closeAndRelease (GDBusConnection* connection)
{
    if (connection == nullptr)
        return;
    g_dbus_connection_close_sync (connection, nullptr, nullptr);
    g_object_unref (connection);
}

// Calls a method and returns its reply, or null on any error.
GVariant* callMethod (GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                      const char* method, GVariant* parameters, const char* replyType)
{
    GError* error = nullptr;
    auto* reply = g_dbus_connection_call_sync (connection, destination, path, interface, method, parameters,
                                               G_VARIANT_TYPE (replyType), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                               nullptr, &error);
    g_clear_error (&error);
    return reply;
}

constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* secretsPath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";

// The object path the "default" alias points to, or empty.
juce::String defaultCollectionPath (GDBusConnection* connection)
{
    auto* reply = callMethod (connection, secretsName, secretsPath, serviceInterface, "ReadAlias",
                              g_variant_new ("(s)", "default"), "(o)");
    if (reply == nullptr)
        return {};
    const char* path = nullptr;
    g_variant_get (reply, "(&o)", &path);
    const juce::String result = juce::String (path) == "/" ? juce::String() : juce::String (path);
    g_variant_unref (reply);
    return result;
}

std::optional<bool> isLocked (GDBusConnection* connection, const juce::String& collectionPath)
{
    auto* reply = callMethod (connection, secretsName, collectionPath.toRawUTF8(), "org.freedesktop.DBus.Properties",
                              "Get", g_variant_new ("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (reply == nullptr)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get (reply, "(v)", &value);
    const bool locked = g_variant_get_boolean (value) != FALSE;
    g_variant_unref (value);
    g_variant_unref (reply);
    return locked;
}

juce::String sessionBus()
{
    const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr ? juce::String (address) : juce::String();
}

} // namespace

//==============================================================================
PrivateBus::PrivateBus (Replies replies)
    : folder (freshTemporaryFolder ("merlox-private-bus"))
{
    // dbus-daemon delivers to a client only what a receive rule allows.
    const juce::String policy = replies == Replies::delivered
                                    ? "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                      "    <allow eavesdrop=\"true\"/>\n"
                                      "    <allow own=\"*\"/>\n"
                                    : "    <allow send_destination=\"*\"/>\n"
                                      "    <allow own=\"*\"/>\n"
                                      "    <deny receive_type=\"*\"/>\n";
    const auto config = folder.getChildFile ("bus.conf");
    config.replaceWithText ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:path="
                            + folder.getChildFile ("bus").getFullPathName()
                            + "</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                            + policy
                            + "  </policy>\n"
                              "</busconfig>\n");

    if (!daemon.start (
            juce::StringArray{ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork", "--nopidfile" },
            0))
        return;

    // The daemon listens once it has read its configuration; wait for that, five seconds at most.
    for (int attempt = 0; attempt < 250 && !running; ++attempt)
    {
        if (auto* probe = connectTo (address(), false))
        {
            closeAndRelease (probe);
            running = true;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }
}

PrivateBus::~PrivateBus()
{
    if (daemon.isRunning())
    {
        daemon.kill();
        daemon.waitForProcessToFinish (2000);
    }
    folder.deleteRecursively();
}

juce::String PrivateBus::address() const
{
    gchar* escaped = g_dbus_address_escape_value (folder.getChildFile ("bus").getFullPathName().toRawUTF8());
    const auto result = juce::String ("unix:path=") + juce::String::fromUTF8 (escaped);
    g_free (escaped);
    return result;
}

//==============================================================================
SilentSecretService::SilentSecretService (const juce::String& busAddress)
    : connection (connectTo (busAddress))
{
    if (connection == nullptr)
        return;

    // The filter runs before GDBus would answer an unknown call with an error reply, so a call
    // to this name stays pending until its caller gives up.
    filterId = g_dbus_connection_add_filter (connection, &SilentSecretService::dropCalls, this, nullptr);

    auto* reply = callMethod (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", g_variant_new ("(su)", secretsName, 4u /* DO_NOT_QUEUE */), "(u)");
    if (reply != nullptr)
    {
        guint32 outcome = 0;
        g_variant_get (reply, "(u)", &outcome);
        owner = outcome == 1; // PRIMARY_OWNER
        g_variant_unref (reply);
    }
}

SilentSecretService::~SilentSecretService()
{
    if (connection == nullptr)
        return;
    g_dbus_connection_remove_filter (connection, filterId);
    closeAndRelease (connection);
}

GDBusMessage* SilentSecretService::dropCalls (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
{
    if (incoming && g_dbus_message_get_message_type (message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    {
        ++static_cast<SilentSecretService*> (self)->ignored;
        g_object_unref (message);
        return nullptr;
    }
    return message;
}

//==============================================================================
MuteSocket::MuteSocket()
    : folder (freshTemporaryFolder ("merlox-mute-socket"))
{
    descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const auto path = folder.getChildFile ("bus").getFullPathName();
    path.copyToUTF8 (where.sun_path, sizeof (where.sun_path));
    if (::bind (descriptor, reinterpret_cast<sockaddr*> (&where), sizeof (where)) != 0
        || ::listen (descriptor, 16) != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
}

MuteSocket::~MuteSocket()
{
    if (descriptor >= 0)
        ::close (descriptor);
    folder.deleteRecursively();
}

juce::String MuteSocket::address() const
{
    return "unix:path=" + folder.getChildFile ("bus").getFullPathName();
}

//==============================================================================
std::optional<juce::String> TestKeyring::password()
{
    const char* password = std::getenv ("MERLOX_TEST_KEYRING_PASSWORD");
    if (password == nullptr || *password == 0)
        return std::nullopt;
    return juce::String (password);
}

bool TestKeyring::lockDefaultCollection()
{
    auto* connection = connectTo (sessionBus());
    if (connection == nullptr)
        return false;

    bool locked = false;
    if (const auto path = defaultCollectionPath (connection); path.isNotEmpty())
    {
        const char* objects[] = { path.toRawUTF8() };
        if (auto* reply = callMethod (connection, secretsName, secretsPath, serviceInterface, "Lock",
                                      g_variant_new ("(@ao)", g_variant_new_objv (objects, 1)), "(aoo)"))
            g_variant_unref (reply);
        locked = isLocked (connection, path).value_or (false);
    }
    closeAndRelease (connection);
    return locked;
}

bool TestKeyring::unlockDefaultCollection()
{
    const auto keyringPassword = password();
    auto* connection = connectTo (sessionBus());
    if (connection == nullptr || !keyringPassword.has_value())
    {
        closeAndRelease (connection);
        return false;
    }

    bool unlocked = false;
    const auto path = defaultCollectionPath (connection);
    auto* session = callMethod (connection, secretsName, secretsPath, serviceInterface, "OpenSession",
                                g_variant_new ("(sv)", "plain", g_variant_new_string ("")), "(vo)");
    if (path.isNotEmpty() && session != nullptr)
    {
        GVariant* output = nullptr;
        const char* sessionPath = nullptr;
        g_variant_get (session, "(v&o)", &output, &sessionPath);
        g_variant_unref (output);

        // gnome-keyring's own way to unlock without a prompt, given the keyring's password.
        auto* secret = g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, keyringPassword->toRawUTF8(),
                                                  keyringPassword->getNumBytesAsUTF8(), 1);
        auto* noParameters = g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
        if (auto* reply = callMethod (
                connection, secretsName, secretsPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                "UnlockWithMasterPassword",
                g_variant_new ("(o(o@ay@ays))", path.toRawUTF8(), sessionPath, noParameters, secret, "text/plain"),
                "()"))
            g_variant_unref (reply);
        unlocked = !isLocked (connection, path).value_or (true);
    }
    if (session != nullptr)
        g_variant_unref (session);
    closeAndRelease (connection);
    return unlocked;
}

//==============================================================================
CapturedOutput::CapturedOutput()
    : file (juce::File::createTempFile ("merlox-captured-output"))
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush (stdout);
    std::fflush (stderr);
    savedOut = ::dup (STDOUT_FILENO);
    savedErr = ::dup (STDERR_FILENO);
    const int target = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (target, STDOUT_FILENO);
    ::dup2 (target, STDERR_FILENO);
    ::close (target);
}

CapturedOutput::~CapturedOutput()
{
    finish();
    file.deleteFile();
}

juce::String CapturedOutput::finish()
{
    if (savedOut >= 0)
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush (stdout);
        std::fflush (stderr);
        ::dup2 (savedOut, STDOUT_FILENO);
        ::dup2 (savedErr, STDERR_FILENO);
        ::close (savedOut);
        ::close (savedErr);
        savedOut = savedErr = -1;
    }
    return file.loadFileAsString();
}

} // namespace merlox::test
