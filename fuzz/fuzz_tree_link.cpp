// Any bytes from a parent, and from the children and strangers around it, into one node of the relay tree:
// the parent link's stream (numbered messages and tree control, which the real tree client interprets and
// forwards to up to two children), calls on the parent and child links, and control datagrams. Nothing may
// crash, read out of bounds or leak; what the children are sent must stay well framed and in order, every
// datagram must fit, a refused payload must close the link, and what reaches the parts above must stay
// within its limits. A node that held ever more would run into libFuzzer's memory limits.
//
// Input: a mode byte, then records of [u8 op][u8 arg][u16 length][bytes]. Time is virtual and leaps over
// every sleep, so a run neither waits nor depends on the machine.
#include "FuzzCheck.h"
#include "util/ByteReader.h"
#include "net/Connection.h"
#include "net/NodeValues.h"
#include "net/PacketBuffer.h"
#include "net/StreamClock.h"
#include "net/StreamDeframer.h"
#include "net/StreamHistory.h"
#include "net/StreamMessage.h"
#include "net/TransportManager.h"
#include "net/TreeCalls.h"
#include "net/TreeClient.h"
#include "net/TreeHost.h"
#include "net/support/ScriptedConnection.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace trv;

constexpr const char* kKey = "fuzz-tree-key";
constexpr uint32_t kShowId = 4711;
constexpr uint64_t kStartMs = 1'000'000;
// Parents and children that replace closed ones, per input: enough to go on after a refusal, few enough
// that one input stays cheap.
constexpr int kMaxReplacements = 6;

const NetAddress kServer{40000, 0x0A0000C8};
const NetAddress kOwnLocal{40123, 0xC0A80002};
const NetAddress kOwnPublic{40123, 0x50000002};
const NetAddress kParent{40200, 0x50000010};
const NetAddress kStranger{40999, 0x60000001};

using fuzzcheck::check;

NetAddress childAddress(size_t index)
{
    return {static_cast<uint16_t>(40300 + index), static_cast<uint32_t>(0x50000020 + index)};
}

// Virtual time that jumps to the end of every wait: the node sleeps on its network thread in places (a
// priority child's room), and a single-threaded harness has nobody else to move the time on.
class LeapingClock final : public plat::Clock {
public:
    uint64_t nowMs() const override { return m_nowNs / 1'000'000; }
    uint64_t nowNs() const override { return m_nowNs; }
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, uint64_t deadlineMs) override
    {
        // A wait for a notification alone would never end here.
        check(deadlineMs != kNoDeadline);
        m_nowNs = std::max(m_nowNs, deadlineMs * 1'000'000);
    }
    void reset() { m_nowNs = kStartMs * 1'000'000; }
    void advance(uint64_t ms) { m_nowNs += ms * 1'000'000; }

private:
    uint64_t m_nowNs = kStartMs * 1'000'000;
};

LeapingClock& leapingClock()
{
    static LeapingClock* clock = [] {
        auto* c = new LeapingClock;
        plat::setClock(c);
        return c;
    }();
    return *clock;
}

// The transport's socket, replaced: every datagram the node sends must fit, and none arrives.
class SendSink final : public DatagramSocket {
public:
    int sendTo(std::span<const uint8_t> datagram, const NetAddress&) override
    {
        check(datagram.size() >= kPacketHeaderSize && datagram.size() <= kMaxDatagramSize);
        return static_cast<int>(datagram.size());
    }
    int receiveFrom(std::span<uint8_t>, NetAddress&) override { return -1; }
    bool waitForDatagram(uint32_t) override { return false; }
};

// One transport for the whole run: keying its ciphers costs more than the rest of an input, and the tree
// client only sends through it, which leaves nothing behind that a later input could see.
TransportManager& transport()
{
    static TransportManager* manager = [] {
        static SendSink sink;
        auto* m = new TransportManager(kKey);
        m->setDatagramLayer(&sink);
        return m;
    }();
    return *manager;
}

