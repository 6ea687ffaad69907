#pragma once

#include <string>

#include "platform/base/Queue.h"

namespace boost::asio {
class io_context;
}

namespace tabloom::plat {

// A serial queue whose work runs on the thread that services loopback
// sockets: connections and listeners started on it hand over their results
// without a thread switch. Keep its work short; it holds up socket I/O.
QueuePtr makeNetworkQueue(std::string label);

// The one thread of the process that runs socket work (Asio); it lives until
// the process ends.
boost::asio::io_context& networkContext();

// Hands a socket result to its owner's queue: directly when that queue is a
// network queue (we are on the network thread), else posted to it.
void deliverOnQueue(const QueuePtr& queue, Queue::Work work);

}  // namespace tabloom::plat
