// Options of one command apply to that command only. The library stores the
// exposure, gains and filter values held at release, so the values a
// command's options (or the viewer's keys) change are read first and put
// back before the handle is released, on every way out of the command.
#pragma once

#include "settings_table.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kymlor_tool {

class Session;

// Values that change together and are put back together.
enum KeptGroup : unsigned {
    kKeepExposure = 1u << 0,  // exposure in 0.1 ms steps and in seconds
    kKeepGain = 1u << 1,      // global gain
};

class KeptValues {
public:
    // Reads the stored values that `changes` would alter, and those of the
    // groups in `extra`, and has `session` put them back before it releases
    // its handle.
    static std::shared_ptr<KeptValues> protect(Session& session, std::span<const SettingChange> changes,
                                               unsigned extra = 0);

    // Makes the present values of `groups` the ones put back: what the user
    // chose to store (the viewer's w key).
    void keepCurrent(Session& session, unsigned groups);

private:
    struct Exposure {
        int tenthsMs = 0;      // the 0.1 ms value the library stores
        double seconds = 0;    // and the real-time one
        bool realTime = false; // the camera has the second
    };
    struct Single {
        Setting setting;
        std::string text;
    };

    void read(Session& session, unsigned groups);
    void addSingle(Session& session, std::string_view name);
    void restore(Session& session) const;
    static bool unchanged(Session& session, const Exposure& e);

    unsigned groups_ = 0;
    std::optional<Exposure> exposure_;
    std::optional<int> gain_;
    std::vector<Single> first_;  // put back before the gain (auto-iris and the filters)
    std::vector<Single> after_;  // put back after it (colour gains, which the gain overwrites)
};

} // namespace kymlor_tool
