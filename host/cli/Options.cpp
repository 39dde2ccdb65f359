// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/Options.h"

#include "host/steps/StepArgs.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace nmoshost {

namespace {

// Reads the whole of text as a decimal integer and returns it when it lies from low to high, both
// included. Anything else throws a UsageError that names the option, the range and the text as
// given. With 1 and 60000 as limits, "250" gives 250, while "", "12x", "0" and "60001" throw.
// strtoll skips leading white space and accepts a sign, so "+7" counts as 7. LogSize and
// ServeAddress catch the error to put their own wording in its place.
long long Number(const std::string& option, const std::string& text, long long low, long long high)
{
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The tests cover separate cases. Empty text leaves end on the terminator, so *end alone would
    // not catch it; for "12x" end stops at the x; an overflow returns the nearest limit of long
    // long and shows only in errno. That last test matters most for LogSize, whose limits span all
    // 64 bits, so that the clamped value would pass the range test.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// "; did you mean --report?" by the rule of every suggestion of nmos-host;
// empty when none is near (the usage line says where the options are).
std::string NearestOption(const std::string& name)
{
    static const std::vector<std::string> options = {
        "--device", "--scenario", "--plugin", "--config-dir", "--log", "--record", "--replay", "--report",
        "--log-size", "--log-level", "--heartbeat-ms", "--no-start", "--state", "--journal", "--files", "--diff",
        "--check", "--quiet", "--help", "--print-device", "--print-scenario"};
    // name is the part before any "=", so "--reprot=x.html" is looked up as "--reprot", although
    // the message of ParseOptions quotes the argument whole.
    const std::string nearest = NearestName(name, options);
    return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
}

// Turns a level name or a number into the library's enumeration. Names must match exactly, in
// capitals; "warning" does not match and ends in the error at the bottom, with a suggestion if
// NearestName finds one. Numbers are not limited to the five named levels: any 32-bit value is
// passed on as it is.
Nmos::NmosLogLevel Level(const std::string& text)
{
    // The position is the value: "WARNING" is found at index 2 and becomes level 2. Inserting or
    // reordering names here would change what the existing ones select.
    const std::vector<std::string> names = {"DEBUG", "INFO", "WARNING", "ERROR", "NONE"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == names[i])
            return static_cast<Nmos::NmosLogLevel>(i);
    }
    // The first character only picks the route; Number then checks the rest. "2x" therefore fails
    // with Number's message about a whole number and not with a suggested name, and "+1" is
    // treated as a name because it starts with neither a digit nor a minus. The cast to unsigned
    // char is needed since std::isdigit is undefined for negative char values.
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return static_cast<Nmos::NmosLogLevel>(Number("--log-level", text, INT32_MIN, INT32_MAX));
    const std::string nearest = NearestName(text, names);
    throw UsageError("--log-level takes DEBUG, INFO, WARNING, ERROR, NONE or a number, not \"" + text + "\"" +
                     (nearest.empty() ? std::string() : "; did you mean " + nearest + "?"));
}

// The sizes EnableLibNmosPrintFunc accepts; it silently keeps its old limit
// for any other.
constexpr long long kLogSizeLow = 4194304, kLogSizeHigh = 16777216;

// Checks in two stages so that two different mistakes get different messages: "big" is told that a
// byte count is needed, while "1000" is told that the size is outside the accepted range. Both
// limits are included, so 4194304 (4 times 1048576) and 16777216 (16 times 1048576) pass.
long long LogSize(const std::string& text)
{
    long long size = 0;
    try {
        // The full 64-bit range is deliberate: a number that is merely too small or too large must
        // get through here to reach the range message below. Only text that is no number, or one
        // beyond 64 bits, ends in the catch.
        size = Number("--log-size", text, INT64_MIN, INT64_MAX);
    } catch (const UsageError&) {
        throw UsageError("--log-size takes a byte count from " + std::to_string(kLogSizeLow) + " to " +
                         std::to_string(kLogSizeHigh) + ", not \"" + text + "\"");
    }
    if (size < kLogSizeLow || size > kLogSizeHigh)
        throw UsageError("--log-size " + text + " is outside what the plug-in accepts: give a size from " +
                         std::to_string(kLogSizeLow) + " to " + std::to_string(kLogSizeHigh) +
                         " bytes (4 MiB to 16 MiB), or leave it out for 4194304");
    // Never 0, which lets ParseOptions use a logSize of 0 for an option that was not given.
    return size;
}

// Gives 1 to 60000, so the conversion to unsigned int loses nothing.
unsigned int HeartbeatMs(const std::string& text)
{
    // Compared as text, ahead of the general range check, only to explain why zero is refused.
    // Another spelling such as "00" passes this test and is then refused by Number with the plain
    // range message.
    if (text == "0")
        throw UsageError("--heartbeat-ms 0 would make the simulated node beat without pause: give 1 to 60000 "
                         "milliseconds, or leave it out for the node's 1000");
    return static_cast<unsigned int>(Number("--heartbeat-ms", text, 1, 60000));
}

// The plug-in only says "Open log file failed." without the path, so a
// path it cannot open is refused here, before anything starts.
void CheckLogPath(const std::string& path)
{
    namespace fs = std::filesystem;
    // With an error_code, is_directory answers false instead of throwing when the path cannot be
    // examined. In the first test that means "go on", in the second it means "refuse", so a parent
    // directory that cannot be examined ends in a UsageError too.
    std::error_code error;
    if (fs::is_directory(path, error))
        throw UsageError("--log " + path + " is a directory: give the path of a file in it, e.g. " +
                         (fs::path(path) / "node.log").string());
    // For "logs/node.log" this is "logs". For a bare "node.log" it is empty, which means the
    // current directory; an empty path would fail the directory test below, hence the ".".
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty())
        dir = ".";
    // Only the directory has to exist. The log file itself may be missing and is not created here.
    if (!fs::is_directory(dir, error))
        throw UsageError("--log " + path + ": the directory " + dir.string() +
                         " does not exist; create it (mkdir -p " + dir.string() + ") or choose another path");
}

