// HDS/1.0 messages and HDP bodies, including hostile lengths.
#include <gtest/gtest.h>

#include <string>

#include "device/libnetlivec/search_client/HdsMessage.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

using kvfake::FakeHdsResponder;

// NAME=value lines ending in CRLF. IPX must not be taken for IP, since names match only in full.
const std::string kDescription =
    "IP=192.168.1.20\r\nMASK=255.255.255.0\r\nMAC=00:11:22:33:44:55\r\nGateway=192.168.1.1\r\n"
    "Device-ID=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\r\nDevice-Model=IPC-X\r\nSoftware-Version=V1\r\n"
    "Device-Name=Gate\r\nHttp-Port=80\r\nMedia-Port=8080\r\nIPX=9.9.9.9\r\n";

TEST(HdsMessage, SearchRequestText) {
    // Exact bytes for CSeq 7 and client id "abc": CRLF after each header, then an empty line.
    EXPECT_EQ(
        "SEARCH * HDS/1.0\r\nCSeq:7\r\nClient-ID:abc\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n",
        HdsBuildSearch(7, "abc"));
}

// A start line must be "HDS/1.0 <status> <text>" (a response) or "<method> * HDS/1.0" (a request).
// Other protocols, a header line without a colon, and a bare "HDS/1.0" all fail.
TEST(HdsMessage, StartLinesAndHeaders) {
    struct Case {
        const char* text;
        bool ok;
        bool response;
    } cases[] = {
        {"HDS/1.0 200 OK\r\nCSeq : 3 \r\n\r\n", true, true},
        {"REGISTER * HDS/1.0\r\nCSeq:1\r\n\r\n", true, false},
        {"HTTP/1.1 200 OK\r\nCSeq:1\r\n\r\n", false, false},
        {"HDS/1.0 200 OK\r\nno colon here\r\n\r\n", false, false},
        {"HDS/1.0\r\n\r\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HdsMessage m;
        EXPECT_EQ(c.ok, HdsParseMessage(c.text, &m));
        if (c.ok) {
            EXPECT_EQ(c.response, m.response);
            ASSERT_NE(nullptr, m.Header("CSeq"));
            EXPECT_EQ(nullptr, m.Header("cseq"));  // names are exact
        }
    }
    HdsMessage m;
    ASSERT_TRUE(HdsParseMessage("HDS/1.0 200 OK\r\nCSeq : 3 \r\n\r\n", &m));
    // Spaces around the name and value are trimmed, so "CSeq : 3 " reads as "3".
    EXPECT_EQ("3", *m.Header("CSeq"));
}

// Two identical answers back to back in one datagram; Content-Length alone marks where the first
// ends.
TEST(HdsMessage, DatagramCutsMessagesByContentLength) {
    const std::string body = FakeHdsResponder::HdpBody(kDescription, 1);
    const std::string one = FakeHdsResponder::Answer200("5", "id", body);
    const std::string datagram = one + one;
    auto msgs = HdsParseDatagram(datagram.data(), datagram.size());
    ASSERT_EQ(2u, msgs.size());
    EXPECT_EQ(body, msgs[1].body);
    // A Content-Length beyond the datagram drops the message instead of reading past it.
    std::string hostile = "HDS/1.0 200 OK\r\nContent-Length:99999\r\n\r\nshort";
    EXPECT_TRUE(HdsParseDatagram(hostile.data(), hostile.size()).empty());
    // 2^32, one past the largest 32-bit value; this message must be dropped too, not read as some
    // smaller length.
    std::string huge = "HDS/1.0 200 OK\r\nContent-Length:4294967296\r\n\r\n";
    EXPECT_TRUE(HdsParseDatagram(huge.data(), huge.size()).empty());
    // A message over 2048 bytes is dropped.
    std::string big = "HDS/1.0 200 OK\r\nContent-Length:3000\r\n\r\n" + std::string(3000, 'x');
    EXPECT_TRUE(HdsParseDatagram(big.data(), big.size()).empty());
}

TEST(HdsMessage, FoundDeviceFields) {
    std::vector<HdpSegment> segs;
    // The second argument of HdpBody is the camera count, which comes back as camCount.
    ASSERT_TRUE(HdpParseBody(FakeHdsResponder::HdpBody(kDescription, 4), &segs));
    HdsFoundDevice d;
    HdsFillDevice(segs, &d);
    EXPECT_STREQ("192.168.1.20", d.ip);
    EXPECT_STREQ("255.255.255.0", d.mask);
    EXPECT_STREQ("00:11:22:33:44:55", d.mac);
    EXPECT_STREQ("192.168.1.1", d.gateway);
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", d.deviceId);
    EXPECT_STREQ("IPC-X", d.model);
    EXPECT_STREQ("V1", d.softwareVersion);
    EXPECT_STREQ("Gate", d.name);
    EXPECT_STREQ("80", d.httpPort);
    EXPECT_STREQ("8080", d.mediaPort);
    EXPECT_EQ(4u, d.camCount);
}

TEST(HdsMessage, DescriptionEdgeCases) {
    // camCount is what HdpBody is given; the fields after it are the values HdsFillDevice is
    // expected to produce.
    struct Case {
        const char* name;
        std::string description;
        int camCount;
        const char* mediaPort;
        uint32_t cams;
        const char* ip;
    } cases[] = {
        {"no Media-Port takes the HTTP port", "Http-Port=80\r\n", 1, "80", 1, ""},
        {"129 cameras count as none", "Http-Port=80\r\n", 129, "80", 0, ""},
        {"no second segment", "IP=1.2.3.4\r\n", -1, "", 0, "1.2.3.4"},
        {"full-size value is cut by one", "IP=123.123.123.1234\r\n", 1, "", 1, "123.123.123.123"},
        {"names must match in full", "IPADDR=1.1.1.1\r\nIP=2.2.2.2\r\n", 1, "", 1, "2.2.2.2"},
    };
    // A camera count of 129 yields zero, and -1 makes HdpBody leave out the second segment. A
    // 16-character IP comes back as its first 15 characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HdpSegment> segs;
        ASSERT_TRUE(HdpParseBody(FakeHdsResponder::HdpBody(c.description, c.camCount), &segs));
        HdsFoundDevice d;
        HdsFillDevice(segs, &d);
        EXPECT_STREQ(c.mediaPort, d.mediaPort);
        EXPECT_EQ(c.cams, d.camCount);
        EXPECT_STREQ(c.ip, d.ip);
    }
}