using trv::test::NullHost;

enum class Answer : uint8_t {
    Echo,      // a well-behaved peer: the request rewritten into its reply
    Refuse,    // no reply in time
    Scripted,  // the reply the input chose
    Vanish,    // the connection is purged while the call waits
    Pump,      // while the call waits, the loop delivers more of the parent's stream; then as Echo
};

// A connection whose network side is the harness: sends are checked and dropped, calls answered at once.
class FakeConnection final : public Connection {
public:
    FakeConnection(ConnectionHost& host, NetAddress remote, uint8_t slot)
        : Connection(host, setupFor(remote, slot))
    {
    }

    size_t room = 64;                // packets the send window still takes
    int outstanding = 0;
    uint32_t ackTick = 1;            // 0: the peer has acknowledged nothing yet
    uint32_t receiveTick = static_cast<uint32_t>(kStartMs);
    Answer answer = Answer::Echo;
    std::vector<uint8_t> scriptedReply;
    std::function<void()> pumpLoop;  // what a wait inside a call runs

    bool sendWindowHasRoom() const override { return room > 0 && state() == ConnectionState::Connected; }
    bool sendData(std::span<const uint8_t> bytes) override
    {
        check(!bytes.empty() && bytes.size() <= kMaxPayloadSize);
        if (!sendWindowHasRoom())
            return false;
        --room;
        // What the child's own de-framer would make of it: whole messages, numbered ones in order.
        auto result = m_childView.feed(bytes, [this](const StreamMessageView& m) {
            if (m.isTreeControl()) {
                check(!m.body.empty() && m.body.size() <= kMaxTreeControlLength);
            } else {
                check(m.historyNumber > m_lastNumber);
                m_lastNumber = m.historyNumber;
            }
            return true;
        });
        check(result == StreamDeframer::Result::Ok);
        return true;
    }
    int outstandingAckIntervals() const override { return state() == ConnectionState::Closed ? -1 : outstanding; }
    uint32_t lastReceiveTick() const override { return receiveTick; }
    uint32_t lastAckTick() const override { return ackTick; }

    CallResult call(std::span<const uint8_t> request, uint32_t) override
    {
        check(!request.empty() && request.size() <= kMaxPayloadSize);
        CallResult result;
        if (state() != ConnectionState::Connected)
            return result;
        std::vector<uint8_t> reply;
        switch (answer) {
        case Answer::Refuse:
            return result;
        case Answer::Vanish:
            purge();
            result.status = CallResult::Status::Vanished;
            return result;
        case Answer::Scripted:
            reply = scriptedReply;
            break;
        case Answer::Pump:
            if (pumpLoop) {
                auto run = std::move(pumpLoop);
                pumpLoop = nullptr;
                run();
            }
            if (state() != ConnectionState::Connected)
                return result;
            [[fallthrough]];
        case Answer::Echo:
            reply.assign(request.begin(), request.end());
            if (reply.size() >= kIdentityCallSize && reply[0] == static_cast<uint8_t>(TreeCallCode::IDENTITY))
                reply.resize(rewriteIdentityReply(reply, remoteAddress(), TreeIdentity{kShowId, 1, {}, {}, 0, 0}));
            else
                reply.resize(rewriteChatReply(reply, remoteAddress()));
            break;
        }
        auto packet = PacketBuffer::make(remoteAddress(), PacketHeader::make(PacketKind::CALL_REPLY, 1, 0), reply);
        if (!packet)
            return result;
        result.status = CallResult::Status::Reply;
        result.reply = std::move(packet);
        return result;
    }

    // What the transport's purge does with a closed connection: tell the consumer and forget it.
    void purge() { close(closeReason(), Notify::Yes); }

private:
    static ConnectionSetup setupFor(NetAddress remote, uint8_t slot)
    {
        ConnectionSetup s;
        s.localSlot = slot;
        s.remote = remote;
        s.remoteSlot = 7;
        s.state = ConnectionState::Connected;
        s.nowMs = plat::tickCount();
        return s;
    }

