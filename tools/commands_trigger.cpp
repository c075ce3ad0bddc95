// kymlor trigger: frames on the camera's trigger input, counted or saved.
#include "commands.h"
#include "console.h"
#include "errors.h"
#include "image_output.h"
#include "output_files.h"
#include "session.h"

#include "KymlorSdk.h"
#include "KymlorSim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace kymlor_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds allowed without a frame, counted from the start of the wait (after arming and any
// first pulse) and then from each frame; --timeout replaces it.
constexpr int kDefaultTimeoutMs = 10000;

// One pulse on a simulated camera's trigger input. The simulator waits until
// the trigger capture is armed, so a pulse is never lost to start-up.
void firePulse(int handle)
{
    // A false return ends the whole command with kExitFailed, also when the pulse is the one fired
    // after a frame inside the wait loop.
    if (!KymlorSim_FireTrigger(handle))
        throw ToolError(kExitFailed, "--fire: the camera took no trigger pulse (only a simulated camera, KYMLOR_SIM, "
                                     "can be fired by kymlor; a real one needs its trigger input)");
}

} // namespace

// Checks the options, opens the camera and arms the trigger capture on one buffer. It then takes
// WM_CAMERA_FRAME messages until `count` frames have come, saving each one or printing its size,
// and stops the capture. Every failure is thrown; only a full run returns kExitOk.
int runTrigger(const Arguments& args)
{
    if (!args.positional().empty())
        throw UsageError("takes no FILE (--save FILE saves the frames); see kymlor trigger --help");
    int count = 1;
    if (auto text = args.value("count")) {
        count = parseInt(*text, "--count");
        if (count < 1 || count > 99999)
            throw UsageError("--count takes 1 to 99999 frames");
    }
    int timeoutMs = kDefaultTimeoutMs;
    if (auto text = args.value("timeout")) {
        timeoutMs = parseInt(*text, "--timeout");
        if (timeoutMs < 1)
            throw UsageError("--timeout takes a time of at least 1 ms");
    }
    const std::optional<std::string> file = args.value("save");
    // chooseFormat runs only with --save; without it `format` stays null, and that null is what
    // captureSettingChanges receives.
    const ImageFormat* format = file ? &chooseFormat(*file, args.value("format")) : nullptr;
    // Checked before the Session is opened, so an unwritable path fails without touching the
    // camera.
    if (file)
        if (const std::string problem = writeProblem(*file); !problem.empty())
            throw ToolError(kExitFailed, "cannot write " + *file + ": " + problem);
    if (!file && (args.has("format") || args.has("scale16")))
        throw UsageError("--format and --scale16 go with --save FILE");
    const bool fire = args.has("fire");
    const auto changes = captureSettingChanges(args, format);

    // The window outlives the handle: the library may post until released.
    FrameWindow window;
    Session session(deviceOption(args));
    const int h = session.handle();
    applyCaptureOptions(session, args, changes);
    std::optional<ImageSaver> saver;
    if (file)
        saver.emplace(session, *format, args.has("scale16"));

    // Sized after applyCaptureOptions, so the buffer matches whatever mode or window those options
    // set. It lives until the function returns, past the stop of the capture.
    std::vector<unsigned char> buffer(currentShape(session).bufferSize());
    session.call("arming the trigger", [&] {
        return Kymlor_Trigger(h, window.handle(), buffer.data(), static_cast<int>(buffer.size()), 1);
    });
    std::printf("armed: waiting for %d trigger frame%s (time-out %d ms%s)\n", count, count == 1 ? "" : "s", timeoutMs,
                fire ? ", kymlor fires the simulated trigger" : "");
    std::fflush(stdout);

    InterruptGuard interrupt;
    // Stops the capture before the error is thrown, so no failure in the loop leaves it running.
    // It hands back the same error, ready for `throw`.
    auto stopWith = [&](const ToolError& error) -> ToolError {
        Kymlor_StopPreview(h);
        return error;
    };
    if (fire)
        firePulse(h);
    int received = 0;
    // Starts the time-out clock only after arming and the first pulse, so the first frame gets the
    // full time-out.
    auto lastFrame = Clock::now();
    while (received < count) {
        if (interrupt.interrupted())
            throw stopWith(ToolError(kExitFailed, "interrupted after " + std::to_string(received) + " of " +
                                                      std::to_string(count) + " frames"));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastFrame).count();
        if (waited >= timeoutMs)
            throw stopWith(ToolError(
                kExitFailed, "no trigger frame came within " + std::to_string(timeoutMs) + " ms (" +
                                 std::to_string(received) + " of " + std::to_string(count) +
                                 " frames arrived); is the trigger input wired? A simulated camera takes pulses "
                                 "from --fire or KYMLOR_SIM_TRIGGER=MS"));
        WindowMessage message;
        // Waits at most 100 ms, or less when the time-out is nearer, so the interrupt and time-out
        // checks run at least that often. For example, timeoutMs 10000 with 9950 waited gives a 50
        // ms wait.
        if (!window.wait(message, static_cast<int>(std::min<long long>(timeoutMs - waited, 100))))
            continue;
        if (message.message != WM_CAMERA_FRAME)
            continue;
        // A zero wParam marks a failed frame, with the library's error code in lParam.
        if (message.wParam == 0)
            throw stopWith(libraryFailure("receiving trigger frame " + std::to_string(received + 1),
                                          static_cast<int>(message.lParam)));
        // The record is the library's and the next frame rewrites it.
        const KymlorFrameInfo info = *reinterpret_cast<const KymlorFrameInfo*>(message.wParam);
        ++received;
        lastFrame = Clock::now();
        if (saver) {
            // The frame number and the total both go to numberedName, which makes this frame's
            // file name from --save FILE.
            const std::string name = numberedName(*file, received, count);
            const std::string wrote = saver->save(name);
            std::printf("frame %d: wrote %s (%s)\n", received, name.c_str(), wrote.c_str());
        } else {
            std::printf("frame %d: %d x %d, %d bits\n", received, info.width, info.height, info.bits);
        }
        std::fflush(stdout);
        // The next pulse goes out only once this frame is handled, and none after the last one, so
        // no frame is triggered beyond `count`.
        if (fire && received < count)
            firePulse(h);
    }
    // On the normal path the stop goes through session.call, so a refusal is still reported,
    // unlike the stop inside stopWith.
    session.call("stopping the trigger capture", [&] { return Kymlor_StopPreview(h); });
    std::printf("%d trigger frame%s\n", received, received == 1 ? "" : "s");
    return kExitOk;
}

} // namespace kymlor_tool
