// Any datagrams from any sources into the stream server, driven without a thread: control datagrams as they
// come off the wire (deciphered), probes, passes of time and operator orders. Nothing may crash or read out of
// bounds, and what the server answers must hold to the tree's rules: every datagram fits and is a whole number
// of cipher blocks, a TREE_INFO goes to the requester with at most 16 distinct candidates and never the
// requester itself, a probe answer stays within the bandwidth bounds, and the tree holds no more nodes than
// the messages that could have made them.
//
// Input: records of [u8 op][u8 source][u16 length][bytes]. Time is virtual.
#include "FuzzCheck.h"
#include "StreamServer.h"
#include "net/ControlMessages.h"
#include "net/PacketBuffer.h"
#include "net/PacketCipher.h"
#include "net/ProbePackets.h"
#include "net/ServerMessages.h"
#include "net/ViewerMessages.h"
#include "platform/Clock.h"
#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <algorithm>
#include <vector>

namespace {

using namespace trv;
using fuzzcheck::check;
using trvserver::ServerOrder;
using trvserver::StreamServer;
using trvserver::StreamServerSettings;

constexpr const char* kKey = "fuzz-server-key";
constexpr uint32_t kShowId = 4711;
constexpr uint32_t kMinBandwidth = 65'536;
constexpr uint32_t kMaxBandwidth = 50'000'000;
const NetAddress kProducer{40300, 0x7F000002};

// A few sources share IPs and ports, so that LAN places, NAT guesses and repeated senders all come up.
NetAddress sourceOf(uint8_t index)
{
    static const NetAddress kSources[] = {
        {40123, 0x50000001},
        {40124, 0x50000001},
        {40123, 0x50000002},
        {51000, 0x50000003},
        {40123, 0xC0A80001},
        {40300, 0x7F000002},
        {40123, 0x50000004},
        {1, 0x00000001},
    };
    return kSources[index % std::size(kSources)];
}

struct Sent {
    std::vector<uint8_t> datagram; // deciphered when it is a CONTROL datagram
    NetAddress to;
};

plat::ManualClock& manualClock()
{
    static plat::ScopedManualClock* clock = new plat::ScopedManualClock();
    return **clock;
}

const PacketCipher& cipher()
{
    static PacketCipher* c = [] {
        auto* made = new PacketCipher;
        made->setKey(kKey);
        return made;
    }();
    return *c;
}

std::vector<Sent>& sent()
{
    static std::vector<Sent> all;
    return all;
}

void record(std::span<const uint8_t> datagram, const NetAddress& to)
{
    check(datagram.size() >= kPacketHeaderSize && datagram.size() <= kMaxDatagramSize);
    Sent s{{datagram.begin(), datagram.end()}, to};
    auto view = DatagramView::parse(s.datagram);
    check(view.has_value());
    if (view->header.kind() == PacketKind::CONTROL) {
        // Enciphered with the control key: a whole number of blocks, never empty.
        check(cipher().decipherInPlace(std::span(s.datagram).subspan(kPacketHeaderSize)));
    }
    sent().push_back(std::move(s));
}

// The transport's socket, replaced: whatever the server sends is kept for the checks.
class SendRecorder final : public DatagramSocket {
public:
    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override
    {
        record(datagram, to);
        return static_cast<int>(datagram.size());
    }
    int receiveFrom(std::span<uint8_t>, NetAddress&) override { return -1; }
    bool waitForDatagram(uint32_t) override { return false; }
};

// One transport for the whole run: keying its ciphers costs more than an input.
TransportManager& transport()
{
    static TransportManager* manager = [] {
        static SendRecorder recorder;
        auto* m = new TransportManager(kKey);
        m->setDatagramLayer(&recorder);
        return m;
    }();
    return *manager;
}

// Where the show id sits in each message the server reads; the fuzzer's guesses land in the show this way.
std::optional<size_t> showIdOffset(ControlCode code)
{
    switch (code) {
    case ControlCode::HELLO:
        return 0;
    case ControlCode::CONNECT_FAILED:
    case ControlCode::LINK_LOST:
        return 6;
    case ControlCode::PARENT_REQUEST:
    case ControlCode::SLOW_PARENT:
        return 8;
    case ControlCode::TREE_STATUS:
        return 12;
    default:
        return std::nullopt;
    }
}

constexpr ControlCode kServerCodes[] = {ControlCode::HELLO, ControlCode::PARENT_REQUEST, ControlCode::TREE_STATUS,
    ControlCode::CONNECT_FAILED, ControlCode::LINK_LOST, ControlCode::SLOW_PARENT};

void checkTreeInfo(std::span<const Sent> answers, const ParentRequest& request, const NetAddress& source)
{
    size_t infos = 0;
    for (const Sent& s : answers) {
        auto view = ControlView::parse(s.datagram);
        if (!view || view->code != ControlCode::TREE_INFO)
            continue;
        ++infos;
        check(s.to == source);
        auto info = TreeInfo::parse(view->payload);
        check(info.has_value());
        check(info->candidateCount <= TreeInfo::kMaxCandidates);
        // The viewer's own count of entries must agree with what was meant.
        check((s.datagram.size() - 29) / TreeCandidate::kSize == info->candidateCount);
        check(info->publicAddress == source);
        const auto list = info->candidateList();
        for (size_t i = 0; i < list.size(); ++i) {
            check(!(list[i].local == request.local));
            for (size_t j = i + 1; j < list.size(); ++j)
                check(!(list[i].local == list[j].local));
        }
    }
    check(infos == 1);
}

void checkProbeAnswers(std::span<const Sent> answers, const NetAddress& source)
{
    for (const Sent& s : answers) {
        auto answer = ProbeAnswer::parse(s.datagram);
        check(answer.has_value() && s.to == source);
        check(answer->publicAddress == source);
        check(answer->bandwidthBitsPerSecond >= kMinBandwidth && answer->bandwidthBitsPerSecond <= kMaxBandwidth);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::ManualClock& clock = manualClock();
    StreamServerSettings settings;
    settings.showId = kShowId;
    settings.minBandwidthBitsPerSecond = kMinBandwidth;
    settings.maxBandwidthBitsPerSecond = kMaxBandwidth;
    uint64_t arrivalUs = clock.nowNs() / 1000;
    StreamServer server(
        transport(), settings, [&clock] { return static_cast<uint32_t>(clock.nowMs()); },
        [&arrivalUs] { return arrivalUs; });
    server.setReachabilityProbe([](std::span<const uint8_t> datagram, const NetAddress& to) {
        record(datagram, to);
        check(ControlView::parse(sent().back().datagram)->code == ControlCode::REACHABLE_PORT);
    });
    server.setRoot(kProducer, 2);
    sent().clear();

    size_t accepted = 0; // control datagrams the server did not ignore
    ByteReader reader(std::span(data, size));
    while (reader.remaining() >= 4) {
        const uint8_t op = reader.u8();
        const NetAddress source = sourceOf(reader.u8());
        const uint16_t length = reader.le16();
        std::vector<uint8_t> bytes;
        const auto body = reader.bytes(std::min<size_t>(length, reader.remaining()));
        bytes.assign(body.begin(), body.end());
        const size_t before = sent().size();
        const uint64_t ignoredBefore = server.ignoredDatagrams();

        std::vector<uint8_t> datagram;
        switch (op % 6) {
        case 0: // a whole datagram, as deciphered off the wire
            datagram = bytes;
            break;
        case 1: // a control message by code: the first byte picks the code
        case 2: // a message the server reads, in this show
        {
            if (bytes.empty())
                continue;
            ControlCode code = static_cast<ControlCode>(bytes[0]);
            if (op % 6 == 2) {
                code = kServerCodes[bytes[0] % std::size(kServerCodes)];
                if (auto at = showIdOffset(code); at && bytes.size() >= 1 + *at + 4) {
                    ByteWriter writer(std::span(bytes).subspan(1 + *at, 4));
                    writer.le32(kShowId);
                }
            }
            // Padded to whole blocks, as a deciphered payload always is.
            std::vector<uint8_t> payload(bytes.begin() + 1, bytes.end());
            payload.resize(std::max<size_t>(8, (payload.size() + 7) / 8 * 8), 0);
            payload.resize(std::min(payload.size(), kMaxPayloadSize));
            datagram.resize(kMaxDatagramSize);
            datagram.resize(writeControlDatagram(datagram, code, payload));
            break;
        }
        case 3: { // a probe, after `length` microseconds
            arrivalUs += length;
            auto packet = PacketBuffer::allocate();
            if (!packet)
                return 0;
            std::vector<uint8_t> probe(kPacketHeaderSize);
            ByteWriter writer(probe);
            PacketHeader::make(PacketKind::PROBE, 0, 0).write(writer);
            probe.insert(probe.end(), bytes.begin(), bytes.end());
            const size_t n = std::min(probe.size(), kMaxDatagramSize);
            std::copy_n(probe.begin(), n, packet->datagramSpace().begin());
            packet->setLength(n);
            packet->setPeer(source);
            server.onProbe(*packet);
            checkProbeAnswers(std::span(sent()).subspan(before), source);
            continue;
        }
        case 4: // time passes, up to a minute, and the loop ticks
            clock.advance(length);
            arrivalUs += uint64_t{length} * 1000;
            server.tick();
            break;
        case 5: { // an operator's order, carried out at the next pass
            ServerOrder order;
            order.kind = length & 1 ? ServerOrder::Kind::Flags : ServerOrder::Kind::Error;
            order.errorNumber = length;
            order.word0 = length;
            if (length & 2)
                order.to = source;
            server.order(order);
            server.tick();
            check(server.awaitOrdersCarried(0));
            break;
        }
        }

        if (!datagram.empty()) {
            server.handleControl(datagram, source);
            check(server.ignoredDatagrams() - ignoredBefore <= 1);
            const bool taken = server.ignoredDatagrams() == ignoredBefore;
            accepted += taken ? 1 : 0;
            auto view = ControlView::parse(datagram);
            if (taken && view->code == ControlCode::PARENT_REQUEST)
                checkTreeInfo(std::span(sent()).subspan(before), *decodeRecord<ParentRequest>(view->payload), source);
            if (!taken)
                check(sent().size() == before); // an ignored datagram is not answered
        }
        const auto nodes = server.snapshot();
        // The producer, and at most one node for each datagram the server took.
        check(nodes.size() <= 1 + accepted);
        check(std::count_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.root; }) == 1);
        if (sent().size() > 4096)
            sent().clear();
    }
    sent().clear();
    return 0;
}
