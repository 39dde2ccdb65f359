#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/*).

The bytes follow fuzz/FuzzInput.h: one byte per decision, texts as a
length byte and the bytes (or a well-known text), enumerations as an index
(or 0xF0 and any 32-bit value). Each builder below reads its fields in the
order fuzz/HostRecords.cpp and fuzz/NodeMessages.cpp do. Run it after
changing either and commit the corpus it writes.
"""
import os
import struct
import sys

WELL_KNOWN = ["", "a", "b", "dev", "vs", "as", "xs", "vr", "ar", "xr", "in", "out"]


class Seed:
    # files_only: for the host_registry target, which writes one file where
    # host_operations starts a node; a start there writes all thirteen.
    files_only = False

    def __init__(self):
        self.out = bytearray()

    def byte(self, v):
        self.out.append(v & 0xFF)

    def bool(self, v):
        self.byte(1 if v else 0)

    def u16(self, v):
        self.out += struct.pack("<H", v & 0xFFFF)

    def i32(self, v):
        self.out += struct.pack("<I", v & 0xFFFFFFFF)

    def text(self, s):
        data = s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s
        if isinstance(s, str) and s in WELL_KNOWN:
            self.byte(0xC0 + WELL_KNOWN.index(s))
        elif len(data) < 48:
            self.byte(len(data))
            self.out += data
        else:
            self.byte(0xFF)
            self.u16(len(data))
            self.out += data

    def enum(self, index, raw=None):
        if raw is None:
            self.byte(index)
        else:
            self.byte(0xF0)
            self.i32(raw)

    def below(self, v):
        self.byte(v)


# --- host records, in the read order of fuzz/HostRecords.cpp ---------------

def ip(s, text):
    s.bool(True)
    s.text(text)


def tags(s, items):
    s.below(len(items))
    for key, values in items:
        s.text(key)
        s.below(len(values))
        for v in values:
            s.text(v)


def leg(s, port, pep=False):
    s.byte(96)
    s.u16(port + 1000)
    ip(s, "239.0.0.%d" % (port % 250))
    s.u16(port)
    s.bool(True)
    s.bool(pep)
    if pep:
        for t in ["RTP", "AES-128-CTR", "0011223344556677", "key-gen", "1", "0a", "spk", "rpk", "P-256"]:
            s.text(t)


def endpoint(s, label, port, pep=False, tag_items=(("location", ["studio"]),)):
    s.text("dev")
    s.text(label)
    leg(s, port, pep)
    leg(s, port + 1, pep)
    s.text("eth0")
    s.text("eth1")
    tags(s, list(tag_items))


def video_format(s, rate_raw=None):
    for index in (3, 3):      # width 1920, height 1080
        s.enum(index)
    s.enum(2, rate_raw)      # frame rate 29.97 unless raw
    s.enum(1)                # YCR422
    s.enum(1)                # BT709
    s.byte(10)               # bit depth
    s.enum(0)                # progressive
    s.enum(0)                # SDR


def audio_format(s):
    s.enum(2)                # L24
    s.i32(48000)
    s.u16(24)
    s.byte(8)
    s.u16(1000)


def general(s, nics=2):
    s.text("fuzz node")
    s.u16(8181)
    s.text("fuzz-host")
    s.u16(8080)
    s.text("192.0.2.1")
    s.enum(1)                # registry mode 1
    s.byte(127)
    s.text("eth0")
    s.bool(True)
    s.bool(True)
    s.bool(True)             # redundant interfaces
    s.text("local")
    s.text("192.0.2.53")
    s.below(nics)
    for i in range(nics):
        s.text("eth%d" % i)
        s.text("alias%d" % i)
        s.text("00:11:22:33:44:5%d" % i)
        ip(s, "192.0.2.%d" % (10 + i))
    s.below(2)
    s.text("clk0")
    s.enum(0)
    s.text("clk1")
    s.enum(1)


UPDATE = {"add": 0, "remove": 2, "modify": 3, "modify_alt": 4}


def update(s, op):
    if isinstance(op, int):
        s.enum(0, op)
    else:
        s.enum(UPDATE[op])


OPS = {"general": 0, "device": 1, "unregister": 3, "video_sender": 4, "audio_sender": 6, "anc_sender": 7,
       "video_receiver": 8, "audio_receiver": 9, "anc_receiver": 10, "input": 11, "output": 12,
       "start": 13, "reregister": 14, "stop": 15, "ptp": 16, "did_sdid": 17, "vpid": 18,
       "peer_sender": 19, "peer_receiver": 20, "disconnect": 21, "ipmx": 22, "base_edid": 23,
       "effective_edid": 24, "status": 25, "log_level": 26, "log_file": 27, "subscribe": 28}


def op(s, name):
    if s.files_only and name in ("start", "reregister"):
        for writer in range(13):
            s.below(OPS[name])
            s.below(writer)
        return
    s.below(OPS[name])


def device(s, how="add", name="dev", tag_items=(("role", ["fuzz"]),), push=False):
    op(s, "device")
    update(s, how)
    s.text(name)
    s.text("urn:x-nmos:device:generic")
    s.text("Device " + name)
    tags(s, list(tag_items))
    s.bool(push)


def video_sender(s, how="add", label="vs", port=5000, rate_raw=None, tags_only=False, force=False, pep=True):
    op(s, "video_sender")
    update(s, how)
    endpoint(s, label, port, pep)
    video_format(s, rate_raw)
    s.enum(0)                # video/raw
    s.i32(0)
    s.bool(False)
    s.bool(False)
    s.bool(False)
    for t in ["", "", ""]:
        s.text(t)
    for n in (0, 0, 0):
        s.i32(n)
    s.text("")
    s.bool(tags_only)
    s.bool(force)


def audio_sender(s, how="add", label="as", port=5100):
    op(s, "audio_sender")
    update(s, how)
    endpoint(s, label, port)
    audio_format(s)
    s.i32(2)
    s.bool(False)
    s.bool(False)
    s.i32(0)
    s.text("")
    s.bool(False)
    s.bool(False)


def endpoint_step(s, kind, how, label, port, fields=(), flags=1):
    """An update of a sender or receiver kind whose record is the common
    endpoint fields, then its own fields, then the operation's flags."""
    op(s, kind)
    update(s, how)
    endpoint(s, label, port)
    for write in fields:
        write(s)
    for _ in range(flags):
        s.bool(False)


