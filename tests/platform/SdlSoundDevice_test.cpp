#include "platform/sound/SdlSoundDevice.h"

#include "platform/sound/SoundBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace plat;

constexpr SoundFormat kStereo44k{2, 44100, 16};
// A guard against a hung audio thread, not a measurement.
constexpr uint32_t kGuardMs = 20000;

// SDL's dummy output: no hardware, no sound, but a thread that pulls in real time. SDL reads the variable
// when its audio starts, which happens once per process.
std::unique_ptr<SdlSoundDevice> openDummy(std::string& error)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return SdlSoundDevice::open(error);
}

#define OPEN_DUMMY_OR_SKIP(name)                                                                                 \
    std::string name##Error;                                                                                     \
    auto name = openDummy(name##Error);                                                                          \
    if (!name)                                                                                                   \
        GTEST_SKIP() << "SDL audio cannot start even with the dummy driver: " << name##Error;

TEST(SdlSoundDevice, PlaysTheRingAndTheCursorMoves)
{
    OPEN_DUMMY_OR_SKIP(device);
    EXPECT_STREQ(device->name(), "sdl");
    EXPECT_FALSE(device->playCursor());  // no ring yet
    ASSERT_TRUE(device->setPrimaryFormat(kStereo44k));
    ASSERT_TRUE(device->createBuffer(1764000, kStereo44k));
    std::optional<SoundRegion> region = device->lock(0, 176400);
    ASSERT_TRUE(region);
    std::fill(region->first().begin(), region->first().end(), 0x10);
    ASSERT_TRUE(device->unlock(std::move(*region)));
    device->setVolume(-10000);
    EXPECT_EQ(device->playCursor(), 0u);
    ASSERT_TRUE(device->play());

    ASSERT_TRUE(device->awaitPassed(8192, kGuardMs));  // at least two periods of 1024 frames
    std::optional<uint32_t> cursor = device->playCursor();
    ASSERT_TRUE(cursor);
    EXPECT_GE(*cursor, 8192u);
    EXPECT_EQ(*cursor % 4, 0u);  // whole frames
    ASSERT_TRUE(device->stop());
    device->releaseBuffer();
    EXPECT_FALSE(device->playCursor());
    EXPECT_FALSE(device->play());
}

TEST(SdlSoundDevice, ClosesWhilePlaying)
{
    OPEN_DUMMY_OR_SKIP(device);
    ASSERT_TRUE(device->createBuffer(16000, {1, 8000, 16}));
    ASSERT_TRUE(device->play());
    ASSERT_TRUE(device->awaitPassed(1, kGuardMs));
    device.reset();  // closes SDL's output while its thread pulls
}

TEST(SdlSoundDevice, TwoDevicesPlayAtOnce)
{
    OPEN_DUMMY_OR_SKIP(music);
    OPEN_DUMMY_OR_SKIP(movie);
    ASSERT_TRUE(music->createBuffer(1764000, kStereo44k));
    ASSERT_TRUE(movie->createBuffer(32000, {1, 16000, 16}));
    ASSERT_TRUE(music->play());
    ASSERT_TRUE(movie->play());
    EXPECT_TRUE(music->awaitPassed(8192, kGuardMs));
    EXPECT_TRUE(movie->awaitPassed(2048, kGuardMs));
    // A new ring for one of them leaves the other playing.
    ASSERT_TRUE(movie->createBuffer(32000, {2, 22050, 16}));
    ASSERT_TRUE(movie->play());
    uint64_t musicSoFar = music->ring()->passedBytes();
    EXPECT_TRUE(music->awaitPassed(musicSoFar + 4096, kGuardMs));
    EXPECT_TRUE(movie->awaitPassed(2048, kGuardMs));
}

TEST(SdlSoundDevice, FactoryOpensItWhenChosen)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(setSoundBackend("sdl", error)) << error;
    auto device = openSoundDevice(&error);
    ASSERT_TRUE(setSoundBackend("null", error));
    if (!device)
        GTEST_SKIP() << "SDL audio cannot start even with the dummy driver: " << error;
    EXPECT_STREQ(device->name(), "sdl");
}

}  // namespace
