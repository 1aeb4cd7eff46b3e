/*
 * Tests TreeLink on both ends of a tree link. As a link to a parent, it takes stream bytes cut at
 * any point, stores numbered messages in the shared StreamHistory and passes number-0 control
 * messages to the owner in order. As a link to a child, it frames history and queued control into
 * whole payloads, adds keep-alives and identity calls, and closes with a given CloseReason on each
 * failure. Each test builds a link over a ScriptedConnection, a RecordingOwner and the fixture's
 * history, then drives it with deliver, queueMessage, nothingToSend, spaceFreed or handleCall. It
 * then checks what the connection sent or closed with and what the owner recorded. Time moves only
 * through the manual clock, so each time-out is checked on both sides of its boundary.
 */
#include "util/ByteReader.h"
#include "net/Connection.h"
#include "net/LinkList.h"
#include "net/PacketBuffer.h"
#include "net/StreamDeframer.h"
#include "net/StreamHistory.h"
#include "net/StreamMessage.h"
#include "net/TreeLink.h"
#include "net/TreeLinkOwner.h"
#include "net/support/ScriptedConnection.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trv {
namespace {

using test::NullHost;
using test::ScriptedConnection;

// Answers the link's queries from public fields, which tests change mid-run (identity, keep-alive
// interval). It also records every callback, so assertions can read back what the link reported
// and in what order.
class RecordingOwner : public TreeLinkOwner {
public:
    NetAddress local{40123, 0x0A000001};
    TreeIdentity identity{77, 3, {40123, 0x0A0000FE}, {40123, 0x500000FE}, 0x11, 0x0503};
    std::vector<TreeIdentity> adopted;
    std::vector<std::vector<uint8_t>> treeMessages;
    // Runs after the message is recorded, so a test can re-enter the link from inside a dispatch.
    std::function<void(std::span<const uint8_t>)> onTree;
    std::vector<std::pair<std::vector<uint8_t>, ChatSource>> chats;
    int finished = 0, silentParents = 0, slowChildren = 0;
    std::vector<std::pair<NetAddress, NetAddress>> lost;
    std::vector<TreeLink*> closedLinks;
    uint32_t keepAliveMs = 1500;
    ShowCounters counters{42, 7};

    // Reads the tick count that the fixture's manual clock sets, so time passes only when a test
    // calls advance.
    uint32_t nowMs() const override { return plat::tickCount(); }
    NetAddress ownLocalAddress() const override { return local; }
    TreeIdentity ownIdentity() const override { return identity; }
    void adoptIdentity(const TreeIdentity& i) override { adopted.push_back(i); }
    void onTreeMessage(std::span<const uint8_t> body) override
    {
        treeMessages.emplace_back(body.begin(), body.end());
        if (onTree)
            onTree(body);
    }
    void chatArrived(std::span<const uint8_t> p, ChatSource from) override
    {
        chats.push_back({{p.begin(), p.end()}, from});
    }
    void showFinished() override { ++finished; }
    void reportLost(const NetAddress& a, const NetAddress& b) override { lost.push_back({a, b}); }
    uint32_t keepAliveIntervalMs() const override { return keepAliveMs; }
    ShowCounters showCounters() const override { return counters; }
    void countSilentParent() override { ++silentParents; }
    void countSlowChild() override { ++slowChildren; }
    void linkClosed(TreeLink& link) override { closedLinks.push_back(&link); }
};

// Bytes depend on both the message number and the offset, so a body that is misplaced, cut short
// or mixed with another fails the comparison. For example, number 2 gives 62, 63, 64 and so on,
// wrapping at 256.
std::vector<uint8_t> bodyOf(uint32_t number, size_t size)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(number * 31 + i);
    return b;
}

// One message as a child would rebuild it: its history number (0 for control) and its body. The
// defaulted == lets whole vectors be compared.
struct Framed {
    uint32_t number;
    std::vector<uint8_t> body;
    bool operator==(const Framed&) const = default;
};

