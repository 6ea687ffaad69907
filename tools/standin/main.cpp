// tabloom_standin: local stand-ins of the remote services for tests and demos.
// Prints the bound port on the first line of stdout, then one line per event.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "standin/AccountService.h"
#include "standin/DdzGateway.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tabloom_standin [--service gateway|ddz|account] [--port N]\n"
                 "                       [--tls-cert PEM --tls-key PEM] [--record DIR]\n"
                 "                       [--scenario FILE | --scenario-json TEXT] [--exit-with-stdin yes]\n"
                 "  gateway  the recognition gateway at /ws/stream and the open-platform list at\n"
                 "           /client/config (default); with a \"ddz\" scenario it also takes the\n"
                 "           Dou Di Zhu gateway's connections on /ws/stream, as the real host does\n"
                 "  ddz      the Dou Di Zhu gateway alone at /ws/stream\n"
                 "  account  /client/config, /api/v1/user/feedback and the account service over\n"
                 "           HTTP; prints \"verify_code <email> <code>\" for each code it mails.\n"
                 "           Scenario keys: \"open_platforms\", \"verify_code\", \"token_ttl_s\", \"gas\",\n"
                 "           \"replies\": {\"<path>\": [{\"status\", \"body\" | \"body_text\", \"delay_ms\"}]}\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tabloom::standin;
    // Options are "--name value" pairs; services read the ones they know.
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Each argument must start with "--" and be followed by a value; a bare word, or a name at
        // the end with no value, prints usage and exits 2. A repeated name keeps its last value.
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
            usage();
            return 2;
        }
        // The name is stored without its dashes and the value is consumed: "--port 8080" gives
        // options["port"] = "8080".
        options[name.substr(2)] = argv[++i];
    }
    // A missing option reads as an empty string, so an option given an empty value counts as
    // absent.
    auto option = [&](const std::string& name) {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    };

    // With no scenario option, the services get an empty JSON object.
    nlohmann::json scenario = nlohmann::json::object();
    try {
        // A scenario file wins over --scenario-json. A file that cannot be opened gives empty
        // text, which fails to parse and exits 2.
        if (!option("scenario").empty()) {
            std::ifstream file(option("scenario"));
            std::stringstream text;
            text << file.rdbuf();
            scenario = nlohmann::json::parse(text.str());
        } else if (!option("scenario-json").empty()) {
            scenario = nlohmann::json::parse(option("scenario-json"));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tabloom_standin: bad scenario: %s\n", error.what());
        return 2;
    }

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created after this call inherit the mask, so SIGINT and SIGTERM stay pending until
    // the sigwait below takes them on the main thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex outputMutex;
    // Services may report from other threads, so the mutex keeps each line whole. Flushing after
    // every line lets a test reading the pipe see events at once.
    auto events = [&outputMutex](const std::string& line) {
        std::lock_guard lock(outputMutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    const std::string service = option("service").empty() ? "gateway" : option("service");
    if (service != "gateway" && service != "ddz" && service != "account") {
        usage();
        return 2;
    }
    std::uint16_t requestedPort = 0;
    if (!option("port").empty()) requestedPort = static_cast<std::uint16_t>(std::stoi(option("port")));

    try {
        std::unique_ptr<Server> server;
        std::unique_ptr<GatewayService> gateway;
        std::unique_ptr<DdzGateway> ddz;
        std::unique_ptr<AccountService> account;
        std::uint16_t port = 0;
        // The account service opens its own listener from the requested port and ignores the TLS
        // options.
        if (service == "account") {
            account = std::make_unique<AccountService>(requestedPort);
            account->applyScenario(scenario);
            account->setEventSink(events);
            port = account->port();
        } else {
            Server::Options serverOptions;
            serverOptions.port = requestedPort;
            serverOptions.certificateFile = option("tls-cert");
            serverOptions.privateKeyFile = option("tls-key");
            server = std::make_unique<Server>(serverOptions);
            if (service == "ddz") {
                ddz = std::make_unique<DdzGateway>(scenario, events);
                // Routes are installed on the server before start, while it is not yet serving.
                ddz->install(*server);
            } else {
                std::shared_ptr<GatewayRecorder> recorder;
                if (!option("record").empty()) recorder = std::make_shared<GatewayRecorder>(option("record"));
                gateway = std::make_unique<GatewayService>(scenario, recorder, events);
                gateway->install(*server);
            }
            // start returns the port actually bound, which is the one the system picked when the
            // requested port is 0.
            port = server->start();
        }
        // The port is the first stdout line, printed before any service event.
        events(std::to_string(port));

        // Started by a test: end with it, even when it dies without stopping us.
        if (option("exit-with-stdin") == "yes") {
            // The loop ends when stdin reaches end of file or a read fails, for example when the
            // test closes its pipe or exits. The thread then sends SIGTERM to this process, which
            // the sigwait below receives.
            std::thread([] {
                char buffer[256];
                while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
                }
                kill(getpid(), SIGTERM);
            }).detach();
        }

        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Only the server is stopped here; the unique_ptrs are destroyed in reverse order of
        // declaration when the try block ends, so account, ddz and gateway go before server.
        if (server) server->stop();
    } catch (const std::exception& error) {
        // Failures in building or starting a service exit 1, apart from the usage and scenario
        // errors, which exit 2.
        std::fprintf(stderr, "tabloom_standin: %s\n", error.what());
        return 1;
    }
    return 0;
}
