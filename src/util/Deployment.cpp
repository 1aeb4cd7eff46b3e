/*
 * Loads deployment settings from a key = value file and from environment variables, and checks
 * each value only when it is asked for. loadFile stores the raw text and source of every known
 * key, then lets a non-empty environment variable replace it. get takes that entry or a built-in
 * fallback, and check tests its length, form and endpoint count, returning either the text or a
 * message that names the setting and where it came from. Every lookup indexes kSettings by the
 * Setting value, so the table's order must match the enum.
 */
#include "util/Deployment.h"

#include "util/DecimalNumber.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef TREVOLAN_DEPLOYMENT_DEFAULT
#error "TREVOLAN_DEPLOYMENT_DEFAULT must name the default deployment file"
#endif

namespace trv {

namespace {

enum class Form { Text, Milliseconds };

struct SettingInfo {
    std::string_view key;
    std::string_view environment;
    // Counted in characters, not bytes.
    size_t lengthChars;         // 0: any non-empty text
    Form form = Form::Text;
    std::string_view fallback;  // the value when neither the file nor the environment sets it; empty: none
};

// Only the two time-outs have a fallback; for the others a missing value is an error.
constexpr SettingInfo kSettings[Deployment::kSettingCount] = {
    {"control_key", "TREVOLAN_CONTROL_KEY", 8},
    {"entry_password_text", "TREVOLAN_ENTRY_PASSWORD_TEXT", 51},
    {"entry_salt_text", "TREVOLAN_ENTRY_SALT_TEXT", 56},
    {"base_url", "TREVOLAN_BASE_URL", 0},
    {"service_namespace", "TREVOLAN_SERVICE_NAMESPACE", 0},
    {"service_endpoints", "TREVOLAN_SERVICE_ENDPOINTS", 0},
    {"interfaces_url", "TREVOLAN_INTERFACES_URL", 0},
    {"service_connect_timeout_ms", "TREVOLAN_SERVICE_CONNECT_TIMEOUT_MS", 0, Form::Milliseconds, "5000"},
    {"service_receive_timeout_ms", "TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS", 0, Form::Milliseconds, "5000"},
};

const SettingInfo& info(Deployment::Setting setting) { return kSettings[static_cast<size_t>(setting)]; }

std::string_view trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    // An all-blank line trims to empty; otherwise last is at or after first.
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t characterCount(std::string_view utf8)
{
    size_t n = 0;
    // é stored as two bytes counts once; bytes are not checked for valid UTF-8.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::vector<std::string> splitBlanks(std::string_view s)
{
    std::vector<std::string> parts;
    std::istringstream in{std::string(s)};
    std::string part;
    // Runs of any whitespace separate parts, so " a  b\tc " gives three.
    while (in >> part)
        parts.push_back(part);
    return parts;
}

// A whole number of milliseconds from 1 to the largest time-out, in decimal digits only.
std::optional<uint32_t> parseMilliseconds(std::string_view text)
{
    // "0005000" gives 5000; "5s", "-1" and "0" give nothing.
    std::optional<uint64_t> value = parseDecimal(text, 9, 1, Deployment::kMaxTimeoutMs);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

}  // namespace

std::string Deployment::defaultPath()
{
    const char* named = std::getenv("TREVOLAN_DEPLOYMENT");
    // An empty variable counts as unset.
    if (named && *named)
        return named;
    return TREVOLAN_DEPLOYMENT_DEFAULT;
}

Deployment Deployment::load() { return loadFile(defaultPath()); }

Deployment Deployment::loadFile(const std::string& path)
{
    Deployment d;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Not fatal here: the message is kept for get's errors, and environment variables may
        // still supply every setting.
        d.m_fileError = "cannot read the deployment file " + path;
    } else {
        std::ostringstream content;
        content << file.rdbuf();
        // Unknown keys are ignored, and a later line for the same key replaces an earlier one;
        // values are checked only in get.
        for (auto& [key, value] : parse(content.str())) {
            for (size_t i = 0; i < kSettingCount; ++i) {
                if (kSettings[i].key == key)
                    d.m_entries[i] = {value, path};
            }
        }
    }
    for (size_t i = 0; i < kSettingCount; ++i) {
        const char* env = std::getenv(std::string(kSettings[i].environment).c_str());
        if (env && *env)
            d.m_entries[i] = {std::string(env), "the environment variable " + std::string(kSettings[i].environment)};
    }
    return d;
}

std::vector<std::pair<std::string, std::string>> Deployment::parse(std::string_view content,
                                                                   std::vector<std::string>* problems)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t lineNumber = 0;
    while (!content.empty()) {
        size_t end = content.find('\n');
        // trim also drops the '\r' of CRLF lines; a last line without '\n' is still read.
        std::string_view line = trim(content.substr(0, end));
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        ++lineNumber;
        // Only whole lines are comments; a '#' after a value stays in the value.
        if (line.empty() || line.front() == '#')
            continue;
        size_t equals = line.find('=');
        // The key ends at the first '=', so "a = b=c" gives key "a" and value "b=c".
        std::string_view key = trim(line.substr(0, equals == std::string_view::npos ? 0 : equals));
        if (equals == std::string_view::npos || key.empty()) {
            if (problems)
                problems->push_back("line " + std::to_string(lineNumber) + ": expected key = value");
            continue;
        }
        std::string_view value = trim(line.substr(equals + 1));
        // One pair of enclosing quotes is removed and blanks inside survive: "\" x \"" gives " x
        // "; a lone quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        pairs.emplace_back(std::string(key), std::string(value));
    }
    return pairs;
}

Deployment::Value Deployment::check(Setting setting, std::string text, std::string_view source)
{
    const SettingInfo& si = info(setting);
    std::string where = std::string(si.key) + " (from " + std::string(source) + ")";
    // Reachable through a quoted "" in the file.
    if (text.empty())
        return {std::nullopt, where + " is empty"};
    if (si.lengthChars && characterCount(text) != si.lengthChars) {
        return {std::nullopt, where + " must be " + std::to_string(si.lengthChars) + " characters, not " +
                                  std::to_string(characterCount(text))};
    }
    if (setting == Setting::BaseUrl) {
        // At least one character is kept: "/" stays, "B//" becomes "B".
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
    }
    if (si.form == Form::Milliseconds && !parseMilliseconds(text)) {
        return {std::nullopt, where + " must be a whole number of milliseconds from 1 to " +
                                  std::to_string(kMaxTimeoutMs) + ", not \"" + text + "\""};
    }
    if (setting == Setting::ServiceEndpoints && splitBlanks(text).size() != kEndpointCount) {
        return {std::nullopt, where + " must hold " + std::to_string(kEndpointCount) +
                                  " URLs separated by blanks, not " + std::to_string(splitBlanks(text).size())};
    }
    return {std::move(text), {}};
}

Deployment::Value Deployment::get(Setting setting) const
{
    const Entry& entry = m_entries[static_cast<size_t>(setting)];
    // A fallback goes through check like any other value.
    if (!entry.text && !info(setting).fallback.empty())
        return check(setting, std::string(info(setting).fallback), "the built-in value");
    if (!entry.text) {
        // Tells an unreadable file apart from an absent key; both name the variable that could set
        // it.
        std::string why = m_fileError.empty() ? "is not in the deployment file" : "is not set: " + m_fileError;
        return {std::nullopt, "deployment setting " + std::string(info(setting).key) + " " + why + " (nor in " +
                                  std::string(info(setting).environment) + ")"};
    }
    return check(setting, *entry.text, entry.source);
}

std::vector<std::string> Deployment::serviceEndpoints(std::string* error) const
{
    Value v = get(Setting::ServiceEndpoints);
    if (!v) {
        if (error)
            *error = v.error;
        return {};
    }
    // get has already checked the count, so this returns exactly kEndpointCount URLs.
    return splitBlanks(*v);
}

std::optional<uint32_t> Deployment::milliseconds(Setting setting, std::string* error) const
{
    Value v = get(setting);
    std::optional<uint32_t> ms = v ? parseMilliseconds(*v) : std::nullopt;
    if (!ms && error)
        *error = v.error.empty() ? "deployment setting " + std::string(info(setting).key) + " is no time-out"
                                 : v.error;
    return ms;
}

std::string_view Deployment::fileKey(Setting setting) { return info(setting).key; }
std::string_view Deployment::environmentVariable(Setting setting) { return info(setting).environment; }

}  // namespace trv
