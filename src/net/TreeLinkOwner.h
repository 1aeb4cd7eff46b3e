#pragma once

#include "net/NetAddress.h"
#include "net/TreeCalls.h"
#include "net/TreeControl.h"

#include <cstdint>
#include <span>

namespace trv {

class TreeLink;

enum class ChatSource { Parent, Child };

// What a link needs from the node that holds it (the tree client). Every call comes on the network thread.
class TreeLinkOwner {
public:
    virtual ~TreeLinkOwner() = default;

    // The tick count, milliseconds.
    virtual uint32_t nowMs() const = 0;
    virtual NetAddress ownLocalAddress() const = 0;
    virtual TreeIdentity ownIdentity() const = 0;
    // The parent passed down who feeds the tree.
    virtual void adoptIdentity(const TreeIdentity& fromParent) = 0;
    // A tree-control message from the parent (historyNumber 0), at most 16001 bytes.
    virtual void onTreeMessage(std::span<const uint8_t> body) = 0;
    virtual void chatArrived(std::span<const uint8_t> payload, ChatSource from) = 0;
    // The parent said the show is over.
    virtual void showFinished() = 0;
    // LINK_LOST to the server about the peer of a link that is ending.
    virtual void reportLost(const NetAddress& peerLocal, const NetAddress& peerConnection) = 0;
    // When a child link's next keep-alive is due, from now.
    virtual uint32_t keepAliveIntervalMs() const = 0;
    virtual ShowCounters showCounters() const = 0;
    virtual void countSilentParent() = 0;
    virtual void countSlowChild() = 0;
    // The link's connection closed; the link leaves the link list after this.
    virtual void linkClosed(TreeLink& link) = 0;
};

}  // namespace trv
