/*
 * Turns the viewer's arguments into a HostOptions and holds the usage text. parseHostOptions makes
 * one pass over the arguments and checks each value as it reads it. It then checks what depends on
 * several options together: something to embed, a run time for several pages, a snapshot file for
 * periodic snapshots, and a right-click inside the area. Any problem gives no options and a
 * one-line reason; --help returns the options without the combined checks. The helpers above it
 * read unsigned decimals, show ids, seconds and IPv4 addresses.
 */
#include "HostOptions.h"

#include "platform/sound/SoundBackend.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace trvhost {

// The exit statuses listed at its end match BrowserHost's kExitOk, kExitFailed and kExitUsage (0,
// 1, 2).
const char kHostUsage[] =
    "usage: trevolan-viewer (--key KEY [--sid N] | --sid N | --page FILE) [options]\n"
    "\n"
    "Plays a browser for the Trevolan Viewer plug-in: loads the module, embeds one object with the stream entry\n"
    "Key and the show id Sid in a page, and runs the message loop until the time is up, the window is closed,\n"
    "or SIGINT/SIGTERM arrives (which end the show as a closing browser would). On a desktop (DISPLAY or\n"
    "WAYLAND_DISPLAY set) the page is a window titled after the show, with a status line; links open in the\n"
    "desktop's browser. Without a display, or with --headless, the page stays in memory.\n"
    "\n"
    "  --key KEY               the stream entry record, as the page's Key parameter\n"
    "  --sid N                 the show id (decimal), as the page's Sid parameter\n"
    "  --page FILE             take the parameters from the <embed> or <object>/<param> tag of an HTML page;\n"
    "                          several --page (with --run-seconds) open one after the other in this process,\n"
    "                          each for the run time, the object destroyed between them as when a user follows\n"
    "                          a link (SIGUSR1 moves on to the next page at once); the report tells the last\n"
    "                          page's show and every page's navigations\n"
    "  --headless              no desktop window, even where there is a display\n"
    "  --size WxH              the object's area in the page (default: the page tag's width and height, else\n"
    "                          800x600 on the desktop and 640x480 headless)\n"
    "  --run-seconds S         end the run S seconds (real time, fractions allowed) after it began\n"
    "  --snapshot FILE.png     write the page as PNG at the end of the run\n"
    "  --snapshot-every MS     also write it every MS milliseconds (needs --snapshot); a '#' in FILE becomes\n"
    "                          the snapshot's number (0001, 0002, ...), so that each is kept, and the report\n"
    "                          lists every snapshot with its time on the process clock\n"
    "  --report FILE.json      write the show's error, show id, tree figures, navigations, status texts and\n"
    "                          message boxes at the end of the run\n"
    "  --menu-choice ID        headless: answer the next popup menu with command ID (repeat for later menus)\n"
    "  --right-click X,Y       right-click the page at X,Y (inside --size or the default) once the object is\n"
    "                          embedded and what it posted while starting was handled: opens the show's menu\n"
    "  --audio OUTPUT          where the show's sound goes: sdl (the sound device), null (nowhere), or\n"
    "                          wav:FILE (nowhere, and a WAV file of what was played); default: sdl on the\n"
    "                          desktop, null headless\n"
    "  --bind ADDRESS          the local IPv4 address the viewer's transport binds to\n"
    "                          (sets TREVOLAN_BIND_ADDRESS for the module)\n"
    "  --plugin PATH           the plug-in module (default: libtrevolan-plugin.so next to this program)\n"
    "  --help                  this text\n"
    "\n"
    "Exit status: 0 when the run ended normally (whatever became of the show: the report says), 1 when the\n"
    "plug-in could not be loaded, 2 for wrong arguments or a page without the plug-in's tag.\n";

namespace {

std::optional<uint64_t> parseUnsigned(const std::string& text, uint64_t max)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars must consume the whole text. An unsigned parse takes no sign and no leading
    // blanks, so "-5", "+5" and " 5" fail, as do values above max or beyond 64 bits.
    if (text.empty() || ec != std::errc() || ptr != end || value > max)
        return std::nullopt;
    return value;
}

// Decimal digits with an optional minus, within the 32-bit range.
bool isShowId(const std::string& text)
{
    std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A negative id may reach one further, so "-2147483648" passes while "2147483648" fails.
    uint64_t limit = uint64_t{std::numeric_limits<int32_t>::max()} + (text[0] == '-' ? 1 : 0);
    return parseUnsigned(digits, limit).has_value();
}

// Seconds as a decimal number, to whole milliseconds.
std::optional<uint64_t> parseSeconds(const std::string& text)
{
    double seconds = 0;
    const char* end = text.data() + text.size();
    // The fixed format allows no exponent, so "1e3" stops at 'e' and fails the end check. "inf"
    // and "nan" still parse, which is why the finite test follows.
    auto [ptr, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    // One year of seconds caps the run time.
    constexpr double kMaxSeconds = 365.0 * 24 * 3600;
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds < 0 ||
        seconds > kMaxSeconds)
        return std::nullopt;
    // Rounded to the nearest millisecond; e.g. "2.5" gives 2500, while "0.0004" rounds to 0 ms.
    return static_cast<uint64_t>(std::llround(seconds * 1000));
}