def anc_sender(s, how="add", label="xs", port=5200):
    endpoint_step(s, "anc_sender", how, label, port, fields=[lambda s: s.text("")])


def video_receiver(s, how="add", label="vr", port=5300):
    endpoint_step(s, "video_receiver", how, label, port, fields=[video_format], flags=2)


def audio_receiver(s, how="add", label="ar", port=5400):
    endpoint_step(s, "audio_receiver", how, label, port, fields=[audio_format], flags=2)


def anc_receiver(s, how="add", label="xr", port=5500):
    endpoint_step(s, "anc_receiver", how, label, port)


def input_(s, how="add", name="in", connected=True):
    op(s, "input")
    update(s, how)
    for t in ["dev", "", name, "Input"]:
        s.text(t)
    for b in (connected, True, True, False):
        s.bool(b)
    s.text("signal_present")
    s.text("")
    tags(s, [])


def output(s, how="add", name="out", connected=False):
    op(s, "output")
    update(s, how)
    for t in ["dev", name, "Output"]:
        s.text(t)
    s.bool(connected)
    s.bool(True)
    s.text("signal_present")
    s.text("")
    tags(s, [])


def full_device(s):
    op(s, "general")
    general(s)
    device(s)
    video_sender(s)
    audio_sender(s)
    anc_sender(s)
    video_receiver(s)
    audio_receiver(s)
    anc_receiver(s)
    input_(s)
    output(s)


def runtime_ops(s):
    op(s, "ptp")
    s.bool(True)
    s.text("AA-BB-CC-DD-EE-FF-00-11")
    op(s, "did_sdid")
    s.text("xs")
    s.below(2)
    s.text("0x41")
    s.text("0x01")
    s.text("0x60")
    s.text("0x60")
    op(s, "vpid")
    s.text("xs")
    s.byte(0x89)
    op(s, "peer_sender")
    for t in ["peer", "video_sender_p", "vr"]:
        s.text(t)
    s.bool(True)
    op(s, "peer_receiver")
    for t in ["peer", "video_receiver_p", "vs"]:
        s.text(t)
    op(s, "disconnect")
    s.text("vr")
    s.bool(True)
    op(s, "disconnect")
    s.text("vs")
    s.bool(False)
    op(s, "ipmx")
    s.text("vs")
    s.text("connected")
    op(s, "base_edid")
    s.bool(False)
    s.text("/edid/base")
    op(s, "base_edid")
    s.bool(True)
    s.text("")
    op(s, "effective_edid")
    s.text("in")
    s.text("/edid/in.bin")
    op(s, "status")


