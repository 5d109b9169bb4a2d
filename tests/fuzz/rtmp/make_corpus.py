#!/usr/bin/env python3
"""Writes the seed corpora of the rtmp/ fuzz targets (corpus/<target>/). Run it again after
changing the seeds; the files it writes are kept in the tree."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def s(text):  # AMF0 string
    b = text.encode()
    return b"\x02" + struct.pack(">H", len(b)) + b


def n(value):  # AMF0 number
    return b"\x00" + struct.pack(">d", value)


def t(flag):
    return b"\x01" + (b"\x01" if flag else b"\x00")


NULL = b"\x05"


def obj(members, marker=b"\x03"):
    out = marker
    for key, value in members:
        k = key.encode()
        out += struct.pack(">H", len(k)) + k + value
    return out + b"\x00\x00\x09"


def ecma(members):
    return obj(members, b"\x08" + struct.pack(">I", len(members)))


def strict(items):
    return b"\x0a" + struct.pack(">I", len(items)) + b"".join(items)


def message(csid, type_id, stream, ts, body, chunk=128):
    """One message in chunks: a type 0 header, then type 3 continuations."""
    out = bytes([csid]) + struct.pack(">I", ts)[1:] + struct.pack(">I", len(body))[1:] + bytes([type_id]) + struct.pack("<I", stream)
    out += body[:chunk]
    rest = body[chunk:]
    while rest:
        out += bytes([0xC0 | csid]) + rest[:chunk]
        rest = rest[chunk:]
    return out


def command(csid, stream, name, tx, cmd_obj, *args):
    return message(csid, 20, stream, 0, s(name) + n(tx) + cmd_obj + b"".join(args))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


entry = obj([("id", s("7")), ("pseudo", s("anna")), ("role", s("user")), ("appId", n(3)),
             ("webcam", s("true")), ("audio", s("false")), ("onlineStatus", s("true")),
             ("streamrotation", s("false")), ("room", s("12")), ("PeerID", s("00:11:22:33:44:55"))])
connect_obj = obj([("app", s("room12")), ("flashVer", s("LNX 9,0,124,2")), ("tcUrl", s("rtmp://127.0.0.1/room12")),
                   ("capabilities", n(15)), ("objectEncoding", n(0))])
conference_args = [s("7"), s("anna"), s("user"), t(True), t(True), t(True), t(False), s("12"), s("0"),
                   s("Lobby"), s("bob"), s(""), s("00:11:22:33:44:55"), s("token")]

# AMF0 values
write("amf0", "connect", s("connect") + n(1) + connect_obj + b"".join(conference_args))
write("amf0", "participants", s("_result") + n(4) + NULL + obj([("k1", entry), ("k2", entry)]))
write("amf0", "metadata", s("@setDataFrame") + s("onMetaData") + ecma([("width", n(320)), ("height", n(240)),
                                                                        ("videocodecid", n(7)), ("stereo", t(False))]))
write("amf0", "arrays-and-dates", strict([n(1), s("two"), NULL, b"\x06", b"\x0b" + struct.pack(">dh", 1.5e12, 0),
                                          strict([]), b"\x0c" + struct.pack(">I", 3) + b"abc"]))
write("amf0", "status", s("onStatus") + n(0) + NULL + obj([("level", s("status")), ("code", s("NetStream.Play.Start")),
                                                          ("description", s("Started playing anna."))]))

# Chunk streams: byte 0 picks the piece size.
example1 = (bytes.fromhex("030003e8000020083a300000") + b"\xaa" * 32 + bytes.fromhex("83000014") + b"\xbb" * 32
            + b"\xc3" + b"\xcc" * 32 + b"\xc3" + b"\xdd" * 32)
example2 = bytes.fromhex("040003e8000133093a300000") + b"\x01" * 128 + b"\xc4" + b"\x02" * 128 + b"\xc4" + b"\x03" * 51
extended = bytes.fromhex("06ffffff0000820901000000" "01000000") + b"\x01" * 128 + bytes.fromhex("c601000000") + b"\x02\x02"
chunk_size = bytes.fromhex("020000000000040100000000" "00001000") + message(4, 9, 1, 0, b"\x01" * 512, 4096)
abort = (bytes.fromhex("040000000000c80901000000") + b"\x01" * 128 + bytes.fromhex("020000000000040200000000" "00000004")
         + bytes.fromhex("040000000000020901000000" "0a0b"))
write("chunk_stream", "rtmp-doc-example-1", b"\x00" + example1)
write("chunk_stream", "rtmp-doc-example-2", b"\x07" + example2)
write("chunk_stream", "extended-timestamp", b"\x03" + extended)
write("chunk_stream", "set-chunk-size", b"\x20" + chunk_size)
write("chunk_stream", "abort", b"\x01" + abort)

# Server session: bytes 0-1 = flags (0: the fuzzer sends a handshake first) and piece size.
publish = (command(3, 0, "connect", 1, connect_obj, s("foo"), n(1))
           + command(3, 0, "releaseStream", 2, NULL, s("anna"))
           + command(3, 0, "createStream", 3, NULL)
           + command(4, 1, "publish", 0, NULL, s("anna"), s("live"))
           + message(5, 18, 1, 0, s("@setDataFrame") + s("onMetaData") + ecma([("width", n(320))]))
           + message(7, 9, 1, 0, bytes.fromhex("1700000000014d401effe1000a674d401e") + b"\x00" * 4)
           + message(7, 9, 1, 40, bytes.fromhex("1701000050") + b"\x00\x00\x00\x04\x65\x88\x84\x00")
           + message(6, 8, 1, 20, b"\xb6" + b"\x1e" * 40)
           + command(3, 0, "deleteStream", 4, NULL, n(1)))
play = (command(3, 0, "connect", 1, connect_obj, *conference_args)
        + command(3, 0, "createStream", 2, NULL)
        + command(8, 1, "play", 0, NULL, s("anna"), n(-2))
        + bytes.fromhex("020000000000000a0400000000" "0003" "00000001" "00000bb8")
        + command(3, 0, "getUserList", 3, NULL)
        + command(3, 0, "send_public", 0, NULL, s("anna"), s("hello")))
write("server_session", "publish", b"\x00\xff" + publish)
write("server_session", "publish-small-pieces", b"\x00\x05" + publish)
write("server_session", "play-and-calls", b"\x00\x80" + play)
write("server_session", "raw-handshake", b"\x01\xff" + b"\x03" + b"\x00" * 3072 + command(3, 0, "connect", 1, connect_obj))

# Client session: what a server sends.
connect_ok = (message(2, 5, 0, 0, struct.pack(">I", 2500000)) + message(2, 6, 0, 0, struct.pack(">IB", 2500000, 2))
              + message(2, 1, 0, 0, struct.pack(">I", 4096)) + message(2, 4, 0, 0, struct.pack(">HI", 0, 0)))


def big(csid, type_id, stream, ts, body):
    return message(csid, type_id, stream, ts, body, 4096)


client = (connect_ok
          + big(3, 20, 0, 0, s("_result") + n(1) + obj([("fmsVer", s("FMS/3,5,7,7009"))])
                + obj([("level", s("status")), ("code", s("NetConnection.Connect.Success"))]))
          + big(3, 20, 0, 0, s("_result") + n(2) + NULL + obj([("k1", entry)]))
          + big(3, 20, 0, 0, s("_result") + n(3) + NULL + n(1))
          + big(5, 20, 1, 0, s("onStatus") + n(0) + NULL + obj([("level", s("status")), ("code", s("NetStream.Publish.Start"))]))
          + big(3, 20, 0, 0, s("receivePublicMsg") + n(0) + NULL + s("bob") + s("hi"))
          + big(3, 20, 0, 0, s("whoAreYou") + n(9) + NULL)
          + big(2, 4, 0, 0, struct.pack(">HI", 6, 1234)))
rejected = big(3, 20, 0, 0, s("_error") + n(1) + NULL + obj([("level", s("error")), ("code", s("NetConnection.Connect.Rejected")),
                                                             ("description", s("no"))]))
write("client_session", "connect-and-publish", b"\x00\xff" + client)
write("client_session", "connect-small-pieces", b"\x00\x03" + client)
write("client_session", "rejected", b"\x00\xff" + connect_ok + rejected)
write("client_session", "media", b"\x00\xff" + client + big(7, 9, 1, 0, bytes.fromhex("1700000000") + b"\x01" * 5000)
      + big(6, 8, 1, 0, b"\xb6" + b"\x02" * 50) + big(5, 18, 1, 0, s("onMetaData") + ecma([("width", n(320))])))
