#pragma once

namespace tabloom::test {

// Fills the pipe, FIFO, socket or terminal that `writer` writes to, as one
// whose reader stopped reading: nothing more goes in until it reads. Writes
// on a description of its own, so that `writer` itself still blocks.
// False when the stream could not be filled.
bool fillStream(int writer);

}  // namespace tabloom::test