bool isIpv4(const std::string& text)
{
    in_addr address {};
    // inet_pton returns 1 only for a full four-part dotted-decimal address.
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

ParsedOptions parseHostOptions(const std::vector<std::string>& args)
{
    HostOptions o;
    std::set<std::string> seen;
    auto fail = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Only "--" arguments are accepted. "--name=value" splits at the first '=', so the value
        // itself may contain '='.
        if (arg.rfind("--", 0) == 0) {
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        } else {
            return fail("unexpected argument '" + arg + "'");
        }
        // --menu-choice and --page may repeat and accumulate. The name is cut at '=' before this
        // check, so "--key=a" and "--key b" together count as a duplicate.
        if (arg != "--menu-choice" && arg != "--page" && !seen.insert(arg).second)
            return fail(arg + " is given twice");

        if (arg == "--help" || arg == "--headless") {
            if (inlineValue)
                return fail(arg + " takes no value");
            (arg == "--help" ? o.help : o.headless) = true;
            continue;
        }
        static const std::set<std::string> kWithValue = {"--key", "--sid", "--page", "--run-seconds", "--snapshot",
                                                         "--snapshot-every", "--report", "--menu-choice", "--bind",
                                                         "--plugin", "--right-click", "--size", "--audio"};
        if (!kWithValue.count(arg))
            return fail("unknown option '" + arg + "'");
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        } else {
            return fail(arg + " needs a value");
        }

        if (arg == "--key") {
            o.key = value;  // an empty key is a page's empty Key: the show reports it
        } else if (arg == "--sid") {
            if (!isShowId(value))
                return fail("--sid needs a decimal show id, not '" + value + "'");
            // The id is kept as the text given, after the range check.
            o.sid = value;
        } else if (arg == "--page") {
            if (value.empty())
                return fail("--page needs a file");
            o.pagePaths.push_back(value);
        } else if (arg == "--run-seconds") {
            // A run time of zero milliseconds is accepted here.
            o.runMs = parseSeconds(value);
            if (!o.runMs)
                return fail("--run-seconds needs a number of seconds, not '" + value + "'");
        } else if (arg == "--snapshot" || arg == "--report" || arg == "--plugin") {
            if (value.empty())
                return fail(arg + " needs a file");
            (arg == "--snapshot" ? o.snapshotPath : arg == "--report" ? o.reportPath : o.pluginPath) = value;
        } else if (arg == "--snapshot-every") {
            // From 1 up to the 32-bit signed maximum in milliseconds; zero is refused.
            auto ms = parseUnsigned(value, std::numeric_limits<int32_t>::max());
            if (!ms || *ms == 0)
                return fail("--snapshot-every needs a positive number of milliseconds, not '" + value + "'");
            o.snapshotEveryMs = static_cast<uint32_t>(*ms);
        } else if (arg == "--menu-choice") {
            // Any 32-bit command id is accepted, including 0.
            auto id = parseUnsigned(value, std::numeric_limits<uint32_t>::max());
            if (!id)
                return fail("--menu-choice needs a command id, not '" + value + "'");
            o.menuChoices.push_back(static_cast<uint32_t>(*id));
        } else if (arg == "--right-click") {
            // Each coordinate may be 0 to 4095 here. Without a comma y stays empty and the whole
            // value fails. The bounds against the real area are checked after the loop.
            size_t comma = value.find(',');
            auto x = parseUnsigned(value.substr(0, comma), kMaxPageSide - 1);
            auto y = comma == std::string::npos ? std::nullopt : parseUnsigned(value.substr(comma + 1), kMaxPageSide - 1);
            if (!x || !y)
                return fail("--right-click needs X,Y inside the page, not '" + value + "'");
            o.rightClick = HostOptions::Click{static_cast<int>(*x), static_cast<int>(*y)};
        } else if (arg == "--size") {
            // Only a lower-case 'x' separates the sides, so "800X600" fails; each side must be 1
            // to 4096.
            size_t times = value.find('x');
            auto w = parseUnsigned(value.substr(0, times), kMaxPageSide);
            auto h = times == std::string::npos ? std::nullopt : parseUnsigned(value.substr(times + 1), kMaxPageSide);
            if (!w || !h || *w == 0 || *h == 0)
                return fail("--size needs WxH, each 1 to " + std::to_string(kMaxPageSide) + ", not '" + value + "'");
            o.size = HostOptions::Size{static_cast<int>(*w), static_cast<int>(*h)};
        } else if (arg == "--audio") {
            std::string why;
            // parseSoundBackend fills why on refusal; the value is stored as written.
            if (!plat::parseSoundBackend(value, why))
                return fail("--audio: " + why);
            o.audio = value;
        } else if (arg == "--bind") {
            if (!isIpv4(value))
                return fail("--bind needs a dotted IPv4 address, not '" + value + "'");
            o.bindAddress = value;
        }
    }

    // --help skips every combined check, so "--help" alone succeeds with nothing to embed.
    if (o.help)
        return {o, {}};
    if (!o.pagePaths.empty() && (o.key || o.sid))
        return fail("--page gives Key and Sid itself: not with --key or --sid");
    if (o.pagePaths.empty() && !o.key && !o.sid)
        return fail("nothing to embed: give --key (and --sid), --sid, or --page");
    // Any given run time passes this check, including "--run-seconds 0".
    if (o.pagePaths.size() > 1 && !o.runMs)
        return fail("several --page need --run-seconds: each page is open that long");
    if (o.snapshotEveryMs && !o.snapshotPath)
        return fail("--snapshot-every needs --snapshot");
    if (o.rightClick) {
        // Only the page's tag may give a larger area than this, and it is read later.
        HostOptions::Size area = o.size.value_or(o.headless ? kHeadlessPageSize : kDesktopPageSize);
        // E.g. headless with no --size, "--right-click 700,10" fails because 700 ≥ 640. With
        // --page the check waits until the tag's size is known.
        if (o.pagePaths.empty() && (o.rightClick->x >= area.width || o.rightClick->y >= area.height))
            return fail("--right-click needs X,Y inside the " + std::to_string(area.width) + "x" +
                        std::to_string(area.height) + " page");
    }
    return {o, {}};
}

}  // namespace trvhost
