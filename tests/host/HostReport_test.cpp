/*
 * Checks the JSON text that TrevolanHostReport returns. With a started instance, the report
 * carries the error state, the show id from the sid parameter and the fake controller's figures
 * under "tree" and "audio". After RaiseError it carries the new code and that code's text. After
 * the instance is destroyed, the tree and audio figures read as zero, false or null.
 */
#include "host/NpapiExports.h"
#include "host/support/PluginHarness.h"
#include "session/ErrorCode.h"
#include "session/ShowState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using trvtest::fakeController;
using trvtest::PluginHarness;

nlohmann::json report()
{
    const char* text = TrevolanHostReport();
    EXPECT_NE(text, nullptr);
    // Parsing "null" when the pointer is null keeps the test running, so the checks that follow
    // fail instead of crashing.
    return nlohmann::json::parse(text ? text : "null");
}

TEST(HostReportTest, TheLiveShowsFiguresAndError)
{
    PluginHarness harness;
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}, {"sid", "5"}}), NPERR_NO_ERROR);
    ASSERT_EQ(harness.setWindow(npp, harness.makePage()), NPERR_NO_ERROR);
    trv::ViewerController::Figures figures;
    figures.hasParent = true;
    figures.depth = 3;
    figures.children = 2;
    // 4000000000 is above INT32_MAX and 5,000,000,000 is above UINT32_MAX, so these check that the
    // report keeps full unsigned 64-bit values.
    figures.newestHistoryNumber = 4000000000u;
    figures.oldestHistoryNumber = 3999999000u;
    figures.historyGaps = 7;
    figures.bytesSent = 5'000'000'000ull;
    figures.bytesReceived = 6000;
    figures.audioPlayerExists = true;
    figures.firstAudibleMs = 2400;
    figures.firstPlayClockMs = 123456;
    figures.audioLatencyMs = 2100;
    figures.audioUnderflows = 1;
    fakeController().figures = figures;

    nlohmann::json before = report();
    EXPECT_EQ(before["error_code"], 0);
    EXPECT_EQ(before["error_text"], "");
    EXPECT_EQ(before["show_id"], 5);
    EXPECT_EQ(before["tree"]["has_parent"], true);
    EXPECT_EQ(before["tree"]["depth"], 3);
    EXPECT_EQ(before["tree"]["children"], 2);
    EXPECT_EQ(before["tree"]["newest_history_number"], 4000000000u);
    EXPECT_EQ(before["tree"]["oldest_history_number"], 3999999000u);
    EXPECT_EQ(before["tree"]["history_gaps"], 7);
    EXPECT_EQ(before["tree"]["bytes_sent"], 5'000'000'000ull);
    EXPECT_EQ(before["tree"]["bytes_received"], 6000);
    EXPECT_EQ(before["audio"]["player"], true);
    EXPECT_EQ(before["audio"]["first_audible_ms"], 2400);
    EXPECT_EQ(before["audio"]["latency_ms"], 2100);
    EXPECT_EQ(before["audio"]["first_play_clock_ms"], 123456);
    EXPECT_EQ(before["audio"]["underflows"], 1);

    trv::RaiseError(static_cast<int32_t>(trv::ErrorCode::ServerUnreachable));
    nlohmann::json after = report();
    EXPECT_EQ(after["error_code"], 25);
    // The text must equal errorText for the same code and must not be empty.
    EXPECT_EQ(after["error_text"], std::string(trv::errorText(25)));
    EXPECT_FALSE(after["error_text"].get<std::string>().empty());

    // Without a controller the tree has nothing to say.
    ASSERT_EQ(harness.destroy(npp), NPERR_NO_ERROR);
    nlohmann::json gone = report();
    EXPECT_EQ(gone["tree"]["has_parent"], false);
    EXPECT_EQ(gone["tree"]["depth"], 0);
    EXPECT_EQ(gone["tree"]["bytes_sent"], 0);
    // A first-audible time that was never set appears as null, not 0.
    EXPECT_TRUE(gone["audio"]["first_audible_ms"].is_null()) << "no sound was heard";
    EXPECT_EQ(gone["audio"]["player"], false);
}

TEST(HostReportTest, TheTextStaysValidUntilTheNextCall)
{
    // The text is copied immediately because the pointer is only valid until the next call. No
    // instance is created here, yet the text must still be valid JSON.
    const char* first = TrevolanHostReport();
    std::string copy = first;
    EXPECT_EQ(std::string(first), copy);
    EXPECT_TRUE(nlohmann::json::accept(copy));
}

}  // namespace
