// The public C interface as a state machine: each input is a sequence of
// calls with their arguments on one handle over two simulated cameras, with
// unplugs, triggers and faults of the cameras in between. Buffer sizes never
// exceed the buffer really passed (a larger one would be the caller's fault).
#include "KymlorSdk.h"
#include "fuzz_common.h"
#include "sim/SimControl.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Upper bound on calls per input; the loop also stops as soon as the reader is empty, so a short
// input makes few calls and a long one no more than 48.
constexpr size_t kMaxCalls = 48;

// The lambda runs once per process, on the first call, so the environment variables and the wait
// divisor are set before the first Kymlor_Initialize below. The registry file and shared-memory
// name carry the process id, so parallel fuzz processes do not share them. The serials returned by
// reset name the two simulated cameras and index them in cases 25 to 27.
std::vector<std::string>& cameras()
{
    static std::vector<std::string> serials = [] {
        ::setenv("KYMLOR_SIM_TIMING", "fast", 1);
        ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
        ::setenv("KYMLOR_REGISTRY", (fuzz::scratchPath("api") + ".reg").c_str(), 1);
        ::setenv("KYMLOR_SHM_NAME", ("kymlor-fuzz-api-" + std::to_string(::getpid())).c_str(), 1);
        // Time-outs of the simulated transfers shortened, so that a fault
        // costs milliseconds rather than seconds of each run.
        sim::SimControl::setWaitDivisor(20);
        return sim::SimControl::reset("31E0,31E0");
    }();
    return serials;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Allocated once for all runs (2048 x 2048 x 8 bytes = 33554432); every length passed with it
    // comes from length(), so no size exceeds it.
    static std::vector<uint8_t> buffer(2048u * 2048u * 8u);
    static const std::string configPath = fuzz::scratchPath("api-config") + ".cfg";
    static const std::string imagePath = fuzz::scratchPath("api-image");
    // Each run starts with faults cleared and both cameras plugged in, so an unplug or fault
    // injected by an earlier input does not carry over.
    const std::vector<std::string>& serials = cameras();
    for (const std::string& serial : serials) {
        sim::SimControl::clearFaults(serial);
        sim::SimControl::replug(serial);
    }

    fuzz::Reader in(data, size);
    const int h = Kymlor_Initialize(nullptr);
    // The modulo by size + 1 gives 0 to 33554432 inclusive; e.g. 0xFFFFFFFF % 33554433 = 33554304,
    // which still fits an int.
    auto length = [&] { return int(in.value<uint32_t>() % (buffer.size() + 1)); };
    for (size_t call = 0; call < kMaxCalls && !in.empty(); ++call) {
        int ok = 0;
        // Thirty cases: 0 to 28 are listed and 29 falls to default. Once the input runs out in
        // mid-call, the arguments read as zeros.
        switch (in.byte() % 30) {
        case 0: Kymlor_StartPreview(h); break;
        case 1: Kymlor_StopPreview(h); break;
        case 2: Kymlor_Capture(h); break;
        case 3: Kymlor_SnapShot(h, buffer.data(), length(), in.byte() & 1); break;
        case 4: Kymlor_Trigger(h, nullptr, buffer.data(), length(), in.byte() & 1); break;
        case 5: Kymlor_CallBackPreview(h, nullptr, buffer.data(), length(), in.byte() & 1); break;
        case 6: Kymlor_Close(h); break;
        // The C++ remainder keeps the sign, so numbers -3 to 3 reach SetDeviceNumber, negatives
        // included.
        case 7: Kymlor_SetDeviceNumber(h, in.value<int32_t>() % 4); break;
        case 8: {
            int32_t v[6];
            // Reading int16 keeps each window argument within -32768..32767, which covers both
            // negative and beyond-sensor values.
            for (int32_t& x : v)
                x = in.value<int16_t>();
            Kymlor_SetCaptureWindowEx(h, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        }
        case 9: Kymlor_SetCaptureWindow(h, in.value<int32_t>(), in.value<int32_t>()); break;
        case 10: Kymlor_SetColorMode(h, in.value<int32_t>()); break;
        case 11: Kymlor_SetMirrorH(h, in.value<int32_t>()); break;
        case 12: Kymlor_SetMirrorV(h, in.value<int32_t>()); break;
        case 13: Kymlor_SetExposureTimeEx(h, in.value<double>()); break;
        case 14: Kymlor_SetRealExposureTime(h, in.value<int32_t>()); break;
        case 15: Kymlor_SetFilterValue(h, in.byte() % 48, in.value<int32_t>()); break;
        case 16: Kymlor_GetFilterValue(h, in.byte() % 48, &ok); break;
        case 17: Kymlor_SetSubSample(h, in.value<int32_t>()); break;
        case 18: Kymlor_SetWaitTime(h, in.value<int32_t>() % 20); break;
        case 19: Kymlor_GetImage(h, buffer.data(), length(), in.byte() & 1); break;
        // Codes -7 to 7 reach SaveImage, so both the known formats and codes outside them are
        // tried.
        case 20: Kymlor_SaveImage(h, imagePath.c_str(), in.value<int32_t>() % 8); break;
        case 21: Kymlor_SetChannelGain(h, in.value<int32_t>(), in.value<int32_t>()); break;
        case 22: Kymlor_SetConfigFilter(h, in.byte() & 1); break;
        case 23: {
            // Up to 255 x 8 = 2040 bytes; writeFile replaces the file by a rename, so the loader
            // sees a new file each time.
            const size_t n = in.byte() * 8u;
            std::vector<uint8_t> file(n);
            for (uint8_t& b : file)
                b = in.byte();
            if (fuzz::writeFile(configPath, file.data(), file.size()))
                Kymlor_LoadConfigFileA(h, configPath.c_str());
            break;
        }
        case 24: Kymlor_UpdateMaskData(h, in.value<int32_t>() % 4); break;
        case 25: sim::SimControl::fireTrigger(serials[in.byte() % serials.size()]); break;
        case 26: {
            const std::string& serial = serials[in.byte() % serials.size()];
            // When unplug returns false, the camera is replugged, so repeated picks toggle it.
            if (!sim::SimControl::unplug(serial))
                sim::SimControl::replug(serial);
            break;
        }
        case 27: {
            static const sim::Fault kFaults[] = {sim::Fault::FailedHeader, sim::Fault::MissingHeader,
                                                 sim::Fault::DataTimeout, sim::Fault::StallMidFrame, sim::Fault::ShortData,
                                                 sim::Fault::ControlFailure};
            // The fault's count argument is 1 to 4; the last argument takes a raw byte.
            sim::SimControl::injectFault(serials[in.byte() % serials.size()], kFaults[in.byte() % std::size(kFaults)],
                                         1 + in.byte() % 4, in.byte());
            break;
        }
        case 28: Kymlor_Width(h); Kymlor_Height(h); break;
        default: Kymlor_GetLastError(h); Kymlor_GetRealExposureTime(h, &ok); break;
        }
    }
    // Released after every run, so the next input starts from a fresh Initialize on the same
    // simulated cameras.
    Kymlor_Release(h);
    return 0;
}
