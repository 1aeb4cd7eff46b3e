// Any bytes as a received datagram (and as a queued packet buffer): header, cipher choice, deciphering and
// the payload parser of its kind must give a value or a refusal and stay inside the input.
#include "FuzzCheck.h"
#include "net/ConnectionPayloads.h"
#include "net/PacketCipher.h"
#include "net/PacketHeader.h"
#include "net/ProbePackets.h"
#include "net/TreeCalls.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using fuzzcheck::check;

// One cipher is shared by the process: it is keyed on first use, and every later input reuses it,
// so decipher and encipher always work under the same key.
const trv::PacketCipher& fuzzCipher()
{
    static trv::PacketCipher cipher;
    if (!cipher.keyed())
        cipher.setKey("fuzz-key");
    return cipher;
}

// Only the kinds listed here get their payload parsed; any other kind is ignored.
void parsePayload(const trv::DatagramView& datagram)
{
    auto payload = datagram.payload;
    switch (datagram.header.kind()) {
    case trv::PacketKind::ACK:
        if (auto ack = trv::AckView::parse(payload)) {
            // An ack payload is exactly 4 bytes plus 2 for each missing entry; for example, 3
            // entries take 10 bytes.
            check(ack->missingCount() <= trv::kMaxAckMissing);
            check(4 + 2 * ack->missingCount() == payload.size());
            uint32_t sum = 0;
            for (size_t i = 0; i <= ack->missingCount(); ++i)
                sum += ack->missing(i);
            (void)sum;
        }
        break;
    case trv::PacketKind::CONNECT:
        if (auto connect = trv::ConnectPayload::parse(payload)) {
            check(connect->userDataBytes().size() <= trv::kConnectUserDataMax);
            // Re-encoding and parsing again must keep the nonce and the user-data length.
            auto again = trv::ConnectPayload::parse(trv::encodeRecord(*connect));
            check(again && again->nonce == connect->nonce && again->userDataLength == connect->userDataLength);
        }
        break;
    case trv::PacketKind::ACCEPT:
        (void)trv::decodeRecord<trv::AcceptPayload>(payload);
        break;
    case trv::PacketKind::CALL:
        if (auto call = trv::TreeCallView::parseRequest(payload)) {
            check(call->chat.size() <= payload.size());
            if (!call->chat.empty())
                check(call->chat.data() >= payload.data() &&
                      call->chat.data() + call->chat.size() <= payload.data() + payload.size());
        }
        break;
    case trv::PacketKind::CALL_REPLY:
        (void)trv::TreeCallView::parseReply(payload);
        break;
    case trv::PacketKind::PROBE:
        if (auto probe = trv::ProbeView::parse(payload)) {
            for (size_t i = 0; i <= probe->filler.size() / 4; ++i)
                (void)probe->fillerWord(i);
        }
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
    // A datagram found inside a queued buffer must fit, together with its prefix, within the
    // buffer.
    if (auto inner = trv::datagramInBuffer(input))
        check(inner->size() + trv::kPacketPrefixSize <= size);

    auto datagram = trv::DatagramView::parse(input);
    if (!datagram)
        return 0;
    // A parsed datagram must account for every input byte.
    check(datagram->length() == size);
    parsePayload(*datagram);

    // Both session-key states are tried. When the header selects no cipher or Clear, there is
    // nothing to decipher.
    for (bool sessionKeySet : {false, true}) {
        auto cipher = trv::incomingCipher(datagram->header, sessionKeySet);
        if (!cipher || *cipher == trv::PayloadCipher::Clear)
            continue;
        auto opened = fuzzCipher().decipher(datagram->payload);
        // Deciphering must succeed exactly when the payload length is cipherable. Enciphering the
        // result again must reproduce the received bytes, and the plain payload then goes through
        // the same kind-based parsing under the original header.
        check(opened.has_value() == trv::cipherableLength(datagram->payload.size()));
        if (!opened)
            continue;
        auto sealed = fuzzCipher().encipher(*opened);
        check(sealed && std::equal(sealed->begin(), sealed->end(), datagram->payload.begin()));
        trv::DatagramView plain{datagram->header, *opened};
        parsePayload(plain);
    }
    (void)trv::ProbeAnswer::parse(input);
    return 0;
}
