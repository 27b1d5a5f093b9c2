// Takes the Thrift library's own messages (its GlobalOutput, which the core and the headset
// service share in this process) off standard error into a file, and counts them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace preview {

class ThriftMessages {
public:
    // Creates or truncates the file and takes the library's messages until destroyed; one at a
    // time. Create it before the threads that may report start, and destroy it after they end.
    // Throws std::runtime_error naming the file when it cannot be written, std::logic_error when
    // another one is taking the messages.
    explicit ThriftMessages(std::string path);
    // Gives the messages back to the library's own output (standard error).
    ~ThriftMessages();
    ThriftMessages(const ThriftMessages&) = delete;
    ThriftMessages& operator=(const ThriftMessages&) = delete;

    uint64_t Count() const;
    const std::string& Path() const { return m_Path; }

private:
    static void Take(const char* message);
    void Write(const char* message);

    const std::string m_Path;
    std::FILE* m_File = nullptr;
    uint64_t m_Count = 0;
};

}  // namespace preview
