/*
 * Builds a complete set of node configuration files in memory, writes them to a temporary
 * directory, and wraps a node made from them in objects that own its lifetime. A test edits the
 * JSON held by NodeFiles and passes it to ConfiguredNode, which writes the files, applies them and
 * finishes the configuration. RunningNode adds a thread for the blocking nmos_node_start call and
 * ends it in the order stop, join, wait before the node is destroyed. Edits made after the files
 * are written do not reach a node already built from them. LogRecorder stands apart and collects
 * log lines in process-wide storage, because the logger takes a plain function.
 */
#pragma once

// Hand-written configuration directories for the simulated node, in the
// formats the plug-in writes, and a recorder of the node's log output.

#include "tests/support/TempDir.h"
#include "vantoro/logger.h"
#include "vantoro/nmos.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nodetest {

using nlohmann::json;
namespace sim = vantoro::nmos::sim;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so its content can be read back as soon as this returns. Binary mode keeps line ends as
// they are in the text.
inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Wraps the data in the type/data envelope that the resource templates share. The two staged
// templates do without it and are written as bare objects.
inline json Template(const char* type, json data)
{
    return {{"type", type}, {"data", std::move(data)}};
}

// Gives an array with one value per leg, for at most two legs: PerLeg(96, 97, 2) is [96, 97] and
// PerLeg(96, 97, 1) is [96]. The first value is present whatever legs says, so 0 also gives one
// element.
inline json PerLeg(const json& first, const json& second, size_t legs)
{
    // json::array states that an array is wanted; a plain braced single json value can be taken as
    // a copy of that value instead.
    json values = json::array({first});
    if (legs > 1)
        values.push_back(second);
    return values;
}

// Listing entries as the plug-in's product file holds them.
inline json SenderEntry(const std::string& flow, const std::string& label, const char* resourceId, size_t legs = 2)
{
    // nlohmann reads a braced list as an object when each element is a pair starting with a
    // string, and as an array otherwise. So the tags become {"location": ["studio", "rack 2"]},
    // with the two strings as an array.
    json entry = {{"parent", flow},
                  {"label", label},
                  {"type", "sender"},
                  {"tags", {{"location", {"studio", "rack 2"}}}},
                  {"resource_id", resourceId},
                  {"enable_on_startup", true},
                  {"rtp_payload", PerLeg(96, 97, legs)},
                  {"source_port", PerLeg(6000, 6002, legs)},
                  {"destination_ip", PerLeg("239.0.0.1", "239.0.1.1", legs)},
                  {"destination_port", PerLeg(5000, 5002, legs)},
                  {"interface_bindings", PerLeg("eth0", "eth1", legs)}};
    // The privacy keys are arrays per leg too, so each gets as many elements as the transport
    // settings above.
    for (const char* key : {"ext_privacy_protocol", "ext_privacy_mode", "ext_privacy_iv", "ext_privacy_key_generator",
                            "ext_privacy_key_version", "ext_privacy_key_id", "ext_privacy_ecdh_sender_public_key",
                            "ext_privacy_ecdh_receiver_public_key", "ext_privacy_ecdh_curve"})
        entry[key] = PerLeg("", "", legs);
    // Replaces the placeholder the loop has just stored for this key, so it has to come after the
    // loop. With one leg only "RTP" remains.
    entry["ext_privacy_protocol"] = PerLeg("RTP", "RTP_KV", legs);
    return entry;
}

// Starts from a sender entry and changes what differs, so a key added to SenderEntry turns up here
// as well unless it is erased. The device goes in as the parent, where a sender has its flow.
inline json ReceiverEntry(const std::string& device, const std::string& label, const char* resourceId,
                          size_t legs = 2)
{
    json entry = SenderEntry(device, label, resourceId, legs);
    entry["type"] = "receiver";
    entry.erase("source_port");
    entry.erase("destination_ip");
    entry["multicast_ip"] = PerLeg("239.1.0.1", "239.1.1.1", legs);
    entry["enable_on_startup"] = false;
    return entry;
}

