// Uploads a large day log through the real HTTP layer to a loopback sink:
// throughput, and how much the process's peak memory grows (the body is
// streamed from a file, so it should not follow the log's size).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "core/LogReport.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Reads each request whole, discards the body and answers {"code":0}.
class Sink {
public:
    // Binding to port 0 lets the system pick a free loopback port. The acceptor is open before the
    // thread starts, so port() is valid at once.
    Sink() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set before the wake connection, so serve sees it as soon as that accept
    // returns. A failed connect is ignored.
    ~Sink() {
        // A blocking accept does not notice close(); wake it with a connection.
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect({asio::ip::make_address("127.0.0.1"), port()}, ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // Serves one connection at a time. For each one it reads the head, drains the body, replies,
    // and closes the socket when it leaves scope at the end of the loop body.
    void serve() {
        for (;;) {
            tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            asio::streambuf buffer;
            asio::read_until(socket, buffer, "\r\n\r\n", ec);
            if (ec) continue;
            std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
            auto at = head.find("\r\n\r\n");
            // read_until may read past the blank line. For example, a 300-byte buffer whose head
            // ends at offset 200 already holds 96 body bytes.
            std::size_t already = head.size() - at - 4;
            auto lower = head.substr(0, at);
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto cl = lower.find("content-length:");
            // The header is matched on a lowercased copy, so the name's case does not matter. A
            // missing header counts as no body.
            std::size_t length = cl == std::string::npos ? 0 : std::stoull(lower.substr(cl + 15));
            std::vector<char> chunk(1 << 20);
            // Reads only what remains, in reads of up to 1 MiB. For example, a 4 MiB body with 96
            // bytes already buffered leaves 4194208 bytes.
            for (std::size_t left = length > already ? length - already : 0; left > 0;) {
                std::size_t n = socket.read_some(asio::buffer(chunk.data(), std::min(left, chunk.size())), ec);
                if (ec) break;
                left -= n;
            }
            // Content-Length 10 is exactly the length of {"code":0}.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
                                "Connection: close\r\n\r\n{\"code\":0}";
            asio::write(socket, asio::buffer(reply), ec);
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Returns the kB value of the first /proc/self/status line that starts with field, or 0 when there
// is no such line.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

void BM_LogReportUpload(benchmark::State& state) {
    // range(0) is the log size in MiB. Each line is 1024 bytes, so mib*1024 lines make mib MiB;
    // for example, 4 gives 4096 lines.
    const auto mib = static_cast<std::size_t>(state.range(0));
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "tabloom-bench-XXXXXX").string();
    if (!mkdtemp(dirTemplate.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::path dir = dirTemplate;
    std::filesystem::create_directories(dir / "Documents");
    {
        std::ofstream log(dir / "Documents" / "diag-2020-01-01.log", std::ios::binary);
        std::string line(1023, 'x');
        line.push_back('\n');
        for (std::size_t i = 0; i < mib * 1024; ++i) log << line;
    }
    Sink sink;
    tabloom::LogReport::Options options;
    options.logDirectory = dir / "Documents";
    options.temporaryDirectory = dir;
    options.recordEvent = [](const std::string&, const nlohmann::json&) {};
    // VmHWM is the process's peak resident size, so the counter reports how far the peak rose
    // above the resident size measured here.
    const long rssBefore = statusKiB("VmRSS:");
    for (auto _ : state) {
        // submit reports through its callback, and the future blocks until that callback runs. A
        // returned message means the upload failed.
        std::promise<std::optional<std::string>> done;
        tabloom::LogReport::submit("http://127.0.0.1:" + std::to_string(sink.port()), "token", "wpk", "holdem", "bench",
                                   std::nullopt, "", [&](std::optional<std::string> message) { done.set_value(message); },
                                   options);
        if (auto message = done.get_future().get()) state.SkipWithError(message->c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib * 1048576));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(statusKiB("VmHWM:") - rssBefore) / 1024.0;
    std::filesystem::remove_all(dir);
}
// Real time is used because the upload and the sink run on other threads.
BENCHMARK(BM_LogReportUpload)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
