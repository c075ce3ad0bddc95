// kymlor snap, record and preview, and the options they share.
#include "commands.h"
#include "console.h"
#include "errors.h"
#include "image_output.h"
#include "kept_values.h"
#include "output_files.h"
#include "session.h"
#include "settings_table.h"

#include "KymlorSdk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace kymlor_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the wall clock cannot make the elapsed time jump.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file-writing capture command needs exactly one positional word; a missing or extra word is a
// usage error rather than being ignored.
std::string oneFile(const Arguments& args, std::string_view command)
{
    if (args.positional().size() != 1)
        throw UsageError("needs exactly one FILE; see kymlor " + std::string(command) + " --help");
    return args.positional().front();
}

// Called before the Session opens the camera, so an unwritable path fails without touching the
// device. An empty problem string means the file can be written.
void requireWritable(const std::string& file)
{
    if (const std::string problem = writeProblem(file); !problem.empty())
        throw ToolError(kExitFailed, "cannot write " + file + ": " + problem);
}

// A status line: rewritten in place on a terminal, else printed whole every
// `plainEvery` seconds.
class ProgressLine {
public:
    // Whether stdout is a terminal is decided once, here, for the life of the line.
    explicit ProgressLine(double plainEvery) : terminal_(isTerminal(stdout)), plainEvery_(plainEvery) {}
    // On a terminal, the text is drawn after a carriage return and padded to 72 columns, so a
    // shorter line covers the rest of a longer one. Off a terminal, the first call prints at once
    // because nextPlain_ starts at 0, and later calls print only when a further plainEvery step is
    // due. Because nextPlain_ moves in fixed steps, a jump from 0 s to 5 s with steps of 1 s
    // prints on several following calls until it catches up.
    void show(double elapsed, const std::string& text)
    {
        if (terminal_) {
            // A tenth of a second between redraws is plenty for the eye.
            if (shown_ && elapsed - lastDraw_ < 0.1)
                return;
            std::printf("\r%-72s", text.c_str());
            std::fflush(stdout);
            shown_ = true;
            lastDraw_ = elapsed;
        } else if (elapsed >= nextPlain_) {
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
            nextPlain_ += plainEvery_;
        }
    }
    // Moves the cursor off the redrawn line so that later output, such as an error, starts on a
    // fresh line. Clearing shown_ lets the next show draw at once.
    void end()
    {
        if (terminal_ && shown_) {
            std::printf("\n");
            std::fflush(stdout);
        }
        shown_ = false;
    }

private:
    bool terminal_;
    double plainEvery_;
    double nextPlain_ = 0;
    double lastDraw_ = 0;
    bool shown_ = false;
};

// For example, 2.0 s and 50 frames give "recording: 2.0 s, 50 frames, 25.0 fps". An elapsed time
// of 0 shows 0 fps instead of dividing by zero.
std::string rateText(double elapsed, std::uint64_t frames, const char* what)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s: %.1f s, %llu frames, %.1f fps", what, elapsed,
                  static_cast<unsigned long long>(frames), elapsed > 0 ? frames / elapsed : 0.0);
    return text;
}

} // namespace

std::shared_ptr<KeptValues> applyCaptureOptions(Session& session, const Arguments& args,
                                                std::span<const SettingChange> changes, unsigned keepAlso)
{
    const int h = session.handle();
    // Before anything changes: what the library would store afterwards.
    auto kept = KeptValues::protect(session, changes, keepAlso);
    if (auto mask = args.value("mask-file"))
        session.call("loading mask file " + *mask, [&] { return Kymlor_LoadMaskFile(h, mask->c_str()); });
    if (auto config = args.value("config-file")) {
        // Cleared so that no stale error code is left over to be blamed on a later call. The
        // load's own failure is judged by its return value.
        session.clearErrors();
        if (!Kymlor_LoadConfigFileA(h, config->c_str()))
            throw ToolError(kExitFailed, "cannot read defect list " + *config);
        // Runs only after the defect list loaded successfully.
        session.call("turning the defect list correction on", [&] { return Kymlor_SetConfigFilter(h, 1); });
    }
    // Applied in command-line order, so for a setting given twice the later value is the one left
    // in effect.
    for (const SettingChange& change : changes)
        applySettingChange(session, change);
    return kept;
}

