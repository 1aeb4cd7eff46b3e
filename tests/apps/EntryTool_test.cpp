/*
 * Runs the entry tool as a child process and checks its command-line contract. encode turns JSON
 * on standard input into a record text, and decode prints such a text back as JSON. sample prints
 * a record with every required tag, and --help lists every tag. Round trips are compared byte for
 * byte, and also decoded with the viewer's own EntryRecord, so the tool and the viewer agree on
 * keys and tag types. Failures pin the exit code, the empty or status-only output and words of the
 * message: 1 for a refused name or password, 2 for usage and bad key texts.
 */
#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "session/EntryRecordBuilder.h"
#include "session/EntryTags.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <string>
#include <vector>

// posix_spawn is handed this so the tool inherits the test's environment.
extern char** environ;

namespace {

// These texts have exactly the lengths the tool demands (51 and 56 characters), so runs through
// withTexts never depend on the deployment's own texts.
const std::string kPassword = "test entry password text: fifty-one characters!!!!!";
const std::string kSalt = "test entry salt text: exactly fifty-six characters long.";

// exitCode stays -1 when the pipes or the spawn fail, or when the child does not exit normally.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with `args`, feeding `input` on standard input.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = {})
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The file actions run in order: the dup2s first, then every original pipe end is closed in
    // the child. If the tool kept a copy of in[1], it would never see the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argStrings{TREVOLAN_ENTRY_TOOL};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The tool's path also serves as argv[0].
    int spawned = posix_spawn(&pid, TREVOLAN_ENTRY_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Without closing out[1] and err[1], the reads below would
    // never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ToolRun run;
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return run;
    }
    // Inputs here are small: the pipe takes them whole before the tool reads.
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "short write to the tool";
    // Closing the write end gives the tool end of input.
    close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // Both pipes are drained together, so the tool cannot block on a full stderr pipe while the
    // test waits on stdout. A stream leaves the set when read returns 0 or fails, and its fd
    // becomes -1, which poll skips. The loop ends when both streams are closed.
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal reads as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> withTexts(std::vector<std::string> args)
{
    // The options go right after the subcommand, so args must hold at least one element. The
    // separate-value and '=' forms are both used.
    args.insert(args.begin() + 1, {"--password-text", kPassword, "--salt-text=" + kSalt});
    return args;
}

std::string trimmed(std::string s)
{
    // Only trailing newlines are dropped, so the encoded text can be passed back as a single
    // argument.
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Every tag type, at its limits, and the tags the viewer ignores; in the exact form decode prints.
const std::string kEveryType =
    "{\"status\": 0, \"entries\": {"
    "\"0\": {\"hex\": \"00ff\"}, \"1\": {\"hex\": \"\"}, "
    "\"UserName\": \"Zo\xC3\xAB \xF0\x9F\x8E\xA5 \\\"quoted\\\"\", \"UserPassword\": \"pw\", "
    "\"Unused4\": {\"hex\": \"0102030405060708\"}, \"ShowFlags\": 18446744073709551615, \"RateUnit\": 255, "
    "\"7\": {\"hex\": \"07\"}, \"LocalPort\": 0, \"ServerPort\": 65535, \"ServerAddress\": 4294967295, "
    "\"ShowId\": -2147483648, \"HistoryWindowMs\": 2147483647, \"ReaderStartFactor\": 20, "
    "\"ReaderStartScale\": 0, \"Stored15\": 15, \"LoginNumber\": 0, \"ChatUserNumber\": -1, \"Unused18\": 18, "
    "\"RelaySharePercent\": 70, \"LoadingPictureUrl\": \"http://127.0.0.1/p.gif\", \"StoredText24\": \"a\", "
    "\"StoredText25\": \"b\", \"StoredText26\": \"c\", \"BaseUrl\": \"http://127.0.0.1:8080/trevolan\", "
    "\"255\": {\"hex\": \"abcdef\"}}}";

TEST(EntryTool, RoundTripsEveryTagTypeInTheExactJsonForm)
{
    // The input is encoded and then decoded, and the decoded output must equal the input exactly.
    // This pins the key order, the spacing, and when decode prints a name, a number or a hex
    // object.
    ToolRun encoded = runTool(withTexts({"encode"}), kEveryType);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_TRUE(encoded.err.empty());
    std::string text = trimmed(encoded.out);

    ToolRun decoded = runTool(withTexts({"decode", text}));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, kEveryType + "\n");

    // The record is one the viewer reads.
    auto key = trv::EntryKey::derive(kPassword, kSalt);
    // Decoding with the viewer's EntryRecord and a key derived from the same texts shows the tool
    // writes what the viewer reads. Tag 11 holds the i32 minimum from the JSON.
    trv::EntryRecord record = trv::EntryRecord::decode(text, key->key, key->iv);
    ASSERT_EQ(record.status(), 0);
    int32_t showId = 0;
    EXPECT_EQ(record.read32(11, showId), 0);
    EXPECT_EQ(showId, INT32_MIN);
}

TEST(EntryTool, ValuesThatDoNotFitTheirTypeDecodeAsHex)
{
    auto key = trv::EntryKey::derive(kPassword, kSalt);
    trv::EntryRecordBuilder b;
    // Each tag gets bytes whose length or content its type does not accept. decode prints such a
    // value as a hex object under the tag's name instead of failing.
    const std::vector<uint8_t> empty, fourBytes{1, 0, 0, 0}, threeBytes{1, 2, 3}, loneSurrogate{0x3C, 0xD8},
        withNul{'a', 0, 0, 0}, odd{'a', 0, 'b'};
    b.setBytes(2, empty);
    b.setBytes(3, loneSurrogate);
    b.setBytes(8, fourBytes);
    b.setBytes(11, threeBytes);
    b.setBytes(22, withNul);
    b.setBytes(27, odd);
    ToolRun decoded = runTool(withTexts({"decode", *b.text(*key)}));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out,
              "{\"status\": 0, \"entries\": {\"UserName\": {\"hex\": \"\"}, \"UserPassword\": {\"hex\": \"3cd8\"}, "
              "\"LocalPort\": {\"hex\": \"01000000\"}, \"ShowId\": {\"hex\": \"010203\"}, "
              "\"LoadingPictureUrl\": {\"hex\": \"61000000\"}, \"BaseUrl\": {\"hex\": \"610062\"}}}\n");
}