// What a child would make of the DATA payloads it got.
std::vector<Framed> deframe(const std::vector<std::vector<uint8_t>>& payloads)
{
    StreamDeframer d;
    std::vector<Framed> out;
    for (const auto& p : payloads) {
        // Payloads are fed in send order, so a message framed across two payloads comes back as
        // one entry.
        d.feed(p, [&](const StreamMessageView& m) {
            out.push_back({m.historyNumber, {m.body.begin(), m.body.end()}});
            return true;
        });
    }
    return out;
}

class TreeLinkTest : public ::testing::Test {
protected:
    plat::ScopedManualClock clock;
    NullHost host;
    ScriptedConnection connection{host};
    RecordingOwner owner;
    // Shared by every link the fixture makes, which is why tests that build several links clear it
    // between runs.
    StreamHistory history{{20, 255}};

    // The time-out follows the direction: parent links get kParentTimeoutMs and child links
    // kChildTimeoutMs. startPosition is the last message the child already holds, so 4 makes the
    // child's stream begin at message 5.
    std::unique_ptr<TreeLink> makeLink(LinkDirection direction, uint32_t startPosition = 0)
    {
        TreeLink::Setup s;
        s.direction = direction;
        s.startPosition = startPosition;
        s.timeoutMs = direction == LinkDirection::ToParent ? TreeLink::kParentTimeoutMs : TreeLink::kChildTimeoutMs;
        return std::make_unique<TreeLink>(connection, owner, history, s);
    }
    // Identity calls answered with the peer's address and identity.
    void answerCalls()
    {
        // Without this, calls go unanswered and the link closes with CallFailed. The echo keeps
        // the request's layout, so the link parses it as the peer's reply.
        connection.answer = [](std::span<const uint8_t> request) -> std::optional<std::vector<uint8_t>> {
            std::vector<uint8_t> reply(request.begin(), request.end());
            // With the owner's port 40123 (0x9CBB), the low byte 0xBB is kept and the peer's port
            // reads 0x9CBB.
            reply[2] = 0x9C;  // the peer's local port, high byte
            return reply;
        };
    }
};

// Builds messages 1 to 40, with bodies of 137 to 1580 bytes, and a control message after each
// multiple of 9. That makes 4 controls, after 9, 18, 27 and 36. The same stream is then delivered
// in pieces of 1, 7, 1016 and 3000 bytes, and the result must be the same each time.
TEST_F(TreeLinkTest, ParentStreamCutInAnyPiecesFillsTheHistoryAndDispatchesTreeControlInOrder)
{
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> controls;
    for (uint32_t n = 1; n <= 40; ++n) {
        appendStreamMessage(stream, n, bodyOf(n, 100 + n * 37));
        if (n % 9 == 0) {
            // A control message starts with 2, and its second byte is n, so the order of the four
            // can be checked.
            controls.push_back({2, static_cast<uint8_t>(n), 0, 0, 0, 0, 0, 0, 0});
            appendStreamMessage(stream, 0, controls.back());
        }
    }
    for (size_t piece : {1u, 7u, 1016u, 3000u}) {
        // Each piece size starts over with an empty history and a new link; otherwise message 1
        // would not be newer than the newest already held.
        history.clear();
        owner.treeMessages.clear();
        auto link = makeLink(LinkDirection::ToParent);
        for (size_t at = 0; at < stream.size(); at += piece) {
            std::span<const uint8_t> s(stream);
            // The last piece may be shorter than the piece size, hence the min.
            ASSERT_TRUE(link->deliver(s.subspan(at, std::min(piece, stream.size() - at))));
        }
        EXPECT_EQ(history.newest(), 40u) << piece;
        EXPECT_EQ(history.count(), 40u);
        EXPECT_EQ(owner.treeMessages, controls);
        EXPECT_FALSE(connection.closedWith);
    }
}

