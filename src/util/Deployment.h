#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The settings a deployment supplies: values that the viewer shares with the service and the stream servers
// of one installation, and therefore never carries in its code. They come from a `key = value` file (the one
// that TREVOLAN_DEPLOYMENT names, else the demo deployment built into the project) and each can be
// overridden by its environment variable (an empty one counts as unset). A setting that is missing, or of
// the wrong form, is an error value that says which setting and why; reading never throws. The time-outs
// alone have built-in values, so that a deployment file written before them still serves.
class Deployment {
public:
    enum class Setting {
        ControlKey,         // control_key, TREVOLAN_CONTROL_KEY, 8 characters
        EntryPasswordText,  // entry_password_text, TREVOLAN_ENTRY_PASSWORD_TEXT, 51 characters
        EntrySaltText,      // entry_salt_text, TREVOLAN_ENTRY_SALT_TEXT, 56 characters
        BaseUrl,            // base_url, TREVOLAN_BASE_URL, kept without a trailing slash
        ServiceNamespace,   // service_namespace, TREVOLAN_SERVICE_NAMESPACE
        ServiceEndpoints,   // service_endpoints, TREVOLAN_SERVICE_ENDPOINTS, three URLs separated by blanks
        InterfacesUrl,      // interfaces_url, TREVOLAN_INTERFACES_URL
        // How long one exchange with the control web service may take to connect, and to receive the answer;
        // milliseconds, 5000 when not set.
        ServiceConnectTimeoutMs,  // service_connect_timeout_ms, TREVOLAN_SERVICE_CONNECT_TIMEOUT_MS
        ServiceReceiveTimeoutMs,  // service_receive_timeout_ms, TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS
    };
    static constexpr size_t kSettingCount = 9;
    // The largest time-out a deployment can set, so that no setting can freeze a caller for good.
    static constexpr uint32_t kMaxTimeoutMs = 600'000;
    static constexpr size_t kEndpointCount = 3;

    // A setting's text, or why there is none.
    struct Value {
        std::optional<std::string> text;
        std::string error;
        explicit operator bool() const { return text.has_value(); }
        const std::string& operator*() const { return *text; }
        const std::string* operator->() const { return &*text; }
    };

    // The file that TREVOLAN_DEPLOYMENT names (the compiled-in demo deployment when unset), then the
    // environment. Reads the file now; later changes to the file or the environment need a new load.
    static Deployment load();
    // The same from a given file; the environment still overrides.
    static Deployment loadFile(const std::string& path);
    // The file load() reads.
    static std::string defaultPath();

    Value get(Setting setting) const;
    // Checks a text given for `setting` elsewhere (a program's option) by the rules the file's texts follow;
    // `source` names where it came from in the error.
    static Value check(Setting setting, std::string text, std::string_view source);

    Value controlKey() const { return get(Setting::ControlKey); }
    Value entryPasswordText() const { return get(Setting::EntryPasswordText); }
    Value entrySaltText() const { return get(Setting::EntrySaltText); }
    Value baseUrl() const { return get(Setting::BaseUrl); }
    Value serviceNamespace() const { return get(Setting::ServiceNamespace); }
    Value interfacesUrl() const { return get(Setting::InterfacesUrl); }
    // A time-out setting as a number; nullopt with `error` set when it is not a whole number of
    // milliseconds from 1 to kMaxTimeoutMs.
    std::optional<uint32_t> milliseconds(Setting setting, std::string* error = nullptr) const;
    // The three endpoint URLs in order; empty with `error` set when the setting is missing or does not hold
    // exactly three.
    std::vector<std::string> serviceEndpoints(std::string* error = nullptr) const;

    static std::string_view fileKey(Setting setting);
    static std::string_view environmentVariable(Setting setting);

    // Parses the file format: one `key = value` a line, blank lines and lines starting with '#' ignored.
    // A value in double quotes is taken verbatim (for texts with outer blanks); otherwise it is trimmed.
    // Unknown keys are ignored, so one file can serve newer and older programs; a malformed line is
    // reported in `problems` and skipped.
    static std::vector<std::pair<std::string, std::string>> parse(std::string_view content,
                                                                  std::vector<std::string>* problems = nullptr);

private:
    struct Entry {
        std::optional<std::string> text;
        std::string source;  // where the text came from, for messages
    };

    std::array<Entry, kSettingCount> m_entries;
    std::string m_fileError;  // why the file gave nothing, empty when it was read
};

}  // namespace trv
