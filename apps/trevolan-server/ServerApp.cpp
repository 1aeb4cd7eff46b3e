/*
 * Runs one show from the command line. It opens the media, builds the enciphered entry record and
 * turns SIGINT and SIGTERM into a readable descriptor. It then brings up the producer and the
 * stream server, each with its own network thread, and points the server at the producer's bound
 * address as the tree root. The main thread polls four descriptors: the signals, standard input,
 * an optional control socket and an eventfd that the producer's thread signals when the media
 * ends. Commands from either source go through the same execute step, and status JSON is rewritten
 * about once a second. The loop ends on `end`, a signal, the end of the media, a poll error or the
 * run time. The producer is stopped before the server.
 */
#include "ServerApp.h"

#include "FileAudio.h"
#include "FileVideo.h"
#include "MediaLoop.h"
#include "Producer.h"
#include "ServerCommand.h"
#include "StreamServer.h"
#include "TestPatternVideo.h"
#include "ToneAudio.h"
#include "TreeJson.h"
#include "net/UdpSocket.h"
#include "platform/Clock.h"
#include "session/EntryKey.h"
#include "session/EntryRecordBuilder.h"
#include "session/EntryTags.h"
#include "util/Deployment.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace trvserver {

namespace {

// How long an order may take to be carried before the command reports a failure.
constexpr uint32_t kOrderGuardMs = 5000;
constexpr uint64_t kStatusEveryMs = 1000;
constexpr int kEndNoticeRepeats = 3;  // a lost datagram must not leave a viewer running

// The steady clock in microseconds, given to both the producer and the stream server as their time
// source.
uint64_t monotonicUs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Written beside the target and renamed over it, so that a reader never sees half a file.
bool writeWhole(const std::string& path, const std::string& text)
{
    // A failed write leaves the target untouched; the temporary file is only renamed over the
    // target after the stream reports no error.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Closes the descriptor when it goes out of scope; a failed eventfd leaves -1, which is skipped.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A local datagram socket for commands; answers go back to the sender's own bound address.
class ControlSocket {
public:
    // Only an opened socket is closed, and only then is its path removed.
    ~ControlSocket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
        }
    }
    bool open(const std::string& path)
    {
        sockaddr_un address{};
        // The path needs room for a terminating NUL; the zero-initialised address supplies it
        // after the copy.
        if (path.size() >= sizeof address.sun_path)
            return false;
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        ::unlink(path.c_str());
        m_path = path;
        // Any stale socket file at the path has just been unlinked, so the bind does not fail
        // because the path already exists.
        return ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    int fd() const { return m_fd; }
    // One command, and where its answer goes.
    std::optional<std::string> read(sockaddr_un& from, socklen_t& fromLength)
    {
        // A datagram longer than 512 bytes is cut to that size, as recvfrom does for datagram
        // sockets.
        char buffer[512];
        fromLength = sizeof from;
        ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<size_t>(n));
    }
    void answer(const std::string& text, const sockaddr_un& to, socklen_t toLength)
    {
        // An unbound sender's address carries only the family, so there is nowhere to answer and
        // nothing is sent.
        if (toLength > sizeof(sa_family_t))
            ::sendto(m_fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), toLength);
    }

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace

// Returns empty when the deployment yields no entry key (with error set by fromDeployment) or when
// enciphering fails.
std::string entryTextFor(const ServerOptions& o, uint32_t mediaFlags, std::string* error)
{
    using namespace trv::entry_tag;
    std::optional<trv::EntryKey> key = trv::EntryKey::fromDeployment(trv::Deployment::load(), error);
    if (!key)
        return {};
    trv::EntryRecordBuilder b;
    b.setU16(LocalPort, o.viewerPort).setU16(ServerPort, o.serverAddress.port).setU32(ServerAddress, o.serverAddress.ip);
    b.setI32(ShowId, static_cast<int32_t>(o.showId)).setI32(HistoryWindowMs, static_cast<int32_t>(o.historyMs));
    b.setU8(ReaderStartFactor, o.readerStartFactor).setU8(ReaderStartScale, o.readerStartScale);
    const uint32_t flags0 = o.showFlags0 | mediaFlags;
    // The 64-bit flags put showFlags1 in the high word and the options' low word ORed with the
    // media flags in the low word: showFlags1 = 1 with a low word of 0x30000 gives
    // 0x0000000100030000.
    b.setU64(ShowFlags, uint64_t{o.showFlags1} << 32 | flags0).setU8(RateUnit, o.rateUnit);
    b.setU8(Stored15, 0).setU8(RelaySharePercent, o.relaySharePercent);
    const uint8_t unused[8] = {};
    b.setBytes(Unused4, unused);
    b.setString(UserName, "viewer");
    b.setI32(LoginNumber, 0).setI32(ChatUserNumber, -1).setI32(Unused18, 0);
    std::optional<std::string> text = b.text(*key);
    if (!text && error)
        *error = "the entry record could not be enciphered";
    return text.value_or(std::string());
}

