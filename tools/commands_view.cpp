// kymlor view: the live picture in a window, with the figures in its title
// and keys for exposure, gain, snapshots and quitting.
#include "commands.h"
#include "console.h"
#include "errors.h"
#include "image_output.h"
#include "kept_values.h"
#include "output_files.h"
#include "session.h"
#include "viewer.h"

#include "KymlorSdk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kymlor_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Each key press changes exposure or gain by this factor.
constexpr double kStep = 1.25;

// Counts kept by the view loop. The times are seconds since the loop began, and firstFrame stays
// -1 until a frame arrives.
struct Figures {
    std::uint64_t delivered = 0;
    std::uint64_t failed = 0;
    int libraryRate = 0;  // frames per second x 10
    double firstFrame = -1;
    double lastFrame = 0;

    double fps() const
    {
        // delivered - 1 intervals lie between the first and the last frame. For example, 31 frames
        // over 1.5 s give 20 fps; fewer than two frames give 0.
        const double span = lastFrame - firstFrame;
        return delivered > 1 && span > 0 ? (delivered - 1) / span : 0.0;
    }
    // Frames the library processed that did not arrive here, and frames it
    // could not deliver.
    std::uint64_t dropped() const
    {
        // The library's rate times the span gives the intervals it processed, and +1 turns
        // intervals into frames. For example, rate 250 (25.0 fps) over 2 s gives 50 intervals, or
        // 51 frames; with 48 delivered, 3 are missing.
        const double processed = libraryRate / 10.0 * std::max(0.0, lastFrame - firstFrame);
        const double missing = std::max(0.0, std::floor(processed - static_cast<double>(delivered) + 1));
        return static_cast<std::uint64_t>(missing) + failed;
    }
};

// Reads exposure and gain from the camera each time and ignores the `ok` flags. The exposure is
// multiplied by 1000 for the "ms" shown.
std::string titleText(int h, const Figures& f)
{
    int ok = 0;
    const double exposure = Kymlor_GetExposureTimeEx(h, &ok);
    const int gain = Kymlor_GetGlobalGain(h, &ok);
    char text[256];
    std::snprintf(text, sizeof text, "kymlor view - %.1f fps - %llu frames, %llu dropped - exposure %.2f ms, gain %d",
                  f.fps(), static_cast<unsigned long long>(f.delivered),
                  static_cast<unsigned long long>(f.dropped()), exposure * 1000.0, gain);
    return text;
}

// The same exposure and gain figures without the frame counts, printed to confirm a store.
std::string storedText(int h)
{
    int ok = 0;
    const double exposure = Kymlor_GetExposureTimeEx(h, &ok);
    const int gain = Kymlor_GetGlobalGain(h, &ok);
    char text[128];
    std::snprintf(text, sizeof text, "exposure %.2f ms, gain %d", exposure * 1000.0, gain);
    return text;
}

// Multiplies the current exposure by `factor`, and skips the change when the reading is not
// positive. A refused value only prints a warning, so the view goes on.
void changeExposure(Session& session, double factor)
{
    const int h = session.handle();
    int ok = 0;
    const double now = Kymlor_GetExposureTimeEx(h, &ok);
    // Clears any code left by the read before the set.
    session.clearErrors();
    if (now > 0 && !Kymlor_SetExposureTimeEx(h, now * factor))
        std::fprintf(stderr, "kymlor: view: exposure %.3f ms refused\n", now * factor * 1000.0);
}

void changeGain(Session& session, double factor)
{
    const int h = session.handle();
    int ok = 0;
    const int now = Kymlor_GetGlobalGain(h, &ok);
    // Rounded to the nearest whole gain. When rounding gives back the same gain, the gain moves by
    // one in the step's direction. For example, gain 1 times 1.25 rounds to 1 and becomes 2; gain
    // 3 times 0.8 rounds to 2.
    int next = static_cast<int>(std::lround(now * factor));
    if (next == now)
        next += factor > 1 ? 1 : -1;
    session.clearErrors();
    if (!Kymlor_SetGlobalGain(h, next))
        std::fprintf(stderr, "kymlor: view: gain %d refused\n", next);
}

}  // namespace

// The smallest whole divisor, up to 64, that brings the image within 90% of the screen in both
// directions, with integer division. For example, 2048 x 2048 on 1920 x 1080: the height limit is
// 972, 2048/2 = 1024 is too tall, and 2048/3 = 682 fits, so the result is 3.
int fitFactor(int imageWidth, int imageHeight, int screenWidth, int screenHeight)
{
    int factor = 1;
    while (factor < 64 && (imageWidth / factor > screenWidth * 9 / 10 || imageHeight / factor > screenHeight * 9 / 10))
        ++factor;
    return factor;
}

