#include <Support/FifoReads.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tarnwick::test {

bool makeFifo(const std::filesystem::path &path)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool returnsWithFifo(const std::filesystem::path &fifo, const std::function<void()> &read,
    std::chrono::milliseconds limit)
{
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread reader([&read, &finished] {
        read();
        finished.set_value();
    });
    const bool returned = done.wait_for(limit) == std::future_status::ready;
    // A reader held in open() or read() gets the end of the FIFO; one that reopens it gets it
    // again.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    return returned;
}

} // namespace tarnwick::test