// A configuration directory: config.json naming system.json and
// product.json, node.json and the type templates, and a product file with
// one device "d" carrying video sender s, audio sender a, ancillary sender
// x, video receiver r, input i and output o.
class NodeFiles {
public:
    // Fills in the default directory content in memory; nothing is written until Write is called,
    // so a test can change any of the members first.
    NodeFiles()
    {
        config = {{"dns-sd", {{"dns_ip", "auto"}, {"domain_name", "auto"}}},
                  {"is-09", {{"enable", "true"}}},
                  {"node", {{"host_name", "unit"}, {"node_port", 8181}, {"ptp_domain_number", 127}}},
                  {"patch_configs", {"system.json", "product.json"}}};
        // Empty containers are spelled json::array() or json::object(), since empty braces hold
        // nothing that would tell the two apart.
        system = {{"hw-interface", {{"net_interface_name", json::array()}, {"num_control_interfaces", 2}}}};
        // Entries are linked by the "parent" name: video_sender_s leads to video_flow_s, then
        // video_source_s, then device_d, while the receiver, input and output hang directly on the
        // device. Renaming an entry means changing its children's "parent" and the list in
        // node_type_resources. The sender s and the receiver r share the resource id "20:0", so
        // that id alone does not tell them apart. The json object iterates in key order, not in
        // the order written here.
        json resources = {
            {"device_d",
             {{"label", "d"},
              {"type", "device"},
              {"tags", json::object()},
              {"controls", {{{"type", "connection_manager"}}, {{"type", "stream_compatibility"}}}}}},
            {"video_source_s",
             {{"parent", "device_d"}, {"label", "video_source_s"}, {"type", "source"}, {"format", "urn:x-nmos:format:video"}}},
            {"video_flow_s",
             {{"parent", "video_source_s"},
              {"label", "video_flow_s"},
              {"type", "flow"},
              {"media_type", "video/raw"},
              {"frame_width", 1920},
              {"frame_height", 1080},
              {"frame_rate", "29.97"},
              {"interlace_mode", "progressive"},
              {"colorspace", "YCR422"},
              {"colorimetry", "BT709"},
              {"transfer_characteristics", "SDR"},
              {"bit_depth", 10},
              {"ipmx", true}}},
            {"video_sender_s", SenderEntry("video_flow_s", "s", "20:0")},
            {"audio_source_a",
             {{"parent", "device_d"}, {"label", "audio_source_a"}, {"type", "source"}, {"format", "urn:x-nmos:format:audio"}}},
            {"audio_flow_a",
             {{"parent", "audio_source_a"},
              {"label", "audio_flow_a"},
              {"type", "flow"},
              {"bit_depth", 24},
              {"sample_rate", 48000},
              {"sample_mode", "L24"},
              {"ipmx", false}}},
            {"audio_sender_a", SenderEntry("audio_flow_a", "a", "30:0")},
            {"anc_source_x",
             {{"parent", "device_d"}, {"label", "anc_source_x"}, {"type", "source"}, {"format", "urn:x-nmos:format:data"}}},
            {"anc_flow_x",
             {{"parent", "anc_source_x"},
              {"label", "anc_flow_x"},
              {"type", "flow"},
              {"media_type", "video/smpte291"},
              {"DID_SDID", json::array()}}},
            {"anc_sender_x", SenderEntry("anc_flow_x", "x", "40:0")},
            {"video_receiver_r", ReceiverEntry("device_d", "r", "20:0")},
            {"input_i",
             {{"parent", "device_d"},
              {"label", "in"},
              {"type", "input"},
              {"tags", json::object()},
              {"connected", true},
              {"base_edid_support", true},
              {"edid_support", false},
              {"status", {{"state", "signal_present"}}}}},
            {"output_o",
             {{"parent", "device_d"},
              {"label", "out"},
              {"type", "output"},
              {"tags", json::object()},
              {"connected", false},
              {"edid_support", true},
              {"status", {{"state", "signal_present"}}}}}};
        // SenderEntry yields just the keys common to the senders, so the audio ones are added
        // here. This has to precede the assignment to product, which takes a copy of resources.
        resources["audio_sender_a"]["num_channels"] = 16;
        resources["audio_sender_a"]["packet_time"] = 125;
        // node_type holds the name of the entry in node_type_resources that applies. That list has
        // the senders, receiver, input and output; device, sources and flows are reached from them
        // through "parent".
        product = {{"hw-interface", json::object()},
                   {"node",
                    {{"node_type", "default"},
                     {"label", "unit node"},
                     {"resources", resources},
                     {"node_type_resources",
                      {{"default",
                        {"video_sender_s", "audio_sender_a", "anc_sender_x", "video_receiver_r", "input_i",
                         "output_o"}}}}}}};
        const json subscription = {{"active", false}};
        // Each key becomes a file name in Write, so "sender" ends up in sender.json.
        templates = {
            {"node", {{"type", "node"}, {"data", {{"label", ""}, {"tags", json::object()}}}}},
            {"device", Template("device", {{"label", ""}, {"type", "urn:x-nmos:device:generic"}, {"tags", json::object()}})},
            {"source", Template("source", {{"label", ""}, {"clock_name", "clk0"}, {"tags", json::object()}})},
            {"flow", Template("flow", {{"label", ""}, {"tags", json::object()}})},
            {"sender", Template("sender", {{"label", ""}, {"subscription", subscription}, {"tags", json::object()}})},
            {"receiver", Template("receiver", {{"label", ""}, {"subscription", subscription}, {"tags", json::object()}})},
            {"input", Template("input", {{"label", ""},
                                         {"connected", false},
                                         {"adjust_to_caps", false},
                                         {"base_edid_support", true},
                                         {"edid_support", true},
                                         {"status", {{"state", "no_signal"}}},
                                         {"tags", json::object()}})},
            {"output", Template("output", {{"label", ""},
                                           {"connected", false},
                                           {"edid_support", true},
                                           {"status", {{"state", "signal_present"}}},
                                           {"tags", json::object()}})},
            {"sender_staged", {{"master_enable", false}, {"transport_params", json::array()}}},
            {"receiver_staged", {{"master_enable", false}, {"transport_params", json::array()}}}};
    }