namespace {

OpenedShowMedia openMediaFile(const ServerOptions& options)
{
    const std::string& path = *options.mediaFile;
    // One MediaLoop is handed to both the audio and the video reader, so both run against the same
    // repeat setting.
    auto loop = std::make_shared<MediaLoop>(options.loop ? MediaLoop::Repeat::Yes : MediaLoop::Repeat::No);
    std::string noSound;
    std::string noVideo;
    std::unique_ptr<ShowAudio> audio = FileAudio::open(path, options.audioQuality, &noSound, loop);
    std::unique_ptr<ShowVideo> video = FileVideo::open(path, options.videoSizeIndex, loop, &noVideo);
    // The file is refused only when neither sound nor pictures open; equal reasons are shown once,
    // different ones joined by "; ".
    if (!audio && !video)
        return {ShowMedia(), "--media " + (noSound == noVideo ? noSound : noSound + "; " + noVideo)};
    std::string why;
    std::optional<ShowPictures> pictures = ShowPictures::open(options.pictures, options.background, &why);
    if (!pictures)
        return {ShowMedia(), why};
    return {ShowMedia(std::move(audio), std::move(video), std::move(*pictures)), {}};
}

}  // namespace

// The parser lets --media stand alone and accepts --audio only once, so exactly one of these
// branches chooses each source.
OpenedShowMedia openShowMedia(const ServerOptions& options)
{
    if (options.mediaFile)
        return openMediaFile(options);
    std::string why;
    std::unique_ptr<ShowAudio> audio;
    if (options.audioToneHz) {
        // The tone beeps only when the test pattern runs too, otherwise it is steady.
        const auto pattern = options.videoTest ? ToneAudio::Pattern::Beeps : ToneAudio::Pattern::Steady;
        audio = std::make_unique<ToneAudio>(*options.audioToneHz, options.audioQuality, pattern);
    } else if (options.audioFile) {
        audio = FileAudio::open(*options.audioFile, options.audioQuality, &why);
        if (!audio)
            return {ShowMedia(), "--audio " + why};
    }
    std::unique_ptr<ShowVideo> video;
    if (options.videoTest) {
        video = TestPatternVideo::open(options.videoSizeIndex, &why);
        if (!video)
            return {ShowMedia(), "--video test: " + why};
    }
    std::optional<ShowPictures> pictures = ShowPictures::open(options.pictures, options.background, &why);
    if (!pictures)
        return {ShowMedia(), why};
    return {ShowMedia(std::move(audio), std::move(video), std::move(*pictures)), {}};
}

ServerApp::ServerApp(ServerOptions options)
    : m_options(std::move(options))
{
}

