// Members that only translate their arguments and call another member: the
// wide-character forms, the channel gains and offsets, and the operations
// this camera does not support.
#include "instance/FilterId.h"
#include "instance/Kymlor.h"

#include "platform/codepage.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr int32_t kWideTableEntries = 10;
constexpr std::size_t kEntryChars = 256;

} // namespace

// ---- Wide strings in: convert, then the narrow member ----

int32_t CKymlor::RecordW(const wchar_t* file, int32_t durationMs, int32_t showWindow)
{
    if (!file)
        return Record(nullptr, durationMs, showWindow);
    char narrow[platform::kNarrowTextBytes];
    if (!platform::wideToNarrow(file, narrow, sizeof narrow)) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }
    return Record(narrow, durationMs, showWindow);
}

// The file-name forms share one shape: a null name goes to the narrow form
// as null so that it reports its own error; a name that does not convert is
// ERR_OPERATION_FAILED.
#define KYMLOR_WIDE_FILE_FORWARD(wideName, narrowName)                                   \
    int32_t CKymlor::wideName(const wchar_t* file)                                       \
    {                                                                                    \
        if (!file)                                                                       \
            return narrowName(nullptr);                                                  \
        char narrow[platform::kNarrowTextBytes];                                         \
        if (!platform::wideToNarrow(file, narrow, sizeof narrow)) {                      \
            RecordError(ERR_OPERATION_FAILED);                                           \
            return 0;                                                                    \
        }                                                                                \
        return narrowName(narrow);                                                       \
    }

KYMLOR_WIDE_FILE_FORWARD(LoadConfigFileW, LoadConfigFileA)
KYMLOR_WIDE_FILE_FORWARD(LoadMaskFileW, LoadMaskFile)
KYMLOR_WIDE_FILE_FORWARD(SaveMaskFileW, SaveMaskFile)

#undef KYMLOR_WIDE_FILE_FORWARD

int32_t CKymlor::SaveImageW(const wchar_t* file, int32_t format)
{
    if (!file)
        return SaveImage(nullptr, format);
    char narrow[platform::kNarrowTextBytes];
    if (!platform::wideToNarrow(file, narrow, sizeof narrow)) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }
    return SaveImage(narrow, format);
}

// ---- Wide strings out: the narrow member, then convert ----

int32_t CKymlor::EnumDeviceW(wchar_t (*table)[256])
{
    if (!table) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    char names[kMaxCameras][kEntryChars] = {};
    const int32_t count = std::clamp(EnumDevice(names), 0, kWideTableEntries);
    for (int32_t i = 0; i < kWideTableEntries; ++i) {
        if (i >= count)
            table[i][0] = L'\0';
        else if (!platform::narrowToWide(names[i], table[i], kEntryChars))
            RecordError(ERR_OPERATION_FAILED);
    }
    return count;
}

namespace {

// Copies a converted narrow result into a caller buffer of length wide
// characters; the code to record, or ERR_NONE when copied.
uint32_t copyWide(const char* narrow, wchar_t* buffer, int32_t length)
{
    wchar_t wide[platform::kNarrowTextBytes];
    if (!platform::narrowToWide(narrow, wide, platform::kNarrowTextBytes))
        return ERR_OPERATION_FAILED;
    if (length <= 0 || std::wcslen(wide) + 1 > static_cast<std::size_t>(length))
        return ERR_OPERATION_FAILED;
    if (!buffer)
        return ERR_INVALID_PARAM;
    std::wmemcpy(buffer, wide, std::wcslen(wide) + 1);
    return ERR_NONE;
}

} // namespace

int32_t CKymlor::GetDeviceNameW(int32_t index, wchar_t* buffer, int32_t length)
{
    char narrow[platform::kNarrowTextBytes] = {};
    if (!GetDeviceName(index, narrow, sizeof narrow))
        return 0;
    const uint32_t code = copyWide(narrow, buffer, length);
    if (code != ERR_NONE) {
        RecordError(code);
        return 0;
    }
    return 1;
}

int32_t CKymlor::ReadSerialNumberW(wchar_t* buffer, int32_t length)
{
    // A blank serial ROM leaves the narrow buffer as it was: empty.
    char narrow[platform::kNarrowTextBytes] = {};
    if (!ReadSerialNumberA(narrow, sizeof narrow))
        return 0;
    const uint32_t code = copyWide(narrow, buffer, length);
    if (code != ERR_NONE) {
        RecordError(code);
        return 0;
    }
    return 1;
}

// ---- Channel gains and offsets: filter ids by channel ----

namespace {

bool channelId(int32_t channel, int32_t firstId, int32_t& id)
{
    if (channel < 1 || channel > 4)
        return false;
    id = firstId + channel - 1;
    return true;
}

} // namespace

int32_t CKymlor::GetChannelGain(int32_t channel, int32_t* success)
{
    int32_t id;
    return channelId(channel, FilterId::ChannelGain1, id) ? GetFilterValue(id, success) : 0;
}

int32_t CKymlor::GetChannelOffset(int32_t channel, int32_t* success)
{
    int32_t id;
    return channelId(channel, FilterId::ChannelOffset1, id) ? GetFilterValue(id, success) : 0;
}

int32_t CKymlor::SetChannelGain(int32_t channel, int32_t value)
{
    int32_t id;
    return channelId(channel, FilterId::ChannelGain1, id) ? SetFilterValue(id, value) : 0;
}

int32_t CKymlor::SetChannelOffset(int32_t channel, int32_t value)
{
    int32_t id;
    return channelId(channel, FilterId::ChannelOffset1, id) ? SetFilterValue(id, value) : 0;
}

// ---- Operations this camera does not have ----

int32_t CKymlor::ZeroQuery(int32_t* value)
{
    if (value)
        *value = 0;
    return 0;
}

int32_t CKymlor::TextNotSupported()
{
    RecordError(ERR_NOT_SUPPORTED);
    return 0;
}

int32_t CKymlor::NotSupported()
{
    PostError(ERR_NOT_SUPPORTED);
    return 0;
}
