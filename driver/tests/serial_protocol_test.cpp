// Reply parsing, the delta code and the header block of the serial
// instruments, as pure functions over bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/serial/serial.h"

using namespace drv::serial;

namespace {

// A byte source over a fixed text; -1 when it runs out (a time-out).
std::function<int()> bytesOf(const std::string &text)
{
    auto pos = std::make_shared<size_t>(0);
    return [text, pos]() -> int {
        return *pos < text.size() ? static_cast<unsigned char>(text[(*pos)++]) : -1;
    };
}

struct ReplyCase {
    const char *name;
    std::string bytes;
    int limit;
    ReplyEnd end;
    std::string text;
    bool ok;
};

TEST(SerialReply, ReadsUpToTheColonAndChecksTheOk)
{
    const ReplyCase cases[] = {
        {.name = "good answer",
         .bytes = "?pr 100\r\n OK:  ",
         .limit = 40,
         .end = ReplyEnd::Colon,
         .text = "?pr 100\r\n OK",
         .ok = true},
        {.name = "lower-case ok",
         .bytes = "?pr 7 ok:  ",
         .limit = 40,
         .end = ReplyEnd::Colon,
         .text = "?pr 7 ok",
         .ok = true},
        {.name = "error line",
         .bytes = "?xx\r\nERROR: unknown command",
         .limit = 40,
         .end = ReplyEnd::Colon,
         .text = "?xx\r\nERROR",
         .ok = false},
        {.name = "time-out",
         .bytes = "?pr 10",
         .limit = 40,
         .end = ReplyEnd::Timeout,
         .text = "?pr 10",
         .ok = false},
        {.name = "too long",
         .bytes = std::string(50, 'x') + ":  ",
         .limit = 40,
         .end = ReplyEnd::TooLong,
         .text = std::string(40, 'x'),
         .ok = false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(readReply(bytesOf(c.bytes), c.limit, text), c.end);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(c.end == ReplyEnd::Colon && endsInOk(text), c.ok);
    }
}

TEST(SerialReply, NumbersFollowTheEcho)
{
    // "?pr" answered by its echo, the number, OK and the prompt: the number
    // is read after the three echo characters.
    EXPECT_EQ(parseDecimalAt("?pr 100\r\n OK", 3), 100);
    EXPECT_EQ(parseDecimalAt("?pr-5 OK", 3), -5);
    EXPECT_EQ(parseHexAt(" 0C8\r\n OK", 0), 0xC8);
    EXPECT_EQ(parseHexAt("?mdri 2 1F OK", 7), 31);
    EXPECT_FALSE(parseDecimalAt("?pr OK", 3).has_value());
    EXPECT_FALSE(parseDecimalAt("?p", 3).has_value());
    EXPECT_FALSE(parseHexAt("", 0).has_value());
}

TEST(SerialDeltaCode, RoundTripAndEscape)
{
    // Counts chosen so that steps below -127, above 127 and exactly at the
    // escape boundary occur; 24-bit counts wrap.
    const std::vector<uint32_t> counts = {0,  5,        0, 300,     172,    172 + 127,
                                          44, 0xFFFFFF, 0, 1000000, 999999, 128};
    std::vector<uint8_t> code = deltaEncode(counts);
    size_t pos = 0;
    std::vector<uint32_t> back(counts.size());
    EXPECT_EQ(deltaDecode([&] { return pos < code.size() ? code[pos++] : -1; }, back),
              counts.size());
    EXPECT_EQ(back, counts);
    EXPECT_EQ(pos, code.size());

    // A delta of 255 cannot be a single byte: it goes out as FF 255 0 0.
    const std::vector<uint32_t> escape = {0, 0xFFFFFF - 127}; // d = 0 - c + 127 = 255
    std::vector<uint8_t> e = deltaEncode(escape);
    EXPECT_EQ(e, (std::vector<uint8_t>{127, 0xFF, 255, 0, 0}));
    // 254 is still a single byte.
    EXPECT_EQ(deltaEncode(std::vector<uint32_t>{0xFFFFFF - 126}), (std::vector<uint8_t>{254}));
}

TEST(SerialDeltaCode, ShortInputStopsWithoutOverrun)
{
    const std::vector<uint8_t> code = {127, 0xFF, 1}; // escape cut short
    size_t pos = 0;
    std::vector<uint32_t> out(8, 77);
    EXPECT_EQ(deltaDecode([&] { return pos < code.size() ? code[pos++] : -1; }, out), 1u);
    EXPECT_EQ(out[1], 77u);
}

TEST(SerialHeader, FieldsUnitsAndClocks)
{
    std::array<uint8_t, 64> b{};
    b[5] = 2;
    b[6] = 36; // 36 / 4 = 9 channels
    const uint8_t start[8] = {0x11, 0x03, 0x03, 0, 0x12, 0x30, 0x45, 0};
    const uint8_t stop[8] = {0x95, 0x12, 0x31, 0, 0x23, 0x59, 0x58, 0};
    std::copy(start, start + 8, b.begin() + 8);
    std::copy(stop, stop + 8, b.begin() + 16);
    b[24] = 100; // real
    b[27] = 90;  // live
    std::memcpy(&b[38], "FIELD012.SPC", 12);

    HeaderBlock f = parseHeader(b, 'F');
    EXPECT_EQ(f.length, 9);
    EXPECT_EQ(f.realMs, 100000); // seconds
    EXPECT_EQ(f.liveMs, 90000);
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.start.year, 2011);
    EXPECT_EQ(f.start.month, 3);
    EXPECT_EQ(f.start.hour, 12);
    EXPECT_EQ(f.stop.year, 1995); // years above 90 are the 1900s
    EXPECT_EQ(std::string(f.name.begin(), f.name.end()), "FIELD012.SPC");

    HeaderBlock e = parseHeader(b, 'E');
    EXPECT_EQ(e.realMs, 10000);              // tenths of seconds
    EXPECT_EQ(e.length, (2 << 16 | 36) / 4); // byte 5 carries bits 16-23

    drv::DrvSpecRecord s;
    s.Length = 1024;
    s.RealTimeMs = 61500;
    s.LiveTimeMs = 60000;
    s.startClock.year = 2000; // written as 100
    s.startClock.month = 1;
    std::array<uint8_t, 64> out = buildHeader(s);
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(out[6] | (out[7] << 8), 4096);
    EXPECT_EQ(out[24], 61);
    EXPECT_EQ(out[27], 60);
    EXPECT_EQ(out[8], 0x00); // 100 does not fit two BCD digits: the tens wrap
}

// Received bytes through the decoder of a port of the given card type.
struct DecodedPort {
    explicit DecodedPort(char type)
    {
        port.CardType = type;
        drv::serial::Channel &c = *channelOf(port);
        c.bytes.allocate();
        c.events.allocate();
        port.Spectrum = &spectrum;
    }
    void feed(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            decodeByte(port, static_cast<uint8_t>(b));
    }
    std::vector<int32_t> drain(Ring &ring)
    {
        std::vector<int32_t> out;
        for (int32_t v; (v = ring.pop()) >= 0;)
            out.push_back(v);
        return out;
    }
    std::vector<int32_t> events() { return drain(channelOf(port)->events); }
    std::vector<int32_t> bytes() { return drain(channelOf(port)->bytes); }