// The second message 5 is not newer, so it is refused and the link closes; the first copy stays
// stored, so the count is 1.
TEST_F(TreeLinkTest, AMessageNotNewerThanTheNewestClosesTheParentWithReason2)
{
    auto link = makeLink(LinkDirection::ToParent);
    std::vector<uint8_t> stream;
    appendStreamMessage(stream, 5, bodyOf(5, 10));
    appendStreamMessage(stream, 5, bodyOf(5, 10));
    EXPECT_FALSE(link->deliver(stream));
    EXPECT_EQ(connection.closedWith, CloseReason::Refused);
    EXPECT_EQ(history.count(), 1u);
}

TEST_F(TreeLinkTest, ABodyTooLongForAnyRingClosesTheParentWithReason2)
{
    auto link = makeLink(LinkDirection::ToParent);
    std::vector<uint8_t> prefix{0xFF, 0xFF, 0x01, 0x00, 1, 0, 0, 0};  // 65535 + 65536 bytes, number 1
    // Only an 8-byte header is delivered, so the link must refuse on the stated length alone,
    // before any body arrives.
    EXPECT_FALSE(link->deliver(prefix));
    EXPECT_EQ(connection.closedWith, CloseReason::Refused);
}

// The nested delivery happens while control 1 is being dispatched. Its message must wait until
// control 3, still pending from the outer payload, has been dispatched.
TEST_F(TreeLinkTest, TreeControlDeliveredDuringADispatchIsDispatchedAfterItInOrder)
{
    auto link = makeLink(LinkDirection::ToParent);
    std::vector<uint8_t> second;
    appendStreamMessage(second, 0, std::vector<uint8_t>{2, 2});
    bool nested = false;
    owner.onTree = [&](std::span<const uint8_t> body) {
        if (body[1] == 1 && !nested) {
            nested = true;  // a pump inside the dispatch brings the next payload
            ASSERT_TRUE(link->deliver(second));
        }
    };
    std::vector<uint8_t> first;
    appendStreamMessage(first, 0, std::vector<uint8_t>{2, 1});
    appendStreamMessage(first, 0, std::vector<uint8_t>{2, 3});
    ASSERT_TRUE(link->deliver(first));
    ASSERT_EQ(owner.treeMessages.size(), 3u);
    EXPECT_EQ(owner.treeMessages[0][1], 1);
    EXPECT_EQ(owner.treeMessages[1][1], 3);  // the outer payload's messages first
    EXPECT_EQ(owner.treeMessages[2][1], 2);
}

// History holds messages 1 to 30 with bodies of 111 to 1880 bytes, and the child starts after 4.
// So it should get the control first, then 5 to 30: 27 messages at indexes 0 to 26.
TEST_F(TreeLinkTest, AChildGetsTheHistoryAndQueuedControlInWhole1016BytePayloads)
{
    answerCalls();
    for (uint32_t n = 1; n <= 30; ++n)
        ASSERT_TRUE(history.store(bodyOf(n, 50 + n * 61), n));
    auto link = makeLink(LinkDirection::ToChild, 4);
    std::vector<uint8_t> control{1, 0};
    ASSERT_TRUE(link->queueMessage(control));
    // Frames everything held; only whole payloads go out, so the remainder waits.
    link->nothingToSend();
    // Everything held was framed; the tail short of a payload waits, behind a keep-alive.
    for (int i = 0; i < 3; ++i) {
        clock->advance(owner.keepAliveMs);
        link->nothingToSend();
    }
    ASSERT_FALSE(connection.sent.empty());
    for (const auto& p : connection.sent)
        EXPECT_EQ(p.size(), kMaxPayloadSize);
    std::vector<Framed> got = deframe(connection.sent);
    ASSERT_GE(got.size(), 27u);
    EXPECT_EQ(got[0], (Framed{0, control}));
    for (uint32_t n = 5; n <= 30; ++n)
        EXPECT_EQ(got[n - 4], (Framed{n, bodyOf(n, 50 + n * 61)})) << n;
    // Advanced to the newest message framed for the child.
    EXPECT_EQ(link->startPosition(), 30u);
    // Then keep-alives: 10 bytes after data, 1016 while nothing else goes.
    ASSERT_GT(got.size(), 27u);
    EXPECT_EQ(got[27].number, 0u);
    EXPECT_EQ(got[27].body.size(), ShowCounters::kShortKeepAliveSize);
    EXPECT_EQ(got[27].body[0], 2);
    for (size_t i = 28; i < got.size(); ++i)
        EXPECT_EQ(got[i].body.size(), ShowCounters::kLongKeepAliveSize);
    EXPECT_FALSE(connection.closedWith);
}

