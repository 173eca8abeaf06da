// merlox-analyze --target: the table, the single-file report, the JSON documents, the context
// and the album's columns, and a name it does not know.
#include "AnalyzeToolSupport.h"

using merlox::test::AnalyzeTool;
using merlox::test::exitedWith;
using merlox::test::runAnalyze;
using merlox::test::sineAt;
using merlox::test::sineAtLufs;

namespace
{
juce::StringArray linesOf (const std::string& text)
{
    juce::StringArray split;
    split.addLines (juce::String (text));
    split.removeEmptyStrings();
    return split;
}
} // namespace

class TargetOption : public AnalyzeTool
{
protected:
    void SetUp() override
    {
        AnalyzeTool::SetUp();
        loud = writeWav ("1 loud.wav", 2, 48000.0, 48000 * 6, sineAtLufs (-9.0));
        quiet = writeWav ("2 quiet.wav", 2, 48000.0, 48000 * 6, sineAtLufs (-20.0));
    }
    juce::File loud, quiet;
};

TEST_F (TargetOption, ListPrintsEveryTarget)
{
    const auto result = runAnalyze ({ "--target", "list" });
    ASSERT_TRUE (exitedWith (result, 0)) << result.err;
    for (const char* id : { "none", "spotify", "apple-music", "youtube", "amazon-music", "tidal", "deezer", "ebu-r128",
                            "atsc-a85", "podcast" })
        EXPECT_NE (result.out.find (id), std::string::npos) << id;
    EXPECT_NE (result.out.find ("-23 LUFS   +-0.5 LU"), std::string::npos) << result.out;
}

TEST_F (TargetOption, UnknownNameIsAUsageErrorNamingTheChoices)
{
    for (const juce::StringArray& args : { juce::StringArray{ "--target", "netflix" }, juce::StringArray{ "--target=" },
                                           juce::StringArray{ "--target" } })
    {
        const auto result = runAnalyze (args);
        EXPECT_TRUE (exitedWith (result, 2)) << args.joinIntoString (" ");
        EXPECT_NE (result.err.find ("spotify, apple-music"), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("usage:"), std::string::npos);
    }
}

TEST_F (TargetOption, ReportJsonAndContextCarryTheVerdict)
{
    const auto report = runAnalyze ({ "--target", "spotify", loud.getFullPathName() });
    ASSERT_TRUE (exitedWith (report, 0)) << report.err;
    for (const char* expected :
         { "Delivery target: Spotify (-14 LUFS, true peak ceiling -1 dBTP)", "Gain to target       -5.0 dB",
           "turns it down by 5.0 dB", "True-peak headroom   13.0 dB after that",
           "Verdict              too loud by 5.0 LU" })
        EXPECT_NE (report.out.find (expected), std::string::npos) << expected << "\n" << report.out;

    const auto json = runAnalyze ({ "--json", "--target=Apple Music", quiet.getFullPathName() });
    ASSERT_TRUE (exitedWith (json, 0)) << json.err;
    const auto target = juce::JSON::parse (juce::String (json.out))["delivery_target"];
    EXPECT_EQ (target["id"].toString(), "apple-music");
    EXPECT_NEAR ((double) target["gain_db"], 4.0, 0.1);
    EXPECT_EQ (target["service_action"].toString(), "turn_up");
    EXPECT_NEAR ((double) target["true_peak_headroom_db"], 15.0, 0.2);
    EXPECT_EQ (target["verdict"].toString(), "too quiet by 4.0 LU");

    const auto context = runAnalyze ({ "--context", "--target", "ebu-r128", quiet.getFullPathName() });
    ASSERT_TRUE (exitedWith (context, 0)) << context.err;
    const auto parsed = juce::JSON::parse (juce::String (context.out));
    EXPECT_EQ (parsed["delivery_target"]["verdict"].toString(), "too loud by 3.0 LU");
    EXPECT_TRUE (parsed["ebu_r128"].isObject());

    // Without a target the documents are as they were.
    const auto plain = runAnalyze ({ "--json", quiet.getFullPathName() });
    EXPECT_EQ (plain.out.find ("delivery_target"), std::string::npos);
    EXPECT_EQ (runAnalyze ({ loud.getFullPathName() }).out.find ("Delivery target"), std::string::npos);
}

TEST_F (TargetOption, AlbumColumnsInTheTableCsvAndJsonLines)
{
    const auto table = runAnalyze ({ "--target", "youtube", folder.getFile().getFullPathName() });
    ASSERT_TRUE (exitedWith (table, 0)) << table.err;
    const auto rows = linesOf (table.out);
    EXPECT_TRUE (rows[0].contains ("Gain") && rows[0].contains ("Headroom") && rows[0].contains ("Verdict")) << rows[0];
    EXPECT_TRUE (rows[1].contains ("YouTube")) << rows[1];
    EXPECT_TRUE (rows[2].contains ("-5.0") && rows[2].contains ("too loud by 5.0 LU")) << rows[2];
    EXPECT_TRUE (rows[3].contains ("+6.0") && rows[3].contains ("too quiet by 6.0 LU")) << rows[3];

    const auto csv = runAnalyze ({ "--csv", "--target", "youtube", folder.getFile().getFullPathName() });
    ASSERT_TRUE (exitedWith (csv, 0)) << csv.err;
    const auto csvRows = linesOf (csv.out);
    ASSERT_EQ (csvRows.size(), 3) << csv.out;
    EXPECT_TRUE (csvRows[0].endsWith (
        ",status,error,target,gain_db,service_action,service_gain_db,true_peak_headroom_db,verdict"))
        << csvRows[0];
    const auto cells = juce::StringArray::fromTokens (csvRows[2], ",", "\"");
    ASSERT_EQ (cells.size(), 20) << csvRows[2];
    EXPECT_EQ (cells[14], "youtube");
    EXPECT_NEAR (cells[15].getDoubleValue(), 6.0, 0.05);
    EXPECT_EQ (cells[16], "leave_quiet");
    EXPECT_EQ (cells[19], "too quiet by 6.0 LU");

    const auto json = runAnalyze ({ "--json", "--target", "tidal", folder.getFile().getFullPathName() });
    ASSERT_TRUE (exitedWith (json, 0)) << json.err;
    for (const auto& line : linesOf (json.out))
        EXPECT_TRUE (juce::JSON::parse (line)["delivery_target"]["verdict"].toString().startsWith ("too ")) << line;
}
