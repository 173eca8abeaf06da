// File names as bytes: which are UTF-8, and how the others are shown.
#include "analyze/RawFileNames.h"

#include <gtest/gtest.h>

using merlox::analyze::isValidUtf8;
using merlox::analyze::printableFileName;

TEST (RawFileNames, Utf8AndItsPrintableForm)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool valid;
        std::string printable;
    } cases[] = {
        { "ASCII", "song.wav", true, "song.wav" },
        { "two-byte letters", "Caf\xc3\xa9.wav", true, "Caf\xc3\xa9.wav" },
        { "four bytes (U+1F3B5)", "\xf0\x9f\x8e\xb5.wav", true, "\xf0\x9f\x8e\xb5.wav" },
        { "Latin-1 e acute", "Caf\xe9.wav", false, "Caf\\xe9.wav" },
        { "stray continuation", "a\x80z", false, "a\\x80z" },
        { "overlong slash", "\xc0\xaf", false, "\\xc0\\xaf" },
        { "overlong three bytes", "\xe0\x80\xaf", false, "\\xe0\\x80\\xaf" },
        { "surrogate", "\xed\xa0\x80", false, "\\xed\\xa0\\x80" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80" },
        { "cut sequence at the end", "ab\xe2\x82", false, "ab\\xe2\\x82" },
        { "0xff", "\xff\xfe", false, "\\xff\\xfe" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isValidUtf8 (c.bytes), c.valid) << c.name;
        EXPECT_EQ (printableFileName (c.bytes), c.printable) << c.name;
        EXPECT_TRUE (isValidUtf8 (printableFileName (c.bytes))) << c.name;
    }
}
