/*
 * Routes the Thrift library's global output hook to one ThriftMessages at a time through a
 * file-scope pointer. One mutex guards the pointer, the hook swap, the count and every write, so a
 * message that arrives while the object is being destroyed either reaches the file before it
 * closes or goes to the library's default output.
 */
#include "ThriftMessages.h"

#include <thrift/TOutput.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace preview {

namespace {

// The library's hook is a plain function: it finds the taker here.
std::mutex s_Mutex;
// Null while nothing takes the messages; it is set only after the file opens, so a constructor
// that throws leaves it null.
ThriftMessages* s_Taker = nullptr;

}  // namespace

ThriftMessages::ThriftMessages(std::string path) : m_Path(std::move(path)) {
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (s_Taker != nullptr) throw std::logic_error("the Thrift library's messages are already taken");
    m_File = std::fopen(m_Path.c_str(), "w");
    if (m_File == nullptr) throw std::runtime_error("cannot write " + m_Path + ": " + std::strerror(errno));
    s_Taker = this;
    // The hook is installed after s_Taker is set and under the lock, so Take never finds the hook
    // pointing here without a taker.
    apache::thrift::GlobalOutput.setOutputFunction(&ThriftMessages::Take);
}

ThriftMessages::~ThriftMessages() {
    std::lock_guard<std::mutex> lock(s_Mutex);
    // The default hook goes back first; a Take already holding the lock finishes its write before
    // the file closes.
    apache::thrift::GlobalOutput.setOutputFunction(&apache::thrift::TOutput::errorTimeWrapper);
    s_Taker = nullptr;
    std::fclose(m_File);
}

uint64_t ThriftMessages::Count() const {
    std::lock_guard<std::mutex> lock(s_Mutex);
    return m_Count;
}

void ThriftMessages::Take(const char* message) {
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (s_Taker != nullptr) {
        s_Taker->Write(message);
    } else {
        apache::thrift::TOutput::errorTimeWrapper(message);
    }
}

void ThriftMessages::Write(const char* message) {
    ++m_Count;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    // If localtime_r fails, the stamp stays empty and the line starts with a space.
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    // Whole lines, at once: a run cut short keeps what came before.
    std::fprintf(m_File, "%s %s\n", stamp, message != nullptr ? message : "");
    std::fflush(m_File);
}

}  // namespace preview
