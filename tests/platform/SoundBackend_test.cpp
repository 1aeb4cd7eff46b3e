/*
 * Checks how the process-wide sound backend is parsed from text of the forms null, sdl and
 * wav:<path>, how it is chosen, and which devices openSoundDevice then opens. The choice is global
 * state, so the fixture's TearDown puts it back to null after each test. A refused choice must
 * leave the earlier one in place.
 */
#include "platform/sound/SoundBackend.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace plat;
using Kind = SoundBackendChoice::Kind;

// Every test leaves the process on the default backend.
class SoundBackend : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::string error;
        // An ASSERT here only stops TearDown, but a failure still marks the test.
        ASSERT_TRUE(setSoundBackend("null", error));
    }
};

TEST_F(SoundBackend, DefaultIsNull)
{
    EXPECT_EQ(soundBackend(), (SoundBackendChoice{Kind::Null, {}}));
    auto device = openSoundDevice();
    ASSERT_TRUE(device);
    EXPECT_STREQ(device->name(), "null");
}

TEST_F(SoundBackend, ParsesTheThreeBackends)
{
    struct Case {
        const char* text;
        SoundBackendChoice choice;
    };
    // toString must give back exactly the parsed text; only the first wav: prefix is stripped, so
    // "wav:wav:x" keeps "wav:x" as its path.
    const Case cases[] = {
        {"null", {Kind::Null, {}}},
        {"sdl", {Kind::Sdl, {}}},
        {"wav:/tmp/show.wav", {Kind::Wav, "/tmp/show.wav"}},
        {"wav:show.wav", {Kind::Wav, "show.wav"}},
        {"wav:wav:x", {Kind::Wav, "wav:x"}},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<SoundBackendChoice> choice = parseSoundBackend(c.text, error);
        ASSERT_TRUE(choice) << c.text << ": " << error;
        EXPECT_EQ(*choice, c.choice) << c.text;
        EXPECT_EQ(choice->toString(), c.text);
    }
}

TEST_F(SoundBackend, RefusesAnythingElseWithAReason)
{
    // Matching is exact, with no trimming and no case folding; wav needs a path that is neither
    // empty nor a bare folder, and sdl takes no argument.
    for (const char* text : {"", "NULL", " null", "pulse", "wav", "wav:", "wav:/tmp/", "sdl:x", "nul"}) {
        std::string error;
        EXPECT_FALSE(parseSoundBackend(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST_F(SoundBackend, ARefusedChoiceKeepsTheEarlierOne)
{
    trvtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(setSoundBackend("wav:" + dir.path() + "/show.wav", error)) << error;
    // A file in a folder that does not exist is refused when the backend is set, and the error
    // names the path.
    EXPECT_FALSE(setSoundBackend("wav:" + dir.path() + "/missing/show.wav", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(setSoundBackend("alsa", error));
    EXPECT_EQ(soundBackend(), (SoundBackendChoice{Kind::Wav, dir.path() + "/show.wav"}));
}

TEST_F(SoundBackend, WavChoiceOpensRecordingDevices)
{
    trvtest::TempDir dir;
    std::string path = dir.path() + "/show.wav";
    std::string error;
    ASSERT_TRUE(setSoundBackend("wav:" + path, error)) << error;
    // Opening the device writes the file straight away.
    auto device = openSoundDevice(&error);
    ASSERT_TRUE(device) << error;
    EXPECT_STREQ(device->name(), "wav");
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 44);  // a valid, empty WAV file

    // The folder goes away: the next device cannot record, so there is none.
    device.reset();
    // The device was released first so that its file can be removed.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::rmdir(dir.path().c_str()), 0);
    EXPECT_FALSE(openSoundDevice(&error));
    EXPECT_NE(error.find("show"), std::string::npos) << error;
    // Recreating the folder lets TempDir's own cleanup succeed.
    ASSERT_EQ(::mkdir(dir.path().c_str(), 0700), 0);  // for TempDir to remove
}

}  // namespace
