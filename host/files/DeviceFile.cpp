// nmos-host, files: the device description file, and --check over it.

#include "host/files/DeviceFile.h"

#include "records/JsonReader.h"
#include "records/NumberOverflow.h"
#include "records/RecordReaders.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nmoshost {

namespace {

using D = DeviceDescription;

// A member of the description: a list is read element by element as the
// parser completes each one; any other member (or a list that is not an
// array, for its error) is read whole.
struct Member {
    const char* name;
    std::function<void(D&, const Value&)> read;
    std::function<void(D&, const Value&)> element; // lists only
    std::function<void(D&)> clear;                 // lists only
};

template <class R>
Member ListOf(const char* name, std::vector<R> D::*member)
{
    return Member{name, [member](D& device, const Value& value) { device.*member = ReadRecords<R>(value); },
                  [member](D& device, const Value& value) {
                      R record;
                      ReadRecord(value, record);
                      (device.*member).push_back(std::move(record));
                  },
                  [member](D& device) { std::vector<R>().swap(device.*member); }};
}

const std::vector<Member>& Members()
{
    static const std::vector<Member> members = {
        Member{"general",
               [](D& device, const Value& value) {
                   ReadRecord(value, device.general);
                   device.hasGeneral = true;
               },
               nullptr, nullptr},
        ListOf("devices", &D::devices),
        ListOf("video_senders", &D::videoSenders),
        ListOf("audio_senders", &D::audioSenders),
        ListOf("anc_senders", &D::ancSenders),
        ListOf("video_receivers", &D::videoReceivers),
        ListOf("audio_receivers", &D::audioReceivers),
        ListOf("anc_receivers", &D::ancReceivers),
        ListOf("inputs", &D::inputs),
        ListOf("outputs", &D::outputs),
    };
    return members;
}

int Count(const Json& record, const char* member)
{
    if (!record.is_object())
        return -1;
    const auto value = record.find(member);
    return value != record.end() && value->is_array() ? static_cast<int>(value->size()) : -1;
}

// Reads the description as the parser goes: each record becomes a record
// once its element is complete and its JSON is dropped. The first problem
// is kept while the parser goes on to the end, so that a syntax error
// later in the file is still the one reported.
class StreamReader {
public:
    explicit StreamReader(std::string file) : m_file(std::move(file)) {}

    bool Event(int depth, Json::parse_event_t event, Json& parsed)
    {
        if (m_failed)
            return false;
        try {
            return Handle(depth, event, parsed);
        } catch (const FileError&) {
            m_failed = std::current_exception();
            return false;
        }
    }

    DeviceDescription Finish(const Json& rest)
    {
        if (m_failed)
            std::rethrow_exception(m_failed);
        if (!m_object) {
            // Not an object: the reader says so in its own words.
            DeviceDescription device;
            ReadFields(Value(rest, m_file), device, Fields<D>());
            return device;
        }
        return std::move(m_device);
    }

private:
    using E = Json::parse_event_t;

    bool Handle(int depth, E event, Json& parsed)
    {
        if (depth == 0) {
            if (event == E::object_start)
                m_object = true;
            return true;
        }
        if (!m_object)
            return true;
        if (depth == 1 && event == E::key) {
            m_member = Find(parsed.get_ref<const std::string&>());
            m_array = false;
            m_index = 0;
            if (m_member->clear) {
                m_member->clear(m_device);
                m_device.given[m_member->name].clear();
            }
            return true;
        }
        if (depth == 1 && event == E::array_start) {
            m_array = m_member->element != nullptr;
            return true;
        }
        const bool complete = event == E::object_end || event == E::array_end || event == E::value;
        if (depth == 2 && m_array && complete) {
            const std::string path = std::string(m_member->name) + "[" + std::to_string(m_index++) + "]";
            m_member->element(m_device, Value(parsed, m_file, path));
            m_device.given[m_member->name].push_back({Count(parsed, "legs"), Count(parsed, "interface_bindings")});
            return false;
        }
        if (depth == 1 && complete) {
            if (!m_array)
                m_member->read(m_device, Value(parsed, m_file, m_member->name));
            return false;
        }
        return true;
    }

    const Member* Find(const std::string& name) const
    {
        for (const Member& member : Members()) {
            if (name == member.name)
                return &member;
        }
        std::vector<const char*> names;
        for (const Member& member : Members())
            names.push_back(member.name);
        Value(Json(), m_file).Fail("unknown member \"" + name + "\"; " +
                                   DidYouMean(name, std::vector<std::string>(names.begin(), names.end()),
                                              "accepted members: " + AcceptedNames(names)));
    }

    std::string m_file;
    DeviceDescription m_device;
    std::exception_ptr m_failed;
    bool m_object = false;
    const Member* m_member = nullptr;
    bool m_array = false;
    std::size_t m_index = 0;
};

} // namespace

DeviceDescription ParseDeviceText(const std::string& text, const std::string& fileName)
{
    StreamReader reader(fileName);
    Json rest;
    try {
        rest = Json::parse(text, [&reader](int depth, Json::parse_event_t event, Json& parsed) {
            return reader.Event(depth, event, parsed);
        });
    } catch (const Json::parse_error& e) {
        throw SyntaxError(text, fileName, e.byte, e.what());
    } catch (const Json::out_of_range& e) {
        // Like a syntax error, it wins over a problem the records met before.
        if (e.id != kNumberOverflowId)
            throw;
        throw NumberOverflowError(text, fileName);
    }
    return reader.Finish(rest);
}

DeviceDescription ReadDeviceFile(const std::string& path) { return ParseDeviceText(ReadFileText(path), path); }

} // namespace nmoshost
