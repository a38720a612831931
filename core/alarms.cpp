// Alarm, meter and zoom exports of the window records.
#include "core/alarms.h"

#include "base/shortstring.h"
#include "core/internal.h"
#include "core/records.h"

#include <algorithm>
#include <cstring>

namespace {

using core::TWindowRecord;

TWindowRecord *window(int32_t number)
{
    return core::validRecord(number) ? core::windowRecord(number) : nullptr;
}

void setText(core::ShortString &field, const unsigned char *text)
{
    base::putShortString(field, text ? base::getShortString(text) : std::string());
}

// Copies a stored short string, cut to `max` characters (0..255).
void getText(const core::ShortString &field, unsigned char *dest, int32_t max)
{
    if (!dest)
        return;
    const size_t limit = static_cast<size_t>(std::clamp(max, 0, 255));
    base::putShortString(dest, base::getShortString(field).substr(0, limit));
}

} // namespace

QUMA_EXPORT void SetAlarmParameter(int32_t w, uint8_t on, uint8_t sound, double level,
                                   const unsigned char *unitText, const unsigned char *soundFile)
{
    core::guarded([&] {
        TWindowRecord *r = window(w);
        if (!r)
            return;
        r->AlarmOn = on;
        r->AlarmSound = sound;
        r->AlarmLevel = level;
        setText(r->AlarmFile2, unitText);
        setText(r->AlarmFile, soundFile);
        r->Changed = true;
    });
}

QUMA_EXPORT void GetAlarmParameter(int32_t w, uint8_t *on, uint8_t *sound, double *level,
                                   unsigned char *unitText, int32_t maxUnit,
                                   unsigned char *soundFile, int32_t maxSound)
{
    core::guarded([&] {
        const TWindowRecord *r = window(w);
        if (!r)
            return;
        if (on)
            *on = r->AlarmOn;
        if (sound)
            *sound = r->AlarmSound;
        if (level)
            *level = r->AlarmLevel;
        getText(r->AlarmFile2, unitText, maxUnit);
        getText(r->AlarmFile, soundFile, maxSound);
    });
}

QUMA_EXPORT void SetAlarmBatchFiles(int32_t w, const unsigned char *onFile,
                                    const unsigned char *offFile)
{
    core::guarded([&] {
        TWindowRecord *r = window(w);
        if (!r)
            return;
        setText(r->BatchFile1, onFile);
        setText(r->BatchFile2, offFile);
        r->Changed = true;
    });
}

QUMA_EXPORT void GetAlarmBatchFiles(int32_t w, unsigned char *onFile, int32_t maxOn,
                                    unsigned char *offFile, int32_t maxOff)
{
    core::guarded([&] {
        if (const TWindowRecord *r = window(w)) {
            getText(r->BatchFile1, onFile, maxOn);
            getText(r->BatchFile2, offFile, maxOff);
        }
    });
}

QUMA_EXPORT void SetMeterMode(int32_t w, int32_t mode)
{
    if (TWindowRecord *r = window(w)) {
        r->MeterMode = mode;
        r->Changed = true;
    }
}

QUMA_EXPORT int32_t GetMeterMode(int32_t w)
{
    const TWindowRecord *r = window(w);
    return r ? r->MeterMode : 0;
}

QUMA_EXPORT void SetMeterWidth(int32_t w, int32_t width)
{
    if (TWindowRecord *r = window(w)) {
        r->MeterWidth = width;
        r->Changed = true;
    }
}

QUMA_EXPORT int32_t GetMeterWidth(int32_t w)
{
    const TWindowRecord *r = window(w);
    return r ? r->MeterWidth : 0;
}

QUMA_EXPORT void SetSpecTextZoom(int32_t w, int32_t zoom)
{
    if (TWindowRecord *r = window(w)) {
        r->TextZoom = static_cast<uint8_t>(zoom & 0xFF);
        r->Changed = true;
    }
}

QUMA_EXPORT uint8_t GetSpecTextZoom(int32_t w)
{
    const TWindowRecord *r = window(w);
    return r ? r->TextZoom : 0;
}

QUMA_EXPORT void SetSpecWindowZoom(int32_t w, int32_t zoom)
{
    if (TWindowRecord *r = window(w)) {
        r->WindowZoom = static_cast<uint8_t>(zoom & 0xFF);
        r->Changed = true;
    }
}

QUMA_EXPORT uint8_t GetSpecWindowZoom(int32_t w)
{
    const TWindowRecord *r = window(w);
    return r ? r->WindowZoom : 0;
}
