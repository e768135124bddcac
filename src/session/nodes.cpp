// The board's nodes: the node the host names, the first free one of
// NODES:n, and the sysop's word of where the caller comes from.
#include <string>

#include "config/config.h"
#include "door.h"

namespace zorva {

void Door::readHostNode(const std::string& value) {
    hostNodeFrom = "NODE:" + value;
    const double node = numericValue(value);
    if (node >= 1 && node <= maxNodes) {
        hostNode = toInt16(node);
    } else {
        os.writeDiagnostic(hostNodeFrom + " is not a node (1 to " + std::to_string(maxNodes) + "); " +
                           withoutHostNode());
    }
}

// What the door does when the host names no node it can take.
std::string Door::withoutHostNode() const {
    if (nodeCount != 0) return "the door takes the first free of its " + std::to_string(nodeCount) + " nodes";
    return "the door runs without a node, as PORT:" + portText;
}

bool Door::takeNode() {
    if (nodeCount == 0 && hostNode == 0) return true;
    const auto hold = [&](int node) {
        const std::string lock = logFilePrefix + std::to_string(node) + ".LCK";
        const int code = os.holdNode(lock);
        if (code == 0) {
            portText = std::to_string(node);
            return true;
        }
        if (code != Platform::nodeTaken) {
            reading.clear();
            reading.file = "the node lock " + lock;
            throw Failure{code};
        }
        return false;
    };
    // The host's node first, so that the door's log is the host's node's.
    // One that another door holds is not shared: two callers never write
    // one node's log. The caller is served on another node all the same
    // (the sysop is told which), unless the door knows no other.
    if (hostNode != 0) {
        const std::string node = "node " + std::to_string(hostNode);
        if (nodeCount != 0 && hostNode > nodeCount) {
            os.writeDiagnostic(hostNodeFrom + ": " + node + " is not one of the " + std::to_string(nodeCount) +
                               " nodes of NODES:" + std::to_string(nodeCount) + "; " + withoutHostNode());
        } else if (hold(hostNode)) {
            return true;
        } else if (nodeCount == 0) {
            os.writeDiagnostic(hostNodeFrom + ": " + node + " is held by another door (" + logFilePrefix +
                               std::to_string(hostNode) + ".LCK), and without NODES: the door knows no other node");
            return false;
        } else {
            os.writeDiagnostic(hostNodeFrom + ": " + node + " is held by another door (" + logFilePrefix +
                               std::to_string(hostNode) + ".LCK); " + withoutHostNode());
        }
    }
    for (int node = 1; node <= nodeCount; ++node) {
        if (node != hostNode && hold(node)) return true;
    }
    return false;
}

void Door::tellCaller(bool nodeHeld) {
    // "from 192.0.2.7 port 40312", or how else the platform knows the caller.
    const std::string from = portNumber != 0 ? os.callerAddress(portNumber - 1) : std::string();
    const std::string caller = from.empty() ? std::string() : ": a caller " + from;
    const std::string turnedAway =
        "the caller" + (from.empty() ? std::string() : " " + from) + " is told to call again later";
    if (nodeCount == 0 && hostNode == 0) {
        if (!from.empty()) os.writeDiagnostic("PORT:" + portText + caller);
    } else if (nodeHeld) {
        std::string node = "node " + portText;
        if (nodeCount != 0) node += " of " + std::to_string(nodeCount);
        if (portText == std::to_string(hostNode)) node += " (the host's)";
        os.writeDiagnostic(node + caller);
    } else if (nodeCount == 0) {
        os.writeDiagnostic("node " + std::to_string(hostNode) + " is in use: " + turnedAway);
    } else {
        os.writeDiagnostic("all " + std::to_string(nodeCount) + " nodes are in use: " + turnedAway);
    }
}

}  // namespace zorva