    // Returns a reference into product, so changes show up in the next Write. Indexing it with a
    // name that does not exist adds a null entry instead of failing.
    json& resources() { return product["node"]["resources"]; }

    // Writes every file; returns the path of config.json.
    std::string Write()
    {
        WriteText(dir.File("config.json"), config.dump(4));
        WriteText(dir.File("system.json"), system.dump(4));
        WriteText(dir.File("product.json"), product.dump(4));
        // Adding an entry to templates is enough to get another file; removing one does not delete
        // a file that an earlier Write left in the directory.
        for (auto it = templates.begin(); it != templates.end(); ++it)
            WriteText(dir.File(it.key() + ".json"), it->dump(4));
        return ConfigPath();
    }
    std::string ConfigPath() const { return dir.File("config.json"); }

    testsupport::TempDir dir;
    json config;
    json system;
    json product;
    json templates;
};

// Records what the node logs while alive; restores the logger's level and
// routing afterwards. One at a time per process.
class LogRecorder {
public:
    // The old level is saved in the initializer list, before set_log_level overwrites it. The
    // storage is static and may still hold lines of an earlier recorder, so it is emptied before
    // Print is installed; clearing afterwards could drop new lines.
    explicit LogRecorder(int level = 0) : m_previousLevel(vantoro::logger::get_log_level())
    {
        {
            // The inner block releases the lock before the logger is called, because Print takes
            // the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(Mutex());
            Store().clear();
        }
        vantoro::logger::set_log_level(level);
        vantoro::logger::set_print_function(&Print);
    }
    // A call of Print still under way on another thread touches static storage only, not this
    // object, so it does not depend on the recorder being alive.
    ~LogRecorder()
    {
        vantoro::logger::set_print_function_type(0);
        vantoro::logger::set_log_level(m_previousLevel);
    }