std::vector<SettingChange> captureSettingChanges(const Arguments& args, const ImageFormat* format)
{
    // A copy, because --scale16 may append an implied color-mode pair to it.
    auto pairs = args.settings();
    // A mode counts as given under any option name that findSetting resolves to color-mode, such
    // as --mode, which the error message below uses.
    const bool modeGiven = std::any_of(pairs.begin(), pairs.end(), [](const auto& p) {
        const auto s = findSetting(p.first);
        return s && s->name == "color-mode";
    });
    // For example, --scale16 with a .bmp file fails here, before any camera work. A null format,
    // used when no file is written, skips this check.
    if (args.has("scale16")) {
        if (format != nullptr && !scale16Writes(*format))
            throw UsageError("--scale16 writes .png, .tif and .raw files (BMP and JPEG cannot show 16-bit samples)");
        // Asking for the full 16-bit range asks for 16 bits.
        if (!modeGiven)
            pairs.emplace_back("color-mode", "16");
    }
    auto changes = parseSettingChanges(pairs);
    // Checked after parsing so that value.number holds the parsed mode: "--scale16 --mode 8"
    // fails, while --scale16 alone passes through the implied 16.
    if (args.has("scale16")) {
        for (const SettingChange& c : changes)
            if (c.setting.name == "color-mode" && c.value.number != 16)
                throw UsageError("--scale16 scales 16-bit gray samples: it goes with --mode 16, not --mode " + c.text);
    }
    return changes;
}

int runSnap(const Arguments& args)
{
    // All argument checks, including the count range, writability and the setting options, come
    // before the Session opens the camera.
    const std::string file = oneFile(args, "snap");
    const ImageFormat& format = chooseFormat(file, args.value("format"));
    int count = 1;
    if (auto text = args.value("count")) {
        count = parseInt(*text, "--count");
        // Bounds the series to 1 to 99999 images; parseInt has already refused text that is not an
        // int.
        if (count < 1 || count > 99999)
            throw UsageError("--count takes 1 to 99999 images");
    }
    requireWritable(file);
    const auto changes = captureSettingChanges(args, &format);

    Session session(deviceOption(args));
    const int h = session.handle();
    applyCaptureOptions(session, args, changes);
    ImageSaver saver(session, format, args.has("scale16"));
    // A series stays in capture mode so that the camera is prepared once.
    if (count > 1)
        session.call("entering capture mode", [&] { return Kymlor_Capture(h); });

    for (int i = 1; i <= count; ++i) {
        const std::string name = numberedName(file, i, count);
        // The tool needs only the saved file, not a copy of the pixels.
        session.call("taking snapshot " + std::to_string(i), [&] { return Kymlor_SnapShot(h, nullptr, 0, 1); });
        const std::string wrote = saver.save(name);
        std::printf("wrote %s (%s)\n", name.c_str(), wrote.c_str());
        std::fflush(stdout);
    }
    // Only a series entered capture mode, so only a series makes this stop call. Its result is not
    // checked.
    if (count > 1)
        Kymlor_StopPreview(h);
    return kExitOk;
}

