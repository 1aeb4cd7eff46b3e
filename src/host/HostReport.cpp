/*
 * Builds the host's diagnostic report as one JSON text from the process's show state and, when one
 * is given, a viewer controller's figures, grouped into a tree part and an audio part.
 */
#include "host/HostReport.h"

#include "session/ErrorCode.h"
#include "session/ShowState.h"
#include "viewer/ViewerController.h"

#include <nlohmann/json.hpp>

namespace trv {

std::string hostReportJson(const ViewerController* controller)
{
    const ShowState& state = showState();
    // The code is loaded once, so the number and the text written below describe the same error
    // even if the state changes in between.
    int32_t code = state.errorCode.load();
    ViewerController::Figures figures = controller ? controller->figures() : ViewerController::Figures{};
    // ordered_json keeps keys in the order they are set, so readers see the error, then the show
    // id, the tree and the audio.
    nlohmann::ordered_json report;
    report["error_code"] = code;
    report["error_text"] = code == 0 ? std::string() : std::string(errorText(code));
    report["show_id"] = state.showId;
    report["tree"] = {
        {"has_parent", figures.hasParent},
        {"depth", figures.depth},
        {"children", figures.children},
        {"newest_history_number", figures.newestHistoryNumber},
        {"oldest_history_number", figures.oldestHistoryNumber},
        {"history_gaps", figures.historyGaps},
        {"bytes_sent", figures.bytesSent},
        {"bytes_received", figures.bytesReceived},
        {"reachable", figures.reachable},
        {"mapped_port", figures.mappedPort},
    };
    // An absent time is written as JSON null rather than as 0.
    report["audio"] = {
        {"player", figures.audioPlayerExists},
        {"first_audible_ms", figures.firstAudibleMs ? nlohmann::ordered_json(*figures.firstAudibleMs) : nullptr},
        {"first_play_clock_ms", figures.firstPlayClockMs ? nlohmann::ordered_json(figures.firstPlayClockMs) : nullptr},
        {"latency_ms", figures.audioLatencyMs},
        {"underflows", figures.audioUnderflows},
    };
    // The texts come from the code table and the record, which need not be valid UTF-8.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trv