    StreamDeframer m_childView;
    uint32_t m_lastNumber = 0;
};

// The parts above the tree: what reaches them must be within the limits of its kind.
class CheckingHost final : public TreeHost {
public:
    std::optional<std::vector<uint8_t>> preset;
    int error = 0;

    void raiseError(int code) override
    {
        if (error == 0)
            error = code;
    }
    int errorCode() const override { return error; }
    void presetArrived(std::span<const uint8_t> p) override { check(p.size() < kMaxTreeControlLength); }
    std::optional<std::vector<uint8_t>> currentPreset() override { return preset; }
    // Only web pages may be opened, whatever the case of the scheme.
    void openUrl(const std::string& url) override
    {
        std::string scheme = url.substr(0, 8);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        check(scheme.starts_with("http://") || scheme.starts_with("https://"));
    }
    void chatArrived(std::span<const uint8_t> payload, ChatSource) override
    {
        check(payload.size() <= kMaxPayloadSize);
    }
    void loginReplyArrived(std::span<const uint8_t> payload) override { check(payload.size() <= kMaxPayloadSize); }
};

enum class Op : uint8_t {
    Stream,           // raw bytes of the parent's stream
    TreeControl,      // one tree-control message, framed
    Numbered,         // numbered messages, framed
    CallParent,       // a call from the parent
    CallChild,        // a call from a child
    ControlDatagram,  // a CONTROL datagram from the server, the parent, a child or a stranger
    Chat,             // chat this node sends up or down
    Drive,            // time passes, the send passes run, closed connections are purged
};

class Node {
public:
    explicit Node(uint8_t mode)
        : m_mode(mode)
    {
        m_values.server.store(kServer);
        m_values.local.store(kOwnLocal);
        m_values.publicAddress.store(kOwnPublic);
        m_values.showId = kShowId;
        m_values.receiveId = 99;
        m_values.bandwidthBitsPerSecond = 2 * 32 * 8192;
        m_values.producerPublic.store({40123, 0x50000001});
        m_client = std::make_unique<TreeClient>(transport(), m_values, m_history, m_streamClock, m_host);
        m_client->fixLimits(mode & 0x20 ? 255 : 32);  // 255: room for no full child, so priority paths run
        if (mode & 0x10)
            m_host.preset = std::vector<uint8_t>(40, 0x5A);
        // A child may only join a node that holds something newer than where it starts.
        const std::vector<uint8_t> first(16, 1);
        check(m_history.store(first, 1));
        newParent();
        const size_t children = std::min(mode & 0x03, 2);
        for (size_t i = 0; i < children; ++i)
            newChild(i);
    }

    ~Node()
    {
        // Links go before the connections they point at.
        m_client.reset();
    }

    void run(Op op, uint8_t variant, uint8_t arg, std::span<const uint8_t> bytes)
    {
        switch (op) {
        case Op::Stream:
            deliverToParent(bytes, arg);
            break;
        case Op::TreeControl: {
            std::vector<uint8_t> framed;
            appendStreamMessage(framed, 0, bytes);
            deliverToParent(framed, arg);
            break;
        }
        case Op::Numbered: {
            // Mostly the next number, sometimes a gap, sometimes one the history already holds. A burst
            // repeats the body under consecutive numbers: enough of them wrap the history and overtake
            // the children's readers, which a few kilobytes of input could not do otherwise.
            const uint32_t newest = m_history.newest();
            const uint32_t first = arg >= 0xF0 ? newest : newest + 1 + arg % 3;
            const uint32_t count = variant == 0 ? 1 : uint32_t{variant} * 128;
            // Burst bodies are kept short: the count is what matters, and one input stays cheap.
            const auto body = count == 1 ? bytes : bytes.first(std::min<size_t>(bytes.size(), 64));
            std::vector<uint8_t> framed;
            for (uint32_t i = 0; i < count; ++i)
                appendStreamMessage(framed, first + i, body);
            deliverToParent(framed, arg);
            break;
        }
        case Op::CallParent:
            callFrom(m_parent, bytes);
            break;
        case Op::CallChild:
            callFrom(m_children[arg % 2], bytes);
            break;
        case Op::ControlDatagram:
            controlFrom(variant % 4, static_cast<ControlCode>(arg), bytes);
            break;
        case Op::Chat:
            if (variant % 2 == 0)
                m_client->links().chatToParent(bytes);
            else
                m_client->links().chatToChildren(bytes);
            break;
        case Op::Drive:
            drive(arg, bytes);
            break;
        }
        check(m_history.count() <= StreamHistory::kCapacity);
        check(m_client->candidateCount() <= TreeClient::kMaxCandidates);
    }

private:
    static ConnectionConsumer* consumerOf(const std::unique_ptr<FakeConnection>& c)
    {
        return c && c->state() == ConnectionState::Connected ? c->consumer() : nullptr;
    }

