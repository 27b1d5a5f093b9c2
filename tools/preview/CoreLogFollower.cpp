/*
 * Tails the core's log. The constructor jumps to the end of the file, and each Poll reads what was
 * appended and passes each complete line to Count. A changed inode under the path means rotation:
 * the old file is finished, then the new one is read from its start. A line without its newline
 * waits in m_Partial.
 */
#include "CoreLogFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace preview {

namespace {

bool Has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

}  // namespace

CoreLogFollower::CoreLogFollower(std::string path) : m_Path(std::move(path)) {
    m_Fd = open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
    // If the file does not exist yet, m_Fd stays -1, and the first Poll that finds the file reads
    // it from the start.
    if (m_Fd < 0) return;
    struct stat info {};
    fstat(m_Fd, &info);
    m_Inode = info.st_ino;
    lseek(m_Fd, 0, SEEK_END);
}

CoreLogFollower::~CoreLogFollower() {
    if (m_Fd >= 0) close(m_Fd);
}

void CoreLogFollower::Poll() {
    ReadToEnd();
    // Rotation renames the file we hold and starts a new one under the name: finish the old one
    // (it is complete once renamed), then go on in the new one from its start.
    struct stat info {};
    if (stat(m_Path.c_str(), &info) != 0) return;
    if (m_Fd >= 0 && info.st_ino == m_Inode) return;
    ReadToEnd();
    if (m_Fd >= 0) close(m_Fd);
    // A half line at the end of the old file is dropped, not joined to the first line of the new
    // file.
    m_Partial.clear();
    m_Fd = open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_Fd < 0) return;
    struct stat opened {};
    fstat(m_Fd, &opened);
    m_Inode = opened.st_ino;
    ReadToEnd();
}

void CoreLogFollower::ReadToEnd() {
    if (m_Fd < 0) return;
    char buffer[65536];
    ssize_t got;
    while ((got = read(m_Fd, buffer, sizeof(buffer))) > 0) {
        m_Partial.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end; (end = m_Partial.find('\n', start)) != std::string::npos; start = end + 1) {
            Count(m_Partial.substr(start, end - start));
        }
        // Only the unfinished tail stays, so a line split across two reads is counted once, whole.
        m_Partial.erase(0, start);
    }
}

void CoreLogFollower::Count(const std::string& line) {
    // Only the first matching pattern counts a line; for the encoder, the last line that names one
    // wins.
    if (Has(line, "] PushToBuffer index: "))
        ++m_Counts.queued;
    else if (Has(line, "] PushToBuffer skip,wait send queue!"))
        ++m_Counts.dropped;
    else if (Has(line, "] SendVideoFrame Ok "))
        ++m_Counts.sent;
    else if (Has(line, "] SendVideoFrame Error!"))
        ++m_Counts.sendErrors;
    else if (Has(line, "VideoEncoderVCE is available."))
        m_Counts.encoder = "AMF";
    else if (Has(line, "Nvidia  VideoEncodeNV"))
        m_Counts.encoder = "NVENC";
    else if (Has(line, "VideoEncodeNV is not available."))
        m_Counts.encoder = "none (NVENC not available)";
    else if (Has(line, "VideoEncoderNV Initialize is failed"))
        m_Counts.encoder = "NVENC (failed to start)";
}

}  // namespace preview
