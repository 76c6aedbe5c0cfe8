// The fake engine's loop: one connection at a time, the request read up to
// its Content-Length, the handler's answer, then the connection closed.
#include "support/fake_engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

// Reads one request; false when the client went before it was whole.
bool readRequest(int fd, FakeEngine::Request& request) {
    std::string received;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = received.substr(0, headerEnd);
    const std::size_t firstSpace = head.find(' ');
    const std::size_t secondSpace = head.find(' ', firstSpace + 1);
    request.method = head.substr(0, firstSpace);
    request.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = std::stoul(line.substr(15));
    }
    request.body = received.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

FakeEngine::FakeEngine(Handler handler)
    : socketPath_((dir_ / "engine.sock").string()), handler_(std::move(handler)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size());
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + socketPath_);
    worker_ = std::thread([this] { serve(); });
}

FakeEngine::~FakeEngine() {
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], "x", 1);
    worker_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<FakeEngine::Request> FakeEngine::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeEngine::serve() {
    for (;;) {
        pollfd watched[2] = {{.fd = listener_, .events = POLLIN, .revents = 0},
                             {.fd = wake_[0], .events = POLLIN, .revents = 0}};
        if (::poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Request request;
        if (readRequest(client, request)) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            handler_(request, client);
        }
        ::close(client);
    }
}

std::string FakeEngine::answer(int status, const std::string& body, const std::string& contentType) {
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool FakeEngine::send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool FakeEngine::waitForClose(int fd, int seconds) {
    char buffer[256];
    for (;;) {
        pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&watched, 1, seconds * 1000) <= 0) return false;
        if (::read(fd, buffer, sizeof buffer) <= 0) return true;
    }
}

}  // namespace test_support
