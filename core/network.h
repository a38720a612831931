#pragma once
// Exports through which the main program and the procedure interpreter manage
// network ports: address and Orbalt identity of a port, connecting and
// disconnecting, the connected state the TCP server library reports back,
// the server and search lists, the Orbalt server dialogue, the network-only
// device commands and the transfers through the TCP server library.
//
// Each export forwards to one entry of a bound network library (core/gate.h)
// and does nothing when that entry is not bound. Port numbers outside 0..64
// are ignored (results 0, buffers left empty). Short texts are 256-byte
// buffers (length byte first); zero-terminated destinations are taken to hold
// 256 bytes, the size the callers give them.
#include <cstdint>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::net {

// Capacity of the zero-terminated destination buffers of these exports.
inline constexpr int kDestCapacity = 256;
// How long ConnectTCP and DisconnectTCP wait for the library's report.
inline constexpr int kConnectWaitMs = 5000;

} // namespace core::net