    void newParent()
    {
        auto connection = std::make_unique<FakeConnection>(m_null, kParent, 3);
        TreeLink::Setup setup;
        setup.direction = LinkDirection::ToParent;
        setup.timeoutMs = TreeLink::kParentTimeoutMs;
        m_client->links().add(std::make_unique<TreeLink>(*connection, *m_client, m_history, setup));
        m_parent = std::move(connection);
    }

    void newChild(size_t index)
    {
        const auto slot = static_cast<uint8_t>(10 + index);
        auto connection = std::make_unique<FakeConnection>(m_null, childAddress(index), slot);
        connection->ackTick = m_mode & 0x40 ? 0 : 1;
        JoinRecord record;
        record.showId = kShowId;
        record.bandwidthBitsPerSecond = 1 << 20;
        record.local = childAddress(index);
        record.publicAddress = childAddress(index);
        if (index == 0 && (m_mode & 0x04))
            record.flags |= JoinRecord::kFlagParentOnLan;
        if (index == 1 && (m_mode & 0x08))
            record.flags |= JoinRecord::kFlagPriority;
        auto sealed = transport().encipher(encodeRecord(record), CipherChoice::Session);
        check(sealed.has_value());
        // The transport empties the slot of a refused child.
        if (!m_client->accept(*connection, *sealed))
            connection->close(CloseReason::Refused);
        if (m_children[index])
            m_retired.push_back(std::move(m_children[index]));
        m_children[index] = std::move(connection);
    }

