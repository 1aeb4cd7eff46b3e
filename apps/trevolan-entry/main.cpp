// trevolan-entry: the service's side of the stream entry record. Decodes a record text to JSON and encodes
// JSON to a record text, keyed by the deployment's two entry texts unless the options give others; prints a
// sample record to start from.

#include "EntryJson.h"

#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "util/Deployment.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // undecodable record, malformed JSON
constexpr int kExitUsage = 2;   // wrong arguments or settings

// Printed alone after usage errors; only usage() adds the tag table, for help.
const char kUsage[] =
    "usage: trevolan-entry decode [options] TEXT\n"
    "       trevolan-entry encode [options] < JSON\n"
    "       trevolan-entry sample\n"
    "\n"
    "decode prints {\"status\": N, \"entries\": {\"<tag>\": value, ...}}; encode reads that form (the status is\n"
    "ignored) and prints the record text. sample prints a record with every required tag (a show with id 4711\n"
    "whose stream server is 127.0.0.1:40200) to edit and give to encode:\n"
    "    trevolan-entry sample > record.json && trevolan-entry encode < record.json\n"
    "\n"
    "Tags go by name (below) or by number from 0 to 255; the viewer ignores unnamed ones. Values: strings,\n"
    "integers, or {\"hex\": \"...\"} for any tag. ServerAddress is the IPv4 address as one number, first octet\n"
    "most significant (127.0.0.1 is 2130706433). encode refuses a UserName longer than 63 bytes of UTF-8 or a\n"
    "UserPassword longer than 24, which the viewer would drop.\n"
    "\n"
    "options:\n"
    "  --password-text TEXT   the 51-character entry password text (default: the deployment's)\n"
    "  --salt-text TEXT       the 56-character entry salt text (default: the deployment's)\n"
    "\n"
    "The deployment file is the one TREVOLAN_DEPLOYMENT names; TREVOLAN_ENTRY_PASSWORD_TEXT and\n"
    "TREVOLAN_ENTRY_SALT_TEXT override its texts.\n";

// The usage with the tag table: number, name, type and whether the viewer needs the tag.
std::string usage()
{
    std::string out = std::string(kUsage) + "\ntags:\n";
    for (const trv::EntryTagTraits& t : trv::kEntryTags) {
        std::string number = std::to_string(t.tag);
        // Right-aligns the number in five columns, then pads the name out to column 26 with at
        // least one space before the type, e.g. tag 7 gives four spaces, "7", a space and the
        // name.
        std::string line = std::string(5 - number.size(), ' ') + number + " " + std::string(t.name);
        line.resize(std::max<size_t>(line.size() + 1, 26), ' ');
        out += line + std::string(trv::EntryJson::typeName(t.type)) +
               (t.presence == trv::EntryPresence::Required ? ", required\n" : ", optional\n");
    }
    return out;
}

// Only decode calls this, and only when the status is not kDecoded, so the success status has no
// text here.
const char* statusMeaning(int status)
{
    switch (status) {
    case trv::EntryRecord::kCipherFailed: return "the Base64 or cipher layer failed (wrong texts or a damaged record)";
    case trv::EntryRecord::kFormatError: return "the plain text is malformed";
    case trv::EntryRecord::kDigestMismatch: return "the digest does not match the entries";
    default: return "unknown status";
    }
}

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::optional<std::string> passwordText;
    std::optional<std::string> saltText;
};