// "[ADDR:]PORT"; an IPv6 address goes in brackets ("[::1]:8080").
void ServeAddress(const std::string& text, Options& options)
{
    // Starts from the address already in options and takes the whole text as the port, so "8080"
    // alone changes only the port. If --serve is given twice, first with an address and then with
    // a bare port, the first address therefore stays.
    std::string address = options.serveAddress, port = text;
    // The last colon separates the port, because an IPv6 address contains colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080".
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The brackets serve only to mark off the address on the command line; "[::1]" is stored
        // as "::1". An empty pair, as in "[]:80", leaves nothing and is refused by the next test
        // together with ":80".
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        if (address.empty())
            throw UsageError("--serve " + text + ": the address before the port is empty; give ADDR:PORT or PORT");
    }
    try {
        options.servePort = static_cast<int>(Number("--serve", port, 0, 65535));
    } catch (const UsageError&) {
        // Number would quote only the part after the colon and not mention that an address may
        // come first, so its message is replaced by one that shows the full form and the text as
        // typed.
        throw UsageError("--serve takes [ADDR:]PORT with a port from 0 (a free one) to 65535, not \"" + text + "\"");
    }
    options.serveAddress = address;
    // The combination checks in ParseOptions read this flag and not the port, since port 0 is a
    // valid choice.
    options.serve = true;
}

} // namespace