    void deliverToParent(std::span<const uint8_t> bytes, uint8_t pieceSeed)
    {
        // DATA payloads are 1..1016 bytes; at most about 64 of them per record, so that a long stream cut
        // into single bytes does not cost one input seconds.
        const size_t fewest = std::min(bytes.size() / 64, kMaxPayloadSize);
        const size_t piece = std::clamp<size_t>(1 + size_t{pieceSeed} * 4, fewest, kMaxPayloadSize);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            ConnectionConsumer* parent = consumerOf(m_parent);
            if (!parent)
                return;
            m_parent->receiveTick = plat::tickCount();
            // Each piece in its own buffer, as a DATA packet's payload would be.
            std::vector<uint8_t> payload(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + piece));
            // A refused payload loses the stream's framing: the link must not stay open on it.
            if (!parent->deliver(payload))
                check(m_parent->state() == ConnectionState::Closed);
        }
    }

    void callFrom(const std::unique_ptr<FakeConnection>& connection, std::span<const uint8_t> bytes)
    {
        ConnectionConsumer* link = consumerOf(connection);
        if (!link)
            return;
        std::vector<uint8_t> payload(bytes.begin(), bytes.begin() + std::min(bytes.size(), kMaxPayloadSize));
        size_t replyLength = payload.size();
        if (link->handleCall(payload, replyLength))
            check(replyLength <= payload.size());
    }

    void controlFrom(uint8_t source, ControlCode code, std::span<const uint8_t> bytes)
    {
        const NetAddress from = source == 0   ? kServer
                                : source == 1 ? kParent
                                : source == 2 ? childAddress(0)
                                              : kStranger;
        auto datagram = PacketBuffer::make(from, PacketHeader::make(PacketKind::CONTROL, 0, static_cast<uint8_t>(code)),
                                           bytes.first(std::min(bytes.size(), kMaxPayloadSize)));
        check(datagram != nullptr);
        m_client->onControl(*datagram);
    }

    // bytes: [how calls are answered (children low nibble, parent high), send-window room, outstanding ACK
    // intervals, acknowledged or not] for every connection, then the scripted reply, which is also what a
    // pump delivers of the parent's stream.
    void drive(uint8_t advanceMs, std::span<const uint8_t> bytes)
    {
        leapingClock().advance(uint64_t{advanceMs} * 16);
        ByteReader reader(bytes);
        const uint8_t answer = reader.remaining() ? reader.u8() : 0;
        const uint8_t room = reader.remaining() ? reader.u8() : 8;
        const uint8_t outstanding = reader.remaining() ? reader.u8() : 0;
        const uint8_t ack = reader.remaining() ? reader.u8() : 1;
        const auto rest = reader.bytes(reader.remaining());
        for (auto* c : {&m_parent, &m_children[0], &m_children[1]}) {
            FakeConnection* connection = c->get();
            if (!connection)
                continue;
            connection->answer = static_cast<Answer>((c == &m_parent ? answer >> 4 : answer) % 5);
            connection->scriptedReply.assign(rest.begin(), rest.end());
            connection->room = room % 16;
            connection->outstanding = outstanding % 6;
            connection->ackTick = ack ? plat::tickCount() : 0;
            std::vector<uint8_t> more(rest.begin(), rest.end());
            connection->pumpLoop = [this, more] { deliverToParent(more, 255); };
        }
        for (auto* c : {&m_parent, &m_children[0], &m_children[1]}) {
            if (ConnectionConsumer* link = consumerOf(*c)) {
                link->nothingToSend();
                if (ConnectionConsumer* again = consumerOf(*c))
                    again->spaceFreed();
            }
        }
        // The purge: closed connections tell their links, which leave the list; the sweep frees them.
        for (auto* c : {&m_parent, &m_children[0], &m_children[1]})
            if (*c && (*c)->state() == ConnectionState::Closed)
                (*c)->purge();
        m_client->links().sweep();
        if (m_replacements < kMaxReplacements && m_parent->state() == ConnectionState::Closed) {
            ++m_replacements;
            m_retired.push_back(std::move(m_parent));
            newParent();
        }
        for (size_t i = 0; i < std::min<size_t>(m_mode & 0x03, 2); ++i) {
            if (m_replacements < kMaxReplacements && m_children[i]->state() == ConnectionState::Closed) {
                ++m_replacements;
                newChild(i);
            }
        }
    }

    const uint8_t m_mode;
    NullHost m_null;
    NodeValues m_values;
    StreamHistory m_history{{20, 255}};
    StreamClock m_streamClock;
    CheckingHost m_host;
    // Connections outlive the links that point at them: declared before the client.
    std::unique_ptr<FakeConnection> m_parent;
    std::unique_ptr<FakeConnection> m_children[2];
    std::vector<std::unique_ptr<FakeConnection>> m_retired;
    std::unique_ptr<TreeClient> m_client;
    int m_replacements = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    leapingClock().reset();
    Node node(data[0]);
    ByteReader reader({data + 1, size - 1});
    while (reader.remaining() >= 4) {
        const uint8_t op = reader.u8();
        const uint8_t arg = reader.u8();
        const size_t length = std::min<size_t>(reader.le16() % 20000, reader.remaining());
        node.run(static_cast<Op>(op % 8), static_cast<uint8_t>(op / 8), arg, reader.bytes(length));
    }
    return 0;
}
