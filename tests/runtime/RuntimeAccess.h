/*
 * Gives tests a way to a broadcaster's internal maps, mutex and update operations through a
 * specialization of TestAccess, used under the name Access. The map and mutex accessors return
 * references and take no lock, while the operation wrappers hold m_mutex for the whole call.
 */
#pragma once

#include "plugin/VantoroNmosBroadcaster.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>

namespace runtimetest {
struct Tag;
}

namespace Nmos {

// Reaches the runtime updates and the state they read; tests call the
// m_mutex-held operations the way their callers do.
template <>
class TestAccess<runtimetest::Tag> {
public:
    using B = VantoroNmosBroadcaster;

    static std::map<std::string, VideoSender_t>& VideoSenders(B& b) { return b.m_videoSenders; }
    static std::map<std::string, AudioSender_t>& AudioSenders(B& b) { return b.m_audioSenders; }
    static std::map<std::string, B::AudioFormat_t>& AudioFormats(B& b) { return b.m_audioFormats; }
    static std::map<std::string, std::string>& EffectiveEdidFiles(B& b) { return b.m_effectiveEdidFiles; }
    static std::mutex& Mutex(B& b) { return b.m_mutex; }

    // The calling thread must not already hold the mutex, since std::mutex is not recursive; the
    // same goes for the three wrappers below.
    static bool CompareVideoFormat(B& b, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        return b.CompareVideoFormat(name);
    }
    static bool CompareAudioFormat(B& b, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        return b.CompareAudioFormat(name);
    }
    static void UpdateFlowFormat(B& b, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.UpdateFlowFormat(name);
    }
    static void UpdateIs11InputResourceData(B& b, const Input_t& input)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.UpdateIs11InputResourceData(input);
    }

    // True when m_mutex is free: another thread can take it at once.
    static bool MutexFree(B& b)
    {
        // The attempt runs on its own thread because calling try_lock on a std::mutex the thread
        // already owns is undefined behaviour.
        std::future<bool> taken = std::async(std::launch::async, [&b] {
            if (!b.m_mutex.try_lock())
                return false;
            b.m_mutex.unlock();
            return true;
        });
        // get() is reached only once the result is ready; a timeout counts as not free.
        return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready && taken.get();
    }
};

} // namespace Nmos

namespace runtimetest {
using Access = Nmos::TestAccess<Tag>;
}