// Works in two phases. The loop reads the arguments from left to right, converting and checking
// each value by itself; the tests after it look at combinations, so the order of options on the
// command line does not matter to them. The first problem found throws a UsageError, and no partly
// filled Options is returned. When an option that takes a value is repeated, the later value
// replaces the earlier one, with the exception described for ServeAddress.
Options ParseOptions(int argc, const char* const* argv)
{
    Options options;
    // Starts at 1 because argv[0] is the program's name. The index also moves inside take, which
    // is how a value in an argument of its own is skipped by the loop.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that take a value accept "--name VALUE" and "--name=VALUE".
        std::string name = arg, value;
        bool hasValue = false;
        const std::size_t equals = arg.find('=');
        // Only the first "=" splits, so "--log=a=b" gives the name "--log" and the value "a=b".
        // Arguments without the two dashes stay whole: "-q=x" matches no option and is reported as
        // unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Returns the option's value from behind the "=" or from the next argument. The next
        // argument is taken whatever it starts with, which is what makes "--log-level -1" work. A
        // branch below may call it only once, and only for an option that needs a value, since it
        // can consume an argument.
        auto take = [&]() -> std::string {
            if (!hasValue) {
                if (i + 1 >= argc)
                    throw UsageError(name + " needs a value");
                value = argv[++i];
            }
            // Catches "--log=" as well as an empty argument after "--log". An empty path must not
            // get into options, because the tests after the loop read an empty string as "not
            // given".
            if (value.empty())
                throw UsageError(name + " needs a non-empty value");
            return value;
        };
        // Can only switch an option on. Any "=" is refused, so "--quiet=0" is an error and is not
        // read as "off"; "--quiet=" fails as well, because hasValue is set even when nothing
        // follows the sign.
        auto flag = [&](bool& out) {
            if (hasValue)
                throw UsageError(name + " takes no value");
            out = true;
        };
        // Names are compared whole, so abbreviations are not accepted and "--serve" cannot be
        // mistaken for "--serve-for". Options with a restricted value pass it through their
        // checking function first, and the member is assigned only if that does not throw.
        if (name == "--device")
            options.devicePath = take();
        else if (name == "--scenario")
            options.scenarioPath = take();
        else if (name == "--plugin")
            options.pluginPath = take();
        else if (name == "--config-dir")
            options.configDir = take();
        else if (name == "--log")
            options.logPath = take();
        else if (name == "--record")
            options.recordPath = take();
        else if (name == "--replay")
            options.replayPath = take();
        else if (name == "--report")
            options.reportPath = take();
        else if (name == "--log-size")
            options.logSize = static_cast<long>(LogSize(take()));
        else if (name == "--log-level") {
            options.logLevel = Level(take());
            // A flag of its own is needed because no level can stand for "not given": DEBUG is 0,
            // and Level accepts any 32-bit number.
            options.hasLogLevel = true;
        } else if (name == "--heartbeat-ms")
            options.heartbeatMs = HeartbeatMs(take());
        else if (name == "--serve")
            ServeAddress(take(), options);
        else if (name == "--serve-for")
            options.serveForSeconds = static_cast<unsigned int>(Number("--serve-for", take(), 1, 86400));
        else if (name == "--register")
            flag(options.registerNode);
        else if (name == "--dns-port")
            options.dnsPort = static_cast<unsigned int>(Number("--dns-port", take(), 1, 65535));
        else if (name == "--no-start")
            flag(options.noStart);
        else if (name == "--state")
            flag(options.state);
        else if (name == "--journal")
            flag(options.journal);
        else if (name == "--files")
            flag(options.files);
        else if (name == "--diff")
            flag(options.diff);
        else if (name == "--check")
            flag(options.check);
        else if (name == "--quiet" || name == "-q")
            flag(options.quiet);
        else if (name == "--help" || name == "-h")
            flag(options.help);
        else if (name == "--print-device")
            flag(options.printDevice);
        else if (name == "--print-scenario")
            flag(options.printScenario);
        else
            throw UsageError("unknown argument \"" + arg + "\"" + NearestOption(name));
    }
    // Empty paths mean that the option was absent, which holds because take refuses empty values.
    if (!options.replayPath.empty() && (!options.recordPath.empty() || !options.devicePath.empty() ||
                                        !options.scenarioPath.empty() || options.noStart))
        throw UsageError("--replay FILE takes the device and the steps from the recording; it cannot be combined "
                         "with --record, --device, --scenario or --no-start");
    // 0 means "not given" here; Number's lower limit of 1 keeps a user from entering it.
    if (options.serveForSeconds && !options.serve)
        throw UsageError("--serve-for SECONDS needs --serve [ADDR:]PORT");
    // 53 is the default named in the help text, so only a different port asks for --register.
    if (options.dnsPort != 53 && !options.registerNode)
        throw UsageError("--dns-port PORT needs --register");
    if (options.serve && (options.noStart || options.check || !options.replayPath.empty()))
        throw UsageError("--serve needs a started node: it cannot be combined with --no-start, --check or --replay");
    if (options.logSize != 0 && options.logPath.empty())
        throw UsageError("--log-size needs --log FILE");
    // Fills in the smallest accepted size when a log file was named without one. The value 0
    // cannot come from the user, as LogSize accepts nothing below kLogSizeLow.
    if (!options.logPath.empty() && options.logSize == 0)
        options.logSize = kLogSizeLow;
    // The only check here that looks at the file system. It comes after the combination tests, so
    // contradictory options are reported before a missing log directory.
    if (!options.logPath.empty())
        CheckLogPath(options.logPath);
    // A diff is carried inside a "files" event, so --diff alone has to switch those events on too.
    options.files = options.files || options.diff;
    return options;
}

