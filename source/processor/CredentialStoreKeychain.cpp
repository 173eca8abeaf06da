// macOS: the key as a generic password item in the user's keychain (Security framework).

#include "processor/CredentialStore.h"

#include <Security/Security.h>

#include <memory>
#include <type_traits>

namespace merlox
{
namespace
{

struct CFReleaser
{
    void operator() (CFTypeRef object) const
    {
        if (object != nullptr)
            CFRelease (object);
    }
};

template <typename Ref>
using CFPtr = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

// A generic password item found by service and account. Calls never show a dialog: a keychain that
// would have to ask the user (a locked keychain, or an access prompt for a host it has not seen)
// answers errSecInteractionNotAllowed instead, which is reported as unavailable, so the message
// thread never waits behind a window.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore (Entry e)
        : entry (std::move (e))
    {
    }

    Lookup readApiKey() override
    {
        const auto query = itemQuery (true);
        CFDictionarySetValue (query.get(), kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue (query.get(), kSecMatchLimit, kSecMatchLimitOne);

        CFTypeRef result = nullptr;
        const auto status = SecItemCopyMatching (query.get(), &result);
        const CFPtr<CFTypeRef> data (result);
        if (status == errSecItemNotFound)
            return { Status::notFound, {} };
        if (status != errSecSuccess || data == nullptr || CFGetTypeID (data.get()) != CFDataGetTypeID())
            return {};

        const auto bytes = static_cast<CFDataRef> (data.get());
        return { Status::found, juce::String::fromUTF8 (reinterpret_cast<const char*> (CFDataGetBytePtr (bytes)),
                                                        static_cast<int> (CFDataGetLength (bytes))) };
    }

    bool writeApiKey (const juce::String& secret) override
    {
        const CFPtr<CFDataRef> data (CFDataCreate (kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*> (secret.toRawUTF8()),
                                                   static_cast<CFIndex> (secret.getNumBytesAsUTF8())));
        const CFPtr<CFMutableDictionaryRef> changes (CFDictionaryCreateMutable (
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue (changes.get(), kSecValueData, data.get());

        auto status = SecItemUpdate (itemQuery (true).get(), changes.get());
        if (status == errSecItemNotFound)
        {
            // Reached only when the keychain could be searched without asking, so it is unlocked.
            const auto item = itemQuery (false);
            const CFPtr<CFStringRef> label ((entry.service + " API key").toCFString());
            CFDictionarySetValue (item.get(), kSecValueData, data.get());
            CFDictionarySetValue (item.get(), kSecAttrLabel, label.get());
            status = SecItemAdd (item.get(), nullptr);
        }
        return status == errSecSuccess;
    }

    bool clearApiKey() override
    {
        const auto status = SecItemDelete (itemQuery (true).get());
        return status == errSecSuccess || status == errSecItemNotFound;
    }

private:
    // The item's class, service and account; with `withoutDialogs`, the option that makes a call
    // fail rather than ask the user (SecItemAdd does not take it).
    CFPtr<CFMutableDictionaryRef> itemQuery (bool withoutDialogs) const
    {
        CFPtr<CFMutableDictionaryRef> query (CFDictionaryCreateMutable (
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        const CFPtr<CFStringRef> service (entry.service.toCFString());
        const CFPtr<CFStringRef> account (entry.account.toCFString());
        CFDictionarySetValue (query.get(), kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue (query.get(), kSecAttrService, service.get());
        CFDictionarySetValue (query.get(), kSecAttrAccount, account.get());

        if (withoutDialogs)
        {
            // Deprecated in favour of an LAContext with interactionNotAllowed, which needs
            // Objective-C and the LocalAuthentication framework; this key still has the same effect.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
            CFDictionarySetValue (query.get(), kSecUseAuthenticationUI, kSecUseAuthenticationUIFail);
#pragma clang diagnostic pop
        }
        return query;
    }

    Entry entry;
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform()
{
    return createForPlatform (Entry{});
}

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform (const Entry& entry)
{
    return std::make_unique<KeychainCredentialStore> (entry);
}

} // namespace merlox