int runRecord(const Arguments& args)
{
    const std::string file = oneFile(args, "record");
    const auto msText = args.value("ms");
    if (!msText)
        throw UsageError("needs --ms N, the length in milliseconds; see kymlor record --help");
    // --ms has no default, so the command refuses to run without a length.
    const int ms = parseInt(*msText, "--ms");
    if (ms < 1)
        throw UsageError("--ms must be at least 1");
    requireWritable(file);
    // Unlike snap, there is no --scale16 handling or format check here; the setting options are
    // parsed as given.
    const auto changes = parseSettingChanges(args.settings());

    Session session(deviceOption(args));
    const int h = session.handle();
    applyCaptureOptions(session, args, changes);
    // Checked after the options are applied, so a --mode given on the command line is already in
    // effect.
    if (currentShape(session).bits == 16) {
        // The recorder narrows 16-bit gray by two bits only: samples of more
        // than ten bits run over and bright parts turn dark.
        std::cout.flush();
        std::cerr << "kymlor: warning: the AVI of 16-bit samples keeps their low ten bits, so bright parts wrap to dark;"
                     " record in 8 bits (--mode 8) for a true picture\n";
    }
    // This call only starts the recording; the loop below finds out that it is complete by
    // rereading the file's headers.
    session.call("starting the recording of " + file, [&] { return Kymlor_Record(h, file.c_str(), ms, 0); });

    // The library ends the file by itself at the first frame after the time
    // is up; the headers it patches then tell that it is complete.
    const auto start = Clock::now();
    // The requested length plus 10 s of slack; for example, --ms 3000 gives up after 13 s.
    const double limit = ms / 1000.0 + 10.0;
    ProgressLine progress(1.0);
    AviProgress avi;
    InterruptGuard interrupt;
    // Polls every 100 ms. A finished file is checked first, so it wins over an interrupt, a
    // library error or the time limit seen in the same round.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        avi = readAviProgress(file);
        const double elapsed = secondsSince(start);
        if (avi.finished)
            break;
        // The camera is stopped and the file reread so that the message can say whether the file
        // got completed anyway.
        if (interrupt.interrupted()) {
            progress.end();
            Kymlor_StopPreview(h);
            avi = readAviProgress(file);
            throw ToolError(kExitFailed, "interrupted: " + file + (avi.finished ? " is complete" : " was stopped before its end and may lack its index") +
                                             " (" + std::to_string(avi.frames) + " frames)");
        }
        progress.show(elapsed, rateText(elapsed, avi.frames, "recording"));
        // A library error during the recording stops the camera. The progress line is ended first
        // so that the error message starts on its own line.
        if (const int code = session.takeError(); code != ERR_NONE) {
            progress.end();
            Kymlor_StopPreview(h);
            throw libraryFailure("recording " + file, code);
        }
        if (elapsed > limit) {
            progress.end();
            Kymlor_StopPreview(h);
            throw ToolError(kExitFailed, "recording " + file + " did not finish within " + std::to_string(static_cast<int>(limit)) +
                                             " s (" + std::to_string(avi.frames) + " frames arrived)");
        }
    }
    // On a terminal, this last line may be dropped by the 0.1 s redraw limit if the previous draw
    // was very recent.
    progress.show(secondsSince(start), rateText(secondsSince(start), avi.frames, "recording"));
    progress.end();
    session.call("stopping the camera", [&] { return Kymlor_StopPreview(h); });
    // The duration shown is frames divided by the AVI's own frame rate, not the wall-clock time;
    // with a rate of 0 it prints 0.0.
    std::printf("recorded %s: %u frames of %d x %d at %.1f fps, %.1f s, %llu bytes\n", file.c_str(), avi.frames,
                avi.width, avi.height, avi.framesPerSecond,
                avi.framesPerSecond > 0 ? avi.frames / avi.framesPerSecond : 0.0,
                static_cast<unsigned long long>(fileSize(file)));
    return kExitOk;
}

