// libFuzzer target for the instrument frames and answer readers: arbitrary
// received bytes through every reader, and written frames read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/frames.h"
#include "serial/receive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace comm;
    const std::string_view in(reinterpret_cast<const char *>(data), size);

    const ArlReceived r = arlCheck(in);
    if (r.check != ArlCheck::BadLength && r.text.size() + 9 != in.size())
        __builtin_trap();
    // Receivers take frames of at least 11 bytes, so payloads of two bytes on.
    if (auto f = arlFrame(in)) {
        const ArlReceived back = arlCheck(*f);
        if (in.size() >= 2 && (back.check != ArlCheck::Valid || back.text != in))
            __builtin_trap();
    } else if (in.size() <= kArlPayloadMax) {
        __builtin_trap();
    }

    if (auto a = fhz621Answer(in); a && a->size() > in.size())
        __builtin_trap();
    // A framed answer reads back as its text (an empty text keeps the
    // checksum, as only more than two remaining characters lose it).
    if (auto a = fhz621Answer(fhz621Frame(in).substr(0, in.size() + 5));
        !a || (!in.empty() && *a != in))
        __builtin_trap();
    fhz621Unanswered(in);
    bcl40Frame(in);
    if (auto c = bcl40Code(in); c && c->size() >= in.size())
        __builtin_trap();

    const SigStatus s = sigStatus(in);
    if (s.invalid && (s.word1 || s.word2 || s.value))
        __builtin_trap();

    const int type = size > 0 ? data[0] % 40 : 1;
    fh40gCommand(type, in);
    fh40gStatusText(in);
    fh40gUnitText(size > 0 ? in.front() : '0');
    for (int t : {type, 1, 4, 34})
        fh40gInterpret(t, in);

    const SpsLine line = spsLine(in.substr(0, 6), type - 5, in);
    if (line.ok && line.text.back() != LF)
        __builtin_trap();
    if (auto v = spsAnswer(in)) {
        if (v->size() > 4)
            __builtin_trap();
        spsResult(in.substr(0, 4), in.substr(4), *v);
    }
    spsResult(in, in, in);

    fandjReading(in);
    scaleWeight(in);
    ggaFix(in);

    // The same bytes arriving on a port of every device type: no buffer
    // grows past its limit.
    for (int deviceType = 0; deviceType <= 12; ++deviceType) {
        PortData p;
        p.deviceType = deviceType;
        ReceiveEffects fx;
        receiveBytes(p, in, fx);
        feedFh40g(p, in);
        if (p.line.size() > kLineMax || p.queue.size() >= kQueueLimit ||
            p.arlBuffer.size() > kSlotMax || p.sigAssembly.size() > kSigLineMax ||
            p.message[0].size() > kSlotMax || p.gpsSentence.size() > 255)
            __builtin_trap();
    }
    return 0;
}
