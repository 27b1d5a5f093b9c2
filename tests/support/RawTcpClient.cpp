/*
 * Holds one connected loopback socket plus a buffer of bytes that arrived beyond what the last
 * Read returned.
 */
#include "RawTcpClient.h"

namespace vesk::test {

using Clock = std::chrono::steady_clock;

RawTcpClient::RawTcpClient(int port) : mFd(ConnectLoopback(port)) {}

bool RawTcpClient::Send(const std::string& bytes) { return SendAll(mFd.Get(), bytes); }

std::string RawTcpClient::Read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reads while short and while each read brings data; a close or time-out ends the loop. With
    // count 4 and 10 bytes arrived, 4 are returned and 6 stay in mPending.
    while (mPending.size() < count && ReadSome(mFd.Get(), mPending, TimeLeft(deadline)) == ReadStatus::Data) {
    }
    std::string result = mPending.substr(0, count);
    mPending.erase(0, result.size());
    return result;
}

bool RawTcpClient::WaitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::string ignored;
        // Bytes read here are discarded and never enter mPending; a time-out returns false.
        switch (ReadSome(mFd.Get(), ignored, TimeLeft(deadline))) {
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