namespace {

// Formats one indented line per step kind for HelpText, in the order of the table. The argument
// text follows after a colon; a kind whose args are empty gets its name alone, without the colon.
std::string StepList(const std::vector<StepKind>& kinds)
{
    std::string list;
    // args is dereferenced to see whether it is empty, so a kind without arguments needs an empty
    // string there, not a null pointer.
    for (const StepKind& kind : kinds)
        list += "    " + std::string(kind.name) + (*kind.args ? std::string(": ") + kind.args : std::string()) + "\n";
    return list;
}

} // namespace

// Joins three pieces of fixed text with two lists made from the step tables, so a kind added to
// HostStepKinds or ControllerStepKinds shows up in the help without an edit here. The rest is
// written by hand: limits such as 60000, 86400 and 4194304 repeat those in the parsing code above
// and have to be changed in both places.
std::string HelpText()
{
    // A raw string, so quotes, backslashes and line breaks are printed as they stand, including
    // the backslashes that continue the example commands. The HELP delimiter is required: the text
    // contains a closing parenthesis followed by a quote, in notifyChanged(false)", which would
    // end a raw string without one. The text begins right after the opening parenthesis because a
    // line break there would print an empty first line.
    return R"HELP(Usage: nmos-host [OPTIONS]

Loads the NMOS broadcaster plug-in the way the device's host does (dlopen,
InitializePlugin, "vantoro" from the plug-in factory), subscribes to its four
status lists and drives it through Nmos::NmosBroadcaster against a simulated
NMOS node, which also plays the network controller. The device's records are
added and StartNmos is called; then the scenario's steps run in order.

Options:
  --device FILE       device description (JSON, see below); default: the
                      built-in sample (one device with a video, an audio and
                      an ancillary-data sender and receiver, an IS-11 input and
                      output, two clocks, two interfaces, redundant legs and
                      privacy parameters)
  --scenario FILE     steps to run (JSON, see below); default: the built-in
                      scenario, which shows each kind of status once and a
                      runtime format change
  --no-start          only add the records; do not call StartNmos before the
                      first step
  --state             after each step, write the simulated node's state
  --journal           write the plug-in's calls into the node library, in
                      order, as "journal" events in the step that made them
  --files             after each step, a "files" event with each
                      configuration file the step created, replaced or
                      removed (size and SHA-256)
  --diff              like --files, with a unified diff of each changed file
                      against its previous content (cut at 32 KiB)
  --check             check the device (and scenario) file by the plug-in's
                      listing rules without loading it or starting a node;
                      exit 0 clean, 3 for warnings only, 2 for errors
  --plugin PATH       the plug-in to load; default: libvantoro_plugin.so in
                      ../lib beside this program (the build tree), or in
                      ../lib/.../vantoro (installed)
  --config-dir DIR    write the configuration files into DIR instead of
                      /var/opt/vantoro/config/json/; only the testing plug-in
                      (--plugin .../libvantoro_plugin_testing.so) allows it
  --log FILE          route the node library's log into FILE
                      (EnableLibNmosPrintFunc) before the start
  --log-size BYTES    size limit of that file (4194304 to 16777216; the
                      directory of FILE must exist)
  --log-level LEVEL   SetNmosLogLevel before the start: DEBUG, INFO, WARNING,
                      ERROR, NONE or a number
  --heartbeat-ms N    heartbeat interval of the simulated node, 1 to 60000
                      (default 1000)
  --serve [ADDR:]PORT serve the node's IS-04 Node API and IS-05 Connection
                      API on ADDR (default 127.0.0.1; another address only
                      when named) and PORT instead of the node port (0: a
                      free one, printed on standard error); after the last
                      step the node keeps running until SIGINT or SIGTERM.
                      Without --scenario no steps run (the built-in
                      scenario ends by stopping the node). The account's
                      last line adds "http: N requests to change
                      something, M accepted" (the "http" events, and how
                      many were answered 2xx; reads are not counted)
  --serve-for SECONDS with --serve: stop after SECONDS (1 to 86400) unless a
                      signal comes first
  --register          the node registers with the registry the device's
                      general configuration names (registry_mode 1), or
                      finds one by unicast DNS-SD (enable_unicast with
                      dns_ip and domain_name); heartbeats at --heartbeat-ms
                      (default 5000) and each registration step is a
                      "registry" event. Multicast DNS is never sent
  --dns-port PORT     with --register: the port of the DNS server at dns_ip
                      (default 53)
  --record FILE       load the plug-in through the recorder
                      (libvantoro_recorder.so beside it) and record every
                      call, status and message into FILE (JSON Lines)
  --replay FILE       run a recording (made on a device or with --record)
                      against the simulated node and compare the results,
                      file hashes, statuses and messages; differences are
                      "diagnostic" events; exit 0 when it matches, 4 when not,
                      5 when lines of the recording could not be read or
                      were lost, 2 for a file that is no recording
  --report FILE.html  also write the run as one self-contained HTML page:
                      the device as the node sees it, a timeline of the
                      steps with their events, the configuration files
  --print-device      print the built-in sample device file and exit
  --print-scenario    print the built-in scenario file and exit
  -q, --quiet         no account on standard error
  -h, --help          this text

