#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Captures every XP::MyPrintf message while alive; restores the previous
// handler afterwards. Thread-safe.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    std::vector<std::string> Messages() const;
    void Clear();
    // Number of captured messages equal to text.
    size_t Count(const std::string& text) const;
    bool Contains(const std::string& text) const { return Count(text) > 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

} // namespace testsupport
