#include "RawTcpClient.h"

namespace vesk::test {

namespace {
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}
}  // namespace

RawTcpClient::RawTcpClient(int port) : mFd(ConnectLoopback(port)) {}

bool RawTcpClient::Send(const std::string& bytes) { return SendAll(mFd.Get(), bytes); }

std::string RawTcpClient::Read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (mPending.size() < count && ReadSome(mFd.Get(), mPending, Left(deadline)) == ReadStatus::Data) {
    }
    std::string result = mPending.substr(0, count);
    mPending.erase(0, result.size());
    return result;
}

bool RawTcpClient::WaitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::string ignored;
        switch (ReadSome(mFd.Get(), ignored, Left(deadline))) {
            case ReadStatus::Data:
                continue;
            case ReadStatus::Closed:
                return true;
            default:
                return false;
        }
    }
}

}  // namespace vesk::test