// Options may come anywhere, as --name=value or --name value, and a later copy overwrites an
// earlier one. The first other word is the command and the rest are positional; --help or -h
// replaces whatever command was given before it.
std::optional<Arguments> parseArguments(int argc, char** argv, std::string& error)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Returns true both when it consumed the option and when the value is missing; in the
        // second case it has also set `error`, which the caller then checks.
        auto takeValue = [&](const std::string& name, std::optional<std::string>& into) {
            if (arg.rfind(name + "=", 0) == 0) {
                into = arg.substr(name.size() + 1);
                return true;
            }
            if (arg == name) {
                if (i + 1 >= argc) {
                    error = name + " needs a value";
                    return true;
                }
                into = argv[++i];
                return true;
            }
            return false;
        };
        if (takeValue("--password-text", a.passwordText) || takeValue("--salt-text", a.saltText)) {
            if (!error.empty())
                return std::nullopt;
        } else if (arg == "--help" || arg == "-h") {
            a.command = "help";
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (a.command.empty()) {
            a.command = arg;
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Checks both options before loading the deployment, so a bad option is reported even when the
// deployment is also unusable; the deployment is loaded only when at least one text is missing.
std::optional<trv::EntryKey> keyFor(const Arguments& a, std::string& error)
{
    using Setting = trv::Deployment::Setting;
    // Texts from the command line follow the deployment file's rules, so a cut or padded text is named here
    // instead of keying records that no viewer of the deployment reads.
    for (auto [text, setting, option] : {std::tuple{&a.passwordText, Setting::EntryPasswordText, "--password-text"},
                                         std::tuple{&a.saltText, Setting::EntrySaltText, "--salt-text"}}) {
        if (!*text)
            continue;
        // The same rules the deployment file's settings follow, with the error naming the option
        // instead of the setting.
        trv::Deployment::Value checked = trv::Deployment::check(setting, **text, std::string("the option ") + option);
        if (!checked) {
            error = checked.error;
            return std::nullopt;
        }
    }
    std::string password, salt;
    if (!a.passwordText || !a.saltText) {
        trv::Deployment deployment = trv::Deployment::load();
        trv::Deployment::Value p = deployment.entryPasswordText();
        trv::Deployment::Value s = deployment.entrySaltText();
        if ((!a.passwordText && !p) || (!a.saltText && !s)) {
            // When both texts come from the deployment and both are bad, only the password text's
            // error is reported.
            error = (!a.passwordText && !p) ? p.error : s.error;
            return std::nullopt;
        }
        // Each text comes from its option if given, otherwise from the deployment, independently
        // of the other.
        password = a.passwordText ? *a.passwordText : *p;
        salt = a.saltText ? *a.saltText : *s;
    } else {
        password = *a.passwordText;
        salt = *a.saltText;
    }
    auto key = trv::EntryKey::derive(password, salt);
    if (!key)
        error = "the entry key could not be derived";
    return key;
}

int decode(const Arguments& a, const trv::EntryKey& key)
{
    if (a.positional.size() != 1) {
        std::cerr << "trevolan-entry: decode takes one record text\n" << kUsage;
        return kExitUsage;
    }
    // A record that fails to decode still yields JSON carrying its status, and it is printed
    // before the error, so standard output has the status either way.
    trv::EntryRecord record = trv::EntryRecord::decode(a.positional[0], key.key, key.iv);
    std::cout << trv::EntryJson::format(record) << "\n";
    if (record.status() != trv::EntryRecord::kDecoded) {
        std::cerr << "trevolan-entry: the record does not decode: status " << record.status() << ", "
                  << statusMeaning(record.status()) << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

int encode(const Arguments& a, const trv::EntryKey& key)
{
    if (!a.positional.empty()) {
        std::cerr << "trevolan-entry: encode reads its JSON from standard input\n" << kUsage;
        return kExitUsage;
    }
    // Reads all of standard input up to its end as one string; empty input then fails in parse as
    // not JSON.
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    auto builder = trv::EntryJson::parse(input, error);
    if (!builder) {
        std::cerr << "trevolan-entry: " << error << "\n";
        return kExitFailed;
    }
    auto text = builder->text(key);
    if (!text) {
        std::cerr << "trevolan-entry: the record could not be enciphered\n";
        return kExitFailed;
    }
    std::cout << *text << "\n";
    return kExitOk;
}

}  // namespace

// help and sample are handled before keyFor, so neither needs a deployment or key texts; only
// decode and encode derive a key. A key failure exits with the usage code because it comes from
// options or settings.
int main(int argc, char** argv)
{
    std::string error;
    auto args = parseArguments(argc, argv, error);
    if (!args) {
        std::cerr << "trevolan-entry: " << error << "\n" << kUsage;
        return kExitUsage;
    }
    if (args->command == "help") {
        std::cout << usage();
        return kExitOk;
    }
    if (args->command == "sample") {
        // sample never enciphers, so the key options are rejected along with positional arguments.
        if (!args->positional.empty() || args->passwordText || args->saltText) {
            std::cerr << "trevolan-entry: sample takes no arguments\n" << kUsage;
            return kExitUsage;
        }
        std::cout << trv::EntryJson::sample() << "\n";
        return kExitOk;
    }
    if (args->command != "decode" && args->command != "encode") {
        std::cerr << (args->command.empty() ? std::string("trevolan-entry: no command\n")
                                            : "trevolan-entry: unknown command " + args->command + "\n")
                  << kUsage;
        return kExitUsage;
    }
    auto key = keyFor(*args, error);
    if (!key) {
        std::cerr << "trevolan-entry: " << error << "\n";
        return kExitUsage;
    }
    return args->command == "decode" ? decode(*args, *key) : encode(*args, *key);
}