def host_seeds():
    seeds = {}

    s = Seed()
    full_device(s)
    op(s, "subscribe"); s.bool(True)
    op(s, "start")
    runtime_ops(s)
    video_sender(s, "modify", port=6000)
    video_sender(s, "modify_alt", port=6000, tags_only=True)
    audio_sender(s, "modify", port=6100)
    input_(s, "modify", connected=False)
    output(s, "modify", connected=True)
    device(s, "modify", tag_items=(("role", ["fuzz", "two"]),), push=True)
    op(s, "unregister"); s.text("dev"); s.text(""); s.text(""); tags(s, [])
    op(s, "reregister")
    video_sender(s, "remove")
    op(s, "stop")
    seeds["full_session"] = s

    s = Seed()
    full_device(s)
    video_sender(s, "add", label="bad rate", rate_raw=0x7FFFFFFF)
    op(s, "start")
    op(s, "stop")
    video_sender(s, "remove", label="bad rate")
    op(s, "start")
    seeds["enumeration_without_text"] = s

    s = Seed()
    op(s, "general")
    general(s, nics=1)
    long_name = ("\u6620\u50cf" * 40) + "\xff\xfe"
    device(s, name=long_name, tag_items=(("\u00e9t\u00e9", ["\u2603", "q\"b\\s", "line\nbreak"]),))
    video_sender(s, label="\u00fcn\u00efc\u00f8d\u00e9" * 10)
    op(s, "start")
    seeds["long_and_non_ascii"] = s

    s = Seed()
    device(s)
    device(s)                               # already existed
    video_sender(s, "remove", label="none")  # remove non-existent
    video_receiver(s, "modify", label="none")
    anc_receiver(s, "modify", label="none")
    video_sender(s, 4)                       # unknown operation codes
    audio_sender(s, -1)
    input_(s, 0x40000000)
    output(s, "remove")
    op(s, "unregister"); s.text("none"); s.text(""); s.text(""); tags(s, [])
    seeds["registry_refusals"] = s

    s = Seed()
    full_device(s)
    runtime_ops(s)
    video_sender(s, "modify", port=7000, force=True)
    device(s, "modify", push=True)
    op(s, "stop")
    seeds["runtime_without_node"] = s

    s = Seed()
    op(s, "log_file"); s.i32(4096); s.bool(True)
    op(s, "log_level"); s.enum(0)
    full_device(s)
    op(s, "start")
    op(s, "log_level"); s.enum(0, 77)
    op(s, "log_file"); s.i32(-1); s.bool(True)
    op(s, "log_file"); s.i32(0); s.bool(False)
    seeds["log_routing"] = s

    s = Seed()
    op(s, "general")
    general(s, nics=0)
    device(s)
    video_receiver(s)
    op(s, "reregister")
    op(s, "reregister")
    op(s, "subscribe"); s.bool(True)
    op(s, "subscribe"); s.bool(True)
    op(s, "subscribe"); s.bool(False)
    seeds["single_leg_restarts"] = s
    return seeds


# --- node messages, in the read order of fuzz/NodeMessages.cpp -------------

NODE_NAMES = ["video_sender_vs", "video_sender_vs1", "audio_sender_as", "audio_sender_as1", "anc_sender_xs",
              "anc_sender_xs1", "video_receiver_vr", "video_receiver_vr1", "audio_receiver_ar",
              "audio_receiver_ar1", "anc_receiver_xr", "anc_receiver_xr1", "device_dev", "input_in",
              "output_out", "video_flow_vs", "video_source_vs"]
KINDS = [2, 3, 2, 3, 0, 1, 4, 5, 6]