// Every body must be refused. The cases are a Data-Length beyond the body, negative, too large or
// absent; a huge Segment-Num; fewer segments than announced; zero segments; a misspelled header;
// and an empty body.
TEST(HdsMessage, HostileBodies) {
    const char* bodies[] = {
        "Segment-Num:1\r\nSegment-Seq:1\r\nData-Length:500\r\n\r\nIP=1.1.1.1\r\n",  // longer than the body
        "Segment-Num:1\r\nSegment-Seq:1\r\nData-Length:-5\r\n\r\nIP=1.1.1.1\r\n",
        "Segment-Num:1\r\nSegment-Seq:1\r\nData-Length:99999999999\r\n\r\nIP=1\r\n",
        "Segment-Num:1\r\nSegment-Seq:1\r\n\r\nIP=1.1.1.1\r\n",  // no Data-Length
        "Segment-Num:4000000000\r\nSegment-Seq:1\r\nData-Length:2\r\n\r\nab",
        "Segment-Num:3\r\nSegment-Seq:1\r\nData-Length:2\r\n\r\nab",  // fewer segments than announced
        "Segment-Num:0\r\n",
        "Segments:1\r\n",
        "",
    };
    for (const char* b : bodies) {
        SCOPED_TRACE(b);
        std::vector<HdpSegment> segs;
        EXPECT_FALSE(HdpParseBody(b, &segs));
    }
}

}  // namespace
