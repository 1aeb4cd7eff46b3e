#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "session/EntryRecordBuilder.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kPassword = "test entry password text: fifty-one characters!!!!!";
const std::string kSalt = "test entry salt text: exactly fifty-six characters long.";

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
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argStrings{TREVOLAN_ENTRY_TOOL};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, TREVOLAN_ENTRY_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
    close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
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
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> withTexts(std::vector<std::string> args)
{
    args.insert(args.begin() + 1, {"--password-text", kPassword, "--salt-text=" + kSalt});
    return args;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Every tag type, at its limits, and the tags the viewer ignores; in the exact form decode prints.
const std::string kEveryType =
    "{\"status\": 0, \"entries\": {"
    "\"0\": {\"hex\": \"00ff\"}, \"1\": {\"hex\": \"\"}, "
    "\"2\": \"Zo\xC3\xAB \xF0\x9F\x8E\xA5 \\\"quoted\\\"\", \"3\": \"pw\", "
    "\"4\": {\"hex\": \"0102030405060708\"}, \"5\": 18446744073709551615, \"6\": 255, "
    "\"7\": {\"hex\": \"07\"}, \"8\": 0, \"9\": 65535, \"10\": 4294967295, \"11\": -2147483648, "
    "\"12\": 2147483647, \"13\": 20, \"14\": 0, \"15\": 15, \"16\": 0, \"17\": -1, \"18\": 18, \"19\": 70, "
    "\"22\": \"http://127.0.0.1/p.gif\", \"24\": \"a\", \"25\": \"b\", \"26\": \"c\", "
    "\"27\": \"http://127.0.0.1:8080/trevolan\", \"255\": {\"hex\": \"abcdef\"}}}";

TEST(EntryTool, RoundTripsEveryTagTypeInTheExactJsonForm)
{
    ToolRun encoded = runTool(withTexts({"encode"}), kEveryType);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_TRUE(encoded.err.empty());
    std::string text = trimmed(encoded.out);

    ToolRun decoded = runTool(withTexts({"decode", text}));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, kEveryType + "\n");

    // The record is one the viewer reads.
    auto key = trv::EntryKey::derive(kPassword, kSalt);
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
              "{\"status\": 0, \"entries\": {\"2\": {\"hex\": \"\"}, \"3\": {\"hex\": \"3cd8\"}, "
              "\"8\": {\"hex\": \"01000000\"}, \"11\": {\"hex\": \"010203\"}, \"22\": {\"hex\": \"61000000\"}, "
              "\"27\": {\"hex\": \"610062\"}}}\n");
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
    ToolRun encoded = runTool({"encode"}, "{\"entries\": {\"11\": 4711}}");
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    auto key = trv::EntryKey::fromDeployment(trv::Deployment::load());
    ASSERT_TRUE(key);
    trv::EntryRecord record = trv::EntryRecord::decode(trimmed(encoded.out), key->key, key->iv);
    int32_t showId = 0;
    EXPECT_EQ(record.read32(11, showId), 0);
    EXPECT_EQ(showId, 4711);
}

TEST(EntryTool, UsageErrors)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"decode"}, {"decode", "a", "b"}, {"decode", "--salt-text"}, {"--bogus", "decode"}}) {
        ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

}  // namespace
