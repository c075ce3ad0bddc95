// kymlor view driven as a user drives it: keys sent to its window on a real
// X server (xvfb-run), its snapshot file, its title and its exit.
#include "tool_runner.h"

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#ifdef KYMLOR_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tool_test {
namespace {

// The text as one word of a POSIX shell command line.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string titleOf(Display* x, Window w)
{
    char* name = nullptr;
    if (XFetchName(x, w, &name) == 0 || name == nullptr)
        return {};
    std::string title = name;
    XFree(name);
    return title;
}

// The top-level window whose title starts with "kymlor view", or 0.
Window viewerWindow(Display* x)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        if (titleOf(x, children[i]).rfind("kymlor view", 0) == 0)
            found = children[i];
    XFree(children);
    return found;
}

void press(Display* x, Window w, KeySym key)
{
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = x;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(x);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(x, key);
    XSendEvent(x, w, False, KeyPressMask, &e);
    XFlush(x);
}

TEST_F(ToolTest, ViewKeysChangeExposureSaveSnapshotsAndQuit)
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        GTEST_SKIP() << "no X server";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string table = "kymlor-view-test-" + std::to_string(::getpid());
    const std::string stored = kymlor("get exposure").out;
    ASSERT_NE(stored, "2.5\n");

    // One viewer session: started in the background, driven by `keys`, and
    // ended with q; its output lands in out, err and rc.
    auto session = [&](const std::vector<KeySym>& keys) {
        std::filesystem::remove(path("rc"));
        const std::string line = "cd " + quote(path("").string()) + " && (env KYMLOR_SIM=31E0 KYMLOR_SHM_NAME=" +
                                 quote(table) + " KYMLOR_SIM_SCENE=ramp KYMLOR_REGISTRY=" + quote(registry()) +
                                 " KYMLOR_TOOL_SETTINGS=" + quote(toolSettings().string()) + " " + quote(KYMLOR_TOOL) +
                                 " view --seconds 60 --snapshot s.png --window 2048x16 --exposure 2 >out 2>err </dev/null;"
                                 " echo $? >rc) &";
        ASSERT_EQ(std::system(line.c_str()), 0);
        Window w = 0;
        ASSERT_TRUE(eventually([&] { return readText(path("out")).find("shown at") != std::string::npos; }))
            << readText(path("err"));
        ASSERT_TRUE(eventually([&] { return (w = viewerWindow(x)) != 0; }));
        ASSERT_TRUE(eventually([&] { return titleOf(x, w).find("exposure 2.00 ms") != std::string::npos; }))
            << titleOf(x, w);
        for (KeySym key : keys) {
            press(x, w, key);
            if (key == XK_Up) {
                EXPECT_TRUE(eventually([&] { return titleOf(x, w).find("exposure 2.50 ms") != std::string::npos; }))
                    << titleOf(x, w);
            } else if (key == XK_s) {
                EXPECT_TRUE(eventually([&] { return readText(path("out")).find("wrote s_0001.png") != std::string::npos; }))
                    << readText(path("out")) << readText(path("err"));
            } else if (key == XK_w) {
                EXPECT_TRUE(eventually([&] { return readText(path("out")).find("stored for later runs: exposure 2.50 ms") != std::string::npos; }))
                    << readText(path("out")) << readText(path("err"));
            }
        }
        press(x, w, XK_q);
        ASSERT_TRUE(eventually([&] { return !readText(path("rc")).empty(); }));
        EXPECT_EQ(readText(path("rc")), "0\n") << readText(path("err"));
        EXPECT_TRUE(std::regex_search(readText(path("out")), std::regex("[0-9]+ frames, [0-9]+ dropped - exposure 2.50 ms")))
            << readText(path("out"));
    };

    // Keys without w last for the session: the stored exposure stays.
    session({XK_Up, XK_s});
    const auto png = readBytes(path("s_0001.png"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(kymlor("get exposure").out, stored);

    // w stores what the keys set, as kymlor set would.
    session({XK_Up, XK_w});
    EXPECT_EQ(kymlor("get exposure").out, "2.5\n");

    test_support::removeSharedTable(table);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace tool_test

#endif  // KYMLOR_TEST_X11