TEST(EntryTool, UndecodableTextPrintsItsStatusAndFails)
{
    auto key = trv::EntryKey::derive(kPassword, kSalt);
    trv::EntryRecordBuilder b;
    b.setU8(6, 1);
    struct Case {
        std::string text;
        int status;
    };
    // The cases are a text that is not a record, a record made with another key, and a valid
    // record for contrast. On failure the tool still prints the status with no entries and
    // explains on stderr.
    const Case cases[] = {
        {"AAAAAAA=", 1},
        {*trv::EntryRecordBuilder().setU8(6, 1).text(trv::EntryKey{}), 1},  // another key: padding fails
        {*b.text(*key), 0},
    };
    for (const auto& c : cases) {
        ToolRun r = runTool(withTexts({"decode", c.text}));
        if (c.status == 0) {
            EXPECT_EQ(r.exitCode, 0);
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << c.text;
        EXPECT_EQ(r.out, "{\"status\": " + std::to_string(c.status) + ", \"entries\": {}}\n");
        EXPECT_NE(r.err.find("does not decode"), std::string::npos) << r.err;
    }
}

TEST(EntryTool, MalformedJsonIsRefusedWithAMessage)
{
    struct Case {
        std::string json;
        std::string message;
    };
    // Each bad input must fail with no output and a message holding the given words. The cases
    // cover broken JSON, a missing entries object, and tags outside 0 to 255 or not named as
    // decode prints them. Also covered: integers out of range for the tag's width, strings where a
    // number belongs and the reverse, bad hex, a hex object with extra members, and one tag given
    // twice ("06" counts as 6).
    const Case cases[] = {
        {"{\"entries\": {\"6\": 1}", "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "\"entries\""},
        {"{\"status\": 0}", "\"entries\""},
        {"{\"entries\": {\"256\": 1}}", "0 to 255"},
        {"{\"entries\": {\"x\": 1}}", "0 to 255"},
        {"{\"entries\": {\"-1\": 1}}", "0 to 255"},
        {"{\"entries\": {\"6\": 256}}", "out of range for u8"},
        {"{\"entries\": {\"6\": -1}}", "out of range"},
        {"{\"entries\": {\"11\": 2147483648}}", "out of range for i32"},
        {"{\"entries\": {\"11\": -2147483649}}", "out of range for i32"},
        {"{\"entries\": {\"9\": \"40123\"}}", "not a string"},
        {"{\"entries\": {\"9\": 1.5}}", "must be"},
        {"{\"entries\": {\"4\": 1}}", "hex"},
        {"{\"entries\": {\"200\": \"text\"}}", "not a string"},
        {"{\"entries\": {\"2\": {\"hex\": \"abc\"}}}", "hex digits"},
        {"{\"entries\": {\"2\": {\"hex\": \"zz\"}}}", "hex digits"},
        {"{\"entries\": {\"2\": {\"hex\": \"00\", \"x\": 1}}}", "{\"hex\""},
        {"{\"entries\": {\"6\": 1, \"06\": 2}}", "twice"},
        {"{\"entries\": {\"ShowId\": 1, \"11\": 2}}", "ShowId (11) is given twice"},
        {"{\"entries\": {\"showid\": 1}}", "a name that decode prints"},
        {"{\"entries\": {\"ShowId \": 1}}", "0 to 255"},
        {"{\"entries\": {\"RateUnit\": 256}}", "out of range for u8"},
        {"{\"entries\": {\"ServerPort\": \"40200\"}}", "not a string"},
    };
    for (const auto& c : cases) {
        ToolRun r = runTool(withTexts({"encode"}), c.json);
        EXPECT_NE(r.exitCode, 0) << c.json;
        EXPECT_TRUE(r.out.empty()) << c.json;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.json << " gave: " << r.err;
    }
}

TEST(EntryTool, TextsDefaultToTheDeployment)
{
    // Without the text options, the tool keys the record from the deployment, and the viewer's
    // fromDeployment key decodes it.
    ToolRun encoded = runTool({"encode"}, "{\"entries\": {\"11\": 4711}}");
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    auto key = trv::EntryKey::fromDeployment(trv::Deployment::load());
    ASSERT_TRUE(key);
    trv::EntryRecord record = trv::EntryRecord::decode(trimmed(encoded.out), key->key, key->iv);
    int32_t showId = 0;
    EXPECT_EQ(record.read32(11, showId), 0);
    EXPECT_EQ(showId, 4711);
}

TEST(EntryTool, TagsByNameAndByNumberMakeTheSameRecord)
{
    struct Case {
        std::string byName;
        std::string byNumber;
    };
    // Names and numbers may be mixed in one record. A tag with no name, such as 250, is written as
    // hex either way.
    const Case cases[] = {
        {"{\"entries\": {\"ShowId\": 4711}}", "{\"entries\": {\"11\": 4711}}"},
        {"{\"entries\": {\"UserName\": \"Zo\xC3\xAB\", \"ServerAddress\": 2130706433, \"250\": {\"hex\": \"01\"}}}",
         "{\"entries\": {\"2\": \"Zo\xC3\xAB\", \"10\": 2130706433, \"250\": {\"hex\": \"01\"}}}"},
        {"{\"entries\": {\"Unused4\": {\"hex\": \"0102030405060708\"}, \"RateUnit\": 7}}",
         "{\"entries\": {\"4\": {\"hex\": \"0102030405060708\"}, \"6\": 7}}"},
    };
    for (const Case& c : cases) {
        ToolRun byName = runTool(withTexts({"encode"}), c.byName);
        ToolRun byNumber = runTool(withTexts({"encode"}), c.byNumber);
        ASSERT_EQ(byName.exitCode, 0) << c.byName << ": " << byName.err;
        ASSERT_EQ(byNumber.exitCode, 0) << c.byNumber << ": " << byNumber.err;
        // The cipher's IV is fixed, so equal records give equal texts.
        EXPECT_EQ(byName.out, byNumber.out) << c.byName;
    }
}

// The viewer keeps a user name of at most 63 bytes of UTF-8 and a password of at most 24, and drops both when
// either is longer: encode refuses such records.
TEST(EntryTool, NamesAndPasswordsTheViewerWouldDropAreRefused)
{
    auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const std::string e = "\xC3\xAB";  // two bytes of UTF-8, one UTF-16 unit
    struct Case {
        std::string name;
        std::string password;
        std::string refusal;  // empty: accepted
    };
    // The limits count UTF-8 bytes. Thirty-two two-byte characters make 64 bytes and are refused,
    // while one ASCII byte plus 31 of them make 63 and pass.
    const Case cases[] = {
        {std::string(63, 'n'), std::string(24, 'p'), ""},
        {std::string(64, 'n'), "", "UserName is 64 bytes of UTF-8, longer than the 63"},
        {"n", std::string(25, 'p'), "UserPassword is 25 bytes of UTF-8, longer than the 24"},
        {repeated(e, 32), "", "UserName is 64 bytes"},
        {"n" + repeated(e, 31), "", ""},
    };
    for (const Case& c : cases) {
        nlohmann::json record = {{"entries", {{"UserName", c.name}, {"UserPassword", c.password}}}};
        ToolRun r = runTool(withTexts({"encode"}), record.dump());
        if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
            continue;
        }
        // Refused records exit with 1, unlike usage errors, which exit with 2.
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    }
}

