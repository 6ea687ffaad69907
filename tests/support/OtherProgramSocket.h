#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/ForkedListener.h"

namespace tabloom::test {

// Another program listening at a Unix socket, as a process of its own (the
// test program forked, so its executable is not the application's): it
// answers each connection as `behaviour` says. Stopped with the object.
class OtherProgramSocket {
public:
    enum class Behaviour {
        answer,       // reads the request, writes `answer`, keeps the connection open
        silent,       // reads the request and says nothing, never moving
        hangUp,       // closes each connection at once
        neverAccept,  // listens and takes no connection
    };
    OtherProgramSocket(const std::filesystem::path& path, Behaviour behaviour, std::string answer = {});

    bool listening() const { return listener_.listening(); }
    pid_t pid() const { return listener_.pid(); }

private:
    ForkedListener listener_;
};

}  // namespace tabloom::test
