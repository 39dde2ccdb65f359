// Broken device and scenario files: nmos-host exits with 2 before it loads
// the plug-in, names the file, the member and its place, and writes nothing.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One row is one malformed input together with the complaint it must cause. The test writes the
// row's text to a temporary file, passes that file to nmos-host and compares exit code, standard
// error, standard output and the config directory with what a refused file must leave. Rows fill
// in exactly one of device and scenario, since the expected message names a single file. Two
// tables feed the same test body: one for complaints that explain or list what is accepted, one
// for complaints that suggest a near name.
struct BadFile {
    // Becomes the last part of the GoogleTest name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* device;   // null: the built-in sample
    const char* scenario; // null: the built-in scenario
    // Compared whole, not searched for. Leave out the closing hint about --help and the final
    // newline, because the test appends both.
    const char* problem;  // expected after "nmos-host: <file>: "
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Without it a parameter is printed as raw bytes, mostly pointer values that say nothing
// about the row.
void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

// Holds no state of its own. It exists so that both tables below can be instantiated on the same
// test body, which reads its row through GetParam().
class NmosHostBadFile : public ::testing::TestWithParam<BadFile> {};

// Runs once per row. The steps go from writing the bad file, through one run of the host, to four
// checks that do not stop at the first failure, so a broken row reports everything that differs.
TEST_P(NmosHostBadFile, ExitsWithTwoNamingTheProblemAndWritesNothing)
{
    const BadFile& c = GetParam();
    // Keeps the bad input apart from the config directory. Were both in one directory, the input
    // file itself would make the emptiness check at the end fail.
    testsupport::TempDir files;
    testsupport::TempDir config;
    // The common options come first and carry the config directory, so a host that wrote
    // configuration despite the bad file would write it where the last check looks.
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    // Remembers the path written last, which is the one the expected message names. A row with
    // both texts would therefore expect its complaint about the scenario file.
    std::string file;
    // Tests the pointer, not the text: a row with an empty string would still create an empty file
    // and pass it on, while null leaves the option out and the built-in sample in use.
    if (c.device) {
        file = files.File("device.json");
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // named stream still open at the run could leave the host reading a partly written file.
        std::ofstream(file) << c.device;
        args.insert(args.end(), {"--device", file});
    }
    // Independent of the device branch, with no else: a scenario row runs against the built-in
    // device, so the complaint can only come from the scenario text.
    if (c.scenario) {
        file = files.File("scenario.json");
        std::ofstream(file) << c.scenario;
        args.insert(args.end(), {"--scenario", file});
    }
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    EXPECT_EQ(2, run.exitCode);
    // Full equality also fails on an extra log line or a second complaint, so it proves that
    // reading stops at the first problem. For PortOutOfRange the first line is "nmos-host: ", the
    // path of device.json, then ": anc_receivers[0].legs[0].destination_port: 70000 is out of
    // range (0 to 65535)".
    EXPECT_EQ("nmos-host: " + file + ": " + c.problem +
                  "\nTry 'nmos-host --help' for the options and the file formats.\n",
              run.err);
    // Standard output carries the host's events in a normal run, so even one line here would mean
    // that it got past reading its files. The text is streamed to show which line it was.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Covers what the output cannot show: a host that complains and exits with 2 but has already
    // created a configuration file.
    EXPECT_TRUE(std::filesystem::is_empty(config.Path()));
}

// 1e400, written out.
const std::string kIntegerOf401DigitsText = "{\"general\": {\"node_port\": 1" + std::string(400, '0') + "}}";
// Points into the string above, which must stay defined before it: objects in one source file are
// initialised in the order of their definitions, and the table below copies this pointer during
// that same start-up. The string is const and lives as long as the program, so the pointer stays
// valid.
const char* const kIntegerOf401Digits = kIntegerOf401DigitsText.c_str();

// Device rows come first, scenario rows after them. List places count from 0 and steps from 1, so
// the second audio sender is audio_senders[1] but the first step is step 1. Lines and columns
// count from 1: in {"devices": [} the stray brace is the 14th character, hence column 14. Number
// overflows are reported at the first character of the number. EnumBeyond32Bits uses 4294967296,
// which is 2 to the power 32 and would become 0 if cut to 32 bits, so the range check has to come
// before any narrowing.
const BadFile kBadFiles[] = {
    {"SyntaxError", "{\"devices\": [}", nullptr,
     "not valid JSON at line 1, column 14: syntax error while parsing value - unexpected '}'; expected '[', '{', "
     "or a literal"},
    {"DeviceNotAnObject", "[]", nullptr, "expected an object, found a list"},
    {"UnknownTopMember", "{\"video_senders\": [], \"anc\": []}", nullptr,
     "unknown member \"anc\"; accepted members: general, devices, video_senders, audio_senders, "
     "anc_senders, video_receivers, audio_receivers, anc_receivers, inputs, outputs"},
    {"UnknownRecordMember", "{\"anc_senders\": [{\"label\": \"a\", \"flags\": {}}]}", nullptr,
     "anc_senders[0]: unknown member \"flags\"; accepted members: device, label, legs, interface_bindings, "
     "default_constraint, tags"},
    {"WrongType", "{\"audio_senders\": [{}, {\"label\": 5}]}", nullptr,
     "audio_senders[1].label: expected a string, found an integer"},
    {"UnknownEnumText", "{\"video_senders\": [{\"frame_rate\": \"29.5\"}]}", nullptr,
     "video_senders[0].frame_rate: unknown text \"29.5\"; expected one of \"23.98\", \"24\", \"25\", \"29.97\", "
     "\"30\", \"50\", \"59.94\", \"60\", \"100\", \"120\" or an integer"},
    {"FrameSizeAsText", "{\"video_receivers\": [{\"frame_width\": \"1920\"}]}", nullptr,
     "video_receivers[0].frame_width: expected an integer, found a string"},
    {"EnumBeyond32Bits", "{\"video_senders\": [{\"colorspace\": 4294967296}]}", nullptr,
     "video_senders[0].colorspace: 4294967296 is out of range (-2147483648 to 2147483647)"},
    {"PortOutOfRange", "{\"anc_receivers\": [{\"legs\": [{\"destination_port\": 70000}]}]}", nullptr,
     "anc_receivers[0].legs[0].destination_port: 70000 is out of range (0 to 65535)"},
    {"NegativeCount", "{\"audio_receivers\": [{\"num_channels\": -1}]}", nullptr,
     "audio_receivers[0].num_channels: -1 is out of range (0 to 255)"},
    {"FractionalPort", "{\"general\": {\"node_port\": 80.5}}", nullptr,
     "general.node_port: expected an integer from 0 to 65535, found a fractional number"},
    {"ThreeLegs", "{\"video_senders\": [{\"legs\": [{}, {}, {}]}]}", nullptr,
     "video_senders[0].legs: expected at most 2 elements, found 3"},
    {"ThreeBindings", "{\"video_senders\": [{\"interface_bindings\": [\"a\", \"b\", \"c\"]}]}", nullptr,
     "video_senders[0].interface_bindings: expected at most 2 elements, found 3"},
    {"BadAddress", "{\"audio_receivers\": [{\"legs\": [{}, {\"destination_ip\": \"239.1.1\"}]}]}", nullptr,
     "audio_receivers[0].legs[1].destination_ip: \"239.1.1\" is not an IPv4 address (expected dotted text such as "
     "\"239.0.0.1\")"},
    {"BadMac", "{\"general\": {\"interfaces\": [{}, {\"mac_address\": \"02:00:00\"}]}}", nullptr,
     "general.interfaces[1].mac_address: \"02:00:00\" is not a MAC address (expected six hexadecimal pairs such as "
     "\"02:00:00:00:00:01\")"},
    {"TagNotAList", "{\"devices\": [{\"tags\": {\"room\": \"2\"}}]}", nullptr,
     "devices[0].tags.room: expected a list, found a string"},
    {"FlagNotABoolean", "{\"inputs\": [{\"connected\": \"yes\"}]}", nullptr,
     "inputs[0].connected: expected true or false, found a string"},
    {"UnknownClockType", "{\"general\": {\"clocks\": [{\"ref_type\": \"gps\"}]}}", nullptr,
     "general.clocks[0].ref_type: unknown text \"gps\"; expected one of \"internal\", \"ptp\" or an integer"},
    {"RecordsNotAList", "{\"outputs\": {}}", nullptr, "outputs: expected a list, found an object"},
    // Numbers beyond a double: the parser's error, at the number.
    {"NumberBeyondADouble", "{\"video_senders\": [{\"label\": \"v\", \"frame_rate\": 1e999}]}", nullptr,
     "not valid JSON at line 1, column 49: number overflow parsing '1e999'"},
    {"NegativeNumberBeyondADouble", "{\"devices\": [{\"name\": \"d\"}],\n \"general\": {\"node_port\": -1e999}}",
     nullptr, "not valid JSON at line 2, column 27: number overflow parsing '-1e999'"},
    {"IntegerOf401Digits", kIntegerOf401Digits, nullptr,
     "not valid JSON at line 1, column 27: number overflow parsing '10000000000000000000000000000000...' (401 "
     "characters)"},

    {"ScenarioNotAList", nullptr, "{}", "expected a list of steps, found an object"},
    {"StepNotAnObject", nullptr, "[5]", "step 1: expected an object, found an integer"},
    {"TwoOperations", nullptr, "[{\"start\": {}, \"stop\": {}}]",
     "step 1: a step is an object with exactly one member, the operation; found 2 (start, stop): give each "
     "operation its own step"},
    {"NoOperation", nullptr, "[{}]",
     "step 1: a step is an object with exactly one member, the operation; found 0: add one, for example "
     "{\"get_nmos_status\": {}}"},
    {"MissingArgument", nullptr, "[{\"start\": {}}, {\"update_video_sender\": {\"record\": {}}}]",
     "step 2: update_video_sender: missing member \"op\": add it, for example \"op\": \"add\""},
    {"UnknownOp", nullptr, "[{\"update_device\": {\"op\": \"change\", \"record\": {}}}]",
     "step 1: update_device.op: unknown text \"change\"; expected one of \"add\", \"remove\", \"modify\" or an "
     "integer"},
    {"UnknownArgument", nullptr, "[{\"re_register\": {\"now\": true}}]",
     "step 1: re_register: unknown member \"now\"; accepted members: none"},
    {"MisnamedFlag", nullptr, "[{\"update_anc_sender\": {\"op\": \"add\", \"record\": {}, \"force_update\": true}}]",
     "step 1: update_anc_sender: unknown member \"force_update\"; accepted members: op, record, tags_only"},
    {"BadRecordInStep", nullptr,
     "[{\"update_audio_receiver\": {\"op\": \"add\", \"record\": {\"sample_mode\": \"L32\"}}}]",
     "step 1: update_audio_receiver.record.sample_mode: unknown text \"L32\"; expected one of \"L16\", \"L20\", "
     "\"L24\", \"AM824\" or an integer"},
    {"NegativeWait", nullptr, "[{\"wait_ms\": -5}]", "step 1: wait_ms: -5 is out of range (0 to 600000)"},
    {"TransportParamType", nullptr,
     "[{\"activate\": {\"resource\": \"x\", \"transport_params\": [{\"destination_port\": \"5004\"}]}}]",
     "step 1: activate.transport_params[0].destination_port: expected an integer from -2147483648 to 2147483647, "
     "found a string"},
    // Four members end in "_port": none is suggested.
    {"UnknownTransportParam", nullptr,
     "[{\"activate\": {\"resource\": \"x\", \"transport_params\": [{\"port\": 5004}]}}]",
     "step 1: activate.transport_params[0]: unknown member \"port\"; accepted members: aux_number, "
     "destination_port, destination_ip, source_ip, multicast_ip, interface_ip, rtp_enabled, source_port, "
     "ext_privacy_protocol, ext_privacy_mode, ext_privacy_iv, ext_privacy_key_generator, ext_privacy_key_version, "
     "ext_privacy_key_id, ext_privacy_ecdh_sender_public_key, ext_privacy_ecdh_receiver_public_key, "
     "ext_privacy_ecdh_curve, rtcp_enabled, rtcp_destination_ip, rtcp_destination_port, rtcp_source_port, "
     "aux_number_2, rtp_payload"},
    {"DidSdidNotAPair", nullptr, "[{\"update_anc_did_sdid\": {\"sender\": \"ds1\", \"did_sdid\": [[\"41\"]]}}]",
     "step 1: update_anc_did_sdid.did_sdid[0]: expected a pair of texts such as [\"41\", \"01\"]"},
    {"VpidOutOfRange", nullptr, "[{\"update_anc_vpid\": {\"sender\": \"ds1\", \"vpid\": 300}}]",
     "step 1: update_anc_vpid.vpid: 300 is out of range (0 to 255)"},
    {"UnknownFailStep", nullptr, "[{\"fail_next\": {\"step\": \"register\"}}]",
     "step 1: fail_next.step: unknown text \"register\"; expected one of \"apply_config\", \"finish_config\", "
     "\"start\", \"create_file\""},
    {"CreateFileWithoutFile", nullptr, "[{\"fail_next\": {\"step\": \"create_file\"}}]",
     "step 1: fail_next.step: create_file needs \"file\", the name of a configuration file"},
    {"FileForANodeStep", nullptr, "[{\"fail_next\": {\"step\": \"start\", \"file\": \"node.json\"}}]",
     "step 1: fail_next.file: only step create_file takes a file"},
    {"PeerStreamMember", nullptr,
     "[{\"p2p\": {\"devices\": {\"cam\": {\"streams\": {\"s\": {\"flow\": true}}}}}}]",
     "step 1: p2p.devices.cam.streams.s: unknown member \"flow\"; accepted members: text_1, text_2, is_sender, "
     "number, media_type, transport_params"},
    {"LogLevelText", nullptr, "[{\"set_nmos_log_level\": {\"level\": \"verbose\"}}]",
     "step 1: set_nmos_log_level.level: unknown text \"verbose\"; expected one of \"DEBUG\", \"INFO\", "
     "\"WARNING\", \"ERROR\", \"NONE\" or an integer"},
    {"EdidPathType", nullptr, "[{\"initialize_base_edid_paths\": {\"path\": 1}}]",
     "step 1: initialize_base_edid_paths.path: expected a string, found an integer"},
    // The scenario is read in full before anything runs: a bad last step
    // stops the run before the first.
    {"BadLastStep", nullptr, "[{\"start\": {}}, {\"wait_ms\": 10}, {\"stop\": []}]",
     "step 3: stop: expected an object, found a list"},
    {"StepNumberBeyondADouble", nullptr, "[{\"start\": {}}, {\"wait_ms\": 1e999}]",
     "not valid JSON at line 1, column 29: number overflow parsing '1e999'"},
};

// A name near an accepted one gets "did you mean" by the rule of the
// resource names, and no list; the cases above, with nothing near, keep it.
const BadFile kSuggestions[] = {
    {"MemberTypo", "{\"video_senders\": [{\"frame_rat\": \"25\"}]}", nullptr,
     "video_senders[0]: unknown member \"frame_rat\"; did you mean \"frame_rate\"?"},
    {"KindTypo", "{\"video_recievers\": []}", nullptr,
     "unknown member \"video_recievers\"; did you mean \"video_receivers\"?"},
    {"KindWithoutPlural", "{\"video_sender\": []}", nullptr,
     "unknown member \"video_sender\"; did you mean \"video_senders\"?"},
    {"MemberBySuffix", "{\"video_senders\": [{\"rate\": \"25\"}]}", nullptr,
     "video_senders[0]: unknown member \"rate\"; did you mean \"frame_rate\"?"},
    {"EnumTextTypo", "{\"video_senders\": [{\"frame_rate\": \"59.9\"}]}", nullptr,
     "video_senders[0].frame_rate: unknown text \"59.9\"; did you mean \"59.94\"?"},
    {"EnumTextCase", "{\"audio_senders\": [{\"sample_mode\": \"am824\"}]}", nullptr,
     "audio_senders[0].sample_mode: unknown text \"am824\"; did you mean \"AM824\"?"},
    {"ClockTypeTypo", "{\"general\": {\"clocks\": [{\"ref_type\": \"internl\"}]}}", nullptr,
     "general.clocks[0].ref_type: unknown text \"internl\"; did you mean \"internal\"?"},
    {"OperationTypo", nullptr, "[{\"update_video_sendr\": {}}]",
     "step 1: unknown operation \"update_video_sendr\"; did you mean \"update_video_sender\"?"},
    {"ArgumentTypo", nullptr, "[{\"activate\": {\"resorce\": \"video_receiver_vr1\"}}]",
     "step 1: activate: unknown member \"resorce\"; did you mean \"resource\"?"},
    {"FlagTypo", nullptr, "[{\"update_video_sender\": {\"op\": \"add\", \"record\": {}, \"tag_only\": true}}]",
     "step 1: update_video_sender: unknown member \"tag_only\"; did you mean \"tags_only\"?"},
    {"StepTextTypo", nullptr, "[{\"fail_next\": {\"step\": \"strt\"}}]",
     "step 1: fail_next.step: unknown text \"strt\"; did you mean \"start\"?"},
    {"LogLevelCase", nullptr, "[{\"set_nmos_log_level\": {\"level\": \"debug\"}}]",
     "step 1: set_nmos_log_level.level: unknown text \"debug\"; did you mean \"DEBUG\"?"},
    {"LegMemberTypo", nullptr,
     "[{\"activate\": {\"resource\": \"x\", \"transport_params\": [{\"destination_prt\": 5004}]}}]",
     "step 1: activate.transport_params[0]: unknown member \"destination_prt\"; did you mean "
     "\"destination_port\"?"},
    {"PeerMemberBySuffix", nullptr,
     "[{\"p2p\": {\"devices\": {\"cam\": {\"streams\": {\"s\": {\"sender\": true}}}}}}]",
     "step 1: p2p.devices.cam.streams.s: unknown member \"sender\"; did you mean \"is_sender\"?"},
    // Missing members say what to add.
    {"MissingResource", nullptr, "[{\"deactivate\": {}}]",
     "step 1: deactivate: missing member \"resource\": add it, for example \"resource\": \"video_receiver_vr1\""},
    {"MissingDeviceRecord", nullptr, "[{\"update_device\": {\"op\": \"add\"}}]",
     "step 1: update_device: missing member \"record\": add it, for example \"record\": {\"name\": \"dev1\"}"},
    {"MissingLogPath", nullptr, "[{\"enable_lib_nmos_print_func\": {}}]",
     "step 1: enable_lib_nmos_print_func: missing member \"path\": add it, for example \"path\": "
     "\"/tmp/vantoro-node.log\""},
};

// A suggestion needs one clear candidate. "sender" is the ending of is_sender alone among the peer
// stream members, so it is suggested, while "port" in the other table fits four members and gets
// the full list. Case counts as a typo too: "debug" leads to "DEBUG". The prefix makes names such
// as Suggestions/NmosHostBadFile.ExitsWithTwoNamingTheProblemAndWritesNothing/MemberTypo; without
// the lambda they would end in a row number that shifts whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Suggestions, NmosHostBadFile, ::testing::ValuesIn(kSuggestions),
                         [](const ::testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

// The prefix must differ from the one above, since both instantiate the same fixture. It also
// keeps the two sets of names apart, so a row name has to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Table, NmosHostBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

// Stands outside the tables because their test body creates the file it names, whereas here the
// file must not exist.
TEST(NmosHostBadFileOther, AMissingFileIsNamed)
{
    testsupport::TempDir config;
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    // Nothing creates the directory nowhere, so opening the file fails whatever the rights of the
    // user who runs the test.
    const std::string missing = config.Path() + "nowhere/device.json";
    args.insert(args.end(), {"--device", missing});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    EXPECT_EQ(2, run.exitCode);
    // Searches instead of comparing the whole text, so what follows the message is left open. The
    // wording covers both causes, a missing file and a refused one, since the host reports them
    // alike.
    EXPECT_NE(std::string::npos, run.err.find("nmos-host: " + missing + ": cannot be read (missing, or no permission)"))
        << run.err;
    // An unreadable file must leave as little behind as a malformed one: the host may not fall
    // back to its built-in sample and write a configuration from that.
    EXPECT_TRUE(std::filesystem::is_empty(config.Path()));
}

} // namespace