TEST_F(TreeLinkTest, ChildLinkEndsByTheRightReason)
{
    // Each case sets up the connection or history before the link first runs, then names the
    // reason and whether the owner must hear of a lost link.
    struct Case {
        const char* what;
        std::function<void(ScriptedConnection&, StreamHistory&)> arrange;
        CloseReason reason;
        bool reportsLost;
    };
    const std::vector<Case> cases = {
        {"more than 3 acknowledgement intervals outstanding",
         [](ScriptedConnection& c, StreamHistory&) { c.outstanding = 4; }, CloseReason::ChildTooSlow, true},
        {"no history reader free",
         [](ScriptedConnection&, StreamHistory& h) {
             // Takes every reader so the new link can get none.
             while (h.allocateReader()) {
             }
         },
         CloseReason::NoHistoryReader, false},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case, so one case's close or lost report cannot show up in the
        // next.
        ScriptedConnection conn(host);
        RecordingOwner o;
        StreamHistory h;
        c.arrange(conn, h);
        TreeLink::Setup s;
        s.direction = LinkDirection::ToChild;
        TreeLink link(conn, o, h, s);
        link.nothingToSend();
        EXPECT_EQ(conn.closedWith, c.reason) << c.what;
        EXPECT_EQ(o.lost.size(), c.reportsLost ? 1u : 0u) << c.what;
        EXPECT_EQ(o.slowChildren, c.reason == CloseReason::ChildTooSlow ? 1 : 0) << c.what;
    }
    // Exactly 3 outstanding is still fine.
    answerCalls();
    connection.outstanding = 3;
    auto link = makeLink(LinkDirection::ToChild);
    link->nothingToSend();
    EXPECT_FALSE(connection.closedWith);
}

// The child's reader stays on message 1 while kCapacity more messages are stored. The ring passes
// it, and reading fails once room opens.
TEST_F(TreeLinkTest, AChildOvertakenByTheRingIsClosedWithReason17)
{
    answerCalls();
    ASSERT_TRUE(history.store(bodyOf(1, 10), 1));
    auto link = makeLink(LinkDirection::ToChild, 0);
    connection.room = 0;  // the child takes nothing: its reader stays on message 1
    link->nothingToSend();
    for (uint32_t n = 2; n <= StreamHistory::kCapacity + 1; ++n)
        ASSERT_TRUE(history.store(bodyOf(n, 10), n));
    connection.room = 100;
    link->nothingToSend();
    EXPECT_EQ(connection.closedWith, CloseReason::HistoryReadFailed);
}

TEST_F(TreeLinkTest, AChildWhoseControlQueueOverflowsIsTooSlow)
{
    auto link = makeLink(LinkDirection::ToChild);
    std::vector<uint8_t> body(4000, 2);
    size_t queued = 0;
    while (link->queueMessage(body))
        ++queued;
    // Integer division: the queue accepts whole 4000-byte bodies up to kMaxQueuedBytes. The first
    // body that would pass that limit is refused and closes the link.
    EXPECT_EQ(queued, TreeLink::kMaxQueuedBytes / body.size());
    EXPECT_EQ(connection.closedWith, CloseReason::ChildTooSlow);
}