TEST(EntryTool, TheSampleHasEveryRequiredTagAndEncodes)
{
    ToolRun sample = runTool({"sample"});
    ASSERT_EQ(sample.exitCode, 0) << sample.err;
    // Parsing with exceptions off turns bad output into a discarded value that fails is_object, so
    // the output text is reported instead of the test aborting.
    nlohmann::json parsed = nlohmann::json::parse(sample.out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << sample.out;
    for (const trv::EntryTagTraits& t : trv::kEntryTags) {
        if (t.presence == trv::EntryPresence::Required)
            EXPECT_TRUE(parsed["entries"].contains(std::string(t.name))) << t.name;
    }

    // Encoded, it reads back as the same values, each typed by its tag (no hex fall-back).
    ToolRun encoded = runTool(withTexts({"encode"}), sample.out);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    ToolRun decoded = runTool(withTexts({"decode", trimmed(encoded.out)}));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(nlohmann::json::parse(decoded.out), parsed);
    // Unused4 is the only entry the sample may give as a hex object. Every other entry must read
    // back as its typed value.
    for (const auto& [name, value] : parsed["entries"].items()) {
        if (name != "Unused4")
            EXPECT_FALSE(value.is_object()) << name << " = " << value;
    }

    // With the deployment's texts it is a record the viewer decodes, for show 4711.
    ToolRun deployed = runTool({"encode"}, sample.out);
    ASSERT_EQ(deployed.exitCode, 0) << deployed.err;
    auto key = trv::EntryKey::fromDeployment(trv::Deployment::load());
    ASSERT_TRUE(key);
    trv::EntryRecord record = trv::EntryRecord::decode(trimmed(deployed.out), key->key, key->iv);
    int32_t showId = 0;
    ASSERT_EQ(record.read32(trv::entry_tag::ShowId, showId), 0);
    EXPECT_EQ(showId, 4711);
}

TEST(EntryTool, HelpNamesEveryTag)
{
    ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The help must show the sample command and, for each tag, its number and name between spaces.
    EXPECT_NE(help.out.find("trevolan-entry sample"), std::string::npos);
    for (const trv::EntryTagTraits& t : trv::kEntryTags)
        EXPECT_NE(help.out.find(" " + std::to_string(t.tag) + " " + std::string(t.name) + " "), std::string::npos)
            << t.name;
}

// Entry texts given as options follow the deployment's rules: a text of the wrong length would key records no
// viewer of the deployment reads.
TEST(EntryTool, EntryTextsOfTheWrongLengthAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Lengths are counted from each option's value: one character fewer gives 50, one more gives
    // 57, and a doubled text gives 102. An empty salt has its own message.
    const Case cases[] = {
        {{"encode", "--password-text", kPassword.substr(1), "--salt-text", kSalt},
         "entry_password_text (from the option --password-text) must be 51 characters, not 50"},
        {{"encode", "--password-text", kPassword, "--salt-text=" + kSalt + "!"},
         "entry_salt_text (from the option --salt-text) must be 56 characters, not 57"},
        {{"encode", "--salt-text", ""}, "entry_salt_text (from the option --salt-text) is empty"},
        {{"decode", "--password-text=" + kPassword + kPassword, "AAAA"}, "must be 51 characters, not 102"},
    };
    for (const Case& c : cases) {
        ToolRun r = runTool(c.args, "{\"entries\": {\"ShowId\": 1}}");
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(EntryTool, UsageErrors)
{
    // These cover no subcommand, an unknown one, decode with too few or too many arguments, an
    // option without its value, an unknown option first, and an extra argument to sample. All exit
    // with 2 and print usage.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"decode"}, {"decode", "a", "b"}, {"decode", "--salt-text"}, {"--bogus", "decode"},
             {"sample", "x"}}) {
        ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

}  // namespace
