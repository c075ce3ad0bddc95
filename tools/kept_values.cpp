/*
 * Reads the stored values that a command's setting changes would alter and puts them back when the
 * session releases its handle. protect sorts each change into groups (exposure, global gain) or
 * single settings kept as the text their read function gives. It reads them all now and registers
 * restore with session.atRelease. The closure holds a shared_ptr, so the object lives until
 * release even if the caller drops its copy. restore works in a fixed order: first_ singles, then
 * the global gain, then after_ singles, then the exposure. keepCurrent rereads groups so that
 * later values replace the ones put back.
 */
#include "kept_values.h"

#include "errors.h"
#include "session.h"

#include "KymlorSdk.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iostream>

namespace kymlor_tool {

namespace {

// Flushes standard output first, so the warning follows anything already printed when both streams
// go to one terminal.
void warn(const std::string& what, const std::string& why)
{
    std::cout.flush();
    std::cerr << "kymlor: warning: could not put back the stored " << what << " (" << why
              << "); the value this command used may now be stored\n";
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::shared_ptr<KeptValues> KeptValues::protect(Session& session, std::span<const SettingChange> changes, unsigned extra)
{
    auto kept = std::shared_ptr<KeptValues>(new KeptValues);
    // Groups asked for through extra are read even when no change names them.
    unsigned groups = extra;
    for (const SettingChange& change : changes) {
        const std::string_view name = change.setting.name;
        if (isOneOf(name, {"exposure", "exposure-time", "exposure-seconds"})) {
            groups |= kKeepExposure;
        } else if (name == "global-gain") {
            groups |= kKeepGain;
        } else if (name == "auto-iris") {
            // The automatic iris moves exposure or gain frame by frame.
            groups |= kKeepExposure | kKeepGain;
            // Auto-iris also joins both groups, and its own value is kept as a single, which
            // addSingle puts at the front of its list.
            kept->addSingle(session, name);
        } else if (isOneOf(name, {"bayer-gain-rgb", "bayer-gain-auto"})) {
            // Both end in the three white balance gains, which are stored.
            for (std::string_view gain : {"bayer-gain-red", "bayer-gain-green", "bayer-gain-blue"})
                kept->addSingle(session, gain);
        } else if (name == "auto-gray") {
            for (std::string_view gain : {"gray-gain-r", "gray-gain-g1", "gray-gain-g2", "gray-gain-b"})
                kept->addSingle(session, gain);
        } else if (change.setting.keeper == Keeper::Library) {
            kept->addSingle(session, name);
        }
    }
    kept->read(session, groups);
    Session* owner = &session;
    session.atRelease([kept, owner] { kept->restore(*owner); });
    return kept;
}

void KeptValues::addSingle(Session& session, std::string_view name)
{
    const auto setting = findSetting(name);
    // The list is chosen by name alone: names starting with "color-gain-" go to after_, all others
    // to first_.
    auto& list = name.rfind("color-gain-", 0) == 0 ? after_ : first_;
    // A setting that is not in the table, or has no read or no write function, is skipped without
    // a message.
    if (!setting || setting->read == nullptr || setting->write == nullptr)
        return;
    // A name already in the list keeps its first reading, so a setting reached through two changes
    // is read only once.
    if (std::any_of(list.begin(), list.end(), [&](const Single& s) { return s.setting.name == name; }))
        return;
    try {
        Single single{*setting, setting->read(session, *setting)};
        // The automatic iris goes back first, so that it stops moving what
        // is put back after it.
        if (name == "auto-iris")
            list.insert(list.begin(), single);
        else
            list.push_back(single);
    } catch (const ToolError&) {
        // A value this camera cannot read cannot be set either.
        session.clearErrors();
    }
}

// Reads the groups' values now; a failed read leaves that group's earlier value in place.
void KeptValues::read(Session& session, unsigned groups)
{
    const int h = session.handle();
    int success = 0;
    if (groups & kKeepExposure) {
        session.clearErrors();
        const int microseconds = Kymlor_GetRealExposureTime(h, &success);
        if (success) {
            Exposure e;
            // Integer division to whole 0.1 ms steps: 12345 µs gives 123.
            e.tenthsMs = microseconds / 100;
            session.clearErrors();
            // realTime records whether the seconds read succeeded; restore uses it to decide how
            // to compare and how to write.
            e.seconds = Kymlor_GetExposureTimeEx(h, &success);
            e.realTime = success != 0;
            exposure_ = e;
        }
        // Clears the error state after each read, so a failed read leaves no error behind for the
        // next library call.
        session.clearErrors();
    }
    if (groups & kKeepGain) {
        session.clearErrors();
        const int gain = Kymlor_GetGlobalGain(h, &success);
        if (success)
            gain_ = gain;
        session.clearErrors();
    }
    // groups_ accumulates every group ever read.
    groups_ |= groups;
}

void KeptValues::keepCurrent(Session& session, unsigned groups)
{
    // Reset before reading, so a failed read leaves nothing to put back rather than an older
    // value.
    if (groups & kKeepExposure)
        exposure_.reset();
    if (groups & kKeepGain)
        gain_.reset();
    read(session, groups);
}

bool KeptValues::unchanged(Session& session, const Exposure& e)
{
    int success = 0;
    const int microseconds = Kymlor_GetRealExposureTime(session.handle(), &success);
    // Compared in whole 0.1 ms steps: 12345 µs and 12399 µs both give 123 and count as unchanged.
    bool same = success && microseconds / 100 == e.tenthsMs;
    if (same && e.realTime)
        same = Kymlor_GetExposureTimeEx(session.handle(), &success) == e.seconds && success;
    session.clearErrors();
    return same;
}

void KeptValues::restore(Session& session) const
{
    const int h = session.handle();
    auto putBack = [&](const Single& single) {
        // Unchanged values are left alone: a camera may refuse even those.
        try {
            // A read that throws does not stop the write; it only clears the error.
            if (single.setting.read(session, single.setting) == single.text)
                return;
        } catch (const ToolError&) {
            session.clearErrors();
        }
        try {
            // The stored text is parsed and applied the same way as a command option. A failure
            // only warns, so the remaining values are still put back.
            applySettingChange(session, {single.setting, parseSettingValue(single.setting, single.text), single.text});
        } catch (const ToolError& e) {
            warn(std::string(single.setting.name) + " " + single.text, e.what());
        }
    };
    for (const Single& single : first_)
        putBack(single);
    int success = 0;
    // The gain is written when it cannot be read back or differs from the stored value.
    if (gain_ && !(Kymlor_GetGlobalGain(h, &success) == *gain_ && success)) {
        session.clearErrors();
        if (!Kymlor_SetGlobalGain(h, *gain_))
            warn("gain " + std::to_string(*gain_), describeError(session.takeError()));
    }
    for (const Single& single : after_)
        putBack(single);
    session.clearErrors();
    if (exposure_ && !unchanged(session, *exposure_)) {
        // Both stored forms come back unchanged only by the path that made
        // them: whole 0.1 ms steps carry their seconds exactly, any other
        // real-time exposure goes back in seconds.
        const Exposure& e = *exposure_;
        session.clearErrors();
        // Widened to 64 bits before multiplying: 30000000 tenths would be 3e9 µs, past INT32_MAX,
        // and goes back in seconds.
        const std::int64_t microseconds = std::int64_t{e.tenthsMs} * 100;
        // For example, 1234 tenths with 0.1234 s goes back in steps; 1234 tenths with 0.12345 s
        // goes back in seconds.
        const bool bySteps = (!e.realTime || e.tenthsMs / 10000.0 == e.seconds) && microseconds <= INT32_MAX;
        const int done = bySteps ? Kymlor_SetRealExposureTime(h, static_cast<int>(microseconds))
                                 : Kymlor_SetExposureTimeEx(h, e.seconds);
        if (!done)
            warn("exposure", describeError(session.takeError()));
    }
    session.clearErrors();
}

} // namespace kymlor_tool