TEST_F(TreeLinkTest, ASilentParentIsReportedAndClosedWithReason13)
{
    auto link = makeLink(LinkDirection::ToParent);
    connection.lastReceive = plat::tickCount();
    clock->advance(TreeLink::kParentTimeoutMs);
    link->nothingToSend();
    // Exactly kParentTimeoutMs of silence does not close the link; one more millisecond does.
    EXPECT_FALSE(connection.closedWith);  // not longer than the time-out yet
    clock->advance(1);
    link->nothingToSend();
    EXPECT_EQ(connection.closedWith, CloseReason::ParentSilent);
    EXPECT_EQ(owner.silentParents, 1);
    ASSERT_EQ(owner.lost.size(), 1u);
    // The peer is reported as the second address of the lost pair.
    EXPECT_EQ(owner.lost[0].second, connection.remoteAddress());
}

TEST_F(TreeLinkTest, AChildIsToldTheIdentityFirstAgainWhenItChangesAndOtherwiseEvery250Ms)
{
    answerCalls();
    auto link = makeLink(LinkDirection::ToChild);
    // spaceFreed is the path without the fill switch, yet a link that has not sent its identity
    // sends it anyway.
    link->spaceFreed();  // fill switch off: the first identity still goes
    ASSERT_EQ(connection.calls.size(), 1u);
    auto sent = TreeCallView::parseRequest(connection.calls[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, TreeCallCode::IDENTITY);
    EXPECT_EQ(sent->identity, owner.identity);
    EXPECT_EQ(sent->senderLocal, owner.local);
    // The peer's local address is taken from the reply to the identity call.
    EXPECT_EQ(link->peerLocal().port, 0x9C00 | (owner.local.port & 0xFF));

    clock->advance(25);
    link->spaceFreed();
    EXPECT_EQ(connection.calls.size(), 1u);  // unchanged, no fill: nothing
    // A changed identity is sent at the next chance, without waiting for the 250 ms refresh.
    owner.identity.depth = 9;
    link->spaceFreed();
    EXPECT_EQ(connection.calls.size(), 2u);  // changed: at once
    clock->advance(25);
    // nothingToSend turns fill on. The refresh goes now, and the next one only 250 ms later, as
    // shown by 249 ms giving nothing and 1 more giving a call.
    link->nothingToSend();  // fill switch on: the refresh, then the next one 250 ms later
    EXPECT_EQ(connection.calls.size(), 3u);
    clock->advance(249);
    link->nothingToSend();
    EXPECT_EQ(connection.calls.size(), 3u);
    clock->advance(1);
    link->nothingToSend();
    EXPECT_EQ(connection.calls.size(), 4u);
}

TEST_F(TreeLinkTest, AChildThatHasAcknowledgedNothingIsNotCalledYet)
{
    answerCalls();
    // An ack tick of 0 means the child has acknowledged nothing, so no call is made until it gets
    // a real tick.
    connection.ackTick = 0;
    auto link = makeLink(LinkDirection::ToChild);
    link->nothingToSend();
    EXPECT_TRUE(connection.calls.empty());
    connection.ackTick = plat::tickCount();
    link->nothingToSend();
    EXPECT_EQ(connection.calls.size(), 1u);
}

TEST_F(TreeLinkTest, AChildGetsOnePayloadUntilItHasAcknowledgedOneAndIsDroppedWhenItAnswersNothing)
{
    answerCalls();
    for (uint32_t n = 1; n <= 20; ++n)
        ASSERT_TRUE(history.store(bodyOf(n, 900), n));
    // Until something is acknowledged, two rounds still send only one payload; after the ack, the
    // 20 bodies of 900 bytes go out freely.
    connection.ackTick = 0;
    connection.lastReceive = plat::tickCount();
    auto link = makeLink(LinkDirection::ToChild);
    link->nothingToSend();
    link->nothingToSend();
    EXPECT_EQ(connection.sent.size(), 1u);
    connection.ackTick = plat::tickCount();
    link->nothingToSend();
    EXPECT_GT(connection.sent.size(), 10u);
    // Answers nothing for longer than the link time-out: dropped as too slow, and the server told.
    clock->advance(TreeLink::kChildTimeoutMs);
    link->nothingToSend();
    EXPECT_FALSE(connection.closedWith);
    clock->advance(1);
    link->nothingToSend();
    EXPECT_EQ(connection.closedWith, CloseReason::ChildTooSlow);
    EXPECT_EQ(owner.slowChildren, 1);
    EXPECT_EQ(owner.lost.size(), 1u);
}

TEST_F(TreeLinkTest, AnUnansweredCallSendsLinkLostAndClosesWithReason4)
{
    // No answerCalls here, so the identity call goes unanswered.
    auto link = makeLink(LinkDirection::ToChild);
    link->spaceFreed();
    EXPECT_EQ(connection.calls.size(), 1u);
    EXPECT_EQ(connection.closedWith, CloseReason::CallFailed);
    EXPECT_EQ(owner.lost.size(), 1u);
}

// A 16-byte chat gets 8 pad bytes, each holding the value 8, giving 24 bytes after the call head.
// Code 3 marks a chat call.
TEST_F(TreeLinkTest, ChatOf16BytesTravelsWith8PadBytesOf8)
{
    answerCalls();
    auto link = makeLink(LinkDirection::ToParent);
    std::vector<uint8_t> chat(16, 'c');
    ASSERT_TRUE(link->queueChat(chat));
    link->spaceFreed();
    ASSERT_EQ(connection.calls.size(), 1u);
    const auto& request = connection.calls[0];
    ASSERT_EQ(request.size(), kTreeCallHeadSize + 24);
    EXPECT_EQ(request[0], 3);
    EXPECT_TRUE(std::equal(chat.begin(), chat.end(), request.begin() + kTreeCallHeadSize));
    for (size_t i = kTreeCallHeadSize + 16; i < request.size(); ++i)
        EXPECT_EQ(request[i], 8);
}

TEST_F(TreeLinkTest, CallsFromThePeer)
{
    auto parent = makeLink(LinkDirection::ToParent);
    // Identity from the parent: adopted, answered with our own.
    TreeIdentity theirs{77, 4, {1, 2}, {3, 4}, 5, 6};
    std::vector<uint8_t> request(kIdentityCallSize);
    // Returns the number of bytes written; a full-size result shows the identity fitted.
    ASSERT_EQ(buildIdentityCall(request, {40300, 0x0A000007}, theirs), kIdentityCallSize);
    size_t replyLength = request.size();
    // The reply is written into the request buffer, and replyLength is updated to its size.
    ASSERT_TRUE(parent->handleCall(request, replyLength));
    ASSERT_EQ(owner.adopted.size(), 1u);
    EXPECT_EQ(owner.adopted[0], theirs);
    EXPECT_EQ(parent->peerLocal(), (NetAddress{40300, 0x0A000007}));
    auto reply = TreeCallView::parseReply(std::span(request).first(replyLength));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->identity, owner.identity);
    EXPECT_EQ(reply->senderLocal, owner.local);

    // Chat from the parent: handed on without its padding, answered with 8 bytes.
    std::vector<uint8_t> chat(1016);
    std::vector<uint8_t> line(16, 'x');
    size_t chatLength = buildChatCall(chat, {40300, 0x0A000007}, line);
    chat.resize(chatLength);
    replyLength = chat.size();
    ASSERT_TRUE(parent->handleCall(chat, replyLength));
    EXPECT_EQ(replyLength, kChatReplySize);
    ASSERT_EQ(owner.chats.size(), 1u);
    EXPECT_EQ(owner.chats[0].first, line);
    EXPECT_EQ(owner.chats[0].second, ChatSource::Parent);

    // Chat whose pad count is above 8: answered, not handed on.
    chat.back() = 9;
    replyLength = chat.size();
    EXPECT_TRUE(parent->handleCall(chat, replyLength));
    EXPECT_EQ(owner.chats.size(), 1u);

    // Unknown codes and short requests get no reply.
    std::vector<uint8_t> unknown{9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(parent->handleCall(unknown, replyLength));
    std::vector<uint8_t> shortOne{1, 0, 5};
    // Three bytes are shorter than any call head, so there is no reply and the link stays open.
    EXPECT_FALSE(parent->handleCall(shortOne, replyLength));
    EXPECT_FALSE(connection.closedWith);

    // Show finished: error raised, link closed with reason 0, no reply.
    std::vector<uint8_t> finished(8);
    ASSERT_EQ(buildShowFinishedCall(finished), 8u);
    // No reply is sent, but the link closes and the owner is told once.
    EXPECT_FALSE(parent->handleCall(finished, replyLength));
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(connection.closedWith, CloseReason::None);
}

TEST_F(TreeLinkTest, TheLinkListCountsRoutesAndRetires)
{
    answerCalls();
    LinkList list;
    NullHost h2;
    // Each connection has its own peer address, so lookups by IP can tell the three links apart.
    ScriptedConnection parentConn(h2, {40123, 0x0A000020});
    ScriptedConnection fullConn(h2, {40124, 0x0A000021});
    ScriptedConnection lanConn(h2, {40125, 0x0A000022});
    auto make = [&](ScriptedConnection& c, LinkDirection d, ChildKind k) {
        TreeLink::Setup s;
        s.direction = d;
        s.kind = k;
        return std::make_unique<TreeLink>(c, owner, history, s);
    };
    for (ScriptedConnection* c : {&parentConn, &fullConn, &lanConn}) {
        // Uses the fixture's echo answer and marks each connection as just heard from, so no link
        // closes for silence or an unanswered call.
        c->answer = connection.answer;
        c->lastReceive = plat::tickCount();
    }
    list.add(make(parentConn, LinkDirection::ToParent, ChildKind::Full));
    TreeLink& full = list.add(make(fullConn, LinkDirection::ToChild, ChildKind::Full));
    list.add(make(lanConn, LinkDirection::ToChild, ChildKind::Lan));
    EXPECT_EQ(list.childCount(), 2u);
    EXPECT_EQ(list.fullChildCount(), 1u);
    EXPECT_EQ(list.lanChildCount(), 1u);
    EXPECT_TRUE(list.hasParent());
    // Found by the peer's IP alone; an unknown IP gives an empty result.
    EXPECT_EQ(list.portOfPeer(0x0A000021), 40124);
    EXPECT_FALSE(list.portOfPeer(0x0A000099));
    EXPECT_TRUE(list.isLinkedWith({1, 1}, 0x0A000022));
    EXPECT_FALSE(list.isLinkedWith({1, 1}, 0x0A000099));

    list.parent()->nothingToSend();
    EXPECT_EQ(list.parentRate(), 123456u);

    std::vector<uint8_t> control{4, 1, 2, 3};
    list.forwardToChildren(control);
    for (ScriptedConnection* c : {&fullConn, &lanConn}) {
        c->consumer()->nothingToSend();
        clock->advance(owner.keepAliveMs);
        // Waiting one keep-alive interval makes the link queue a full-size keep-alive, so the next
        // round has a whole payload to send.
        c->consumer()->nothingToSend();  // queues a full-size keep-alive ...
        c->consumer()->nothingToSend();  // ... which pushes the control out in a whole payload
        std::vector<Framed> got = deframe(c->sent);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], (Framed{0, control}));
    }
    EXPECT_TRUE(parentConn.sent.empty());

    // Every link's connection must show the reason it was closed with, parent and children alike.
    list.closeAll(CloseReason::SyncHold);
    for (ScriptedConnection* c : {&parentConn, &fullConn, &lanConn})
        EXPECT_EQ(c->closedWith, CloseReason::SyncHold);
    // The purge tells the link; the owner retires it from the list.
    fullConn.finishClose();
    ASSERT_EQ(owner.closedLinks.size(), 1u);
    EXPECT_EQ(owner.closedLinks[0], &full);
    EXPECT_FALSE(full.open());
    // Retiring removes the link from the child count; sweep then runs over the list after the
    // retire.
    list.retire(full);
    EXPECT_EQ(list.childCount(), 1u);
    list.sweep();
}

}  // namespace
}  // namespace trv
