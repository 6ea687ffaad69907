#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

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
    ~OtherProgramSocket();
    OtherProgramSocket(const OtherProgramSocket&) = delete;
    OtherProgramSocket& operator=(const OtherProgramSocket&) = delete;

    bool listening() const { return listening_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace tabloom::test
