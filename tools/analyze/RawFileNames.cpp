#include "RawFileNames.h"

#include <cctype>
#include <cstdio>

#if !defined(_WIN32)
    #include <dirent.h>
    #include <sys/stat.h>
#endif

namespace merlox::analyze
{
namespace
{
// The length of the well-formed sequence that starts at `at`, or 0 when there is none.
size_t sequenceLength (std::string_view bytes, size_t at) noexcept
{
    const auto byte = [&bytes] (size_t k) { return (unsigned char) bytes[k]; };
    const unsigned char lead = byte (at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
    }
    else
        return 0;
    if (at + length > bytes.size())
        return 0;
    if (byte (at + 1) < low || byte (at + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte (at + k) < 0x80 || byte (at + k) > 0xbf)
            return 0;
    return length;
}

[[maybe_unused]] bool endsWithExtension (const std::string& name, const std::vector<std::string>& extensions)
{
    for (const auto& extension : extensions)
    {
        if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.')
            continue;
        bool same = true;
        for (size_t k = 0; k < extension.size() && same; ++k)
            same = std::tolower ((unsigned char) name[name.size() - extension.size() + k]) == extension[k];
        if (same)
            return true;
    }
    return false;
}
} // namespace

bool isValidUtf8 (std::string_view bytes) noexcept
{
    for (size_t at = 0; at < bytes.size();)
    {
        const size_t length = sequenceLength (bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string printableFileName (std::string_view bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();)
    {
        if (const size_t length = sequenceLength (bytes, at); length > 0)
        {
            out.append (bytes.substr (at, length));
            at += length;
            continue;
        }
        char escaped[8];
        std::snprintf (escaped, sizeof (escaped), "\\x%02x", (unsigned) (unsigned char) bytes[at]);
        out += escaped;
        ++at;
    }
    return out;
}

std::vector<std::string> namesNotInUtf8 (const std::string& folder, const std::vector<std::string>& extensions)
{
    std::vector<std::string> names;
#if !defined(_WIN32)
    DIR* directory = ::opendir (folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = ::readdir (directory))
    {
        const std::string name (entry->d_name);
        if (name.empty() || name.front() == '.' || isValidUtf8 (name) || !endsWithExtension (name, extensions))
            continue;
        struct stat status
        {
        };
        if (::stat ((folder + "/" + name).c_str(), &status) == 0 && S_ISREG (status.st_mode))
            names.push_back (name);
    }
    ::closedir (directory);
#else
    (void) folder;
    (void) extensions;
#endif
    return names;
}

} // namespace merlox::analyze