// Opens the camera and starts a preview into the viewer's window. It then loops: it drains the
// frame messages into the counts, refreshes the title, and acts on one key per pass. The loop ends
// on quit, Ctrl-C, the --seconds limit or a stopped transfer. After stopping the preview it throws
// for a stopped transfer, or else prints the final figures.
int runView(const Arguments& args)
{
    if (!args.positional().empty())
        throw UsageError("takes no FILE; see kymlor view --help");
    double seconds = 0;
    if (auto text = args.value("seconds")) {
        seconds = parseDouble(*text, "--seconds");
        if (seconds < 0 || seconds > 86400)
            throw UsageError("--seconds takes 0 (until closed) up to 86400");
    }
    // The snapshot name defaults to view.png, and its format comes from the name alone, with no
    // --format.
    const std::string snapshotFile = args.value("snapshot").value_or("view.png");
    const ImageFormat& format = chooseFormat(snapshotFile, std::nullopt);
    const auto changes = parseSettingChanges(args.settings());

    // The simulated camera shows its test chart unless told otherwise.
    setEnvironmentDefault("KYMLOR_SIM_SCENE", "chart");
    FrameWindow frames;
    Session session(deviceOption(args));
    const int h = session.handle();
    // The keys change exposure and gain for this session only, unless the
    // user stores them (w).
    const auto kept = applyCaptureOptions(session, args, changes, kKeepExposure | kKeepGain);
    ImageSaver saver(session, format, false);
    const int width = session.query("reading the image size", [&] { return Kymlor_Width(h); });
    const int height = session.query("reading the image size", [&] { return Kymlor_Height(h); });

    const std::unique_ptr<Viewer> viewer = Viewer::open(width, height, "kymlor view");
    session.call("placing the preview window", [&] {
        return Kymlor_SetPreviewWindow(h, viewer->parent(), 0, 0, viewer->width(), viewer->height());
    });
    // Frames go to the `frames` window as messages; no buffer is passed.
    session.call("starting preview", [&] { return Kymlor_CallBackPreview(h, frames.handle(), nullptr, 0, 1); });
    std::printf("kymlor view: %d x %d shown at %d x %d; keys: Up/Down or E/e exposure, Right/Left or G/g gain,\n"
                "w store exposure and gain for later runs, s snapshot (%s), q or Esc quit\n",
                width, height, viewer->width(), viewer->height(), snapshotFile.c_str());
    std::fflush(stdout);

    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    Figures figures;
    int snapshots = 0;
    double nextTitle = 0;
    bool stopped = false;
    bool quit = false;
    InterruptGuard interrupt;
    // A `seconds` of 0 sets no time limit.
    while (!quit && !stopped && !interrupt.interrupted() && (seconds == 0 || elapsed() < seconds)) {
        WindowMessage message;
        // Takes every queued message without waiting before the title and keys are handled, so a
        // backlog of frames does not delay them.
        while (frames.wait(message, 0)) {
            if (message.message != WM_CAMERA_FRAME)
                continue;
            if (message.wParam != 0) {
                const auto* info = reinterpret_cast<const KymlorFrameInfo*>(message.wParam);
                // Keeps the last positive rate a frame reported; frames reporting 0 leave it
                // unchanged.
                if (info->rate > 0)
                    figures.libraryRate = info->rate;
                figures.lastFrame = elapsed();
                if (figures.firstFrame < 0)
                    figures.firstFrame = figures.lastFrame;
                ++figures.delivered;
            } else if (message.lParam == ERR_TRANSFER_STOPPED) {
                stopped = true;
            } else {
                ++figures.failed;
            }
        }
        // Refreshes the title at most every 0.5 s. Setting nextTitle to 0 after a key makes the
        // next pass refresh it at once.
        if (elapsed() >= nextTitle) {
            viewer->setTitle(titleText(h, figures));
            nextTitle = elapsed() + 0.5;
        }
        switch (viewer->next(50)) {
        case ViewerInput::Quit: quit = true; break;
        case ViewerInput::ExposureUp: changeExposure(session, kStep); nextTitle = 0; break;
        case ViewerInput::ExposureDown: changeExposure(session, 1 / kStep); nextTitle = 0; break;
        case ViewerInput::GainUp: changeGain(session, kStep); nextTitle = 0; break;
        case ViewerInput::GainDown: changeGain(session, 1 / kStep); nextTitle = 0; break;
        case ViewerInput::Snapshot: {
            // Snapshot numbers start at 1 and go up with each key press.
            const std::string name = numberedName(snapshotFile, ++snapshots, 2);
            // A failed snapshot is reported on standard error and the view goes on. Standard
            // output is flushed first, so the lines keep their order.
            try {
                saver.save(name);
                std::printf("wrote %s\n", name.c_str());
            } catch (const ToolError& e) {
                std::fflush(stdout);
                std::fprintf(stderr, "kymlor: view: %s\n", e.what());
            }
            std::fflush(stdout);
            break;
        }
        case ViewerInput::Store:
            // Put back at the end as they are now: what the library stores.
            kept->keepCurrent(session, kKeepExposure | kKeepGain);
            std::printf("stored for later runs: %s\n", storedText(h).c_str());
            std::fflush(stdout);
            break;
        case ViewerInput::Idle: break;
        }
    }
    // The preview is stopped before a stopped transfer is thrown, so the throw comes after the
    // camera is stopped.
    session.call("stopping preview", [&] { return Kymlor_StopPreview(h); });
    if (stopped)
        throw libraryFailure("preview", ERR_TRANSFER_STOPPED);
    // The summary is the title text without its "kymlor view - " prefix.
    std::printf("%s\n", titleText(h, figures).substr(std::string("kymlor view - ").size()).c_str());
    return kExitOk;
}

}  // namespace kymlor_tool
