// A stand-in for the Docker engine's API socket: a Unix socket in a private
// directory whose every request (method, target, body) is recorded and
// answered by the test's own handler, which writes the raw HTTP answer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

class FakeEngine {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string body;
    };
    // Writes the answer to `fd`; the connection is closed when it returns.
    using Handler = std::function<void(const Request& request, int fd)>;

    explicit FakeEngine(Handler handler);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    const std::string& socketPath() const { return socketPath_; }
    std::vector<Request> requests() const;

    // A whole HTTP/1.1 answer with a Content-Length.
    static std::string answer(int status, const std::string& body,
                              const std::string& contentType = "application/json");
    // Writes all of `bytes`; false when the client has gone.
    static bool send(int fd, const std::string& bytes);
    // Waits until the client closes the connection (at most `seconds`): true when it did.
    static bool waitForClose(int fd, int seconds);

private:
    void serve();

    TempDir dir_;
    std::string socketPath_;
    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread worker_;
};

}  // namespace test_support