Output: JSON Lines on standard output, one object per event in the order the
events happen; each has "event", "t_ms" (milliseconds since the start) and
"step" (0 for the set-up, then the scenario step from 1; an event of a
node library thread carries the step that ran when it came, and what the
broadcaster's destruction after the last step does carries the last):
  {"event":"call","step":N,"op":...,"result":...}   every host operation
        with its result (null when it returns nothing); "by":"controller"
        marks the simulated controller's events; "out" holds what
        get_nmos_status hands back
  {"event":"status","list":"info"|"p2p"|"private_ctl"|"is11_constraints",
        "status":{...}}   a status delivered to the subscriber, every field
        by its name
  {"event":"message","text":...}   every XP::MyPrintf message, exactly as
        formatted
  {"event":"exception","op":...,"type":...,"what":...}   an exception that
        reached the host
  {"event":"state","op":...,"state":{...}}   with --state
  {"event":"diagnostic","severity":"error"|"warning"|"info",
        "source":"check"|"controller"|"node","code":...,
        "text":...}   why something went wrong; where they apply also
        "file", "place", "member", "kind", "name", "node_name", "valid" (the
        names that would do) and "suggestion"
  {"event":"journal","entry":"video_sender_vs1.notifyChanged(false)"}   with
        --journal, each call of the plug-in into the node library
  {"event":"files","files":[{"name":"product.json","change":"replaced",
        "size":N,"sha256":...,"diff":...}]}   with --files or --diff
  {"event":"serving","url":"http://127.0.0.1:PORT/","address":...,
        "port":N}   with --serve, once the node's APIs answer
  {"event":"http","method":"PATCH","path":...,"status":200}   with --serve,
        each request that changes something (PATCH, POST, PUT, DELETE), as
        a step of its own after the scenario's; what it caused (statuses,
        messages) follows it in the same step
  {"event":"registry","kind":"registered","registry":"http://...",
        "status":N,"text":...}   with --register, as it happens: kind
        found, not_found, peer_to_peer, registered, heartbeat_failed,
        failed_over, failed_back, re_registered, updated ("resource": type/id),
        registration_failed, deleted
A short account goes to standard error, with each diagnostic on its line.

