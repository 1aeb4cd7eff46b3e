// Any bytes as a control datagram (or, when they are not one, as code + payload), and as the body of a
// tree-control stream message: every parser of the control layer must answer without leaving the input.
#include "FuzzCheck.h"
#include "net/ControlMessages.h"
#include "net/JoinMessages.h"
#include "net/ServerMessages.h"
#include "net/TreeCalls.h"
#include "net/TreeControl.h"
#include "net/ViewerMessages.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using fuzzcheck::check;

// An empty part counts as inside whatever its data pointer is. Otherwise both its first and last
// byte must lie within whole: for a 10-byte whole at p, a part at p+8 of size 2 is inside, and one
// of size 3 is not.
bool inside(std::span<const uint8_t> part, std::span<const uint8_t> whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Decoding, encoding and decoding again must give the same bytes.
template <typename R>
void roundTrip(std::span<const uint8_t> payload)
{
    // Decoding must succeed exactly when the payload holds at least R::kSize bytes, so trailing
    // bytes are allowed. For that reason the round trip compares the two encodings with each other
    // rather than with the input.
    auto record = trv::decodeRecord<R>(payload);
    check(record.has_value() == (payload.size() >= R::kSize));
    if (!record)
        return;
    auto bytes = trv::encodeRecord(*record);
    auto again = trv::decodeRecord<R>(bytes);
    check(again && trv::encodeRecord(*again) == bytes);
}

// The fold expression runs roundTrip once for each listed type, left to right, all on the same
// payload.
template <typename... R>
void roundTripAll(std::span<const uint8_t> payload)
{
    (roundTrip<R>(payload), ...);
}

// Every record type and parser below is tried on the payload whatever the code says, so each
// parser also meets bytes laid out for the others. Only controlLengthOk is given the code.
void parseControl(trv::ControlCode code, std::span<const uint8_t> payload)
{
    // Both directions are asked, and the answers are discarded; the call only has to return
    // without reading past the payload.
    trv::ControlView view{code, payload};
    (void)trv::controlLengthOk(view, trv::ControlDirection::ToServer);
    (void)trv::controlLengthOk(view, trv::ControlDirection::ToViewer);

    // Each type must decode exactly when the payload is long enough for it, and must then
    // re-encode stably.
    roundTripAll<trv::ParentRequest, trv::ConnectFailed, trv::LinkLost, trv::SlowParent, trv::SyncHold, trv::Hello,
                 trv::ReachableNotice, trv::ReachablePort, trv::UserAnnounce, trv::LoginRequest, trv::TreeStatus,
                 trv::EchoReply, trv::RelayOffer, trv::FlagsUpdate, trv::AddressCheck, trv::PublicAddress,
                 trv::LoginPrompt, trv::ClockSync, trv::ErrorNotice, trv::JoinRequest, trv::JoinOffer,
                 trv::JoinRecord, trv::StatusAck>(payload);

    // A parsed TreeInfo must have a bounded candidate count and a head plus candidates that fit in
    // the payload. Its build must fill whole cipher blocks after the packet header, and parsing
    // that output must give back the same count.
    if (auto info = trv::TreeInfo::parse(payload)) {
        check(info->candidateCount <= trv::TreeInfo::kMaxCandidates);
        check(trv::TreeInfo::kHeadSize + info->candidateCount * trv::TreeCandidate::kSize <= payload.size());
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = info->build(out);
        check(length != 0 && (length - trv::kPacketHeaderSize) % trv::kCipherBlockSize == 0);
        auto rebuilt = trv::TreeInfo::parse(std::span(out).subspan(trv::kPacketHeaderSize, length - 4));
        check(rebuilt && rebuilt->candidateCount == info->candidateCount);
    }
    if (auto open = trv::OpenUrl::parse(payload)) {
        check(open->url.size() + 3 <= payload.size());
        check(open->url.find('\0') == std::string::npos);
    }
    // The ticket and key views must point into the payload, and the ticket must have its fixed
    // size.
    if (auto reply = trv::LoginReplyView::parse(payload)) {
        check(inside(reply->ticket, payload) && inside(reply->publicKey, payload));
        check(reply->ticket.size() == trv::LoginReplyView::kTicketSize);
        // What a server builds from the reply reads back the same.
        trv::LoginReply built{reply->showFlagsLow, reply->showFlagsHigh, reply->colour, reply->resultFlags, {},
                              {reply->publicKey.begin(), reply->publicKey.end()}};
        // The fixed-size ticket field is filled from the view; the key was copied into a vector
        // above.
        std::copy(reply->ticket.begin(), reply->ticket.end(), built.ticket.begin());
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = built.build(out);
        // Build refuses, returning 0, exactly when the key placed at its offset would run past the
        // largest payload. Otherwise the reparsed reply must carry the same key, ticket and result
        // flags.
        check((length == 0) == (trv::LoginReply::kKeyOffset + reply->publicKey.size() > trv::kMaxPayloadSize));
        if (length != 0) {
            auto again = trv::LoginReplyView::parse(std::span(out).subspan(trv::kPacketHeaderSize, length - 4));
            check(again && std::ranges::equal(again->publicKey, reply->publicKey) &&
                  std::ranges::equal(again->ticket, reply->ticket) && again->resultFlags == reply->resultFlags);
        }
    }
    // A notice's data must lie in the payload. Building from it may be refused, but a built packet
    // must fill whole cipher blocks and must parse back to the same data.
    if (auto notice = trv::compressedNoticeData(payload)) {
        check(inside(*notice, payload));
        trv::CompressedNotice built{{notice->begin(), notice->end()}};
        std::vector<uint8_t> out(trv::kMaxDatagramSize);
        size_t length = built.build(out);
        check(length == 0 || (length - trv::kPacketHeaderSize) % trv::kCipherBlockSize == 0);
        if (length != 0) {
            auto again = trv::compressedNoticeData(std::span(out).subspan(trv::kPacketHeaderSize, length - 4));
            check(again && std::ranges::equal(*again, *notice));
        }
    }
}

// The whole body is offered to every tree-control decoder, each with the type it expects. Only the
// content and chat views are checked for staying inside the body; the rest just have to return.
void parseTreeControl(std::span<const uint8_t> body)
{
    using trv::TreeControlType;
    (void)trv::treeControlType(body);
    check(inside(trv::treeControlContent(body), body));
    (void)trv::ShowCounters::parse(body);
    (void)trv::isKeepAlive(body);
    (void)trv::decodeTreeControl<trv::ReportStatusRequest>(body, TreeControlType::REPORT_STATUS);
    (void)trv::decodeTreeControl<trv::FindParent>(body, TreeControlType::FIND_PARENT);
    (void)trv::decodeTreeControl<trv::AddressedNote>(body, TreeControlType::ADDRESSED_NOTE);
    (void)trv::decodeTreeControl<trv::PingByReceiveId>(body, TreeControlType::PING);
    if (auto call = trv::TreeCallView::parseRequest(body))
        check(inside(call->chat, body));
    (void)trv::TreeCallView::parseReply(body);
    if (auto chat = trv::unpadChat(body))
        check(inside(*chat, body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
    // Input that frames as a control datagram is checked with its own code and payload.
    if (auto view = trv::ControlView::parse(input)) {
        parseControl(view->code, view->payload);
    } else if (!input.empty()) {
        // Anything else non-empty still reaches every parser, with its first byte as the code and
        // the rest as the payload. Empty input skips this step.
        parseControl(static_cast<trv::ControlCode>(input[0]), input.subspan(1));
    }
    // This runs on every input, framed or not.
    parseTreeControl(input);
    return 0;
}