    // Every line logged so far, as "<level> <text>".
    std::vector<std::string> Lines() const
    {
        // Copies under the lock, so callers can go through the result while the node keeps
        // logging.
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }
    // Checks a snapshot of the lines so far and does not wait, so the message must have been
    // logged before the call.
    bool Contains(int level, const std::string& part) const
    {
        // The trailing space ends the number: "1 " matches "1 started" but not a line of level 10.
        const std::string prefix = std::to_string(level) + " ";
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0 && line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    // A function-local static is initialised once even when threads race for it, and needs no
    // definition outside the header.
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Callers hold Mutex() for as long as they use the returned reference.
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // Static, because the logger gets a plain function pointer with no user argument; this is why
    // the lines are not kept in a member.
    static void Print(int level, const char* format, ...)
    {
        // vsnprintf cuts longer messages to 4095 characters plus the terminator. The buffer is
        // local, so formatting needs no lock and only the append below is serialised.
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(Mutex());
        Store().push_back(std::to_string(level) + " " + text);
    }

    int m_previousLevel;
};

// A node configured from files (not started); destroyed with the object.
struct ConfiguredNode {
    // Does not throw on a bad configuration: the outcome is left in applied and finished, which
    // tests check before using the node. The files are written here, so edits to them belong
    // before this point.
    explicit ConfiguredNode(NodeFiles& files, vantoro::nmos::Application* app = nullptr)
        : node(vantoro::nmos::nmos_node_create(app))
    {
        applied = vantoro::nmos::nmos_node_apply_config_from_file(node, files.Write());
        // Short-circuits, so finishing is not tried on a configuration that was refused, and
        // finished implies applied.
        finished = applied && vantoro::nmos::nmos_node_finish_config(node);
    }
    ~ConfiguredNode() { vantoro::nmos::nmos_node_destroy(node); }
    // The object owns a raw node pointer, and a copy would destroy the same node twice.
    ConfiguredNode(const ConfiguredNode&) = delete;
    ConfiguredNode& operator=(const ConfiguredNode&) = delete;

    vantoro::nmos::Node* node;
    bool applied = false;
    bool finished = false;
};

} // namespace nodetest

namespace nodetest {

// A configured node run by nmos_node_start on a thread of the test; stopped,
// waited for and destroyed with the object.
struct RunningNode {
    // Returns once the node runs, once start has returned, or when the wait is used up, so a test
    // has to assert isRunning itself.
    explicit RunningNode(NodeFiles& files, vantoro::nmos::Application* app = nullptr) : configured(files, app)
    {
        // Without a thread the runner stays unjoinable, which turns Stop into a no-op, and done()
        // stays false.
        if (!configured.finished)
            return;
        // nmos_node_start blocks while the node runs, hence the thread. It captures this, so the
        // object must stay where it is until the thread is joined.
        runner = std::thread([this] { startResult = vantoro::nmos::nmos_node_start(configured.node); });
        // At most 500 rounds of 10 ms, about five seconds; done() ends the wait early when start
        // is refused.
        for (int i = 0; i < 500 && !configured.node->isRunning() && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~RunningNode() { Stop(); }
    bool done() const { return startResult.load() != -1; }
    // Can be called repeatedly. It also does nothing when a test has joined runner itself, and
    // then neither stop nor wait is called on the node.
    void Stop()
    {
        if (!runner.joinable())
            return;
        // Stopping makes nmos_node_start return, without which the join would hang; nmos_node_wait
        // follows once that call is over.
        vantoro::nmos::nmos_node_stop(configured.node);
        runner.join();
        vantoro::nmos::nmos_node_wait(configured.node);
    }
    vantoro::nmos::Node* node() const { return configured.node; }

    // Declared first and therefore destroyed last, after the thread object and the result that the
    // thread writes.
    ConfiguredNode configured;
    std::thread runner;
    // Holds -1 until nmos_node_start returns, then 0 for false or 1 for true. Atomic because the
    // runner thread writes it while the test polls.
    std::atomic<int> startResult{-1};
};

} // namespace nodetest
