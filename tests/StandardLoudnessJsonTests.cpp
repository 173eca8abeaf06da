// The "ebu_r128" object that the analyser's documents and the assistant's context carry.
#include "diagnostics/StandardLoudnessJson.h"

#include <gtest/gtest.h>

#include <locale>

namespace
{
using merlox::StandardLoudnessReading;

StandardLoudnessReading measured()
{
    StandardLoudnessReading r;
    r.integratedLufs = -14.004;
    r.loudnessRangeLu = 6.5;
    r.momentaryMaxLufs = -8.126;
    r.shortTermMaxLufs = -11.0;
    r.truePeakMaxDbtp = -0.995;
    r.samplePeakMaxDbfs = -1234.5;
    r.plrLu = 13.009;
    r.psrLu = 9.5;
    r.psrMinLu = 7.254;
    return r;
}

// Decimal comma and grouping by thousands, as some hosts set for the whole process.
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

struct GlobalLocale
{
    explicit GlobalLocale (const std::locale& l)
        : previous (std::locale::global (l))
    {
    }
    ~GlobalLocale() { std::locale::global (previous); }
    std::locale previous;
};
} // namespace

TEST (StandardLoudnessJson, MembersInOrderWithTwoDecimalsOrNull)
{
    EXPECT_EQ (merlox::standardLoudnessJson (measured()),
               "{\"integrated_lufs\":-14.00,\"loudness_range_lu\":6.50,\"momentary_max_lufs\":-8.13,"
               "\"short_term_max_lufs\":-11.00,\"true_peak_max_dbtp\":-0.99,\"sample_peak_max_dbfs\":-1234.50,"
               "\"plr_lu\":13.01,\"psr_lu\":9.50,\"psr_min_lu\":7.25}");

    StandardLoudnessReading unmeasured;
    unmeasured.loudnessRangeLu = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (merlox::standardLoudnessJson (unmeasured),
               "{\"integrated_lufs\":null,\"loudness_range_lu\":null,\"momentary_max_lufs\":null,"
               "\"short_term_max_lufs\":null,\"true_peak_max_dbtp\":null,\"sample_peak_max_dbfs\":null,"
               "\"plr_lu\":null,\"psr_lu\":null,\"psr_min_lu\":null}");
}

TEST (StandardLoudnessJson, ClassicNumbersUnderADecimalCommaLocale)
{
    const GlobalLocale comma (std::locale (std::locale::classic(), new CommaDecimals));
    const auto json = merlox::standardLoudnessJson (measured());
    EXPECT_NE (json.find ("\"sample_peak_max_dbfs\":-1234.50,"), std::string::npos) << json;
    EXPECT_NE (json.find ("\"psr_min_lu\":7.25}"), std::string::npos) << json;
    EXPECT_EQ (json.find (','), json.find (",\"loudness_range_lu\"")) << json;
}

TEST (StandardLoudnessJson, AddedAsTheLastMemberOfAnObject)
{
    const auto object = merlox::standardLoudnessJson (measured());
    EXPECT_EQ (merlox::withStandardLoudness ("{\"a\":[1,2]}", measured()), "{\"a\":[1,2],\"ebu_r128\":" + object + "}");
    EXPECT_EQ (merlox::withStandardLoudness ("{ }", measured()), "{ \"ebu_r128\":" + object + "}");
    EXPECT_EQ (merlox::withStandardLoudness ("{\"a\":1}\n", measured()), "{\"a\":1,\"ebu_r128\":" + object + "}\n");
    for (const std::string notAnObject : { "", "[1]", "null", "{\"a\":1", "\"}\"" })
        EXPECT_EQ (merlox::withStandardLoudness (notAnObject, measured()), notAnObject);
}
