// Golden cases as data: a text file of cases, each with its input bytes and the event log it must
// produce. The input is written as tokens that read like the wire form:
//
//   === chunks rtmp-doc-example-2          a case: kind and name
//   limit maxMessageSize=4096          optional settings for the runner
//   > 04 0003e8 000133 09 3a300000     input: hex bytes (any even run of hex digits)
//   > *128:aa                          128 bytes of 0xaa
//   > "abc"                            the bytes of the text
//   > S"connect" N1 Z U T F            AMF0 string, number, null, undefined, true, false
//   > L"text"  K"key"                  AMF0 long string; a member name (length + bytes)
//   > O{ K"app" S"live" }              AMF0 object: begin, member name, ..., end (00 00 09)
//   > E2{ ... }  A2[ ... ]             ECMA array with count 2 / strict array with count 2
//   > M(3,20,0,0) S"connect" N1 ...    one whole message (csid, type, stream, timestamp) in
//                                      128-byte chunks; the rest of the line is its body
//   > @c0c1  @c2                       a plain client hello (C0+C1), and C2
//   > @s0s1s2                          a server's answer (S0+S1+S2), S1 with a version
//   < message csid=4 type=9 ...        an expected event line
//
// '#' starts a comment line. Cases run whole and split at every byte boundary.
#pragma once

#include "rtmp/Bytes.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace quillo::rtmp::test {

struct GoldenCase {
    std::string kind;
    std::string name;
    std::string file;
    int line = 0;
    std::map<std::string, std::string> limits;
    Bytes input;
    std::vector<std::string> expected;
};

// How gtest names a case in its messages.
inline void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.file << ":" << c.line << " " << c.name;
}

// Parses every *.golden file in dir; a malformed file fails with a message in error.
std::vector<GoldenCase> loadGoldenCases(const std::string& dir, std::string& error);
// Parses one line of input tokens (exposed for tests that build input the same way).
bool parseTokens(const std::string& text, Bytes& out, std::string& error);
// Hex text of bytes (lower case, no separators).
std::string hex(ByteSpan bytes);

} // namespace quillo::rtmp::test