int runPreview(const Arguments& args)
{
    if (!args.positional().empty())
        throw UsageError("takes no FILE; see kymlor preview --help");
    double seconds = 5;
    if (auto text = args.value("seconds")) {
        // Accepts more than 0 and up to 86400 seconds, and fractions such as 2.5; parseDouble has
        // already refused text that is not a finite number.
        seconds = parseDouble(*text, "--seconds");
        if (seconds <= 0 || seconds > 86400)
            throw UsageError("--seconds takes a time above 0 and up to 86400");
    }
    const auto changes = parseSettingChanges(args.settings());
    // The window outlives the handle: the library may post until released.
    FrameWindow window;
    Session session(deviceOption(args));
    const int h = session.handle();
    applyCaptureOptions(session, args, changes);

    const ImageShape shape = currentShape(session);
    // Sized from the shape read after the options are applied, so a mode or window change given on
    // the command line is reflected in its size.
    std::vector<unsigned char> buffer(shape.bufferSize());
    session.call("starting preview", [&] {
        return Kymlor_CallBackPreview(h, window.handle(), buffer.data(), static_cast<int>(buffer.size()), 1);
    });

    const auto start = Clock::now();
    // Converts the double seconds into a clock duration; for example, 2.5 becomes 2500 ms.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::uint64_t delivered = 0;
    std::uint64_t failed = 0;
    int libraryRate = 0;  // frames per second x 10, from the frame-info record
    KymlorFrameInfo last{};
    Clock::time_point firstFrame{};
    Clock::time_point lastFrame{};
    bool stopped = false;
    ProgressLine progress(1.0);
    InterruptGuard interrupt;
    // The loop ends at the deadline, on an interrupt, or when the library reports that the
    // transfer stopped.
    while (!stopped && !interrupt.interrupted()) {
        const auto now = Clock::now();
        if (now >= end)
            break;
        // The wait is capped at 250 ms so that the progress line and the interrupt flag are looked
        // at that often even with no messages. The +1 keeps a remaining 0.7 ms from becoming a
        // wait of 0 before the deadline.
        const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
        WindowMessage message;
        if (!window.wait(message, std::min(wait, 250))) {
            progress.show(secondsSince(start), rateText(secondsSince(start), delivered, "preview"));
            continue;
        }
        if (message.message != WM_CAMERA_FRAME)
            continue;
        // A frame message with a nonzero wParam carries the frame-info record. With wParam 0,
        // lParam holds an error code: transfer-stopped ends the loop, and any other code counts as
        // a failed delivery.
        if (message.wParam != 0) {
            // The record lives in the library and is rewritten by the next
            // frame; copy it at once.
            last = *reinterpret_cast<const KymlorFrameInfo*>(message.wParam);
            if (last.rate > 0)
                libraryRate = last.rate;
            // The time of the first frame is kept apart so that the rate below leaves out the
            // camera's start-up.
            if (delivered == 0)
                firstFrame = Clock::now();
            lastFrame = Clock::now();
            ++delivered;
        } else if (message.lParam == ERR_TRANSFER_STOPPED) {
            stopped = true;
        } else {
            ++failed;
        }
        progress.show(secondsSince(start), rateText(secondsSince(start), delivered, "preview"));
    }
    progress.end();
    const double elapsed = secondsSince(start);
    session.call("stopping preview", [&] { return Kymlor_StopPreview(h); });
    // The preview is stopped before this error is thrown.
    if (stopped)
        throw libraryFailure("preview", ERR_TRANSFER_STOPPED);
    if (delivered == 0)
        throw ToolError(kExitFailed, "no frame arrived in " + std::to_string(elapsed).substr(0, 4) + " s" +
                                         (failed ? " (" + std::to_string(failed) + " frames could not be delivered)" : ""));

    // Rate between the first and the last frame: the time before the first
    // one is the camera's start-up, not its frame rate.
    const double span = std::chrono::duration<double>(lastFrame - firstFrame).count();
    // For example, 51 frames with 5.0 s between the first and the last give 10.0 fps. A single
    // frame or a zero span falls back to delivered / elapsed.
    const double fps = delivered > 1 && span > 0 ? (delivered - 1) / span : delivered / elapsed;
    const double measured = libraryRate / 10.0;
    // The shortfall of the measured rate against the library's rate, never below 0, plus failed
    // deliveries per second. For example, a library rate of 12.0, a measured 10.0 and 5 failures
    // in 5 s give 3.0.
    const double dropped = std::max(0.0, measured - fps) + failed / elapsed;
    // The size and bits come from the last frame record received.
    std::printf("image               %d x %d, %d bits\n", last.width, last.height, last.bits);
    std::printf("frames delivered    %llu in %.1f s\n", static_cast<unsigned long long>(delivered), elapsed);
    std::printf("frames per second   %.1f\n", fps);
    std::printf("library frame rate  %.1f\n", measured);
    std::printf("dropped per second  %.1f\n", dropped);
    return kExitOk;
}

} // namespace kymlor_tool
