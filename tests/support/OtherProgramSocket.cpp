/*
 * Builds the forked listener's loop for each behaviour: the function runs in the listener's own
 * process on its listening socket and never returns, so the process lives until the listener
 * object stops it.
 */
#include "support/OtherProgramSocket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tabloom::test {

OtherProgramSocket::OtherProgramSocket(const std::filesystem::path& path, Behaviour behaviour, std::string answer)
    : listener_(path, 8, [behaviour, &answer](int fd) {
          // Never accepting leaves connections waiting in the backlog of 8.
          if (behaviour == Behaviour::neverAccept)
              for (;;) ::pause();
          for (;;) {
              const int connection = ::accept(fd, nullptr, nullptr);
              // A failed accept, such as one interrupted by a signal, is simply retried.
              if (connection < 0) continue;
              if (behaviour == Behaviour::hangUp) {
                  ::close(connection);
                  continue;
              }
              char request[64];
              // A single read of up to 64 bytes; the request is not checked.
              [[maybe_unused]] const ssize_t got = ::read(connection, request, sizeof request);
              if (behaviour == Behaviour::silent)
                  for (;;) ::pause();
              // The connection fd is never closed, which keeps each answered connection open.
              [[maybe_unused]] const ssize_t sent = ::write(connection, answer.data(), answer.size());
          }
      }) {}

}  // namespace tabloom::test
