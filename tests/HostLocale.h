#pragma once

#include <locale>
#include <string>

namespace merlox::test
{

// Sets the process-wide C++ locale, as some hosts do, to one that writes numbers the way a
// German or Danish locale does: a decimal comma and a point between groups of three digits
// (1.234.567,5). Built from the classic locale with a facet of its own, so that it needs no
// locale generated on the system. The previous global locale returns when this goes.
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale()
        : previous (std::locale::global (std::locale (std::locale::classic(), new GroupingComma)))
    {
    }
    ~ScopedDecimalCommaLocale() { std::locale::global (previous); }

    ScopedDecimalCommaLocale (const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator= (const ScopedDecimalCommaLocale&) = delete;

private:
    struct GroupingComma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previous;
};

} // namespace merlox::test
