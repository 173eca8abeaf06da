// Windows: the key as a generic credential of the signed-in user in the Credential Manager.

#include "processor/CredentialStore.h"

#include "compat/WindowsApi.h"

#include <wincred.h>

namespace merlox
{
namespace
{

// A generic credential named "<service>/<account>", kept for this user on this machine. The
// Credential Manager answers locally and never shows a dialog for generic credentials, so each call
// ends at once.
class WindowsCredentialStore : public CredentialStore
{
public:
    explicit WindowsCredentialStore (Entry e)
        : entry (std::move (e))
        , target (entry.service + "/" + entry.account)
    {
    }

    Lookup readApiKey() override
    {
        PCREDENTIALW credential = nullptr;
        if (CredReadW (target.toWideCharPointer(), CRED_TYPE_GENERIC, 0, &credential) == FALSE)
            return GetLastError() == ERROR_NOT_FOUND ? Lookup{ Status::notFound, {} } : Lookup{};

        const auto secret = juce::String::fromUTF8 (reinterpret_cast<const char*> (credential->CredentialBlob),
                                                    static_cast<int> (credential->CredentialBlobSize));
        SecureZeroMemory (credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree (credential);
        return { Status::found, secret };
    }

    bool writeApiKey (const juce::String& secret) override
    {
        const auto size = secret.getNumBytesAsUTF8();
        if (size > CRED_MAX_CREDENTIAL_BLOB_SIZE)
            return false;

        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<LPWSTR> (target.toWideCharPointer());
        credential.UserName = const_cast<LPWSTR> (entry.account.toWideCharPointer());
        credential.CredentialBlobSize = static_cast<DWORD> (size);
        credential.CredentialBlob = reinterpret_cast<LPBYTE> (const_cast<char*> (secret.toRawUTF8()));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        return CredWriteW (&credential, 0) != FALSE;
    }

    bool clearApiKey() override
    {
        return CredDeleteW (target.toWideCharPointer(), CRED_TYPE_GENERIC, 0) != FALSE
               || GetLastError() == ERROR_NOT_FOUND;
    }

private:
    Entry entry;
    juce::String target;
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform()
{
    return createForPlatform (Entry{});
}

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform (const Entry& entry)
{
    return std::make_unique<WindowsCredentialStore> (entry);
}

} // namespace merlox