def node_name(s, name):
    if name in NODE_NAMES:
        s.bool(False)
        s.below(NODE_NAMES.index(name))
    else:
        s.bool(True)
        s.text(name)


def transport(s, port, pep=False):
    s.i32(7)
    s.bool(True); s.u16(port)
    for t in ["239.1.1.1", "192.0.2.7", "239.1.1.1", "192.0.2.1"]:
        s.text(t)
    s.bool(True)
    s.bool(False); s.i32(-1)
    s.bool(pep)
    if pep:
        for t in ["RTP", "AES-128-CTR", "iv", "gen", "1", "id", "spk", "rpk", "P-256"]:
            s.text(t)
    s.bool(False)
    s.text("")
    s.i32(-1)
    s.i32(-1)
    s.i32(-1)
    s.i32(96)


def legs(s, ports, pep=False):
    s.below(len(ports))
    for p in ports:
        transport(s, p, pep)


def activate(s, name, kind_index, ports, first="first", second="second"):
    s.below(0)
    node_name(s, name)
    s.enum(kind_index)
    legs(s, ports, pep=True)
    s.text(first)
    s.text(second)


def deactivate(s, name, kind_index):
    s.below(2)
    node_name(s, name)
    s.enum(kind_index)


def p2p(s, devices):
    s.below(len(devices))
    for key, streams in devices:
        s.text(key)
        s.below(len(streams))
        for skey, is_sender, media, ports in streams:
            s.text(skey)
            s.text("label " + skey)
            s.text("")
            s.bool(is_sender)
            s.i32(3)
            s.text(media)
            legs(s, ports)
        s.text("peer " + key)
        s.text("")
        s.below(1); s.text("text")
        s.i32(1)
        s.text("")
        s.i32(2)
        s.i32(3)
        s.below(1); s.text("k"); s.text("v")


def node_seeds():
    seeds = {}

    s = Seed()
    activate(s, "video_receiver_vr", 1, [5000, 5002])
    activate(s, "video_sender_vs", 0, [5010])
    activate(s, "anc_receiver_xr1", 1, [])
    deactivate(s, "audio_sender_as", 0)
    seeds["named_resources"] = s

    s = Seed()
    activate(s, "input_in", 6, [5000])
    activate(s, "no such resource", 4, [65535 + 2])
    activate(s, "video_receiver_", 1, [1])
    activate(s, "\u6620\u50cf\xff", 8, [])
    deactivate(s, "device_dev", 2)
    seeds["unnamed_resources"] = s

    s = Seed()
    s.below(3)
    p2p(s, [("peer-b", [("s1", True, "video/raw", [5000]), ("r1", False, "audio/L24", [5002, 5004])]),
            ("peer-a", [("s2", True, "video/smpte291", []), ("s3", True, "", [1])])])
    s.below(3)
    p2p(s, [])
    seeds["peer_reports"] = s

    s = Seed()
    s.below(4); s.text("{\"cmd\":\"reboot\"}")
    s.below(4); s.text("")
    s.below(5); s.text("video_sender_vs"); s.text("{\"constraint_sets\":[]}"); s.text("line\nend")
    seeds["private_and_constraints"] = s

    s = Seed()
    s.below(6); node_name(s, "audio_receiver_ar"); legs(s, [5000, 5002]); s.text("f"); s.text("s")
    s.below(6); node_name(s, "output_out"); legs(s, [5000]); s.text(""); s.text("")
    s.below(6); node_name(s, "not in the node"); legs(s, []); s.text(""); s.text("")
    s.below(7); node_name(s, "video_sender_vs1"); s.below(0)
    s.below(7); node_name(s, "x"); s.below(1); p2p(s, [("peer", [("s", True, "video/jxsv", [5000])])])
    s.below(7); node_name(s, "ctl"); s.below(2)
    s.below(7); node_name(s, "constraint"); s.below(3)
    seeds["through_the_node"] = s
    return seeds


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    host_operations = host_seeds()
    Seed.files_only = True
    host_registry = host_seeds()
    Seed.files_only = False
    for corpus, seeds in (("host_operations", host_operations), ("host_registry", host_registry),
                          ("node_messages", node_seeds())):
        folder = os.path.join(root, corpus)
        os.makedirs(folder, exist_ok=True)
        for name, seed in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes(seed.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
