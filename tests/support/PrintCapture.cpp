/*
 * Collects printed messages through a handler that appends each text to a list; one mutex guards
 * the list, so messages may arrive on other threads while a test reads, counts or clears them.
 */
#include "tests/support/PrintCapture.h"

#include "XP/Printf.h"

#include <algorithm>

namespace testsupport {

PrintCapture::PrintCapture()
{
    // The handler captures this object's address.
    XP::SetPrintHandler([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
    });
}

PrintCapture::~PrintCapture()
{
    XP::SetPrintHandler(XP::PrintHandler());
}

std::vector<std::string> PrintCapture::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

void PrintCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

size_t PrintCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_messages.begin(), m_messages.end(), text));
}

} // namespace testsupport