int ServerApp::run()
{
    auto say = [](const std::string& text) { std::cerr << "trevolan-server: " << text << '\n'; };
    // The media files are tried before anything listens, so that a wrong one ends the run at once.
    OpenedShowMedia opened = openShowMedia(m_options);
    if (!opened.error.empty()) {
        say(opened.error);
        return kExitUsage;
    }
    if (m_options.mediaFile)
        say("casting " + *m_options.mediaFile + ": " + (opened.media.hasVideo() ? "pictures" : "no pictures") +
            ", " + (opened.media.hasSound() ? "sound" : "no sound") + (m_options.loop ? ", looped" : ""));
    std::string keyError;
    const std::string entryText = entryTextFor(m_options, opened.media.showFlags(), &keyError);
    if (entryText.empty()) {
        say("no entry record: " + keyError);
        return kExitFailed;
    }
    // A deployment without a control key gives an empty string.
    const std::string controlKey = trv::Deployment::load().controlKey().text.value_or(std::string());

    // Signals arrive as readable data, so the loop below sees them between commands.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked on the main thread before any network thread starts, so the threads started later
    // inherit the mask and the signals wait for signalfd instead of ending the process; a failed
    // signalfd leaves -1, which poll ignores.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    ProducerSettings ps;
    ps.server = m_options.serverAddress;
    ps.local = m_options.producerAddress;
    ps.showId = m_options.showId;
    ps.rateUnit = m_options.rateUnit;
    ps.maxFullChildren = m_options.producerChildren;
    ps.bitsPerSecond = m_options.bitrateKbps * 1000;
    ps.messageBytes = m_options.messageBytes;
    ps.lossPercent = m_options.lossPercent;
    ps.freshStart = {m_options.readerStartFactor, m_options.readerStartScale};
    ps.controlKey = controlKey;
    // The producer's network thread says through this that the media file has played to its end. Made before
    // the producer, so that it is closed only after the producer's thread has stopped.
    const OwnedFd mediaEnd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    Producer producer(ps, monotonicUs, std::move(opened.media));
    // Makes the eventfd readable for the main loop; the write's result is not checked.
    producer.setMediaFinishedHook([fd = mediaEnd.fd] {
        const uint64_t one = 1;
        ssize_t wrote = ::write(fd, &one, sizeof one);
        (void)wrote;
    });

    StreamServerSettings ss;
    ss.showId = m_options.showId;
    ss.rateUnit = m_options.rateUnit;
    trv::TransportManager serverTransport(controlKey);
    // The server's stream time is the producer's, so both report one clock.
    StreamServer server(serverTransport, ss, [&producer] { return producer.streamClockMs(); }, monotonicUs);
    trv::UdpSocket reachability;
    // A nonblocking socket on the server's IP with a system-picked port, used only by the server's
    // reachability probe.
    if (!reachability.openUdp(0, m_options.serverAddress.ipText(), 0, trv::Blocking::No)) {
        say("cannot bind a socket on " + m_options.serverAddress.ipText());
        return kExitFailed;
    }
    server.setReachabilityProbe([&reachability](std::span<const uint8_t> d, const trv::NetAddress& to) {
        reachability.sendTo(d, to);
    });
    if (!serverTransport.openEndpoint(&server, m_options.serverAddress.port, m_options.serverAddress.ipText())) {
        say("cannot listen on " + m_options.serverAddress.text());
        return kExitFailed;
    }
    // The server transport has opened its endpoint by now, so it is stopped here before returning.
    if (!producer.start()) {
        serverTransport.stop(trv::Quiet::Yes);
        say("cannot listen on " + m_options.producerAddress.text());
        return kExitFailed;
    }
    // Set before the server's thread starts, with the producer's bound address, which carries the
    // real port when port 0 was asked for.
    server.setRoot(producer.address(), m_options.producerChildren);
    if (!serverTransport.startThread()) {
        say("cannot start the server's network thread");
        return kExitFailed;
    }

    ControlSocket control;
    if (m_options.controlSocket && !control.open(*m_options.controlSocket)) {
        say("cannot open the control socket " + *m_options.controlSocket);
        return kExitFailed;
    }
    // The record is printed or written only after both endpoints listen.
    if (m_options.printKey)
        std::cout << entryText << std::endl;
    if (m_options.keyFile && !writeWhole(*m_options.keyFile, entryText + "\n")) {
        say("cannot write " + *m_options.keyFile);
        return kExitFailed;
    }
    say("show " + std::to_string(m_options.showId) + ": server " + m_options.serverAddress.text() + ", producer " +
        producer.address().text());

    auto statusText = [&] { return treeJson(server.snapshot(), producer.sent(), producer.echoReplies()); };
    // The finished order is queued kEndNoticeRepeats times and then waited for, up to
    // kOrderGuardMs, before the loop ends.
    auto endShow = [&] {
        ServerOrder finished;
        finished.errorNumber = static_cast<uint32_t>(trv::ErrorCode::ShowFinished);
        for (int i = 0; i < kEndNoticeRepeats; ++i)
            server.order(finished);
        if (!server.awaitOrdersCarried(kOrderGuardMs))
            say("the end notices did not all go out");
    };
    std::string endedBy = "time";
    // What a command does; its answer for the control socket.
    auto execute = [&](const std::string& line, bool& ending) -> std::string {
        ParsedCommand parsed = parseServerCommand(line);
        if (!parsed.command)
            return parsed.error.empty() ? std::string() : "error: " + parsed.error;
        switch (parsed.command->kind) {
        case ServerCommand::Kind::Status:
            return statusText();
        case ServerCommand::Kind::End:
            endShow();
            ending = true;
            endedBy = "end";
            return "ended";
        case ServerCommand::Kind::Order:
            server.order(parsed.command->order);
            return server.awaitOrdersCarried(kOrderGuardMs) ? "sent" : "error: not sent in time";
        }
        return {};
    };

    plat::Clock& clock = plat::clock();
    const uint64_t startMs = clock.nowMs();
    // Without a run time the end is UINT64_MAX, which the clock never reaches.
    const uint64_t endMs = m_options.runMs ? startMs + *m_options.runMs : UINT64_MAX;
    uint64_t nextStatusMs = startMs;
    bool stdinOpen = true;
    std::string pending;
    bool ending = false;
    while (!ending) {
        uint64_t now = clock.nowMs();
        if (now >= endMs)
            break;
        if (m_options.statusFile && now >= nextStatusMs) {
            if (!writeWhole(*m_options.statusFile, statusText() + "\n"))
                say("cannot write " + *m_options.statusFile);
            nextStatusMs = now + kStatusEveryMs;
        }
        pollfd fds[4] = {{signalFd, POLLIN, 0},
                         {stdinOpen ? 0 : -1, POLLIN, 0},
                         {control.fd(), POLLIN, 0},
                         {mediaEnd.fd, POLLIN, 0}};
        // The wait ends at the sooner of the run's end and the next status write, capped at 1000
        // ms; now = 10400 with the next status at 11000 gives 600 ms.
        const uint64_t until = std::min(endMs, m_options.statusFile ? nextStatusMs : endMs);
        const int waitMs = static_cast<int>(std::min<uint64_t>(until - now, 1000));
        // An interrupted poll just loops again; any other poll error ends the run with endedBy
        // still "time".
        if (::poll(fds, 4, waitMs) < 0 && errno != EINTR)
            break;
        // A signal is checked first and ends the loop at once, without the end notices.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            ssize_t got = ::read(signalFd, &info, sizeof info);
            (void)got;
            endedBy = info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
            break;
        }
        // POLLHUP is included so that a closed standard input reads 0 and is dropped; its slot
        // then holds -1, which poll skips.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[1024];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false;  // no more commands this way; the show goes on
            } else {
                pending.append(buffer, static_cast<size_t>(n));
                // Complete lines are run in order; after `end` the remaining lines are left unrun.
                for (size_t eol; !ending && (eol = pending.find('\n')) != std::string::npos;) {
                    std::string line = pending.substr(0, eol);
                    pending.erase(0, eol + 1);
                    std::string answer = execute(line, ending);
                    if (!answer.empty())
                        (answer.rfind("error:", 0) == 0 ? std::cerr : std::cout) << answer << std::endl;
                }
                // A partial line over 4096 bytes is discarded so the buffer cannot grow without
                // bound.
                if (pending.size() > 4096)
                    pending.clear();  // a line that long is no command
            }
        }
        if (fds[2].revents & POLLIN) {
            sockaddr_un from{};
            socklen_t fromLength = 0;
            if (auto line = control.read(from, fromLength)) {
                std::string answer = execute(*line, ending);
                control.answer(answer.empty() ? "error: empty command" : answer, from, fromLength);
            }
        }
        // Skipped when `end` already ended the show this round, so the end notices go out only
        // once.
        if (!ending && (fds[3].revents & POLLIN)) {
            endShow();
            ending = true;
            endedBy = "end of the media file";
        }
    }
    // One last status write, so the file reflects the tree at the stop.
    if (m_options.statusFile)
        writeWhole(*m_options.statusFile, statusText() + "\n");
    // The producer stops first; the mediaEnd descriptor its hook writes to is closed only later,
    // when the function returns.
    producer.stop();
    serverTransport.stop(trv::Quiet::Yes);
    if (signalFd >= 0)
        ::close(signalFd);
    say("stopped (" + endedBy + ") after " + std::to_string(producer.sent()) + " messages");
    return kExitOk;
}

}  // namespace trvserver