    drv::DrvPortRecord port;
    drv::DrvSpecRecord spectrum;
};

TEST(SerialDecoder, VelkrinEventsAndTimerMarks)
{
    DecodedPort d('N');
    // Channel 1000 = 15 x 64 + 40; the second byte's bit 5 is the timer mark.
    d.feed({0x80 | 40, 0xC0 | 15, 'O', 0x80 | 1, 0xC0 | 0x20 | 2, 'K'});
    EXPECT_EQ(d.events(), (std::vector<int32_t>{1000, 0x4000 | (2 * 64 + 1)}));
    EXPECT_EQ(d.bytes(), (std::vector<int32_t>{'O', 'K'}));
    // With the mark mask off (block transfers) every byte is data.
    ctx(d.port).eventMask = 0;
    d.feed({0x80 | 40, 0xC0 | 15});
    EXPECT_TRUE(d.events().empty());
    EXPECT_EQ(d.bytes(), (std::vector<int32_t>{0x80 | 40, 0xC0 | 15}));

    // A Jostrel sends no events: everything is data.
    DecodedPort e('E');
    e.feed({0x80 | 40, 0xC0 | 15});
    EXPECT_EQ(e.bytes(), (std::vector<int32_t>{0x80 | 40, 0xC0 | 15}));
}

TEST(SerialDecoder, QueltaEventsAndDeadTimeTicks)
{
    DecodedPort d('i');
    // Channel 5000 = 39 x 128 + 8: the high part first, marked; the low
    // part completes it. A byte in between that has the mark is a new start.
    d.feed({0x80 | 39, 8, 'x', 0x80 | 1, 0x80 | 2, 3});
    EXPECT_EQ(d.events(), (std::vector<int32_t>{5000, 2 * 128 + 3}));
    EXPECT_EQ(d.bytes(), (std::vector<int32_t>{'x'}));

    // Dead-time ticks count down modulo 64; every sum above 200 steps is one
    // millisecond of dead time, which the time update books. 21 steps of 10
    // make 210.
    const int64_t &dead = ctx(d.port).queltaDeadMs;
    int tick = 60;
    d.feed({0xC0 | tick});
    for (int i = 0; i < 20; ++i) {
        tick = (tick + 64 - 10) % 64;
        d.feed({0xC0 | tick});
    }
    EXPECT_EQ(dead, 0);
    // A step backwards (above 56 modulo 64) counts nothing.
    d.feed({0xC0 | ((tick + 2) % 64)});
    EXPECT_EQ(dead, 0);
    tick = (tick + 2 + 64 - 10) % 64;
    d.feed({0xC0 | tick});
    EXPECT_EQ(dead, 1);
    EXPECT_TRUE(d.events().empty());
    EXPECT_TRUE(d.bytes().empty());

    // Steps beyond a millisecond count towards the next: 201 ticks of 50
    // steps are 50 ms on top of the 9 steps left, none lost.
    for (int i = 0; i < 201; ++i) {
        tick = (tick + 64 - 50) % 64;
        d.feed({0xC0 | tick});
    }
    EXPECT_EQ(dead, 51);
}

TEST(SerialRing, FullRingDropsNewEntries)
{
    Ring r;
    r.allocate();
    for (int i = 0; i < Ring::kSize; ++i)
        ASSERT_EQ(r.push(i), 1);
    EXPECT_EQ(r.push(-5), 0);
    EXPECT_EQ(r.pop(), 0);
    EXPECT_EQ(r.push(7), 1); // wraps to the front
    for (int i = 1; i < Ring::kSize; ++i)
        ASSERT_EQ(r.pop(), i);
    EXPECT_EQ(r.pop(), 7);
    EXPECT_EQ(r.pop(), -1);
}

} // namespace