Diagnostics:
  check (before the start, or alone with --check): left_out (a resource of
        a device that is not registered: the listing drops it), no_text (an
        enumeration value without a text: StartNmos would throw map::at),
        unknown_interface, unknown_clock, shared_name (one name in two
        sender or receiver kinds: a status names the host's name only),
        unreadable_name (a name with a NUL byte: the plug-in refuses it),
        duplicate_name, empty_name, leg_ignored
        and leg_missing (legs that do not match redundant_interfaces),
        unknown_resource (a controller event names no listed resource),
        unknown_name (a host step names a sender, receiver or input that
        the device file does not list)
  controller (a controller event or a lookup that failed): node_not_running,
        no_such_resource, naming_failed (no host name maps to the node
        resource), callback_refused (the plug-in's callback returned false)
  node (the simulated node's own reasons): configuration_failed (with the
        file and member at fault), configuration_repeated, finish_failed,
        start_failed, no_such_leg

Exit status: 0 when every step ran, 2 for bad arguments or a bad file (the
message names the file, the member and its place) and for --check with
errors, for a --record or --report file that cannot be written and for a
--replay file that is no recording, 3 for --check with warnings only, 4
with --replay when the replay differs from the recording, 5 with --replay
when it found no difference but lines were unreadable or lost, 1
otherwise (the plug-in cannot be loaded, the configuration directory
cannot be written, or an exception reached the host).

Examples:
  nmos-host --plugin build/normal/lib/libvantoro_plugin_testing.so \
      --config-dir /tmp/vantoro --journal --files
        the built-in run with the node calls and the files of each step
  nmos-host --device my-device.json --check
        check a device file without starting anything
  nmos-host --device my-device.json --scenario my-scenario.json --diff -q
        run, showing what each step changed in the configuration files
  nmos-host --print-device > my-device.json
        start a device file from the built-in sample
  nmos-host --plugin build/normal/lib/libvantoro_plugin_testing.so \
      --config-dir /tmp/vantoro --serve 8080
        the built-in run, then the node's APIs on http://127.0.0.1:8080/
        until Ctrl-C

The configuration directory: the production plug-in writes the node's files
into /var/opt/vantoro/config/json/. If that cannot be written, nmos-host says
so before it starts; make it writable with
    sudo mkdir -p /var/opt/vantoro/config/json
    sudo chown -R "$USER" /var/opt/vantoro
or use the testing plug-in with --config-dir DIR.

Device file: a JSON object with the members "general", "devices",
"video_senders", "audio_senders", "anc_senders", "video_receivers",
"audio_receivers", "anc_receivers", "inputs" and "outputs", all optional.
Member names are the record field names of the host interface; a missing
member keeps the record's default. An enumeration takes its text in the
configuration files ("29.97", "YCR422", "interlaced_tff", "L24",
"video/jxsv", "ptp") or any integer; frame sizes are numbers. Addresses are
text; "legs" holds up to two leg objects, "interface_bindings" up to two
texts, tags are objects of text lists. For example:
  {
    "general": {"label": "encoder-1", "redundant_interfaces": false,
                "interfaces": [{"name": "eth0", "mac_address": "02:00:00:00:00:01",
                                "ip_address": "192.168.10.20"}],
                "clocks": [{"name": "clk0", "ref_type": "ptp"}]},
    "devices": [{"name": "dev1", "label": "Encoder", "tags": {"room": ["2"]}}],
    "video_senders": [{"device": "dev1", "label": "vs1", "frame_rate": "50",
                       "interlace_mode": "interlaced_tff",
                       "legs": [{"destination_ip": "239.10.1.1",
                                 "destination_port": 5004, "rtp_payload": 96}],
                       "interface_bindings": ["eth0"]}]
  }
nmos-host --print-device shows the full built-in sample.

Scenario file: a JSON list of steps. Each step is an object with exactly one
member, named after the operation, whose value holds its arguments by the
names of the interface ("op" takes add, remove, modify or a number; records
go in "record"; an argument object may be empty when it takes none). The
host operations, after Nmos::NmosBroadcaster, with their arguments:
)HELP" + StepList(HostStepKinds()) + R"HELP(The simulated controller's events (each is delivered on one of the node's
threads, and the step waits for the handler), and a pause:
)HELP" + StepList(ControllerStepKinds()) + R"HELP(For example:
  [
    {"activate": {"resource": "video_receiver_vr1",
                  "transport_params": [{"multicast_ip": "239.10.2.1",
                                        "destination_port": 5004,
                                        "rtp_enabled": true}],
                  "first_text": "", "second_text": ""}},
    {"update_video_sender": {"op": "modify",
                             "record": {"device": "dev1", "label": "vs1",
                                        "frame_rate": "25"},
                             "tags_only": false, "force_update": false}},
    {"set_ptp_status": {"locked": true, "gmid": "ac-de-48-ff-fe-00-11-22"}},
    {"update_anc_did_sdid": {"sender": "ds1", "did_sdid": [["41", "01"]]}},
    {"private_ctl": {"message": "identify"}},
    {"wait_ms": 200},
    {"re_register": {}},
    {"get_nmos_status": {}}
  ]
A transport_params element and a p2p stream take the fields of the node
library's records by their names (destination_port, multicast_ip,
rtp_enabled, ext_privacy_..., ...). After the last step nmos-host
unsubscribes and destroys the broadcaster, which stops a running node.
nmos-host --print-scenario shows the full built-in scenario.
)HELP";
}

} // namespace nmoshost
